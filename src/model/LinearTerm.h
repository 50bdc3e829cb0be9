// One term of one side of an atom. A side is a singly linked list whose head is
// the last term in source order; next leads to the terms written before it.
#pragma once

#include "algebra/Matrix.h"
#include "model/Expr.h"
#include "model/Variable.h"

struct LinearTerm {
  Variable* variable = nullptr;  // null for a constant term
  Expr* time = nullptr;          // time argument, evaluated at check time; null for a constant term
  int index = 0;                 // element of the variable
  Matrix* constRow = nullptr;    // constant term: 1 x W row, entry 0 = the negated signed constant
  LinearTerm* next = nullptr;
  double coef = 0.0;             // factor including the sign written before the term
};
