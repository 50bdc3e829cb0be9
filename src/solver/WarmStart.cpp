#include "solver/WarmStart.h"

#include <algorithm>
#include <cmath>

#include "base/ReportLines.h"
#include "logic/Formula.h"
#include "solver/PhaseOne.h"
#include "solver/QuestionRows.h"
#include "solver/Tableau.h"

namespace {

// The answer of a finished phase one on the tableau, by the tolerances of
// Tableau (answerFrom): unbounded or a negative basic value is undecided.
FeasibilityAnswer answerOf(int unbounded, const double* M, int rows, int cols, const int* basis, int n,
                           const double* columnScale, double scale, long pivots) {
  FeasibilityAnswer answer;
  answer.pivots = pivots;
  if (unbounded != 0) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = kUnboundedPhaseOne;
  } else if (!phaseOne::feasibleOptimum(M[static_cast<long>(rows - 1) * cols], scale)) {
    answer.kind = FeasibilityAnswer::INFEASIBLE;
  } else if (!phaseOne::basisNonNegative(M, rows, cols, 0, scale)) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = kNegativeBasicValue;
  } else {
    answer.kind = FeasibilityAnswer::FEASIBLE;
    answer.solution.resize(static_cast<size_t>(n));
    phaseOne::basicSolution(M, rows, cols, basis, 0, 1, n, columnScale, answer.solution.data());
  }
  return answer;
}

// Phase one on a laid-out tableau whose objective row is still to be formed
// from the cost w. A warm one (quiet) that ends unbounded says nothing: the
// question is decided again from scratch, which says what it says.
int phaseOneOn(double* M, int rows, int cols, int* basis, const double* w, long* pivots, bool quiet) {
  phaseOne::formObjective(M, rows, cols, basis, w, 0, cols);
  SimplexStats stats;
  const int r = simplexIterate(M, rows, cols, basis, 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost, &stats,
                               phaseOne::kPivotThreshold, quiet);
  *pivots = stats.pivots;
  return r;
}

void keepRows(const QuestionRows& question, WarmTableau& kept) {
  kept.rows.assign(question.rows.begin(), question.rows.end());
  kept.ops.assign(question.ops.begin(), question.ops.end());
}

}  // namespace

FeasibilityAnswer solveLaidOut(const QuestionRows& question, WarmTableau* kept) {
  const int n = question.varCount, R = question.tableauRows() - 1, C = question.tableauCols();
  const size_t m = question.rows.size();
  // Newest constraint first, as the device and Tableau lay a question out.
  thread_local std::vector<int> ops;
  thread_local std::vector<const double*> rows;
  ops.resize(m);
  rows.resize(m);
  for (size_t i = 0; i < m; ++i) {
    ops[i] = question.ops[m - 1 - i];
    rows[i] = question.rows[m - 1 - i];
  }
  WarmTableau local;
  WarmTableau& t = kept ? *kept : local;
  t.matrix.assign(static_cast<size_t>(R + 1) * C, 0.0);
  t.basis.assign(static_cast<size_t>(R > 0 ? R : 1), 0);
  t.columnScale.assign(static_cast<size_t>(n), 1.0);
  std::vector<double> cost(static_cast<size_t>(C));
  layOutPhaseOne(n, static_cast<int>(m), ops.data(), rows.data(), t.matrix.data(), C, t.basis.data(), cost.data(),
                 t.columnScale.data(), &t.questionScale);
  long pivots = 0;
  const int unbounded = phaseOneOn(t.matrix.data(), R + 1, C, t.basis.data(), cost.data(), &pivots, false);
  FeasibilityAnswer answer =
      answerOf(unbounded, t.matrix.data(), R + 1, C, t.basis.data(), n, t.columnScale.data(), t.questionScale, pivots);
  if (kept) {
    t.varCount = n;
    t.rowCount = R;
    t.cols = C;
    t.slackCount = question.ineqCount;
    t.artificialCount = question.artificialCount;
    t.generation = 0;
    t.basis.resize(static_cast<size_t>(R));
    keepRows(question, t);
    if (!answer.feasible()) *kept = WarmTableau{};
  }
  return answer;
}

bool extendsQuestion(const WarmTableau& ancestor, const QuestionRows& question) {
  if (ancestor.varCount != question.varCount || ancestor.rows.size() > question.rows.size()) return false;
  return std::equal(ancestor.rows.begin(), ancestor.rows.end(), question.rows.begin()) &&
         std::equal(ancestor.ops.begin(), ancestor.ops.end(), question.ops.begin());
}

FeasibilityAnswer solveFromAncestor(const WarmTableau& a, const QuestionRows& question, WarmTableau* kept) {
  const int n = a.varCount, R0 = a.rowCount, C0 = a.cols, firstSlack = 2 * n + 1;
  const int firstArtificial = firstSlack + a.slackCount;
  const size_t first = a.rows.size(), m = question.rows.size();
  const int added = static_cast<int>(m - first);
  const double* P = a.matrix.data();

  // Each new row in the ancestor's columns (its own slack aside): scaled by
  // the ancestor's column scales and its power of two, then the ancestor's
  // basic unknowns eliminated, row by row in row order. The ancestor's rows
  // are canonical (a 1 in their basic column, exact zeros in the other rows'
  // basic columns), so each elimination leaves the earlier ones' zeros.
  thread_local std::vector<double> fresh, scaled;
  fresh.assign(static_cast<size_t>(added) * C0, 0.0);
  scaled.resize(static_cast<size_t>(n));
  std::vector<int> basicUnknownRows;
  for (int i = 0; i < R0; ++i)
    if (a.basis[static_cast<size_t>(i)] >= 1 && a.basis[static_cast<size_t>(i)] < firstSlack) basicUnknownRows.push_back(i);
  double scale = a.questionScale;
  int newSlacks = 0, newArtificials = 0;
  std::vector<char> needsArtificial(static_cast<size_t>(added), 0);
  for (int r = 0; r < added; ++r) {
    const double* given = question.rows[first + static_cast<size_t>(r)];
    const int op = question.ops[first + static_cast<size_t>(r)];
    for (int k = 0; k < n; ++k) scaled[static_cast<size_t>(k)] = given[1 + k] / a.columnScale[static_cast<size_t>(k)];
    // The power of two of the row's largest coefficient: dividing by it is exact.
    const double rowPower = rowScale(scaled.data(), n);
    double* e = fresh.data() + static_cast<size_t>(r) * C0;
    e[0] = given[0] / rowPower;
    for (int k = 0; k < n; ++k) {
      const double v = scaled[static_cast<size_t>(k)] / rowPower;
      e[2 + 2 * k] = v;
      e[1 + 2 * k] = -v;
    }
    scale = std::max(scale, std::fabs(e[0]));
    for (int i : basicUnknownRows) {
      const int b = a.basis[static_cast<size_t>(i)];
      const double f = e[b];
      if (f == 0.0) continue;
      phaseOne::eliminateRow(e, P + static_cast<long>(i) * C0, f, 0, C0);
      e[b] = 0.0;  // exactly so already: f - f * 1
    }
    if (op != OP_EQ) ++newSlacks;
    // An inequality whose value in the ancestor's basis is negative, and
    // every equality, enters with an artificial.
    needsArtificial[static_cast<size_t>(r)] = op == OP_EQ || e[0] < 0.0;
    newArtificials += needsArtificial[static_cast<size_t>(r)];
  }
  if (!(scale > 0.0)) scale = 1.0;

  // The ancestor's artificial columns: the non-basic ones (at zero) leave
  // the problem, the basic ones (at zero, in rows the ancestor could not
  // pivot them out of) stay and are driven to zero again.
  std::vector<char> isBasic(static_cast<size_t>(C0), 0);
  for (int i = 0; i < R0; ++i) isBasic[static_cast<size_t>(a.basis[static_cast<size_t>(i)])] = 1;
  std::vector<int> column(static_cast<size_t>(C0), -1);  // the ancestor's column j in the new tableau
  for (int j = 0; j < firstArtificial; ++j) column[static_cast<size_t>(j)] = j;
  int keptArtificials = 0;
  const int artificialStart = firstArtificial + newSlacks;
  for (int j = firstArtificial; j < C0; ++j)
    if (isBasic[static_cast<size_t>(j)]) column[static_cast<size_t>(j)] = artificialStart + keptArtificials++;
  const int R = R0 + added, C = artificialStart + keptArtificials + newArtificials;

  WarmTableau local;
  WarmTableau& t = kept ? *kept : local;
  t.matrix.assign(static_cast<size_t>(R + 1) * C, 0.0);
  t.basis.resize(static_cast<size_t>(R));
  std::vector<double> cost(static_cast<size_t>(C), 0.0);
  double* M = t.matrix.data();
  // The ancestor's rows, its slacks at their places, its kept artificials moved.
  for (int i = 0; i < R0; ++i) {
    const double* from = P + static_cast<long>(i) * C0;
    double* to = M + static_cast<long>(i) * C;
    std::copy(from, from + firstArtificial, to);
    for (int j = firstArtificial; j < C0; ++j)
      if (column[static_cast<size_t>(j)] >= 0) to[column[static_cast<size_t>(j)]] = from[j];
    t.basis[static_cast<size_t>(i)] = column[static_cast<size_t>(a.basis[static_cast<size_t>(i)])];
  }
  for (int j = artificialStart; j < artificialStart + keptArtificials; ++j) cost[static_cast<size_t>(j)] = 1.0;
  // The new rows after them: slack basic, or flipped with an artificial basic.
  int slack = firstArtificial, artificial = artificialStart + keptArtificials;
  for (int r = 0; r < added; ++r) {
    const double* e = fresh.data() + static_cast<size_t>(r) * C0;
    const int i = R0 + r;
    double* to = M + static_cast<long>(i) * C;
    const bool flip = e[0] < 0.0;
    const double d = flip ? -1.0 : 1.0;
    for (int j = 0; j < firstArtificial; ++j) to[j] = d * e[j];
    for (int j = firstArtificial; j < C0; ++j)
      if (column[static_cast<size_t>(j)] >= 0) to[column[static_cast<size_t>(j)]] = d * e[j];
    const int op = question.ops[first + static_cast<size_t>(r)];
    int basic = -1;
    if (op != OP_EQ) {
      to[slack] = d;
      basic = slack++;
    }
    if (needsArtificial[static_cast<size_t>(r)]) {
      to[artificial] = 1.0;
      cost[static_cast<size_t>(artificial)] = 1.0;
      basic = artificial++;
    }
    t.basis[static_cast<size_t>(i)] = basic;
  }

  long pivots = 0;
  const int unbounded = phaseOneOn(M, R + 1, C, t.basis.data(), cost.data(), &pivots, true);
  FeasibilityAnswer answer = answerOf(unbounded, M, R + 1, C, t.basis.data(), n, a.columnScale.data(), scale, pivots);
  if (kept) {
    if (!answer.feasible()) {
      *kept = WarmTableau{};
      return answer;
    }
    t.varCount = n;
    t.rowCount = R;
    t.cols = C;
    t.slackCount = a.slackCount + newSlacks;
    t.artificialCount = keptArtificials + newArtificials;
    t.columnScale = a.columnScale;
    t.questionScale = scale;
    t.generation = a.generation + 1;
    keepRows(question, t);
  }
  return answer;
}

const WarmTableau* WarmTableauCache::find(void* key) {
  auto at = byKey.find(key);
  if (at == byKey.end()) return nullptr;
  recent.splice(recent.begin(), recent, at->second);
  return &at->second->tableau;
}

void WarmTableauCache::insert(void* key, WarmTableau&& tableau) {
  const std::size_t size = tableau.bytes();
  if (size > budget) {
    if (release) release(key);
    return;
  }
  recent.push_front({key, std::move(tableau)});
  byKey[key] = recent.begin();
  used += size;
  while (used > budget) {
    Entry& last = recent.back();
    used -= last.tableau.bytes();
    void* dropped = last.key;
    byKey.erase(dropped);
    recent.pop_back();
    if (release) release(dropped);
  }
}

void WarmTableauCache::clear(bool withRelease) {
  while (!recent.empty()) {
    void* key = recent.front().key;
    recent.pop_front();
    if (withRelease && release) release(key);
  }
  byKey.clear();
  used = 0;
}
