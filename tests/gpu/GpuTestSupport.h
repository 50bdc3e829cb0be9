// Building device tasks for the GPU tests: random built tableaux of the shapes
// the checker makes, and hand-made tasks.
#pragma once

#include <random>
#include <vector>

#include "gpu/DeviceTask.h"
#include "logic/Formula.h"
#include "solver/Tableau.h"

// A built tableau over n unknowns with random equalities and inequalities.
inline Tableau* randomBuiltTableau(std::mt19937& rng, int n, int constraints) {
  std::uniform_int_distribution<int> coef(-4, 4), constant(-8, 8), op(0, 3), zero(0, 2);
  Tableau* t = new Tableau(n);
  for (int i = 0; i < constraints; ++i) {
    Matrix* row = new Matrix(1, n + 1);
    row->data[0] = constant(rng);
    for (int j = 1; j <= n; ++j) row->data[j] = zero(rng) ? coef(rng) / 2.0 : 0.0;
    const int o = op(rng);
    t->addConstraint(o == 0 ? OP_EQ : o == 1 ? OP_LT : OP_LE, row);
  }
  t->build();
  return t;
}

// A task made directly from a tableau (objective row to be formed from w).
inline DeviceTask makeTask(int rows, int cols, const std::vector<double>& matrix, const std::vector<double>& w,
                           const std::vector<int>& basis, int numVars) {
  DeviceTask t{};
  t.status = STATUS_NEW;
  t.rows = rows;
  t.cols = cols;
  t.varCol = 1;
  t.numVars = numVars;
  t.matrix = new double[rows * cols];
  t.cost = new double[cols];
  t.basis = new int32_t[rows];
  std::copy(matrix.begin(), matrix.end(), t.matrix);
  std::copy(w.begin(), w.end(), t.cost);
  std::copy(basis.begin(), basis.end(), t.basis);
  t.basisPad = (4 * rows) & 7;
  return t;
}
