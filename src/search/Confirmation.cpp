#include "search/Confirmation.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "algebra/Matrix.h"
#include "search/CertificateLog.h"
#include "logic/Formula.h"
#include "system/ExactRows.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

// Seconds spent building exact rows for confirmation (the rest of the cost is
// counted by the refutation's own statistics).
double rowSeconds = 0.0;
// Seconds spent in exact solves of closings (exactSolutionOf).
double exactSolveSeconds = 0.0;

// Never destroyed: a run that ends with a message need not free it.
std::map<std::pair<const Inequality*, int>, ExactRow>& exactRows = *new std::map<std::pair<const Inequality*, int>, ExactRow>();

bool hasRow(const Inequality* a) { return a->op == OP_EQ || a->op == OP_LT || a->op == OP_LE; }

// The rest rows and the atoms' rows, doubles and exact. An atom without a
// row (none is left by the time a check runs) is left out: fewer
// constraints, a refutation of them still refutes all.
std::vector<RefutedRow> rowsOf(const std::vector<AtomAtStep>& atoms) {
  std::vector<RefutedRow> rows;
  const std::vector<ExactRow>& rest = exactStationaryRows();
  for (int i = 0; i < theHorizon.stationaryCount; ++i)
    rows.push_back({OP_EQ, theHorizon.stationaryRows[i]->data, &rest[static_cast<size_t>(i)]});
  for (const auto& [atom, step] : atoms)
    if (hasRow(atom)) rows.push_back({atom->op, atomRow(atom, step)->data, &exactAtomRowAt(atom, step)});
  return rows;
}

}  // namespace

const std::vector<mpq_class>& exactAtomRowAt(Inequality* atom, int step) {
  auto [at, added] = exactRows.try_emplace({atom, step});
  if (added) {
    const auto start = std::chrono::steady_clock::now();
    at->second = exactAtomRow(atom, step);
    rowSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return at->second;
}

double confirmationSeconds() { return rowSeconds + refutationStats().seconds + exactSolveSeconds; }

namespace {

// A confirmed refutation goes into the record of --certificate: the rest
// rows' multipliers, then the atoms' (rowsOf's order).
bool logged(bool confirmed, const std::vector<AtomAtStep>& atoms,
            const std::vector<mpq_class>& y = lastCertificate()) {
  if (!confirmed || !certificateLogging()) return confirmed;
  const size_t restCount = static_cast<size_t>(theHorizon.stationaryCount);
  std::vector<mpq_class> rest(y.begin(), y.begin() + static_cast<long>(std::min(restCount, y.size())));
  std::vector<AtomAtStep> withRows;
  for (const AtomAtStep& a : atoms)
    if (hasRow(a.first)) withRows.push_back(a);
  std::vector<mpq_class> multipliers(y.begin() + static_cast<long>(std::min(restCount, y.size())), y.end());
  logRefutation(rest, withRows, multipliers);
  return true;
}

}  // namespace

namespace {

// The cores of the refutations confirmed in this check: the atoms at their
// steps (sorted) whose rows, with the rest rows, carry a certificate. A
// question whose atoms include a core's has no solution either (more
// constraints on the same unknowns) and needs no certificate of its own. A
// strict core (confirmed with strict rows strict) refutes strict readings
// only; one found while no certificate was logged is not used while one is.
struct Core {
  std::vector<AtomAtStep> atoms;
  bool strictOnly;
  bool logged;
};
std::vector<Core>& cores = *new std::vector<Core>();
constexpr size_t kCores = 256;  // the most recently found or used

std::vector<AtomAtStep> sortedWithRows(const std::vector<AtomAtStep>& atoms) {
  std::vector<AtomAtStep> sorted;
  for (const AtomAtStep& a : atoms)
    if (hasRow(a.first)) sorted.push_back(a);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

bool covered(const std::vector<AtomAtStep>& atoms, bool strict) {
  if (cores.empty()) return false;
  const std::vector<AtomAtStep> sorted = sortedWithRows(atoms);
  for (size_t i = cores.size(); i-- > 0;) {
    const Core& c = cores[i];
    if ((c.strictOnly && !strict) || (certificateLogging() && !c.logged)) continue;
    if (!std::includes(sorted.begin(), sorted.end(), c.atoms.begin(), c.atoms.end())) continue;
    std::rotate(cores.begin() + static_cast<long>(i), cores.begin() + static_cast<long>(i) + 1, cores.end());
    return true;
  }
  return false;
}

// Keeps the core of the certificate just confirmed for atoms: support holds
// indices into rowsOf(atoms).
void remember(const std::vector<AtomAtStep>& atoms, const std::vector<int>& support, bool strictOnly) {
  const int restCount = theHorizon.stationaryCount;
  std::vector<AtomAtStep> withRows;
  for (const AtomAtStep& a : atoms)
    if (hasRow(a.first)) withRows.push_back(a);
  Core c{{}, strictOnly, certificateLogging()};
  for (int i : support)
    if (i >= restCount && i - restCount < static_cast<int>(withRows.size()))
      c.atoms.push_back(withRows[static_cast<size_t>(i - restCount)]);
  std::sort(c.atoms.begin(), c.atoms.end());
  c.atoms.erase(std::unique(c.atoms.begin(), c.atoms.end()), c.atoms.end());
  cores.push_back(std::move(c));
  if (cores.size() > kCores) cores.erase(cores.begin());
}

}  // namespace

bool confirmAtomsInfeasible(const std::vector<AtomAtStep>& atoms, bool irreducible) {
  if (covered(atoms, false)) return true;
  if (!confirmClosureInfeasible(decisionLength(), rowsOf(atoms), irreducible)) return false;
  remember(atoms, lastCertificateSupport(), false);
  return logged(true, atoms);
}

bool confirmAtomsInfeasibleOn(const std::vector<AtomAtStep>& atoms, const std::vector<int>& support) {
  if (support.empty()) return false;
  if (covered(atoms, false)) return true;
  const std::vector<RefutedRow> rows = rowsOf(atoms);
  std::vector<RefutedRow> subset;
  for (int i : support) subset.push_back(rows[static_cast<size_t>(i)]);
  if (!confirmClosureInfeasible(decisionLength(), subset, true)) return false;
  std::vector<int> used;
  for (int k : lastCertificateSupport()) used.push_back(support[static_cast<size_t>(k)]);
  remember(atoms, used, false);
  // The multipliers of the subset, in the places of all the rows.
  std::vector<mpq_class> y(rows.size());
  const std::vector<mpq_class>& found = lastCertificate();
  for (size_t k = 0; k < support.size() && k < found.size(); ++k) y[static_cast<size_t>(support[k])] = found[k];
  return logged(true, atoms, y);
}

bool confirmAtomsStrictlyInfeasible(const std::vector<AtomAtStep>& atoms) {
  if (covered(atoms, true)) return true;
  if (!confirmStrictlyInfeasible(decisionLength(), rowsOf(atoms))) return false;
  remember(atoms, lastCertificateSupport(), true);
  return logged(true, atoms);
}

ExactPoint exactSolutionOf(const std::vector<AtomAtStep>& atoms, const std::vector<double>& guide) {
  constexpr double kCheckSeconds = 60.0;
  constexpr double kSolveSeconds = 20.0;
  if (exactSolveSeconds >= kCheckSeconds) return {};
  const std::vector<RefutedRow> rows = rowsOf(atoms);
  const auto start = std::chrono::steady_clock::now();
  // Enough pivots for the crash and a repair of every row a few times over.
  const long pivots = decisionLength() + 4 * static_cast<long>(rows.size()) + 100;
  ExactPoint point = exactFeasiblePoint(decisionLength(), rows, guide, pivots, kSolveSeconds);
  exactSolveSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return point;
}

void resetConfirmation() {
  exactRows.clear();
  cores.clear();
  rowSeconds = 0.0;
  exactSolveSeconds = 0.0;
  resetRefutationStats();
}
