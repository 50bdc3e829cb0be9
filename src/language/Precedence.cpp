#include "language/Precedence.h"

#include <map>
#include <set>
#include <string>

#include "base/Warnings.h"
#include "language/Scanner.h"
#include "language/Statements.h"
#include "logic/Formula.h"

namespace {

std::map<const Formula*, const char*> bare;  // implications without parentheses, by operator
std::map<const Formula*, int> lineOf;        // the line an implication's operator was read on
std::set<const Formula*> implications;       // every a -> b
std::set<const Formula*> built;              // the /\ and \/ nodes an implication is made of
bool warned = false, warnedMixed = false;

// The warning's text for 'a OP b NEXT c', which groups as '(a OP b) NEXT c'.
std::string groupingWarning(int line, const std::string& op, const std::string& next) {
  return "line " + std::to_string(line) + ": 'a " + op + " b " + next + " c' reads as '(a " + op + " b) " + next +
         " c': all binary operators share one priority and group to the left; write 'a " + op + " (b " + next +
         " c)' if that is meant, or '(a " + op + " b) " + next + " c' to keep this meaning";
}

// The written /\ or \/ whose left operand is a bare implication, earliest first.
void findMixed(const Formula* f, std::set<const Formula*>& seen, const Formula** found) {
  if (!f || f->kind == KIND_ATOM || !seen.insert(f).second) return;
  if ((f->kind == KIND_AND || f->kind == KIND_OR) && !bare.count(f) && !built.count(f) &&
      !implications.count(f) && bare.count(f->leftFormula()) &&
      (!*found || lineOf[f->leftFormula()] < lineOf[(*found)->leftFormula()]))
    *found = f;
  if (f->kind == KIND_TRUE || f->kind == KIND_FALSE) return;
  findMixed(f->leftFormula(), seen, found);
  findMixed(f->right, seen, found);
}

}  // namespace

Formula* writtenImplication(Formula* a, Formula* b) {
  Formula* f = implication(a, b);
  bare[f] = "->";
  lineOf[f] = currentLine();
  implications.insert(f);
  return f;
}

Formula* writtenEquivalence(Formula* a, Formula* b) {
  Formula* f = equivalence(a, b);
  bare[f] = "<->";
  lineOf[f] = currentLine();
  // (a /\ b) \/ !(a \/ b): its own /\ and \/ were not written
  built.insert(f);
  built.insert(f->leftFormula());
  built.insert(f->right->leftFormula());
  return f;
}

Formula* parenthesized(Formula* f) {
  bare.erase(f);
  return f;
}

Formula* untilOrRelease(int kind, Formula* left, Formula* right) {
  const auto it = bare.find(left);
  if (it != bare.end() && !warned) {
    warned = true;
    warn(groupingWarning(currentLine(), it->second, kind == KIND_UNTIL ? "U" : "R"));
  }
  return new Formula(kind, left, right);
}

void warnMixedImplications(const Formula* spec) {
  if (warnedMixed) return;
  std::set<const Formula*> seen;
  const Formula* found = nullptr;
  findMixed(spec, seen, &found);
  if (!found) return;
  warnedMixed = true;
  const Formula* implication = found->leftFormula();
  warn(groupingWarning(lineOf[implication], bare[implication], found->kind == KIND_AND ? "/\\" : "\\/"));
}

bool isImplication(const Formula* f) { return implications.count(f) > 0; }

// An implication is stored as (not a) or b, so the first step reaches the NOT node and the second
// reaches a. Ask isImplication first.
Formula* premiseOf(const Formula* f) { return f->leftFormula()->leftFormula(); }

void resetPrecedence() {
  bare.clear();
  lineOf.clear();
  implications.clear();
  built.clear();
  warned = warnedMixed = false;
}
