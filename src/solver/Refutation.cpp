#include "solver/Refutation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "logic/Formula.h"
#include "solver/PhaseOne.h"
#include "solver/Tableau.h"

namespace {

RefutationStats stats;
bool keepingCertificates = false;
std::vector<mpq_class> lastMultipliers;
std::vector<int> lastSupport;  // the rows of the last certificate found

// Duals below this share of the largest are taken for round-off: the rows
// they belong to stay out of the first support tried.
constexpr double kSupportShare = 1e-9;

// The exact row times the least common multiple of its denominators (a
// positive factor, which leaves a certificate a certificate): integers.
void scaledToIntegers(const std::vector<mpq_class>& q, std::vector<mpz_class>& out) {
  mpz_class l = 1;
  for (const mpq_class& x : q)
    if (x.get_den() != 1) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
  out.resize(q.size());
  for (size_t j = 0; j < q.size(); ++j) {
    if (sgn(q[j]) == 0) {
      out[j] = 0;
      continue;
    }
    mpz_divexact(out[j].get_mpz_t(), l.get_mpz_t(), q[j].get_den_mpz_t());
    out[j] *= q[j].get_num();
  }
}

// A row of the elimination: its coefficients over the unknowns (x) and the
// combination of the support's rows it is (y).
struct Combination {
  std::vector<mpz_class> x, y;
  int pivot = -1;
};

int cmpabs_ui(const mpz_class& v, unsigned long u) { return mpz_cmpabs_ui(v.get_mpz_t(), u); }

// Divides the row by the greatest common divisor of its entries.
void removeContent(Combination& w) {
  mpz_class g = 0;
  for (const std::vector<mpz_class>* part : {&w.x, &w.y})
    for (const mpz_class& v : *part) {
      if (sgn(v) == 0) continue;
      mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), v.get_mpz_t());
      if (g == 1) return;
    }
  if (sgn(g) == 0) return;
  for (std::vector<mpz_class>* part : {&w.x, &w.y})
    for (mpz_class& v : *part)
      if (sgn(v) != 0) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), g.get_mpz_t());
}

// w = a w - b p, on the entries where either is non-zero.
void combine(std::vector<mpz_class>& w, const mpz_class& a, const mpz_class& b, const std::vector<mpz_class>& p) {
  mpz_class t;
  for (size_t j = 0; j < w.size(); ++j) {
    const bool wz = sgn(w[j]) == 0, pz = sgn(p[j]) == 0;
    if (pz) {
      if (!wz && a != 1) w[j] *= a;
      continue;
    }
    t = b * p[j];
    if (wz) {
      w[j] = -t;
    } else {
      w[j] *= a;
      w[j] -= t;
    }
  }
}

enum class Certificate { Found, None, Ambiguous };

// Reduces w by the pivot rows in order: every pivot row is zero in the
// pivot columns of the rows before it, so that each of those columns of w
// ends zero; w's content is removed at the end.
void reduceBy(Combination& w, const std::vector<Combination>& pivots) {
  mpz_class g, a, b;
  for (const Combination& p : pivots) {
    const mpz_class& f = w.x[static_cast<size_t>(p.pivot)];
    if (sgn(f) == 0) continue;
    const mpz_class& q = p.x[static_cast<size_t>(p.pivot)];
    mpz_gcd(g.get_mpz_t(), q.get_mpz_t(), f.get_mpz_t());
    mpz_divexact(a.get_mpz_t(), q.get_mpz_t(), g.get_mpz_t());
    mpz_divexact(b.get_mpz_t(), f.get_mpz_t(), g.get_mpz_t());
    combine(w.x, a, b, p.x);
    combine(w.y, a, b, p.y);
    // A row multiplied up may share a factor; one reduced by a unit pivot
    // seldom does, and its content is removed once at the end.
    if (cmpabs_ui(a, 1) > 0) removeContent(w);
  }
  removeContent(w);
}

// Looks for the certificate on the rows of support: the null space of their
// coefficient rows (sum y_i a_i = 0, exactly), each of its basis vectors
// tried with either sign. Ambiguous when the null space has more than one
// dimension and no basis vector is a certificate.
// wrongSigned, when given, receives the inequalities of support whose
// multiplier has the wrong sign when the null space is one vector whose sum
// over the right-hand sides has the right one.
Certificate certify(int n, const std::vector<RefutedRow>& rows, const std::vector<int>& support, bool strict,
                    std::vector<int>* wrongSigned = nullptr) {
  ++stats.eliminations;
  const size_t s = support.size();
  std::vector<std::vector<mpz_class>> scaled(s);
  for (size_t i = 0; i < s; ++i) scaledToIntegers(*rows[static_cast<size_t>(support[i])].exact, scaled[i]);
  // The sparsest rows first (bounds on one unknown, mostly), each pivoting
  // on its smallest entry: the dense rows are then reduced by rows of a few
  // small entries, and their numbers grow little.
  std::vector<size_t> order(s);
  std::vector<int> nonZeros(s, 0);
  for (size_t i = 0; i < s; ++i) {
    order[i] = i;
    for (int j = 1; j <= n; ++j) nonZeros[i] += sgn(scaled[i][static_cast<size_t>(j)]) != 0;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return nonZeros[x] < nonZeros[y]; });
  std::vector<Combination> pivots;
  std::vector<std::vector<mpz_class>> nulls;
  for (size_t i : order) {
    Combination w;
    w.x.assign(scaled[i].begin() + 1, scaled[i].begin() + 1 + n);
    w.y.assign(s, mpz_class(0));
    w.y[i] = 1;
    // Every pivot row is zero in the pivot columns of the rows before it,
    // so reducing by them in order leaves each of those columns zero.
    reduceBy(w, pivots);
    size_t least = 0;
    for (int j = 0; j < n; ++j) {
      const mpz_class& v = w.x[static_cast<size_t>(j)];
      if (sgn(v) == 0) continue;
      const size_t bits = mpz_sizeinbase(v.get_mpz_t(), 2);
      if (w.pivot < 0 || bits < least) {
        w.pivot = j;
        least = bits;
      }
    }
    if (w.pivot < 0)
      nulls.push_back(std::move(w.y));
    else
      pivots.push_back(std::move(w));
  }
  for (const std::vector<mpz_class>& y : nulls) {
    mpz_class yc = 0;
    for (size_t i = 0; i < s; ++i)
      if (sgn(y[i]) != 0) yc += y[i] * scaled[i][0];
    for (int sign : {1, -1}) {
      bool signs = true, strictPositive = false;
      for (size_t i = 0; i < s && signs; ++i) {
        const int op = rows[static_cast<size_t>(support[i])].op;
        const int v = sign * sgn(y[i]);
        if (op != OP_EQ && v < 0) signs = false;
        if (op == OP_LT && v > 0) strictPositive = true;
      }
      if (!signs) continue;
      const int c = sign * sgn(yc);
      if (c < 0 || (strict && c == 0 && strictPositive)) {
        lastSupport.clear();
        for (size_t i = 0; i < s; ++i)
          if (sgn(y[i]) != 0) lastSupport.push_back(support[i]);
        if (keepingCertificates) {
          // The multipliers of the exact rows themselves: each row was
          // scaled by the common denominator of its entries.
          lastMultipliers.assign(rows.size(), mpq_class(0));
          for (size_t i = 0; i < s; ++i) {
            if (sgn(y[i]) == 0) continue;
            mpz_class l = 1;
            for (const mpq_class& x : *rows[static_cast<size_t>(support[i])].exact)
              if (x.get_den() != 1) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
            lastMultipliers[static_cast<size_t>(support[i])] = mpq_class(sign * y[i] * l);
          }
        }
        return Certificate::Found;
      }
    }
    if (wrongSigned && nulls.size() == 1 && sgn(yc) != 0) {
      const int sign = -sgn(yc);
      for (size_t i = 0; i < s; ++i)
        if (rows[static_cast<size_t>(support[i])].op != OP_EQ && sign * sgn(y[i]) < 0) wrongSigned->push_back(support[i]);
    }
  }
  return nulls.size() > 1 ? Certificate::Ambiguous : Certificate::None;
}

// Pivots at most, for one guide solve: beyond them nothing is confirmed.
constexpr long kMaxGuidePivots = 20000;

// The simplex iteration of the host solver (solver/PhaseOne.h), without its
// messages: a guide solve's outcome is only ever a hint. 0 at an optimum, 1
// when unbounded or out of pivots.
int iterate(double* M, int rows, int cols, int* basis, bool bland, double pivotThreshold) {
  const int R = rows - 1;
  double* objective = M + static_cast<long>(R) * cols;
  std::vector<char> isBasic(static_cast<size_t>(cols), 0);
  for (int i = 0; i < R; ++i) isBasic[static_cast<size_t>(basis[i])] = 1;
  auto basic = [&](int j) { return isBasic[static_cast<size_t>(j)] != 0; };
  auto passOver = [](int, double) {};
  for (long pivots = 0; pivots < kMaxGuidePivots; ++pivots) {
    const bool useBland = bland || pivots >= phaseOne::kBlandAfterPivots;
    double best, ratio;
    const int q = phaseOne::chooseEntering(objective, cols, useBland, basic, passOver, &best, basis, R);
    if (q < 0) return 0;
    const int p = phaseOne::chooseLeaving(M, rows, cols, q, basis, useBland, &ratio, pivotThreshold);
    if (p < 0) return 1;
    isBasic[static_cast<size_t>(basis[p])] = 0;
    isBasic[static_cast<size_t>(q)] = 1;
    basis[p] = q;
    phaseOne::normaliseAndClear(M, rows, cols, p, q);
  }
  return 1;
}

// Phase one on the host over the rows of subset (their closures): true when
// its optimum says infeasible, with pi the duals of those rows (up to a
// common factor: their support is what counts).
bool phaseOneDuals(int n, const std::vector<RefutedRow>& rows, const std::vector<int>& subset, std::vector<double>& pi,
                   std::vector<double>* own = nullptr) {
  ++stats.hostSolves;
  const int m = static_cast<int>(subset.size());
  std::vector<int> ops(static_cast<size_t>(m));
  std::vector<const double*> data(static_cast<size_t>(m));
  int slacks = 0, artificials = 0;
  for (int i = 0; i < m; ++i) {
    const RefutedRow& r = rows[static_cast<size_t>(subset[static_cast<size_t>(i)])];
    ops[static_cast<size_t>(i)] = r.op == OP_EQ ? OP_EQ : OP_LE;
    data[static_cast<size_t>(i)] = r.row;
    if (r.op == OP_EQ) {
      ++artificials;
    } else {
      ++slacks;
      if (r.row[0] < 0.0) ++artificials;
    }
  }
  const int cols = 2 * n + 1 + slacks + artificials, R = m + 1;
  std::vector<double> M(static_cast<size_t>(R) * cols), cost(static_cast<size_t>(cols)), columnScale(static_cast<size_t>(n));
  std::vector<int> basis(static_cast<size_t>(m > 0 ? m : 1));
  double scale = 1.0;
  int unbounded = 1;
  for (int attempt = 0; attempt < 2 && unbounded; ++attempt) {
    std::fill(M.begin(), M.end(), 0.0);
    layOutPhaseOne(n, m, ops.data(), data.data(), M.data(), cols, basis.data(), cost.data(), columnScale.data(), &scale);
    if (own) {
      // Each laid-out row is its row times sign / factor (its equilibration):
      // the factor read from a coefficient, the sign from the constant.
      own->assign(static_cast<size_t>(m), 0.0);
      for (int i = 0; i < m; ++i) {
        const double* a = data[static_cast<size_t>(i)];
        const double* Mi = M.data() + static_cast<long>(i) * cols;
        const double sign = a[0] >= 0.0 ? 1.0 : -1.0;
        double factor = 1.0;
        for (int k = 0; k < n; ++k)
          if (a[1 + k] != 0.0 && Mi[2 + 2 * k] != 0.0) {
            factor = a[1 + k] / (sign * Mi[2 + 2 * k] * columnScale[static_cast<size_t>(k)]);
            break;
          }
        (*own)[static_cast<size_t>(i)] = sign / factor;
      }
    }
    phaseOne::formObjective(M.data(), R, cols, basis.data(), cost.data(), 0, cols);
    // Under Bland's rule the second time, which cannot cycle.
    unbounded = attempt == 0 ? iterate(M.data(), R, cols, basis.data(), false, phaseOne::kPivotThreshold)
                             : iterate(M.data(), R, cols, basis.data(), true, phaseOne::kLastResortPivotThreshold);
  }
  if (unbounded) return false;
  const double* objective = M.data() + static_cast<long>(m) * cols;
  if (phaseOne::feasibleOptimum(objective[0], scale)) return false;
  // The objective row holds w_j - pi . A_j: a slack's column is +-e_i, an
  // artificial's e_i at cost 1.
  pi.assign(static_cast<size_t>(m), 0.0);
  int slack = 2 * n + 1, artificial = 2 * n + 1 + slacks;
  for (int i = 0; i < m; ++i) {
    if (ops[static_cast<size_t>(i)] == OP_EQ) {
      pi[static_cast<size_t>(i)] = 1.0 - objective[artificial++];
      continue;
    }
    const bool negative = data[static_cast<size_t>(i)][0] < 0.0;
    pi[static_cast<size_t>(i)] = negative ? objective[slack] : -objective[slack];
    ++slack;
    if (negative) ++artificial;
  }
  if (own)
    for (int i = 0; i < m; ++i) (*own)[static_cast<size_t>(i)] *= pi[static_cast<size_t>(i)];
  return true;
}

// The rows of subset whose dual is not negligible (all non-zero ones when
// share is 0), largest first.
std::vector<int> supportOf(const std::vector<int>& subset, const std::vector<double>& pi, double share) {
  double largest = 0.0;
  for (double v : pi) largest = std::max(largest, std::fabs(v));
  std::vector<std::pair<double, int>> ranked;
  for (size_t i = 0; i < subset.size(); ++i)
    if (std::fabs(pi[i]) > share * largest) ranked.push_back({std::fabs(pi[i]), subset[i]});
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<int> support;
  for (const auto& r : ranked) support.push_back(r.second);
  return support;
}

// Deletion filtering on the host: rows of support (least dual first) left
// out while the rest stays infeasible.
std::vector<int> shrink(int n, const std::vector<RefutedRow>& rows, std::vector<int> support) {
  std::vector<double> pi;
  for (size_t k = support.size(); k-- > 0;) {
    std::vector<int> without = support;
    without.erase(without.begin() + static_cast<long>(k));
    if (!without.empty() && phaseOneDuals(n, rows, without, pi)) support.swap(without);
  }
  std::sort(support.begin(), support.end());
  return support;
}

// The Farkas system of the rows of subset solved for itself on the host:
// multipliers y with sum y_i a_i = 0, sum y_i c_i = -1 and y_i >= 0 on the
// inequalities, from the double rows. A basic solution's non-zero entries
// are a support that the primal solve's duals may have missed (a final basis
// that round-off left a little off its optimum). Empty when none is found.
std::vector<int> farkasSupport(int n, const std::vector<RefutedRow>& rows, const std::vector<int>& subset) {
  ++stats.hostSolves;
  const int m = static_cast<int>(subset.size());
  std::vector<std::vector<double>> system;
  std::vector<int> ops;
  for (int k = 0; k <= n; ++k) {
    // k = 0: the normalisation over the right-hand sides; then column k.
    std::vector<double> r(static_cast<size_t>(m) + 1, 0.0);
    r[0] = k == 0 ? -1.0 : 0.0;
    for (int i = 0; i < m; ++i) r[static_cast<size_t>(i) + 1] = rows[static_cast<size_t>(subset[static_cast<size_t>(i)])].row[k];
    system.push_back(std::move(r));
    ops.push_back(OP_EQ);
  }
  for (int i = 0; i < m; ++i) {
    if (rows[static_cast<size_t>(subset[static_cast<size_t>(i)])].op == OP_EQ) continue;
    std::vector<double> r(static_cast<size_t>(m) + 1, 0.0);
    r[static_cast<size_t>(i) + 1] = -1.0;
    system.push_back(std::move(r));
    ops.push_back(OP_LE);
  }
  const int M = static_cast<int>(system.size());
  std::vector<const double*> data;
  int slacks = 0, artificials = 0;
  for (int i = 0; i < M; ++i) {
    data.push_back(system[static_cast<size_t>(i)].data());
    if (ops[static_cast<size_t>(i)] == OP_EQ) {
      ++artificials;
    } else {
      ++slacks;
      if (system[static_cast<size_t>(i)][0] < 0.0) ++artificials;
    }
  }
  const int cols = 2 * m + 1 + slacks + artificials, R = M + 1;
  std::vector<double> T(static_cast<size_t>(R) * cols, 0.0), cost(static_cast<size_t>(cols)), columnScale(static_cast<size_t>(m));
  std::vector<int> basis(static_cast<size_t>(M));
  double scale = 1.0;
  layOutPhaseOne(m, M, ops.data(), data.data(), T.data(), cols, basis.data(), cost.data(), columnScale.data(), &scale);
  phaseOne::formObjective(T.data(), R, cols, basis.data(), cost.data(), 0, cols);
  if (iterate(T.data(), R, cols, basis.data(), false, phaseOne::kPivotThreshold) != 0) return {};
  if (!phaseOne::feasibleOptimum(T[static_cast<size_t>(M) * cols], scale)) return {};
  std::vector<double> y(static_cast<size_t>(m));
  phaseOne::basicSolution(T.data(), R, cols, basis.data(), 0, 1, m, columnScale.data(), y.data());
  std::vector<int> support;
  for (int i = 0; i < m; ++i)
    if (y[static_cast<size_t>(i)] != 0.0) support.push_back(subset[static_cast<size_t>(i)]);
  return support;
}

// Whether row j bounds the linear form of row i from the other side: a_j is
// a negative multiple of a_i, exactly.
bool opposite(int n, const RefutedRow& i, const RefutedRow& j) {
  int first = 1;
  while (first <= n && i.row[first] == 0.0) ++first;
  if (first > n || !(i.row[first] * j.row[first] < 0.0)) return false;
  for (int k = 1; k <= n; ++k)
    if ((i.row[k] == 0.0) != (j.row[k] == 0.0)) return false;
  const std::vector<mpq_class>&a = *i.exact, &b = *j.exact;
  if (sgn(a[static_cast<size_t>(first)]) == 0) return false;
  const mpq_class ratio = b[static_cast<size_t>(first)] / a[static_cast<size_t>(first)];
  for (int k = 1; k <= n; ++k)
    if (b[static_cast<size_t>(k)] != ratio * a[static_cast<size_t>(k)]) return false;
  return true;
}

// A support whose one null vector gives some inequalities the wrong sign:
// round-off picked the wrong one of two opposite bounds on a form (x <= 1
// for x >= 0.5). Each is exchanged for its opposite among the rows of all,
// a few rounds.
bool repaired(int n, const std::vector<RefutedRow>& rows, const std::vector<int>& all, std::vector<int> support) {
  for (int round = 0; round < 4; ++round) {
    std::vector<int> wrong;
    if (certify(n, rows, support, false, &wrong) == Certificate::Found) return true;
    if (wrong.empty()) return false;
    for (int i : wrong) {
      int swap = -1;
      for (int j : all)
        if (j != i && std::find(support.begin(), support.end(), j) == support.end() &&
            opposite(n, rows[static_cast<size_t>(i)], rows[static_cast<size_t>(j)])) {
          swap = j;
          break;
        }
      if (swap < 0) return false;
      *std::find(support.begin(), support.end(), i) = swap;
    }
    std::sort(support.begin(), support.end());
  }
  return false;
}

// A certificate in which the unknowns bounded on both sides by rows of one
// coefficient (u <= 1, -u <= 1, x = 0) need not cancel exactly: the rest of
// the rows (those of support with more coefficients) are combined with
// multipliers y from the duals, exact where the unbounded unknowns must
// cancel (their null space, fitted to the duals), and what y leaves of each
// bounded unknown is taken up by the bound on the side it needs, its constant
// added to the sum. The float solve leaves out coefficients below its
// thresholds (a state read 80 steps after an input); this does not.
bool boundedCertificate(int n, const std::vector<RefutedRow>& rows, const std::vector<int>& all,
                        const std::vector<int>& support, const std::vector<double>& own) {
  // Rows of one coefficient: the tightest upper and lower bound of each
  // unknown, or an equality.
  std::vector<int> column(rows.size(), -1);
  std::vector<int> upper(static_cast<size_t>(n), -1), lower(static_cast<size_t>(n), -1), fixed(static_cast<size_t>(n), -1);
  auto boundOf = [&](int r) {
    const std::vector<mpq_class>& e = *rows[static_cast<size_t>(r)].exact;
    return mpq_class(e[0] / e[static_cast<size_t>(1 + column[static_cast<size_t>(r)])]);
  };
  for (int r : all) {
    const std::vector<mpq_class>& e = *rows[static_cast<size_t>(r)].exact;
    int count = 0, j = -1;
    for (int k = 0; k < n && count < 2; ++k)
      if (sgn(e[static_cast<size_t>(1 + k)]) != 0) ++count, j = k;
    if (count != 1) continue;
    column[static_cast<size_t>(r)] = j;
    if (rows[static_cast<size_t>(r)].op == OP_EQ) {
      fixed[static_cast<size_t>(j)] = r;
    } else if (sgn(e[static_cast<size_t>(1 + j)]) > 0) {
      int& u = upper[static_cast<size_t>(j)];
      if (u < 0 || boundOf(r) < boundOf(u)) u = r;
    } else {
      int& l = lower[static_cast<size_t>(j)];
      if (l < 0 || boundOf(r) > boundOf(l)) l = r;
    }
  }
  std::vector<char> bounded(static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k)
    bounded[static_cast<size_t>(k)] = fixed[static_cast<size_t>(k)] >= 0 ||
                                      (upper[static_cast<size_t>(k)] >= 0 && lower[static_cast<size_t>(k)] >= 0);
  std::vector<int> rest;
  for (int r : support)
    if (column[static_cast<size_t>(r)] < 0 || !bounded[static_cast<size_t>(column[static_cast<size_t>(r)])]) rest.push_back(r);
  if (rest.empty()) return false;
  ++stats.eliminations;
  const size_t s = rest.size();
  std::vector<std::vector<mpz_class>> scaled(s);
  std::vector<mpz_class> scale(s);
  for (size_t i = 0; i < s; ++i) {
    const std::vector<mpq_class>& e = *rows[static_cast<size_t>(rest[i])].exact;
    scaledToIntegers(e, scaled[i]);
    scale[i] = 1;
    for (const mpq_class& x : e)
      if (x.get_den() != 1) mpz_lcm(scale[i].get_mpz_t(), scale[i].get_mpz_t(), x.get_den_mpz_t());
  }
  // The null space over the unbounded unknowns, as in certify; each null
  // vector is the only one non-zero at its own (free) row.
  std::vector<Combination> pivots;
  std::vector<std::pair<size_t, std::vector<mpz_class>>> nulls;
  for (size_t i = 0; i < s; ++i) {
    Combination w;
    w.x.assign(static_cast<size_t>(n), mpz_class(0));
    for (int k = 0; k < n; ++k)
      if (!bounded[static_cast<size_t>(k)]) w.x[static_cast<size_t>(k)] = scaled[i][static_cast<size_t>(1 + k)];
    w.y.assign(s, mpz_class(0));
    w.y[i] = 1;
    reduceBy(w, pivots);
    for (int k = 0; k < n && w.pivot < 0; ++k)
      if (sgn(w.x[static_cast<size_t>(k)]) != 0) w.pivot = k;
    if (w.pivot < 0)
      nulls.push_back({i, std::move(w.y)});
    else
      pivots.push_back(std::move(w));
  }
  if (nulls.empty()) return false;
  // y fitted to the duals at the free rows (in the scaled rows' units).
  std::vector<mpq_class> y(s, mpq_class(0));
  for (const auto& [free, v] : nulls) {
    const double d = own[static_cast<size_t>(rest[free])];
    if (d == 0.0 || !std::isfinite(d)) continue;
    const mpq_class alpha = mpq_class(d) / (mpq_class(v[free]) * scale[free]);
    for (size_t i = 0; i < s; ++i)
      if (sgn(v[i]) != 0) y[i] += alpha * v[i];
  }
  for (int sign : {1, -1}) {
    bool signs = true;
    for (size_t i = 0; i < s && signs; ++i)
      if (rows[static_cast<size_t>(rest[i])].op != OP_EQ && sign * sgn(y[i]) < 0) signs = false;
    if (!signs) continue;
    mpq_class total = 0;
    std::vector<mpq_class> residual(static_cast<size_t>(n), mpq_class(0));
    for (size_t i = 0; i < s; ++i) {
      if (sgn(y[i]) == 0) continue;
      const mpq_class yi = sign * y[i];
      total += yi * scaled[i][0];
      for (int k = 0; k < n; ++k)
        if (bounded[static_cast<size_t>(k)] && sgn(scaled[i][static_cast<size_t>(1 + k)]) != 0)
          residual[static_cast<size_t>(k)] += yi * scaled[i][static_cast<size_t>(1 + k)];
    }
    std::vector<std::pair<int, mpq_class>> taken;
    bool absorbed = true;
    for (int k = 0; k < n && absorbed; ++k) {
      const mpq_class& r = residual[static_cast<size_t>(k)];
      if (sgn(r) == 0) continue;
      // m a_b = -r: a positive residual needs a lower bound (a_b < 0).
      const int b = fixed[static_cast<size_t>(k)] >= 0 ? fixed[static_cast<size_t>(k)]
                    : sgn(r) > 0                       ? lower[static_cast<size_t>(k)]
                                                       : upper[static_cast<size_t>(k)];
      if (b < 0) {
        absorbed = false;
        break;
      }
      const std::vector<mpq_class>& e = *rows[static_cast<size_t>(b)].exact;
      const mpq_class m = -r / e[static_cast<size_t>(1 + k)];
      total += m * e[0];
      taken.push_back({b, m});
    }
    if (!absorbed || sgn(total) >= 0) continue;
    lastSupport.clear();
    for (size_t i = 0; i < s; ++i)
      if (sgn(y[i]) != 0) lastSupport.push_back(rest[i]);
    for (const auto& taken1 : taken) lastSupport.push_back(taken1.first);
    if (keepingCertificates) {
      lastMultipliers.assign(rows.size(), mpq_class(0));
      for (size_t i = 0; i < s; ++i) lastMultipliers[static_cast<size_t>(rest[i])] += sign * y[i] * scale[i];
      for (const auto& [row, m] : taken) lastMultipliers[static_cast<size_t>(row)] += m;
    }
    return true;
  }
  return false;
}

class Timed {
 public:
  Timed() : start_(std::chrono::steady_clock::now()) { ++stats.attempts; }
  ~Timed() { stats.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  bool result(bool confirmed) {
    stats.confirmed += confirmed;
    return confirmed;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

bool closureRefuted(int n, const std::vector<RefutedRow>& rows, const std::vector<int>& all, bool tried) {
  std::vector<double> pi, own;
  if (!phaseOneDuals(n, rows, all, pi, &own)) return false;
  std::vector<int> support = supportOf(all, pi, kSupportShare);
  std::vector<int> tested;
  if (!(tried && support.size() == all.size())) {
    std::sort(support.begin(), support.end());
    std::vector<int> wrong;
    const Certificate c = certify(n, rows, support, false, &wrong);
    if (c == Certificate::Found) return true;
    if (!wrong.empty() && repaired(n, rows, all, support)) return true;
    tested = support;
  }
  // Every row with a non-zero dual, when the first support left some out.
  std::vector<int> wider = supportOf(all, pi, 0.0);
  std::sort(wider.begin(), wider.end());
  if (wider != tested && !(tried && wider.size() == all.size())) {
    if (certify(n, rows, wider, false) == Certificate::Found) return true;
  }
  // Coefficients the float solve passed over, taken up by the bounds.
  if (boundedCertificate(n, rows, all, wider, own)) return true;
  // A support with room to spare (a null space of several dimensions, or
  // rows the certificate does not need): an irreducible part of it.
  std::vector<int> ordered = supportOf(all, pi, 0.0);
  std::vector<int> least = shrink(n, rows, ordered);
  if (least != wider && least != tested && certify(n, rows, least, false) == Certificate::Found) return true;
  // The Farkas system solved for itself, over every row: a question's last
  // resort (a learned conflict that gets this far is seldom one, and this
  // LP over every row is the dearest step).
  if (tried) return false;
  std::vector<int> vertex = farkasSupport(n, rows, all);
  return !vertex.empty() && vertex != least && vertex != wider && vertex != tested &&
         certify(n, rows, vertex, false) == Certificate::Found;
}

}  // namespace

bool confirmClosureInfeasible(int n, const std::vector<RefutedRow>& rows, bool irreducible) {
  Timed timed;
  std::vector<int> all(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) all[i] = static_cast<int>(i);
  if (irreducible && certify(n, rows, all, false) == Certificate::Found) return timed.result(true);
  return timed.result(closureRefuted(n, rows, all, irreducible));
}

bool confirmStrictlyInfeasible(int n, const std::vector<RefutedRow>& rows) {
  Timed timed;
  std::vector<int> all(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) all[i] = static_cast<int>(i);
  if (certify(n, rows, all, true) == Certificate::Found) return timed.result(true);
  return timed.result(closureRefuted(n, rows, all, true));
}

const RefutationStats& refutationStats() { return stats; }

void resetRefutationStats() { stats = RefutationStats(); }

void keepCertificates(bool on) {
  keepingCertificates = on;
  lastMultipliers.clear();
}

const std::vector<mpq_class>& lastCertificate() { return lastMultipliers; }

const std::vector<int>& lastCertificateSupport() { return lastSupport; }
