/*
 * Turns parsed statements into entries of the model. An equation passes through theSystem: the
 * target, then for each term its sign, coefficient and variable, after which the block is set. An
 * atom side grows term by term into a linked list that defineAtom hands to a new Inequality.
 * Coefficients, constants and element indices are evaluated at once against the constants defined
 * so far, while time arguments stay expressions.
 */
#include "language/Statements.h"

#include <cmath>
#include <initializer_list>

#include "driver/Fatal.h"
#include "driver/Limits.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

Expr* numberExpr(double value) {
  Matrix* m = new Matrix(1, 1);
  m->data[0] = value;
  // The ValueExpr returns this same matrix at every evaluation, so it has to be kept.
  m->pin();
  return new ValueExpr(m);
}

void beginEquation(const char* target) {
  Variable* v = findVariable(target);
  if (!v) fatal("Error: unknown variable %s.\n", target);
  if (v->kind == KIND_INPUT) fatal("Error: input variable %s cannot be at LHS of system equations\n", target);
  theSystem.equationLhs = v;
}

void setEquationSign(int sign) { theSystem.equationSign = sign; }

void equationTerm(Expr* coefficient, const char* name) {
  // The coefficient is evaluated before the name is looked up, so its errors come first.
  theSystem.equationCoef = coefficient ? coefficient->evaluate(constantList) : nullptr;
  Variable* v = findVariable(name);
  if (!v) fatal("Error: unknown variable %s.\n", name);
  if (v->kind == KIND_OUTPUT) fatal("Error: output variable %s cannot be at RHS of system equations\n", name);
  theSystem.equationRhs = v;
  // Takes no arguments: target, sign, coefficient and variable must all be in theSystem by now.
  setSystemBlock();
}

void setInputHorizon(Expr* value) {
  // Rounding comes before the range checks: 2.5 gives a horizon of 3, and 0 is accepted.
  int h = roundedValue(value->evaluate(constantList));
  if (h < 0) fatal("Error: the input horizon is negative.\n");
  if (h > kMaxHorizon) fatal("Error: the input horizon %d is too large (at most %d).\n", h, kMaxHorizon);
  theHorizon.inputHorizon = h;
}

void setOutputHorizon(Expr* value) {
  int h = roundedValue(value->evaluate(constantList));
  if (h < 0) fatal("Error: the output horizon is negative.\n");
  if (h > kMaxHorizon) fatal("Error: the output horizon %d is too large (at most %d).\n", h, kMaxHorizon);
  theHorizon.outputHorizon = h;
}

LinearTerm* signalTerm(const char* name, Expr* index, Expr* time) {
  int element = index ? roundedValue(index->evaluate(constantList)) : 0;
  Variable* v = findVariable(name);
  if (!v) fatal("Error: unknown variable %s.\n", name);
  // Without an index the element is 0, so a variable of length 0 is refused here as well.
  if (element >= v->length)
    fatal("Error: index %d is larger than or equal to the length %d of variable '%s'.\n", element, v->length, name);
  if (element < 0) fatal("Error: negative index of variable '%s'.\n", name);
  LinearTerm* t = new LinearTerm();
  t->variable = v;
  // Not evaluated here, since it may use the atom's step parameter, which has no value yet.
  t->time = time;
  t->index = element;
  t->coef = 1.0;
  return t;
}

LinearTerm* scaledTerm(Expr* coefficient, LinearTerm* term) {
  // Overwrites the 1.0 of signalTerm, so it has to run before appendTerm applies the sign.
  term->coef = firstElement(coefficient->evaluate(constantList));
  return term;
}

LinearTerm* constantTerm(Expr* value) {
  double c = firstElement(value->evaluate(constantList));
  // The width is fixed when the term is built; a later change of decisionLength() would not resize
  // the row.
  const int width = 1 + decisionLength();
  LinearTerm* t = new LinearTerm();
  t->coef = -c;
  t->constRow = new Matrix(1, width);
  t->constRow->data[0] = -c;
  t->constRow->pin();
  return t;
}

LinearTerm* appendTerm(LinearTerm* list, LinearTerm* term, int sign) {
  // A constant is held twice, in coef and in entry 0 of its row, and both must flip together: for
  // "- 3" constantTerm stores -3 and this makes it 3.
  if (sign < 0) {
    term->coef = -term->coef;
    if (term->constRow) term->constRow->data[0] = -term->constRow->data[0];
  }
  term->next = list;
  return term;
}

void defineAtom(char* name, const char* param, int op, LinearTerm* lhs, LinearTerm* rhs) {
  // Since coef mirrors entry 0 of a constant's row, testing coef covers constants and signal
  // factors alike.
  for (LinearTerm* side : {lhs, rhs})
    for (LinearTerm* t = side; t; t = t->next)
      if (!std::isfinite(t->coef)) fatal("Error: a coefficient or constant of atom %s is not a finite number.\n", name);
  // Constants defined later go in front of this list head, so the atom does not see them.
  atomList = new Inequality(name, param, constantList, op, lhs, rhs, atomList);
}

// premiseOf relies on this shape, with the NOT node on the left.
Formula* implication(Formula* a, Formula* b) { return new Formula(KIND_OR, new Formula(KIND_NOT, a), b); }

// True when both hold or neither does. The nodes a and b are shared by two parents, so changing
// one in place affects both halves.
Formula* equivalence(Formula* a, Formula* b) {
  return new Formula(KIND_OR, new Formula(KIND_AND, a, b), new Formula(KIND_NOT, new Formula(KIND_OR, a, b)));
}
