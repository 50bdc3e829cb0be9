/*
 * Turns the equations of a linear model into its four system matrices. allocSystemMatrices must
 * run first, once the total lengths are final; setSystemBlock then handles one equation term per
 * call, read from the scratch fields of theSystem. It brings the term's coefficient to the shape
 * its two variables need, applies the sign, and copies it into one matrix at the variables'
 * offsets. Cells may be set only while they are zero, so the matrices have to start out zero.
 */
#include "system/System.h"

#include <cmath>
#include <cstdio>

#include "base/Fatal.h"
#include "base/Limits.h"

System theSystem;

void allocSystemMatrices() {
  System& s = theSystem;
  const int m = s.inputLength, p = s.outputLength, n = s.stateLength;
  // The element count of all four matrices: (n + p)(n + m) = n*n + n*m + p*n + p*m, so n = 2, m =
  // p = 1 gives 9. The casts keep the sums and the product out of int range trouble.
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
  // Noted before the identity is filled in. A missing coefficient on a variable of length 1
  // becomes a 1 x 1 identity, which the error branch would otherwise report as a number.
  const bool written = s.equationCoef != nullptr;
  if (!written) s.equationCoef = Matrix::identity(rhs->length);
  // A scalar coefficient between two variables of the same length scales the
  // identity: «x = -1*x» negates every component of x.
  const Matrix* c = s.equationCoef;
  if (c->rows == 1 && c->cols == 1 && lhs->length == rhs->length && lhs->length != 1)
    s.equationCoef = Matrix::identity(rhs->length)->scale(c->data[0]);
  if (s.equationCoef->rows != lhs->length || s.equationCoef->cols != rhs->length) {
    // The first line as it always was; the second names the term, the shape
    // it has and the shape it needs.
    const Matrix* e = s.equationCoef;
    char lengths[200];
    if (lhs == rhs)
      std::snprintf(lengths, sizeof lengths, "%s has %d element%s", lhs->name, lhs->length,
                    lhs->length == 1 ? "" : "s");
    else
      std::snprintf(lengths, sizeof lengths, "%s has %d element%s, %s has %d", lhs->name, lhs->length,
                    lhs->length == 1 ? "" : "s", rhs->name, rhs->length);
    const char* first = "Error: matrix dimension does not agree with variable length.\n";
    if (!written)
      fatal("%s  in the equation of %s, %s has no coefficient; it needs a %d x %d matrix (%s; a variable without a "
            "coefficient needs one of the same length).\n",
            first, lhs->name, rhs->name, lhs->length, rhs->length, lengths);
    if (e->rows == 1 && e->cols == 1)
      fatal("%s  in the equation of %s, the coefficient of %s is a number; it must be a %d x %d matrix (%s; a number "
            "stands for a matrix only between variables of the same length).\n",
            first, lhs->name, rhs->name, lhs->length, rhs->length, lengths);
    fatal("%s  in the equation of %s, the coefficient of %s is %d x %d; it must be %d x %d (%s).\n", first, lhs->name,
          rhs->name, e->rows, e->cols, lhs->length, rhs->length, lengths);
  }
  if (s.equationSign == -1) s.equationCoef = s.equationCoef->scale(-1.0);

  Matrix* target;
  if (lhs->kind == KIND_STATE)
    target = rhs->kind == KIND_STATE ? s.A : s.B;
  else
    target = rhs->kind == KIND_STATE ? s.C : s.D;

  const Matrix* coef = s.equationCoef;
  // Runs after the scaling, so an infinite or NaN scalar spread over an identity is caught too,
  // before the target changes.
  for (long k = 0; k < static_cast<long>(coef->rows) * coef->cols; ++k)
    if (!std::isfinite(coef->data[k])) fatal("Error: a coefficient of the equation of %s is not a finite number.\n", lhs->name);
  for (int i = 0; i < coef->rows; ++i)
    for (int j = 0; j < coef->cols; ++j) {
      // With offsets 2 and 0, a 2 x 2 coefficient fills rows 2 to 3 and columns 0 to 1.
      double& element = target->m(lhs->offset + i, rhs->offset + j);
      // Only an exact zero may be overwritten; NaN counts as a setting too.
      if (!(element == 0.0)) fatal("Error: duplicated system matrix setting.\n");
      element = coef->m(i, j);
    }
}
