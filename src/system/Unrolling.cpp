#include "system/Unrolling.h"

#include <algorithm>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "base/Fatal.h"
#include "base/Limits.h"
#include "system/Dyadic.h"
#include "system/ExactRows.h"
#include "system/ExactUnrolling.h"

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

// Rows with an entry whose exact value is not zero but rounds to a subnormal
// or to zero: scaling such a row by a power of two is not the rounding of the
// scaled exact row.
std::unordered_set<const Matrix*> roughRows;

}  // namespace

int decisionLength() {
  // 1L makes the sum a long, so the limit is tested before narrowing to int.
  const long n = theSystem.stateLength + (theHorizon.inputHorizon + 1L) * theSystem.inputLength;
  if (n > kMaxDecisionLength)
    fatal("Error: the decision vector is too long (%ld unknowns; at most %d).\n", n, kMaxDecisionLength);
  return static_cast<int>(n);
}

int farthestReadStepSeen() {
  const int H = theHorizon.outputHorizon;
  int farthest = H;
  for (Inequality* a = atomList; a; a = a->next)
    for (LinearTerm* side : {a->lhs, a->rhs})
      for (LinearTerm* t = side; t; t = t->next) {
        if (!t->variable) continue;
        for (int k = 0; k <= H; ++k) {
          a->stepParameter()->data[0] = k;
          farthest = std::max(farthest, stepOf(firstElement(t->time->evaluate(a->scope))));
        }
      }
  return farthest;
}

int farthestReadStep() {
  const int H = theHorizon.outputHorizon;
  const int farthest = farthestReadStepSeen();
  if (farthest - H > kMaxHorizon)
    fatal("Error: an atom reads a signal at step %d, more than %d steps beyond the output horizon; every run of "
          "steps 0 .. H is unrolled that far.\n", farthest, kMaxHorizon);
  return farthest;
}

void prepareUnrolling() {
  decisionLength();  // stops here when the decision vector is beyond the limit
  System& s = theSystem;
  const int H = theHorizon.outputHorizon, U = theHorizon.inputHorizon;
  // A run that rests from H on reads every later step as step H (states H + 1).
  theHorizon.signalHorizon = theHorizon.allRuns ? farthestReadStep() : H;
  const int S = theHorizon.signalHorizon;
  resetExactUnrolling();
  resetExactRows();
  roughRows.clear();
  for (int kind = KIND_INPUT; kind <= KIND_STATE; ++kind)
    for (Variable* v = s.variables[kind]; v; v = v->next) {
      v->maxStep = kind == KIND_INPUT ? U : kind == KIND_OUTPUT ? S : S + 1;
      v->rowCache = new Matrix**[v->length > 0 ? v->length : 1];
      for (int e = 0; e < v->length; ++e) v->rowCache[e] = emptySlots(v->maxStep + 1);
    }
}

namespace {

bool tiny(double r) { return std::fabs(r) <= std::numeric_limits<double>::min(); }

// The row rounded entry by entry from its segments.
Matrix* roundedRow(const std::vector<Segment>& segments) {
  Matrix* row = new Matrix(1, 1 + decisionLength());
  bool rough = false;
  for (const Segment& s : segments) {
    if (s.M->cols == 0) continue;  // a block of no columns (no states, no inputs)
    const Dyadic* src = &s.M->data[static_cast<size_t>(s.r) * s.M->cols];
    double* dst = row->data + s.first;
    for (int j = 0; j < s.M->cols; ++j) {
      dst[j] = nearestDouble(src[j]);
      rough = rough || (tiny(dst[j]) && !src[j].isZero());
    }
  }
  if (rough) roughRows.insert(row);
  return row;
}

Matrix* roundedRow(const DyadicRow& exact) {
  Matrix* row = new Matrix(1, static_cast<int>(exact.size()));
  for (size_t j = 0; j < exact.size(); ++j) row->data[j] = nearestDouble(exact[j]);
  return row;
}

// The atom's one variable term when every other term is a constant, its
// coefficient (signed for lhs - rhs) a power of two and the term's rounded
// row such that coef times it is the rounding of coef times the exact row.
// That holds for coef = +-1 always (rounding is symmetric); for other powers
// of two when neither the exact entries nor the scaled ones fall below the
// normal range (rounding then commutes with the scaling, overflow included).
// Gives the row so made, or null.
Matrix* scaledSoleTermRow(Inequality* a, int k) {
  LinearTerm* sole = nullptr;
  double coef = 0.0;
  Dyadic constant;
  for (int side = 0; side < 2; ++side)
    for (LinearTerm* t = side == 0 ? a->lhs : a->rhs; t; t = t->next) {
      if (t->variable) {
        if (sole) return nullptr;
        sole = t;
        coef = side == 0 ? t->coef : -t->coef;
      } else if (side == 0) {
        constant.add(Dyadic(t->constRow->data[0]));
      } else {
        constant.sub(Dyadic(t->constRow->data[0]));
      }
    }
  if (!sole) return nullptr;
  int exponent = 0;
  if (std::fabs(std::frexp(coef, &exponent)) != 0.5) return nullptr;
  a->stepParameter()->data[0] = k;
  const int step = stepOf(firstElement(sole->time->evaluate(a->scope)));
  const Matrix* source = variableRow(sole->variable, sole->index, step);
  const bool unit = std::fabs(coef) == 1.0;
  if (!unit && roughRows.count(source)) return nullptr;
  Matrix* row = new Matrix(1, source->cols);
  for (int j = 1; j < source->cols; ++j) {
    const double r = source->data[j];
    // + 0.0: a zero is +0.0, as every rounding to zero is.
    row->data[j] = coef * r + 0.0;
    if (!unit && r != 0.0 && (!std::isfinite(r) || tiny(r) || tiny(row->data[j]))) return nullptr;
  }
  row->data[0] = nearestDouble(constant);
  return row;
}

}  // namespace

Matrix* variableRow(Variable* v, int e, int k) {
  k = std::clamp(k, 0, v->maxStep);
  Matrix*& slot = v->rowCache[e][k];
  if (slot) return slot;
  std::vector<Segment> segments;
  variableSegments(v, e, k, segments);
  return keep(slot, roundedRow(segments));
}

int stepOf(double value) {
  if (std::isnan(value)) fatal("Error: NaN cannot be used as a time step.\n");
  // Adding one half rounds to the nearest step: 2.4 gives 2 and 2.5 gives 3.
  const double t = value + 0.5;
  if (!(t >= 1.0)) return 0;  // negative steps read as step 0
  if (t >= 1e9) return 1000000000;  // far beyond every horizon; clamped later
  return static_cast<int>(t);
}

Matrix* atomRow(Inequality* a, int k) {
  k = std::clamp(k, 0, theHorizon.outputHorizon);
  Matrix*& slot = a->stepCache[k];
  if (slot) return slot;
  Matrix* row = scaledSoleTermRow(a, k);
  if (!row) row = roundedRow(exactAtomDyadicRow(a, k));
  return keep(slot, finite(row, k));
}

void buildStationaryRows() {
  Horizon& h = theHorizon;
  const int H = h.outputHorizon;
  h.stationaryRows = new Matrix*[theSystem.stateLength > 0 ? theSystem.stateLength : 1];
  h.stationaryCount = 0;
  if (h.allRuns) return;  // no run has to rest
  for (int i = 0; i < theSystem.stateLength; ++i)
    keep(h.stationaryRows[h.stationaryCount++], finite(roundedRow(exactRestDyadicRow(i)), H + 1));
}

void attachAtoms() {
  for (Inequality* a = atomList; a; a = a->next) {
    // One slot for each step from 0 to H, the range atomRow clamps to.
    a->stepCache = emptySlots(theHorizon.outputHorizon + 1);
  }
}
