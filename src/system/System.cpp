/*
 * Creates the system matrices and fills them block by block from the equation terms.
 * allocSystemMatrices needs the final lengths and has to run before the first setSystemBlock,
 * which takes a zero element as still unset. Each term arrives through the scratch fields of
 * theSystem, not through arguments.
 */
#include "system/System.h"

#include <cmath>

#include "driver/Fatal.h"
#include "driver/Limits.h"

System theSystem;

void allocSystemMatrices() {
  System& s = theSystem;
  const int m = s.inputLength, p = s.outputLength, n = s.stateLength;
  // The product is the size of all four matrices together: n = 2, m = 1, p = 1 gives 3 * 3 = 9,
  // which is 4 + 2 + 2 + 1.
  const long elements = (static_cast<long>(n) + p) * (static_cast<long>(n) + m);
  if (elements > kMaxSystemElements)
    fatal("Error: the system is too large (%d states, %d inputs, %d outputs).\n", n, m, p);
  s.A = new Matrix(n, n);
  s.B = new Matrix(n, m);
  s.C = new Matrix(p, n);
  s.D = new Matrix(p, m);
  s.A->pin();
  s.B->pin();
  s.C->pin();
  s.D->pin();
}

void setSystemBlock() {
  System& s = theSystem;
  Variable* lhs = s.equationLhs;
  Variable* rhs = s.equationRhs;
  if (!s.equationCoef) s.equationCoef = Matrix::identity(rhs->length);
  // A scalar coefficient between two variables of the same length scales the
  // identity: «x = -1*x» negates every component of x.
  const Matrix* c = s.equationCoef;
  if (c->rows == 1 && c->cols == 1 && lhs->length == rhs->length && lhs->length != 1)
    s.equationCoef = Matrix::identity(rhs->length)->scale(c->data[0]);
  // A null coefficient became an identity of the right side's length, so it passes only if both
  // variables are equally long.
  if (s.equationCoef->rows != lhs->length || s.equationCoef->cols != rhs->length)
    fatal("Error: matrix dimension does not agree with variable length.\n");
  // The sign comes after the identity cases, so it also reaches a coefficient made above.
  if (s.equationSign == -1) s.equationCoef = s.equationCoef->scale(-1.0);

  Matrix* target;
  if (lhs->kind == KIND_STATE)
    target = rhs->kind == KIND_STATE ? s.A : s.B;
  else
    target = rhs->kind == KIND_STATE ? s.C : s.D;

  const Matrix* coef = s.equationCoef;
  for (long k = 0; k < static_cast<long>(coef->rows) * coef->cols; ++k)
    if (!std::isfinite(coef->data[k])) fatal("Error: a coefficient of the equation of %s is not a finite number.\n", lhs->name);
  for (int i = 0; i < coef->rows; ++i)
    for (int j = 0; j < coef->cols; ++j) {
      // The offsets move the block to its variables: with offsets 2 and 1, coef(0, 1) lands in row
      // 2, column 2.
      double& element = target->m(lhs->offset + i, rhs->offset + j);
      // Only an exact zero may be overwritten; NaN counts as a setting too.
      if (!(element == 0.0)) fatal("Error: duplicated system matrix setting.\n");
      element = coef->m(i, j);
    }
}
