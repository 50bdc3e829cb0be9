#include "model/Expr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Fatal.h"

Binding* findBinding(Binding* list, const char* name) {
  for (Binding* b = list; b; b = b->next)
    if (std::strcmp(b->name, name) == 0) return b;
  return nullptr;
}

double firstElement(const Matrix* value) {
  if (value->rows <= 0 || value->cols <= 0) fatal("Error: an empty matrix is used where a number is expected.\n");
  return value->data[0];
}

int roundedValue(const Matrix* value) {
  const double x = firstElement(value);
  if (std::isnan(x)) fatal("Error: NaN cannot be used as a whole number (a length, index or horizon).\n");
  if (!(x > -2147483648.5 && x < 2147483647.5))
    fatal("Error: %g cannot be used as a whole number (a length, index or horizon).\n", x);
  // Rounded half away from zero; a negative value stays negative (-0.2 gives
  // -1), so that the callers refuse it instead of reading it as 0.
  if (x < 0) return std::min(-1, static_cast<int>(x - 0.5));
  return static_cast<int>(x + 0.5);
}

namespace {

bool isArithmetic(const Expr* e) {
  return e->kind == EXPR_ADD || e->kind == EXPR_SUB || e->kind == EXPR_MUL || e->kind == EXPR_DIV;
}

// A sum, product or quotient is a chain of arithmetic nodes down its left
// operands (a + b + c is (a + b) + c), as long as the text. It is evaluated
// without recursion along the chain, in the order the operands' definition
// gives: each node's right operand before its left one (so the right
// operand's error is the one reported when both would fail, and a quotient's
// denominator is checked at once), then the results combined from the inside
// out.
Matrix* evaluateChain(BinaryExpr* top, Binding* list) {
  std::vector<BinaryExpr*> chain;
  for (Expr* e = top; isArithmetic(e); e = static_cast<BinaryExpr*>(e)->left) chain.push_back(static_cast<BinaryExpr*>(e));
  std::vector<Matrix*> rights;
  rights.reserve(chain.size());
  for (BinaryExpr* e : chain) {
    Matrix* r = e->right->evaluate(list);
    if (e->kind == EXPR_DIV && (r->rows != 1 || r->cols != 1)) fatal("Error: denominator is not a scalar.\n");
    rights.push_back(r);
  }
  Matrix* value = chain.back()->left->evaluate(list);
  for (size_t k = chain.size(); k-- > 0;) {
    Matrix* r = rights[k];
    switch (chain[k]->kind) {
      case EXPR_ADD: value = value->add(r); break;
      case EXPR_SUB: value = value->sub(r); break;
      case EXPR_MUL: value = value->mul(r); break;
      default: value = value->div(r->data[0]); break;
    }
  }
  return value;
}

// A literal row [a, b, c, ...] is a left-deep chain of ColOpExpr (rows of a
// literal, of RowOpExpr). Joining its parts one by one would copy the growing
// matrix again for every element; the chain is evaluated in the same order
// (right to left) and checked in the same order (left to right), then joined
// once.
Matrix* joinChain(BinaryExpr* top, Binding* list, bool columns) {
  std::vector<Expr*> parts;
  Expr* e = top;
  while (e->kind == top->kind) {
    parts.push_back(static_cast<BinaryExpr*>(e)->right);
    e = static_cast<BinaryExpr*>(e)->left;
  }
  parts.push_back(e);  // parts now run from the last element to the first
  std::vector<Matrix*> values;
  for (Expr* p : parts) values.push_back(p->evaluate(list));
  std::reverse(values.begin(), values.end());
  const Matrix* first = values[0];
  long extent = columns ? first->cols : first->rows;
  for (size_t k = 1; k < values.size(); ++k) {
    if (columns && values[k]->rows != first->rows) fatal("Error: dimensions do not match in col expansion.\n");
    if (!columns && values[k]->cols != first->cols) fatal("Error: dimensions do not match in row expansion.\n");
    extent += columns ? values[k]->cols : values[k]->rows;
  }
  if (extent > 2147483647L) fatal("Error: a matrix literal is too large.\n");
  Matrix* r = columns ? new Matrix(first->rows, static_cast<int>(extent)) : new Matrix(static_cast<int>(extent), first->cols);
  long at = 0;
  for (const Matrix* v : values) {
    for (int i = 0; i < v->rows; ++i)
      for (int j = 0; j < v->cols; ++j) {
        if (columns)
          r->m(i, static_cast<int>(at) + j) = v->m(i, j);
        else
          r->m(static_cast<int>(at) + i, j) = v->m(i, j);
      }
    at += columns ? v->cols : v->rows;
  }
  return r;
}

}  // namespace

Matrix* ColOpExpr::evaluate(Binding* list) { return joinChain(this, list, true); }
Matrix* RowOpExpr::evaluate(Binding* list) { return joinChain(this, list, false); }
Matrix* MulOpExpr::evaluate(Binding* list) { return evaluateChain(this, list); }
Matrix* AddOpExpr::evaluate(Binding* list) { return evaluateChain(this, list); }
Matrix* SubOpExpr::evaluate(Binding* list) { return evaluateChain(this, list); }
Matrix* DivOpExpr::evaluate(Binding* list) { return evaluateChain(this, list); }

Matrix* NegOpExpr::evaluate(Binding* list) { return operand->evaluate(list)->scale(-1.0); }


Matrix* SymbolExpr::evaluate(Binding* list) {
  Binding* b = findBinding(list, name);
  if (!b) fatalAbout(FatalKind::UnknownVariable, name, "Error: unknown variable %s.\n", name);
  Matrix* value = b->value->evaluate(list);
  if (!rowIndex) return value;

  double element;
  if (!colIndex) {
    int i = roundedValue(rowIndex->evaluate(list));
    // A non-vector stops with the located error of the single-index access.
    if (value->isVector()) {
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
