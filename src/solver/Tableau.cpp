#include "solver/Tableau.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/ReportLines.h"
#include "logic/Formula.h"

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
    const double c = r[0];
    const double d = c >= 0.0 ? 1.0 : -1.0;
    for (int k = 0; k < n; ++k) {
      Mi[2 + 2 * k] = d * r[k + 1];
      Mi[1 + 2 * k] = -d * r[k + 1];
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

    // Pivot: normalise row p, then clear column q from every other row,
    // the objective row included.
    isBasic[basis[p]] = 0;
    isBasic[q] = 1;
    basis[p] = q;
    double* Mp = M + static_cast<long>(p) * cols;
    phaseOne::normaliseRow(Mp, Mp[q], 0, cols);
    long updated = 0;
    for (int k = 0; k <= R; ++k) {
      if (k == p) continue;
      double* Mk = M + static_cast<long>(k) * cols;
      const double f = Mk[q];
      if (f == 0.0) continue;  // the update would leave the row as it is
      phaseOne::eliminateRow(Mk, Mp, f, 0, cols);
      ++updated;
    }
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

FeasibilityAnswer Tableau::decide() {
  build();
  const int r = lpSolve(phase1Cost);
  FeasibilityAnswer answer;
  if (r != 0) {
    answer.kind = FeasibilityAnswer::UNDECIDED;
    answer.reason = "unbounded phase one";
  } else if (std::fabs(matrix->m(rows() - 1, rhsCol)) < phaseOne::kOptimumTolerance) {
    answer.kind = FeasibilityAnswer::FEASIBLE;
    answer.solution.resize(varCount);
    phaseOne::basicSolution(matrix->data, rows(), cols(), basis, rhsCol, varCol, varCount, answer.solution.data());
  } else {
    answer.kind = FeasibilityAnswer::INFEASIBLE;
  }
  delete[] basis;
  delete[] phase1Cost;
  basis = nullptr;
  phase1Cost = nullptr;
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
