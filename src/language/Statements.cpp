/*
 * Turns parsed statements into the model, evaluating their expressions at once against the
 * constants defined so far. For an equation, the target and sign are left in theSystem, and each
 * term adds its coefficient and variable there before setSystemBlock runs, so the calls must come
 * in that order. For an atom, terms are built one by one, scaled, linked into a list per side and
 * handed to defineAtom. A term whose value is not a single number is noted in shapeErrors and
 * reported only there.
 */
#include "language/Statements.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/Fatal.h"
#include "base/Limits.h"
#include "language/Symbols.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

// The terms of the atom being read whose constant, coefficient or index is a
// matrix other than 1 x 1, with the message around the atom's name: the
// atom's name comes after its sides are read, so defineAtom reports them.
struct ShapeError {
  // Identifies the term by address; defineAtom looks for this pointer in its two lists.
  const LinearTerm* term;
  std::string before, after;
};
std::vector<ShapeError> shapeErrors;

constexpr const char* kPickOne = " (an atom compares numbers: pick one element with an index, as B[1])";

// Whether a value is not one number.
bool notANumber(const Matrix* value) { return !(value->rows == 1 && value->cols == 1); }

std::string matrixShape(const Matrix* value) {
  return "a " + std::to_string(value->rows) + " x " + std::to_string(value->cols) + " matrix";
}

}  // namespace

Expr* numberExpr(double value) {
  Matrix* m = new Matrix(1, 1);
  m->data[0] = value;
  m->pin();
  return new ValueExpr(m);
}

void beginEquation(const char* target) {
  Variable* v = findVariable(target);
  if (!v) fatalAbout(FatalKind::UnknownVariable, target, "Error: unknown variable %s.\n", target);
  if (v->kind == KIND_INPUT) fatal("Error: input variable %s cannot be at LHS of system equations\n", target);
  theSystem.equationLhs = v;
}

void setEquationSign(int sign) { theSystem.equationSign = sign; }

void equationTerm(Expr* coefficient, const char* name) {
  // The coefficient is evaluated before the name is looked up, so its errors come first.
  theSystem.equationCoef = coefficient ? coefficient->evaluate(constantList) : nullptr;
  Variable* v = findVariable(name);
  if (!v) fatalAbout(FatalKind::UnknownVariable, name, "Error: unknown variable %s.\n", name);
  // Mirrors beginEquation: inputs cannot be targets, and outputs cannot be operands.
  if (v->kind == KIND_OUTPUT) fatal("Error: output variable %s cannot be at RHS of system equations\n", name);
  theSystem.equationRhs = v;
  setSystemBlock();
}

void setInputHorizon(Expr* value) {
  int h = roundedValue(value->evaluate(constantList));
  if (h < 0) fatal("Error: the input horizon is negative.\n");
  // The limit is inclusive, so kMaxHorizon itself is accepted.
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
  const Matrix* indexValue = index ? index->evaluate(constantList) : nullptr;
  int element = indexValue ? roundedValue(indexValue) : 0;
  Variable* v = findVariable(name);
  if (!v) fatalAbout(FatalKind::UnknownVariable, name, "Error: unknown variable %s.\n", name);
  // Without an index, element is 0, so a variable of length 0 is refused here even when written
  // bare. For a matrix index, the range check uses its first element and comes before the shape
  // error.
  if (element >= v->length)
    fatal("Error: index %d is larger than or equal to the length %d of variable '%s'.\n", element, v->length, name);
  if (element < 0) fatal("Error: negative index of variable '%s'.\n", name);
  LinearTerm* t = new LinearTerm();
  t->variable = v;
  t->time = time;
  t->index = element;
  t->coef = 1.0;
  if (indexValue && notANumber(indexValue))
    shapeErrors.push_back(
        {t, std::string("the index of ") + name + " in atom ", " is " + matrixShape(indexValue) + ", not a number"});
  return t;
}

LinearTerm* scaledTerm(Expr* coefficient, LinearTerm* term) {
  const Matrix* value = coefficient->evaluate(constantList);
  // Assigns rather than multiplies, so scaling must precede appendTerm, whose sign change would
  // otherwise be lost.
  term->coef = firstElement(value);
  if (notANumber(value))
    shapeErrors.push_back({term, std::string("the coefficient of ") + term->variable->name + " in atom ",
                           " is " + matrixShape(value) + ", not a number" + kPickOne});
  return term;
}

LinearTerm* constantTerm(Expr* value) {
  const Matrix* v = value->evaluate(constantList);
  double c = firstElement(v);
  const int width = 1 + decisionLength();
  LinearTerm* t = new LinearTerm();
  // The negated constant is stored twice, in coef and in column 0 of constRow. The copy in coef
  // lets defineAtom's finiteness check cover constants as well.
  t->coef = -c;
  t->constRow = new Matrix(1, width);
  t->constRow->data[0] = -c;
  t->constRow->pin();
  if (notANumber(v))
    shapeErrors.push_back({t, "a constant of atom ", " is " + matrixShape(v) + ", not a number" + kPickOne});
  return t;
}

LinearTerm* appendTerm(LinearTerm* list, LinearTerm* term, int sign) {
  if (sign < 0) {
    // Both copies of a constant must flip together: 5 is stored as -5, and a minus sign before it
    // makes both 5.
    term->coef = -term->coef;
    if (term->constRow) term->constRow->data[0] = -term->constRow->data[0];
  }
  term->next = list;
  return term;
}

void defineAtom(char* name, const char* param, int op, LinearTerm* lhs, LinearTerm* rhs) {
  // The first such term in source order (the lists run backwards; shapeErrors
  // is in source order, and may hold terms of an atom a syntax error cut short).
  for (const ShapeError& e : shapeErrors)
    for (LinearTerm* side : {lhs, rhs})
      for (LinearTerm* t = side; t; t = t->next)
        if (t == e.term)
          fatal("Error: %s%s%s.\n", e.before.c_str(), name, e.after.c_str());
  // Entries left over from an abandoned atom go too, so the next atom starts with an empty list.
  shapeErrors.clear();
  for (LinearTerm* side : {lhs, rhs})
    for (LinearTerm* t = side; t; t = t->next)
      if (!std::isfinite(t->coef)) fatal("Error: a coefficient or constant of atom %s is not a finite number.\n", name);
  atomList = new Inequality(name, param, constantList, op, lhs, rhs, atomList);
}

// Built as !a \/ b. premiseOf reaches a through the left operand of the left operand, so this
// shape must stay.
Formula* implication(Formula* a, Formula* b) { return new Formula(KIND_OR, new Formula(KIND_NOT, a), b); }

// Both halves share the nodes a and b, so the result is a graph rather than a tree. With a true
// and b false, the conjunction and the negated disjunction are both false, and so is the whole.
// writtenEquivalence relies on this layout to find the inner nodes.
Formula* equivalence(Formula* a, Formula* b) {
  return new Formula(KIND_OR, new Formula(KIND_AND, a, b), new Formula(KIND_NOT, new Formula(KIND_OR, a, b)));
}
