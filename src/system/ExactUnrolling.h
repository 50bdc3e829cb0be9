// The unrolling in exact dyadic arithmetic, from which the double rows of
// system/Unrolling.h are rounded (each entry once) and the exact rows of
// system/ExactRows.h are read.
//
// Only the products are kept, one per step (H + 2 each at most):
//   A^k, A^k B, S(t) = sum_{i<t} A^i B, C A^k, C A^k B, C S(t) + D,
// each built from the one before it by a product with A (or a sum). A row of
// a variable at a step is then a few rows of these products side by side,
// listed as segments, and an atom's row is summed from its terms' segments
// when it is asked for; no exact row is kept.
//
// State x(k): x(0) columns A^k, the block of u(j) for j < min(k, U) holds
// A^(k-1-j) B, and the block of u(U) (the input held from step U on) holds
// S(k - U) when k > U. Output y(k): C times those, with D added to the block
// of u(min(k, U)); its held block is C S(k - U) + D.
#pragma once

#include <vector>

#include "algebra/Matrix.h"
#include "logic/Formula.h"
#include "system/Dyadic.h"

struct Variable;

struct ExactMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<Dyadic> data;  // row-major

  ExactMatrix() = default;
  ExactMatrix(int r, int c) : rows(r), cols(c), data(static_cast<size_t>(r) * c) {}
  // Exactly the doubles of m.
  explicit ExactMatrix(const Matrix* m);

  Dyadic& at(int i, int j) { return data[static_cast<size_t>(i) * cols + j]; }
  const Dyadic& at(int i, int j) const { return data[static_cast<size_t>(i) * cols + j]; }
};

// Row r of M, placed from column first of a row of the unrolled model.
struct Segment {
  int first;
  const ExactMatrix* M;
  int r;
};

// Forgets every product and takes the system's matrices and horizons afresh;
// run by prepareUnrolling.
void resetExactUnrolling();

// The segments of the row of element e of v at step k (k clamped as for
// variableRow); they do not overlap. Valid until the next reset.
void variableSegments(Variable* v, int e, int k, std::vector<Segment>& out);

// row += coef * (the row made of the segments).
void addSegments(DyadicRow& row, const Dyadic& coef, const std::vector<Segment>& segments);
void addSegments(DyadicRow& row, const std::vector<Segment>& segments);
void subSegments(DyadicRow& row, const std::vector<Segment>& segments);

// The exact row lhs - rhs of the atom at step k (clamped to H). The row is
// scratch that the next call overwrites.
const DyadicRow& exactAtomDyadicRow(Inequality* a, int k);
// The exact rest row x_i(H) - x_i(H+1) of state component i, counted as
// buildStationaryRows counts them (the state list's order, newest first).
// Scratch as above.
const DyadicRow& exactRestDyadicRow(int i);
