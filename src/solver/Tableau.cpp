#include "solver/Tableau.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/ReportLines.h"
#include "logic/Formula.h"

double rowScale(const double* a, int n) {
  double largest = 0.0;
  for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(a[k]));
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  int exponent = 0;
  std::frexp(largest, &exponent);  // largest = f 2^exponent, 0.5 <= f < 1
  return std::ldexp(1.0, exponent - 1);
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

void Tableau::build() {
  const int n = varCount;
  rhsCol = 0;
  varCol = 1;
  nextSlackCol = 2 * n + 1;
  nextArtCol = 2 * n + 1 + slackCount;
  const int R = rows() - 1, C = cols();
  matrix = new Matrix(R + 1, C);
  matrix->pin();
  basis = new int[R > 0 ? R : 1]();
  phase1Cost = new double[C]();

  int i = 0;
  for (ConstraintRow* e = constraints->next; e; e = e->next, ++i) {
    double* Mi = matrix->data + static_cast<long>(i) * C;
    const double* r = e->row->data;
    // The row scaled by the power of two of its largest coefficient, so that
    // every tolerance acts relative to the row and the scaling is exact.
    const double scale = rowScale(r + 1, n);
    const double c = r[0] / scale;
    const double d = c >= 0.0 ? 1.0 : -1.0;
    for (int k = 0; k < n; ++k) {
      Mi[2 + 2 * k] = d * (r[k + 1] / scale);
      Mi[1 + 2 * k] = -d * (r[k + 1] / scale);
    }
    Mi[0] = d * c;
    if (e->op != OP_EQ) {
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
    phase1Cost[t] = 1;
  }
}

void Tableau::setObjective(const double* w) { phaseOne::formObjective(matrix->data, rows(), cols(), basis, w, 0, cols()); }

long pivotAt(double* M, int rows, int cols, int* basis, int p, int q) {
  basis[p] = q;
  double* Mp = M + static_cast<long>(p) * cols;
  phaseOne::normaliseRow(Mp, Mp[q], 0, cols);
  long updated = 0;
  for (int k = 0; k < rows; ++k) {
    if (k == p) continue;
    double* Mk = M + static_cast<long>(k) * cols;
    const double f = Mk[q];
    if (f == 0.0) continue;  // the update would leave the row as it is
    phaseOne::eliminateRow(Mk, Mp, f, 0, cols);
    ++updated;
  }
  return updated;
}

int simplexIterate(double* M, int rows, int cols, int* basis, long pivotsDone, const char* reporter, int line,
                   SimplexStats* stats) {
  const int R = rows - 1;
  if (cols < 2) return 0;
  double* objective = M + static_cast<long>(R) * cols;
  std::vector<char> isBasic(cols, 0);
  for (int i = 0; i < R; ++i) isBasic[basis[i]] = 1;
  auto basic = [&](int j) { return isBasic[j] != 0; };
  auto report = [&](int, double v) { std::printf("%s(%d): negative basic cost %lf\n", reporter, line, v); };

  for (long pivots = pivotsDone;; ++pivots) {
    const bool bland = pivots >= phaseOne::kBlandAfterPivots;
    double best, ratio;
    const int q = phaseOne::chooseEntering(objective, cols, bland, basic, report, &best);
    if (q < 0) return 0;  // no entering column: optimal
    const int p = phaseOne::chooseLeaving(M, rows, cols, q, basis, bland, &ratio);
    if (p < 0) {
      std::printf("TODO: lpSolve:Unbounded!\n");
      return 1;
    }

    isBasic[basis[p]] = 0;
    isBasic[q] = 1;
    const long updated = pivotAt(M, rows, cols, basis, p, q);
    if (stats) {
      ++stats->pivots;
      stats->rowUpdates += updated;
    }
  }
}

int Tableau::lpSolve(const double* w) {
  setObjective(w);
  return simplexIterate(matrix->data, rows(), cols(), basis, 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost);
}

int Tableau::solvePhaseOne() {
  build();
  int r = lpSolve(phase1Cost);
  if (r != 0) {
    // A phase one is bounded below by 0: "unbounded" is round-off. Solve the
    // question again from its start under Bland's rule.
    matrix->unpin();
    delete[] basis;
    delete[] phase1Cost;
    build();
    setObjective(phase1Cost);
    r = simplexIterate(matrix->data, rows(), cols(), basis, phaseOne::kBlandAfterPivots, "Tableau::lpSolve",
                       reportLine::kHostNegativeBasicCost);
  }
  return r;
}

FeasibilityAnswer Tableau::answerFrom(int unbounded) {
  FeasibilityAnswer answer;
  if (unbounded != 0) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = "unbounded phase one";
  } else if (phaseOne::feasibleOptimum(matrix->m(rows() - 1, rhsCol))) {
    answer.kind = FeasibilityAnswer::FEASIBLE;
    answer.solution.resize(varCount);
    phaseOne::basicSolution(matrix->data, rows(), cols(), basis, rhsCol, varCol, varCount, answer.solution.data());
  } else {
    answer.kind = FeasibilityAnswer::INFEASIBLE;
  }
  return answer;
}

void Tableau::freeWork() {
  delete[] basis;
  delete[] phase1Cost;
  basis = nullptr;
  phase1Cost = nullptr;
}

FeasibilityAnswer Tableau::decide() {
  FeasibilityAnswer answer = answerFrom(solvePhaseOne());
  freeWork();
  return answer;
}

FeasibilityAnswer Tableau::decideMaximising(int k) {
  FeasibilityAnswer answer = answerFrom(solvePhaseOne());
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
  const int r = simplexIterate(M, rows(), C, basis, 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost);
  if (r != 0) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = "unbounded maximisation";
    answer.solution.clear();
  } else {
    phaseOne::basicSolution(M, rows(), C, basis, rhsCol, varCol, varCount, answer.solution.data());
  }
  freeWork();
  return answer;
}

bool Tableau::isFeasible() { return decide().feasible(); }

void Tableau::release() {
  if (matrix) matrix->unpin();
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
