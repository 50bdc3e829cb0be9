/*
 * Turns the dynamics into rows over the decision vector and hands them to the tableau as
 * constraints. Tableau::addRow goes through atomRow and termsRow to variableRow, which combines
 * cached products of A, B and C. The caches hang on theSystem, the variables and the atoms, and a
 * null slot means not yet computed. prepareUnrolling has to run before variableRow and the power
 * functions, with matrices and horizons final; attachAtoms must precede atomRow, and
 * buildStationaryRows must precede addStationary.
 */
#include "system/Unrolling.h"

#include <algorithm>

#include <cmath>

#include "driver/Fatal.h"
#include "driver/Limits.h"
#include "solver/Tableau.h"

namespace {

Matrix** emptySlots(int count) { return new Matrix*[count](); }

// Rows with infinities or NaN (powers of A that overflow over a long horizon)
// would make every verdict meaningless.
Matrix* finite(Matrix* row, int step) {
  for (int j = 0; j < row->cols; ++j)
    if (!std::isfinite(row->data[j]))
      fatal("Error: the trajectory overflows by step %d; the horizon is too long for the system's dynamics.\n", step);
  return row;
}

// Pins before storing, since sweepMatrices frees unpinned matrices and would leave the slot
// dangling.
Matrix* keep(Matrix*& slot, Matrix* value) {
  value->pin();
  slot = value;
  return value;
}

// Adds row r of M into row's columns [first, first + M->cols).
void addRowInto(Matrix* row, int first, const Matrix* M, int r) {
  const double* src = M->data + static_cast<long>(r) * M->cols;
  double* dst = row->data + first;
  for (int j = 0; j < M->cols; ++j) dst[j] += src[j];
}

void copyRowInto(Matrix* row, int first, const Matrix* M, int r) {
  const double* src = M->data + static_cast<long>(r) * M->cols;
  std::copy(src, src + M->cols, row->data + first);
}

}  // namespace

int decisionLength() {
  // 1L makes the sum a long, so the limit is tested before narrowing to int.
  const long n = theSystem.stateLength + (theHorizon.inputHorizon + 1L) * theSystem.inputLength;
  if (n > kMaxDecisionLength)
    fatal("Error: the decision vector is too long (%ld unknowns; at most %d).\n", n, kMaxDecisionLength);
  return static_cast<int>(n);
}

void prepareUnrolling() {
  decisionLength();  // stops here when the decision vector is beyond the limit
  System& s = theSystem;
  const int H = theHorizon.outputHorizon, U = theHorizon.inputHorizon;
  s.cacheLimit = H + 1;
  s.powerCache = emptySlots(H + 2);
  s.powerBCache = emptySlots(H + 2);
  s.cPowerCache = emptySlots(H + 2);
  s.cPowerBCache = emptySlots(H + 2);
  // Seeds the recursion of powerOfA, which would not end without a filled slot 0.
  keep(s.powerCache[0], Matrix::identity(s.stateLength));
  for (int kind = KIND_INPUT; kind <= KIND_STATE; ++kind)
    for (Variable* v = s.variables[kind]; v; v = v->next) {
      // States need one step more than outputs because buildStationaryRows compares x(H) with x(H
      // + 1); inputs stop at U, after which they are held.
      v->maxStep = kind == KIND_INPUT ? U : kind == KIND_OUTPUT ? H : H + 1;
      v->rowCache = new Matrix**[v->length > 0 ? v->length : 1];
      for (int e = 0; e < v->length; ++e) v->rowCache[e] = emptySlots(v->maxStep + 1);
    }
}

Matrix* powerOfA(int k) {
  System& s = theSystem;
  k = std::min(k, s.cacheLimit);
  if (s.powerCache[k]) return s.powerCache[k];
  // Halving k keeps the products few: A^5 is A^2 times A^3, where A^3 is A^2 times A because 5 is
  // odd.
  Matrix* h = powerOfA(k / 2);
  Matrix* m = k % 2 ? h->mul(s.A) : h;
  return keep(s.powerCache[k], h->mul(m));
}

Matrix* powerB(int k) {
  System& s = theSystem;
  k = std::min(k, s.cacheLimit);
  if (s.powerBCache[k]) return s.powerBCache[k];
  return keep(s.powerBCache[k], powerOfA(k)->mul(s.B));
}

Matrix* cPower(int k) {
  System& s = theSystem;
  k = std::min(k, s.cacheLimit);
  if (s.cPowerCache[k]) return s.cPowerCache[k];
  return keep(s.cPowerCache[k], s.C->mul(powerOfA(k)));
}

Matrix* cPowerB(int k) {
  System& s = theSystem;
  k = std::min(k, s.cacheLimit);
  if (s.cPowerBCache[k]) return s.cPowerBCache[k];
  return keep(s.cPowerBCache[k], s.C->mul(powerB(k)));
}

Matrix* variableRow(Variable* v, int e, int k) {
  k = std::clamp(k, 0, v->maxStep);
  Matrix*& slot = v->rowCache[e][k];
  if (slot) return slot;
  const System& s = theSystem;
  const int n = s.stateLength, m = s.inputLength, U = theHorizon.inputHorizon;
  // The row is in the cache before it is filled, so each path below must complete it. Column 0
  // stays zero, as a variable has no constant part.
  Matrix* row = keep(slot, new Matrix(1, 1 + decisionLength()));
  const int r = v->offset + e;
  // Column 0 and the n entries of x(0) come first: with n = 2 and m = 1, u(0) is column 3 and u(1)
  // column 4.
  auto block = [&](int b) { return 1 + n + b * m; };

  if (v->kind == KIND_INPUT) {
    row->data[block(k) + r] = 1.0;
    return row;
  }
  const bool state = v->kind == KIND_STATE;
  copyRowInto(row, 1, state ? powerOfA(k) : cPower(k), r);
  int b = 0;
  // Adds the effect of the input at step i, whose block stops moving at U: for U = 1 and k = 3,
  // steps 0, 1, 2 use blocks 0, 1, 1, so the held u(1) collects two contributions.
  for (int i = 0; i < k; ++i) {
    addRowInto(row, block(b), state ? powerB(k - 1 - i) : cPowerB(k - 1 - i), r);
    if (i < U) ++b;
  }
  // After the loop b is min(k, U), the block of the input acting at step k itself.
  if (!state) addRowInto(row, block(b), s.D, r);
  return row;
}

int stepOf(double value) {
  if (std::isnan(value)) fatal("Error: NaN cannot be used as a time step.\n");
  // Adding one half rounds to the nearest step: 2.4 gives 2 and 2.5 gives 3.
  const double t = value + 0.5;
  if (!(t >= 1.0)) return 0;  // negative steps read as step 0
  if (t >= 1e9) return 1000000000;  // far beyond every horizon; clamped later
  return static_cast<int>(t);
}

// An empty list returns null, and a lone constant term returns its own constRow, not a copy.
Matrix* termsRow(LinearTerm* first, Binding* scope) {
  // row(t) = contribution(t) + row(t->next), evaluated from the last term back.
  Matrix* row = nullptr;
  int count = 0;
  for (LinearTerm* t = first; t; t = t->next) ++count;
  LinearTerm** order = new LinearTerm*[count];
  count = 0;
  for (LinearTerm* t = first; t; t = t->next) order[count++] = t;
  for (int i = count - 1; i >= 0; --i) {
    LinearTerm* t = order[i];
    Matrix* contribution;
    if (t->variable) {
      const int step = stepOf(firstElement(t->time->evaluate(scope)));
      contribution = variableRow(t->variable, t->index, step)->scale(t->coef);
    } else {
      contribution = t->constRow;
    }
    row = row ? contribution->add(row) : contribution;
  }
  delete[] order;
  return row;
}

Matrix* atomRow(Inequality* a, int k) {
  k = std::clamp(k, 0, theHorizon.outputHorizon);
  Matrix*& slot = a->stepCache[k];
  if (slot) return slot;
  // Must be set before the termsRow calls, which evaluate the time arguments for this step.
  a->stepParameter()->data[0] = k;
  // For x(k) < 5, column 0 becomes 0 - (-5) = 5, the bound on the other columns.
  Matrix* row = termsRow(a->lhs, a->scope)->sub(termsRow(a->rhs, a->scope));
  return keep(slot, finite(row, k));
}

void buildStationaryRows() {
  Horizon& h = theHorizon;
  const int H = h.outputHorizon;
  h.stationaryRows = new Matrix*[theSystem.stateLength > 0 ? theSystem.stateLength : 1];
  h.stationaryCount = 0;
  for (Variable* v = theSystem.variables[KIND_STATE]; v; v = v->next)
    for (int e = 0; e < v->length; ++e)
      keep(h.stationaryRows[h.stationaryCount++], finite(variableRow(v, e, H)->sub(variableRow(v, e, H + 1)), H + 1));
}

void attachAtoms() {
  for (Inequality* a = atomList; a; a = a->next) {
    // One slot for each step from 0 to H, the range atomRow clamps to.
    a->stepCache = emptySlots(theHorizon.outputHorizon + 1);
  }
}

void Tableau::addRow(Inequality* atom, int step) { addConstraint(atom->op, atomRow(atom, step)); }

// These equalities force x(H + 1) = x(H) on the tableau's solutions.
void Tableau::addStationary() {
  for (int i = 0; i < theHorizon.stationaryCount; ++i) addConstraint(OP_EQ, theHorizon.stationaryRows[i]);
}
