/*
 * Keeps two records keyed by formula node while the formula is built: the implications and
 * equivalences still bare, and every a -> b. Parentheses remove a node from the first record only,
 * so they silence the warning while the premise stays reachable.
 */
#include "language/Precedence.h"

#include <map>
#include <set>
#include <string>

#include "driver/Warnings.h"
#include "language/Scanner.h"
#include "language/Statements.h"
#include "logic/Formula.h"

namespace {

std::map<const Formula*, const char*> bare;  // implications without parentheses, by operator
std::set<const Formula*> implications;       // every a -> b
bool warned = false;

}  // namespace

Formula* writtenImplication(Formula* a, Formula* b) {
  Formula* f = implication(a, b);
  bare[f] = "->";
  implications.insert(f);
  return f;
}

Formula* writtenEquivalence(Formula* a, Formula* b) {
  Formula* f = equivalence(a, b);
  bare[f] = "<->";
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
    const std::string op = it->second, temporal = kind == KIND_UNTIL ? "U" : "R";
    warn("line " + std::to_string(currentLine()) + ": 'a " + op + " b " + temporal + " c' reads as '(a " + op +
         " b) " + temporal + " c': all binary operators share one priority and group to the left; write 'a " + op +
         " (b " + temporal + " c)' if that is meant, or '(a " + op + " b) " + temporal + " c' to keep this meaning");
  }
  // The warning leaves the tree as it is: a -> b U c still becomes (a -> b) U c.
  return new Formula(kind, left, right);
}

bool isImplication(const Formula* f) { return implications.count(f) > 0; }

// An implication is stored as (not a) or b, so the first step reaches the NOT node and the second
// reaches a. Ask isImplication first.
Formula* premiseOf(const Formula* f) { return f->leftFormula()->leftFormula(); }

void resetPrecedence() {
  bare.clear();
  implications.clear();
  warned = false;
}
