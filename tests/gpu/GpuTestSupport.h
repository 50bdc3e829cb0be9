// Building device tasks for the GPU tests: random built tableaux of the shapes
// the checker makes, and hand-made tasks.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "gpu/DeviceTask.h"
#include "logic/Formula.h"
#include "solver/QuestionRows.h"
#include "solver/Tableau.h"

// A tableau over n unknowns with random equalities and inequalities, not yet
// built; with spread, each unknown's coefficients are scaled by its own power
// of ten (from 1e-3 to 1e3), as the unrolled rows of stiff systems are.
inline Tableau* randomTableau(std::mt19937& rng, int n, int constraints, bool spread = false) {
  std::uniform_int_distribution<int> coef(-4, 4), constant(-8, 8), op(0, 3), zero(0, 2), decade(-3, 3);
  std::vector<double> scale(n, 1.0);
  if (spread)
    for (double& s : scale) s = std::pow(10.0, decade(rng));
  Tableau* t = new Tableau(n);
  for (int i = 0; i < constraints; ++i) {
    Matrix* row = new Matrix(1, n + 1);
    row->data[0] = constant(rng);
    for (int j = 1; j <= n; ++j) row->data[j] = zero(rng) ? coef(rng) / 2.0 * scale[j - 1] : 0.0;
    const int o = op(rng);
    t->addConstraint(o == 0 ? OP_EQ : o == 1 ? OP_LT : OP_LE, row);
  }
  return t;
}

// An unbuilt tableau's constraints listed as the checker lists a question's
// rows: in the order they were added (the tableau's list holds the newest
// first). The rows are the tableau's, referred to.
inline QuestionRows listedRows(const Tableau& t) {
  std::vector<const ConstraintRow*> added;
  for (const ConstraintRow* e = t.constraints->next; e; e = e->next) added.insert(added.begin(), e);
  QuestionRows listed;
  listed.reset(t.varCount);
  for (const ConstraintRow* e : added) listed.add(e->op, e->row->data);
  return listed;
}

// A built tableau over n unknowns with random equalities and inequalities.
inline Tableau* randomBuiltTableau(std::mt19937& rng, int n, int constraints) {
  Tableau* t = randomTableau(rng, n, constraints);
  t->build();
  return t;
}

// A task made directly from a tableau (objective row to be formed from w).
inline DeviceTask makeTask(int rows, int cols, const std::vector<double>& matrix, const std::vector<double>& w,
                           const std::vector<int>& basis, int numVars) {
  DeviceTask t{};
  DeviceTask::allocate(&t, rows, cols, numVars);
  t.status = STATUS_NEW;
  t.varCol = 1;
  std::copy(matrix.begin(), matrix.end(), t.matrix);
  std::copy(w.begin(), w.end(), t.cost);
  std::copy(basis.begin(), basis.end(), t.basis);
  std::fill(t.columnScale, t.columnScale + numVars + 1, 1.0);
  return t;
}
