#include "solver/Tableau.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/ReportLines.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

double powerOfTwoBelow(double largest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  // For a normal number its exponent bits alone.
  uint64_t bits;
  std::memcpy(&bits, &largest, sizeof bits);
  bits &= 0x7ff0000000000000ULL;
  if (bits != 0) {
    double power;
    std::memcpy(&power, &bits, sizeof power);
    return power;
  }
  int exponent = 0;
  std::frexp(largest, &exponent);  // largest = f 2^exponent, 0.5 <= f < 1
  return std::ldexp(1.0, exponent - 1);
}

namespace {

// The power of two nearest below the geometric mean of the largest and the
// smallest non-zero magnitude (1 when there is none).
double geometricScale(double largest, double smallest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  return powerOfTwoBelow(std::sqrt(largest) * std::sqrt(smallest));
}

// Coefficients below this fraction of their row's largest take no part in
// choosing the scales. A long unrolling makes them by the hundred (a pole's
// power after many steps, 0.25^76 next to 1, computed exactly and rounded
// once): counted as a row's or a column's smallest, they scale the row's
// ordinary coefficients up by 2^70 and more, and the phase one then ends on
// bases so ill-conditioned that their solution breaks plain bounds by units.
// They stay in the tableau as they are; only the scales pass them over.
constexpr double kNegligibleInRow = 0x1p-64;

// The largest and the smallest non-zero magnitude of n coefficients (0 and
// HUGE_VAL when there is none), the smallest taken over the coefficients not
// negligible beside the largest (kNegligibleInRow); NaNs are passed over.
// Maxima and minima of non-negative numbers are exact in any order, so two
// lanes give the same values as one pass.
void magnitudes(const double* a, int n, double* largest, double* smallest) {
  double high0 = 0.0, high1 = 0.0;
  int k = 0;
  for (; k + 1 < n; k += 2) {
    high0 = std::max(high0, std::fabs(a[k]));
    high1 = std::max(high1, std::fabs(a[k + 1]));
  }
  if (k < n) high0 = std::max(high0, std::fabs(a[k]));
  *largest = std::max(high0, high1);
  const double floor = *largest * kNegligibleInRow;
  double low0 = HUGE_VAL, low1 = HUGE_VAL;
  for (k = 0; k + 1 < n; k += 2) {
    const double v0 = std::fabs(a[k]), v1 = std::fabs(a[k + 1]);
    low0 = std::min(low0, v0 > 0.0 && v0 >= floor ? v0 : HUGE_VAL);
    low1 = std::min(low1, v1 > 0.0 && v1 >= floor ? v1 : HUGE_VAL);
  }
  if (k < n) {
    const double v = std::fabs(a[k]);
    low0 = std::min(low0, v > 0.0 && v >= floor ? v : HUGE_VAL);
  }
  *smallest = std::min(low0, low1);
}

}  // namespace

double rowScale(const double* a, int n) {
  double largest = 0.0;
  for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(a[k]));
  return powerOfTwoBelow(largest);
}

namespace {

// Equilibration of m rows over n columns given by their non-zero
// coefficients (row r's are entries start[r] .. start[r + 1] - 1, with their
// columns and values): what equilibrate does to a dense array, which leaves
// every zero as it is.
void equilibrateListed(int m, int n, const int* start, const int* column, double* value, double* rhs,
                       double* columnScale, bool geometric = true) {
  const int kPasses = geometric ? 4 : 1;
  // Divisions by powers of two are exact, so zeros (left as they are) and
  // scales of 1 change nothing, and a pass that changes nothing ends the
  // passes.
  //
  // A division by a power of two s whose reciprocal is a normal number is
  // done as the multiplication by that reciprocal: both round the same exact
  // value once, so the bits are the same (and zeros stay zeros of their sign).
  auto reciprocalIsExact = [](double s) { return s >= 0x1p-1020 && s <= 0x1p1020; };
  auto scaleRow = [&](int r, double scale) {
    if (scale == 1.0) return false;
    if (reciprocalIsExact(scale)) {
      const double inverse = 1.0 / scale;
      for (int e = start[r]; e < start[r + 1]; ++e) value[e] *= inverse;
      rhs[r] *= inverse;
      return true;
    }
    for (int e = start[r]; e < start[r + 1]; ++e)
      if (value[e] != 0.0) value[e] /= scale;
    rhs[r] /= scale;
    return true;
  };
  thread_local std::vector<double> largest, smallest, scale, inverse, rowLargest, rowSmallest;
  largest.resize(n);
  smallest.resize(n);
  scale.resize(n);
  inverse.resize(n);
  rowLargest.resize(m);
  rowSmallest.resize(m);
  auto rowMagnitudes = [&](int r) {
    magnitudes(value + start[r], start[r + 1] - start[r], &rowLargest[r], &rowSmallest[r]);
  };
  // Geometric scaling: each row and each column by the mean of its largest
  // and smallest coefficient, a few passes; a tiny coefficient next to
  // ordinary ones (an input in watts, a bound on it) then no longer falls
  // below the pivoting thresholds. Last every row by its largest
  // coefficient, so that each tolerance acts relative to its row.
  //
  // Each pass is two sweeps over the rows: the first scales a row and
  // gathers the column magnitudes from it, the second applies the column
  // scales to a row and takes the row's magnitudes for the next pass (or,
  // in the last pass, scales it by its largest coefficient). Every
  // coefficient sees the same operations in the same order as in separate
  // passes of row scaling, column scanning and column scaling.
  for (int r = 0; r < m; ++r) rowMagnitudes(r);
  for (int pass = 0; pass < kPasses; ++pass) {
    bool changed = false;
    std::fill(largest.begin(), largest.end(), 0.0);
    std::fill(smallest.begin(), smallest.end(), HUGE_VAL);
    for (int r = 0; r < m; ++r) {
      const double rowScaleNow = geometric ? geometricScale(rowLargest[r], rowSmallest[r]) : 1.0;
      changed = scaleRow(r, rowScaleNow) || changed;
      // The row's largest after its scaling (a power of two: exact).
      const double floor = rowLargest[r] / rowScaleNow * kNegligibleInRow;
      for (int e = start[r]; e < start[r + 1]; ++e) {
        const int k = column[e];
        const double v = std::fabs(value[e]);
        largest[k] = std::max(largest[k], v);
        smallest[k] = std::min(smallest[k], v > 0.0 && v >= floor ? v : HUGE_VAL);
      }
    }
    bool columns = false, exact = true;
    for (int k = 0; k < n; ++k) {
      // A column whose every coefficient is negligible in its row: by its largest.
      scale[k] = geometric ? geometricScale(largest[k], smallest[k] == HUGE_VAL ? largest[k] : smallest[k]) : 1.0;
      columns = columns || scale[k] != 1.0;
      columnScale[k] *= scale[k];
      exact = exact && reciprocalIsExact(scale[k]);
      inverse[k] = scale[k] == 1.0 ? 1.0 : 1.0 / scale[k];
    }
    const bool done = (!changed && !columns) || pass == kPasses - 1;
    for (int r = 0; r < m; ++r) {
      if (columns && exact)
        for (int e = start[r]; e < start[r + 1]; ++e) value[e] *= inverse[column[e]];
      else if (columns)
        for (int e = start[r]; e < start[r + 1]; ++e)
          if (value[e] != 0.0 && scale[column[e]] != 1.0) value[e] /= scale[column[e]];
      rowMagnitudes(r);
      if (done) scaleRow(r, powerOfTwoBelow(rowLargest[r]));
    }
    if (done) break;
  }
}

// Scratch of the calling thread, reused from question to question: a
// question's non-zero coefficients and right-hand sides. Grown, never
// shrunk, so that nothing is filled again.
struct ListedRows {
  std::vector<int> start, column;
  std::vector<double> value, rhs;
  void reserve(int m, int n) {
    const size_t cells = static_cast<size_t>(m) * n;
    if (start.size() < static_cast<size_t>(m) + 1) start.resize(static_cast<size_t>(m) + 1);
    if (column.size() < cells) column.resize(cells);
    if (value.size() < cells) value.resize(cells);
    if (rhs.size() < static_cast<size_t>(m)) rhs.resize(m);
  }
  // Appends the non-zero coefficients of a[0 .. n-1] as row r (the rows in
  // order from 0).
  void addRow(int r, const double* a, int n) {
    int e = start[r];
    int k = 0;
    for (; k + 1 < n; k += 2) {
      const double x0 = a[k], x1 = a[k + 1];
      if (x0 == 0.0 && x1 == 0.0) continue;  // the common case
      column[e] = k;
      value[e] = x0;
      e += x0 != 0.0;
      column[e] = k + 1;
      value[e] = x1;
      e += x1 != 0.0;
    }
    if (k < n && a[k] != 0.0) {
      column[e] = k;
      value[e] = a[k];
      ++e;
    }
    start[r + 1] = e;
  }
};

thread_local ListedRows listed;

}  // namespace

void equilibrate(double* a, double* rhs, int m, int n, double* columnScale) {
  listed.reserve(m, n);
  listed.start[0] = 0;
  for (int r = 0; r < m; ++r) listed.addRow(r, a + static_cast<long>(r) * n, n);
  equilibrateListed(m, n, listed.start.data(), listed.column.data(), listed.value.data(), rhs, columnScale);
  for (int r = 0; r < m; ++r)
    for (int e = listed.start[r]; e < listed.start[r + 1]; ++e) a[static_cast<long>(r) * n + listed.column[e]] = listed.value[e];
}

namespace {

// The calling thread's freed entries, linked through their next fields.
// Under the address sanitizer every entry comes from the heap, so that a use
// after free is still caught.
#if !defined(__SANITIZE_ADDRESS__)
thread_local ConstraintRow* freeEntries = nullptr;
#endif

}  // namespace

void* ConstraintRow::operator new(std::size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
  if (ConstraintRow* e = freeEntries) {
    freeEntries = e->next;
    return e;
  }
#endif
  return ::operator new(bytes);
}

void ConstraintRow::operator delete(void* entry) {
#if !defined(__SANITIZE_ADDRESS__)
  ConstraintRow* e = static_cast<ConstraintRow*>(entry);
  e->next = freeEntries;
  freeEntries = e;
#else
  ::operator delete(entry);
#endif
}

Tableau::Tableau(int n) : constraints(new ConstraintRow{OP_EQ, nullptr, nullptr}), varCount(n) {}

void Tableau::addConstraint(int op, Matrix* row) {
  if (op == OP_EQ) {
    ++eqCount;
    ++artificialCount;
  } else {
    ++ineqCount;
    ++slackCount;
    if (row->data[0] < 0.0) ++artificialCount;
  }
  constraints->next = new ConstraintRow{op, row, constraints->next};
  row->pin();
}

void Tableau::addRow(Inequality* atom, int step) { addConstraint(atom->op, atomRow(atom, step)); }

void Tableau::addStationary() {
  for (int i = 0; i < theHorizon.stationaryCount; ++i) addConstraint(OP_EQ, theHorizon.stationaryRows[i]);
}

void layOutPhaseOne(int n, int m, const int* ops, const double* const* rows, double* M, int cols, int* basis,
                    double* cost, double* columnScale, double* questionScale, bool geometric) {
  // Equilibration by powers of two (exact), on the non-zero coefficients: see
  // equilibrate. The tableau's unknowns are columnScale[k] z_k.
  listed.reserve(m, n);
  listed.start[0] = 0;
  for (int r = 0; r < m; ++r) {
    listed.rhs[r] = rows[r][0];
    listed.addRow(r, rows[r] + 1, n);
  }
  std::fill(columnScale, columnScale + n, 1.0);
  equilibrateListed(m, n, listed.start.data(), listed.column.data(), listed.value.data(), listed.rhs.data(), columnScale,
                    geometric);
  // The question's scale is its largest right-hand side, however small: a
  // plant written in units of 1e-7 has every value near 1e-7, and a scale of
  // 1 would let the phase one call a 1 % infeasibility feasible. 1 when every
  // right-hand side is 0.
  *questionScale = 0.0;

  int slacks = 0;
  for (int r = 0; r < m; ++r) slacks += ops[r] != OP_EQ;
  int nextSlackCol = 2 * n + 1, nextArtCol = 2 * n + 1 + slacks;
  std::fill(cost, cost + cols, 0.0);
  for (int i = 0; i < m; ++i) {
    double* Mi = M + static_cast<long>(i) * cols;
    const double c = listed.rhs[i];
    const double d = c >= 0.0 ? 1.0 : -1.0;
    // The zeros as they were given (equilibration leaves them so), then the
    // equilibrated non-zero coefficients.
    const double* given = rows[i] + 1;
    for (int k = 0; k < n; ++k) {
      Mi[2 + 2 * k] = d * given[k];
      Mi[1 + 2 * k] = -d * given[k];
    }
    for (int e = listed.start[i]; e < listed.start[i + 1]; ++e) {
      const int k = listed.column[e];
      Mi[2 + 2 * k] = d * listed.value[e];
      Mi[1 + 2 * k] = -d * listed.value[e];
    }
    Mi[0] = d * c;
    std::fill(Mi + 2 * n + 1, Mi + cols, 0.0);
    if (Mi[0] > *questionScale) *questionScale = Mi[0];
    if (ops[i] != OP_EQ) {
      const int s = nextSlackCol++;
      if (d > 0) {
        Mi[s] = 1;
        basis[i] = s;
        continue;
      }
      Mi[s] = -1;
    }
    const int t = nextArtCol++;
    Mi[t] = 1;
    basis[i] = t;
    cost[t] = 1;
  }
  if (!(*questionScale > 0.0)) *questionScale = 1.0;
}

namespace {

// The relations and rows of a constraint list in list order, into scratch of
// the calling thread.
int listConstraints(const ConstraintRow* sentinel, const int** ops, const double* const** rows) {
  thread_local std::vector<int> listedOps;
  thread_local std::vector<const double*> listedRows;
  listedOps.clear();
  listedRows.clear();
  for (const ConstraintRow* e = sentinel->next; e; e = e->next) {
    listedOps.push_back(e->op);
    listedRows.push_back(e->row->data);
  }
  *ops = listedOps.data();
  *rows = listedRows.data();
  return static_cast<int>(listedOps.size());
}

}  // namespace

void Tableau::build() {
  const int n = varCount;
  rhsCol = 0;
  varCol = 1;
  const int R = rows() - 1, C = cols();
  matrix = new Matrix(R + 1, C);
  matrix->pin();
  basis = new int[R > 0 ? R : 1]();
  phase1Cost = new double[C];
  const int* ops;
  const double* const* rowData;
  const int m = listConstraints(constraints, &ops, &rowData);
  columnScale.resize(n);
  layOutPhaseOne(n, m, ops, rowData, matrix->data, C, basis, phase1Cost, columnScale.data(), &questionScale,
                 geometricScaling);
  nextSlackCol = 2 * n + 1 + slackCount;
  nextArtCol = C;
}

void Tableau::layOutInitial() {
  // The layout is a function of the constraint list: laid out again it is
  // the built tableau bit for bit (its objective row zero, as built).
  const int R = rows() - 1, C = cols();
  initial.assign(static_cast<size_t>(R + 1) * C, 0.0);
  std::vector<int> initialBasis(R > 0 ? R : 1);
  std::vector<double> cost(C), scales(varCount);
  double scale;
  const int* ops;
  const double* const* rowData;
  const int m = listConstraints(constraints, &ops, &rowData);
  layOutPhaseOne(varCount, m, ops, rowData, initial.data(), C, initialBasis.data(), cost.data(), scales.data(), &scale,
                 geometricScaling);
}

void Tableau::setObjective(const double* w) { phaseOne::formObjective(matrix->data, rows(), cols(), basis, w, 0, cols()); }

long pivotAt(double* M, int rows, int cols, int* basis, int p, int q) {
  basis[p] = q;
  return phaseOne::normaliseAndClear(M, rows, cols, p, q);
}

int simplexIterate(double* M, int rows, int cols, int* basis, long pivotsDone, const char* reporter, int line,
                   SimplexStats* stats, double pivotThreshold, bool quiet) {
  const int R = rows - 1;
  if (cols < 2) return 0;
  double* objective = M + static_cast<long>(R) * cols;
  // Scratch of the calling thread, reused from solve to solve.
  thread_local std::vector<char> isBasic;
  thread_local std::vector<int> nonZeroRows;
  isBasic.assign(cols, 0);
  if (nonZeroRows.size() < static_cast<size_t>(rows)) nonZeroRows.resize(rows);
  for (int i = 0; i < R; ++i) isBasic[basis[i]] = 1;
  auto basic = [&](int j) { return isBasic[j] != 0; };
  auto report = [&](int, double v) { std::printf("%s(%d): negative basic cost %lf\n", reporter, line, v); };

  for (long pivots = pivotsDone;; ++pivots) {
    const bool bland = pivots >= phaseOne::kBlandAfterPivots;
    double best, ratio;
    const int q = phaseOne::chooseEntering(objective, cols, bland, basic, report, &best, basis, R);
    if (q < 0) return 0;  // no entering column: optimal
    phaseOne::ListedRows listed{nonZeroRows.data(), 0};
    const int p = phaseOne::chooseLeaving(M, rows, cols, q, basis, bland, &ratio, pivotThreshold, &listed);
    if (p < 0) {
      if (!quiet) std::printf("TODO: lpSolve:Unbounded!\n");
      return 1;
    }

    isBasic[basis[p]] = 0;
    isBasic[q] = 1;
    basis[p] = q;
    const long updated = phaseOne::normaliseAndClear(M, rows, cols, p, q, listed.rows, listed.count);
    if (stats) {
      ++stats->pivots;
      stats->rowUpdates += updated;
    }
  }
}

int Tableau::lpSolve(const double* w) {
  setObjective(w);
  SimplexStats stats;
  const int r = simplexIterate(matrix->data, rows(), cols(), basis, 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost,
                               &stats);
  pivots += stats.pivots;
  return r;
}

int Tableau::solvePhaseOne(bool bland) {
  if (matrix) {
    matrix->unpin();
    freeWork();
  }
  build();
  if (!bland) return lpSolve(phase1Cost);
  // From the start under Bland's rule, which cannot cycle, and with a ratio
  // test that lets no row with a positive entry go negative.
  setObjective(phase1Cost);
  SimplexStats stats;
  const int r = simplexIterate(matrix->data, rows(), cols(), basis, phaseOne::kBlandAfterPivots, "Tableau::lpSolve",
                               reportLine::kHostNegativeBasicCost, &stats, phaseOne::kLastResortPivotThreshold);
  pivots += stats.pivots;
  return r;
}

FeasibilityAnswer Tableau::answerFrom(int unbounded) {
  FeasibilityAnswer answer;
  answer.pivots = pivots;
  const double* M = matrix->data;
  if (unbounded != 0) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = kUnboundedPhaseOne;
  } else if (!phaseOne::feasibleOptimum(M[static_cast<long>(rows() - 1) * cols() + rhsCol], questionScale)) {
    answer.kind = FeasibilityAnswer::INFEASIBLE;
  } else if (!phaseOne::basisNonNegative(M, rows(), cols(), rhsCol, questionScale)) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = kNegativeBasicValue;
  } else {
    answer.kind = FeasibilityAnswer::FEASIBLE;
    answer.solution.resize(varCount);
    phaseOne::basicSolution(M, rows(), cols(), basis, rhsCol, varCol, varCount, columnScale.data(),
                            answer.solution.data());
  }
  return answer;
}

void Tableau::freeWork() {
  initial.clear();
  delete[] basis;
  delete[] phase1Cost;
  basis = nullptr;
  phase1Cost = nullptr;
}

FeasibilityAnswer Tableau::phaseOneAnswer() {
  FeasibilityAnswer answer = answerFrom(solvePhaseOne(false));
  if (answer.kind == FeasibilityAnswer::UNDECIDED) answer = answerFrom(solvePhaseOne(true));
  settleFromBasis(answer);
  return answer;
}

FeasibilityAnswer Tableau::decide() {
  FeasibilityAnswer answer = phaseOneAnswer();
  freeWork();
  return answer;
}

void Tableau::settleFromBasis(FeasibilityAnswer& answer) {
  // A basis whose right-hand sides went negative in round-off may still be a
  // solution: its basic values solved afresh decide.
  if (answer.kind != FeasibilityAnswer::UNDECIDED || answer.reason != kNegativeBasicValue) return;
  if (refinedSolution(answer.solution)) {
    answer.kind = FeasibilityAnswer::FEASIBLE;
    answer.reason = nullptr;
  }
}

FeasibilityAnswer Tableau::decideMaximising(int k) {
  FeasibilityAnswer answer = phaseOneAnswer();
  if (!answer.feasible()) {
    freeWork();
    return answer;
  }
  const int R = rows() - 1, C = cols(), firstArtificial = 2 * varCount + 1 + slackCount;
  double* M = matrix->data;
  // The artificials leave the problem: a basic one (at zero) is pivoted out
  // on any other column of its row, the non-basic ones are removed.
  std::vector<char> isBasic(C, 0);
  for (int i = 0; i < R; ++i) isBasic[basis[i]] = 1;
  for (int i = 0; i < R; ++i) {
    if (basis[i] < firstArtificial) continue;
    const double* Mi = M + static_cast<long>(i) * C;
    for (int j = 1; j < firstArtificial; ++j)
      if (!isBasic[j] && std::fabs(Mi[j]) > phaseOne::kPivotThreshold) {
        isBasic[basis[i]] = 0;
        isBasic[j] = 1;
        pivotAt(M, rows(), C, basis, i, j);
        ++pivots;
        break;
      }
  }
  for (int j = firstArtificial; j < C; ++j)
    if (!isBasic[j])
      for (int i = 0; i <= R; ++i) M[static_cast<long>(i) * C + j] = 0.0;
  // Phase two: minimise the negative part of unknown k minus its positive part.
  std::vector<double> w(C, 0.0);
  w[varCol + 2 * k] = 1.0;
  w[varCol + 2 * k + 1] = -1.0;
  setObjective(w.data());
  // A ratio test that lets no row with a positive entry go negative; the
  // basis is judged by its values solved afresh.
  SimplexStats stats;
  const int r = simplexIterate(M, rows(), C, basis, 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost, &stats,
                               phaseOne::kLastResortPivotThreshold);
  pivots += stats.pivots;
  answer.pivots = pivots;
  if (r != 0) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = "unbounded maximisation";
    answer.solution.clear();
  } else if (!refinedSolution(answer.solution)) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = "inaccurate basis";
    answer.solution.clear();
  }
  freeWork();
  return answer;
}

FeasibilityAnswer Tableau::decideRefined() {
  FeasibilityAnswer answer = phaseOneAnswer();
  if (answer.feasible() && !refinedSolution(answer.solution)) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = "inaccurate basis";
    answer.solution.clear();
  }
  freeWork();
  return answer;
}

bool Tableau::refinedSolution(std::vector<double>& z) {
  // The basic values solved afresh from the initial tableau's basis columns
  // (Gaussian elimination with partial pivoting): free of the round-off the
  // pivots accumulated in the right-hand sides.
  const int R = rows() - 1, C = cols(), firstArtificial = 2 * varCount + 1 + slackCount;
  if (static_cast<long>(initial.size()) != static_cast<long>(rows()) * C) layOutInitial();
  std::vector<double> B(static_cast<size_t>(R) * (R + 1));
  for (int i = 0; i < R; ++i) {
    for (int j = 0; j < R; ++j) B[static_cast<size_t>(i) * (R + 1) + j] = initial[static_cast<size_t>(i) * C + basis[j]];
    B[static_cast<size_t>(i) * (R + 1) + R] = initial[static_cast<size_t>(i) * C + rhsCol];
  }
  for (int col = 0; col < R; ++col) {
    int pivot = col;
    for (int i = col + 1; i < R; ++i)
      if (std::fabs(B[static_cast<size_t>(i) * (R + 1) + col]) > std::fabs(B[static_cast<size_t>(pivot) * (R + 1) + col])) pivot = i;
    if (!(std::fabs(B[static_cast<size_t>(pivot) * (R + 1) + col]) > 0.0)) return false;  // singular
    if (pivot != col)
      for (int j = 0; j <= R; ++j) std::swap(B[static_cast<size_t>(pivot) * (R + 1) + j], B[static_cast<size_t>(col) * (R + 1) + j]);
    const double* Bc = &B[static_cast<size_t>(col) * (R + 1)];
    for (int i = col + 1; i < R; ++i) {
      double* Bi = &B[static_cast<size_t>(i) * (R + 1)];
      const double f = Bi[col] / Bc[col];
      if (f == 0.0) continue;
      for (int j = col; j <= R; ++j) Bi[j] -= f * Bc[j];
    }
  }
  std::vector<double> value(R);
  for (int i = R - 1; i >= 0; --i) {
    const double* Bi = &B[static_cast<size_t>(i) * (R + 1)];
    double v = Bi[R];
    for (int j = i + 1; j < R; ++j) v -= Bi[j] * value[j];
    value[i] = v / Bi[i];
  }
  // A solution only when every basic value is non-negative and every basic
  // artificial zero, within the tolerance relative to the question.
  const double slack = phaseOne::kOptimumTolerance * questionScale;
  for (int i = 0; i < R; ++i) {
    if (!(value[i] >= -slack)) return false;
    if (basis[i] >= firstArtificial && !(value[i] <= slack)) return false;
  }
  z.assign(varCount, 0.0);
  for (int i = 0; i < R; ++i) {
    const int t = basis[i] - varCol;
    if (t < 0 || t >= 2 * varCount) continue;
    if (t % 2)
      z[t / 2] += value[i];
    else
      z[t / 2] -= value[i];
  }
  for (int k = 0; k < varCount; ++k) z[k] /= columnScale[k];
  return true;
}

bool Tableau::isFeasible() { return decide().feasible(); }

void Tableau::release() {
  if (matrix) matrix->unpin();
  columnScale.clear();
  matrix = nullptr;
  delete[] basis;
  delete[] phase1Cost;
  basis = nullptr;
  phase1Cost = nullptr;
  while (ConstraintRow* e = constraints->next) {
    constraints->next = e->next;
    if (e->op == OP_EQ) {
      --eqCount;
      --artificialCount;
    } else {
      --ineqCount;
      --slackCount;
      if (e->row->data[0] < 0.0) --artificialCount;
    }
    e->row->unpin();
    delete e;
  }
  delete constraints;
  constraints = nullptr;
}
