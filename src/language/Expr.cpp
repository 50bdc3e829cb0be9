/*
 * Evaluates matrix expression trees against a list of bindings: operators evaluate their operands,
 * then apply one Matrix operation. A symbol finds its binding, evaluates the expression bound
 * there with the same list, and may narrow the result to one element. Numbers are matrices too, so
 * indices and divisors come from the same evaluate calls and become plain values only where they
 * are used.
 */
#include "language/Expr.h"

#include "driver/Fatal.h"
#include "language/Symbols.h"

double firstElement(const Matrix* value) {
  if (value->rows <= 0 || value->cols <= 0) fatal("Error: an empty matrix is used where a number is expected.\n");
  return value->data[0];
}

// Adds 0.5 and truncates, so 2.4 gives 2 and 2.5 gives 3.
int roundedValue(const Matrix* value) { return static_cast<int>(firstElement(value) + 0.5); }

namespace {

// The right operand is evaluated first, so its error is the one reported
// when both would fail.
Matrix* applyBinary(BinaryExpr* e, Binding* list, Matrix* (Matrix::*op)(const Matrix*) const) {
  Matrix* r = e->right->evaluate(list);
  Matrix* l = e->left->evaluate(list);
  return (l->*op)(r);
}

}  // namespace

Matrix* ColOpExpr::evaluate(Binding* list) { return applyBinary(this, list, &Matrix::colExpand); }
Matrix* RowOpExpr::evaluate(Binding* list) { return applyBinary(this, list, &Matrix::rowExpand); }
Matrix* MulOpExpr::evaluate(Binding* list) { return applyBinary(this, list, &Matrix::mul); }
Matrix* AddOpExpr::evaluate(Binding* list) { return applyBinary(this, list, &Matrix::add); }
Matrix* SubOpExpr::evaluate(Binding* list) { return applyBinary(this, list, &Matrix::sub); }

Matrix* NegOpExpr::evaluate(Binding* list) { return operand->evaluate(list)->scale(-1.0); }

Matrix* DivOpExpr::evaluate(Binding* list) {
  Matrix* r = right->evaluate(list);
  // An index takes the first element of a larger matrix, but a divisor must be exactly 1 x 1.
  if (r->rows != 1 || r->cols != 1) fatal("Error: denominator is not a scalar.\n");
  Matrix* l = left->evaluate(list);
  return l->div(r->data[0]);
}

Matrix* SymbolExpr::evaluate(Binding* list) {
  Binding* b = findBinding(list, name);
  if (!b) fatal("Error: unknown variable %s.\n", name);
  Matrix* value = b->value->evaluate(list);
  if (!rowIndex) return value;

  double element;
  if (!colIndex) {
    int i = roundedValue(rowIndex->evaluate(list));
    // A non-vector stops with the located error of the single-index access.
    if (value->isVector()) {
      // Row and column vectors share one zero-based range: 1 x 4 and 4 x 1 both accept 0 to 3.
      int length = value->rows * value->cols;
      if (i < 0 || i >= length)
        fatal("Error: index %d is out of range for a %d x %d matrix.\n", i, value->rows, value->cols);
    }
    element = value->m(i);
  } else {
    int r = roundedValue(rowIndex->evaluate(list));
    int c = roundedValue(colIndex->evaluate(list));
    if (r < 0 || r >= value->rows || c < 0 || c >= value->cols)
      fatal("Error: index [%d][%d] is out of range for a %d x %d matrix.\n", r, c, value->rows, value->cols);
    element = value->m(r, c);
  }
  Matrix* result = new Matrix(1, 1);
  result->data[0] = element;
  return result;
}
