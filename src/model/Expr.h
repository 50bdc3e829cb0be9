// Matrix expressions: the tree the parser builds for every number or matrix of
// a description, evaluated against a binding list (constants, and for the time
// arguments of an atom, the atom's step parameter in front of them).
//
// evaluate() returns either the matrix a ValueExpr holds (unchanged, not
// copied) or a new unpinned matrix; callers that keep a result pin it.
// Binary nodes evaluate the right operand first, so when both operands would
// fail, the right operand's error is the one reported. All errors are fatal.
#pragma once

#include "algebra/Matrix.h"

struct Expr;

// One named value of a binding list. For a constant, value is a ValueExpr on
// its evaluated matrix; an atom's step parameter is a binding of the same kind
// placed in front of the constant list (the atom's scope).
struct Binding {
  const char* name;
  Expr* value;
  Binding* next;  // next older binding
};

// The first binding of list with this name; null when absent.
Binding* findBinding(Binding* list, const char* name);

enum ExprKind {
  EXPR_COL = 0,
  EXPR_ROW = 1,
  EXPR_VALUE = 2,
  EXPR_SYMBOL = 3,
  EXPR_NEG = 4,
  EXPR_MUL = 5,
  EXPR_DIV = 6,
  EXPR_ADD = 7,
  EXPR_SUB = 8,
};

struct Expr {
  int kind;
  explicit Expr(int k) : kind(k) {}
  virtual Matrix* evaluate(Binding* list) = 0;

 protected:
  ~Expr() = default;  // expression nodes are never freed
};

struct BinaryExpr : Expr {
  Expr* left;
  Expr* right;
  BinaryExpr(int k, Expr* l, Expr* r) : Expr(k), left(l), right(r) {}
};

struct ColOpExpr final : BinaryExpr {
  ColOpExpr(Expr* l, Expr* r) : BinaryExpr(EXPR_COL, l, r) {}
  Matrix* evaluate(Binding* list) override;
};

struct RowOpExpr final : BinaryExpr {
  RowOpExpr(Expr* l, Expr* r) : BinaryExpr(EXPR_ROW, l, r) {}
  Matrix* evaluate(Binding* list) override;
};

struct ValueExpr final : Expr {
  Matrix* matrix;
  explicit ValueExpr(Matrix* m) : Expr(EXPR_VALUE), matrix(m) {}
  Matrix* evaluate(Binding*) override { return matrix; }
};

// A name, optionally indexed once (along a vector) or twice (row, column).
struct SymbolExpr final : Expr {
  const char* name;
  Expr* rowIndex;
  Expr* colIndex;
  SymbolExpr(const char* n, Expr* r = nullptr, Expr* c = nullptr) : Expr(EXPR_SYMBOL), name(n), rowIndex(r), colIndex(c) {}
  Matrix* evaluate(Binding* list) override;
};

struct NegOpExpr final : Expr {
  Expr* operand;
  explicit NegOpExpr(Expr* o) : Expr(EXPR_NEG), operand(o) {}
  Matrix* evaluate(Binding* list) override;
};

struct MulOpExpr final : BinaryExpr {
  MulOpExpr(Expr* l, Expr* r) : BinaryExpr(EXPR_MUL, l, r) {}
  Matrix* evaluate(Binding* list) override;
};

struct DivOpExpr final : BinaryExpr {
  DivOpExpr(Expr* l, Expr* r) : BinaryExpr(EXPR_DIV, l, r) {}
  Matrix* evaluate(Binding* list) override;
};

struct AddOpExpr final : BinaryExpr {
  AddOpExpr(Expr* l, Expr* r) : BinaryExpr(EXPR_ADD, l, r) {}
  Matrix* evaluate(Binding* list) override;
};

struct SubOpExpr final : BinaryExpr {
  SubOpExpr(Expr* l, Expr* r) : BinaryExpr(EXPR_SUB, l, r) {}
  Matrix* evaluate(Binding* list) override;
};

// The integer taken from a value wherever the language needs one (length,
// index, horizon, time step): its first element plus one half, truncated
// toward zero.
int roundedValue(const Matrix* value);

// The first element of a value, or a fatal error when the value is empty.
double firstElement(const Matrix* value);
