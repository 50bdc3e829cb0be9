// The model the statements build: horizons, atom term lists and constant rows.
#include "language/Statements.h"

#include <gtest/gtest.h>

#include "support/Support.h"
#include "system/Horizon.h"

namespace {

// Gives the sizes used below: n = 2 states, m = 3 inputs, one output and a constant c = 4.
const char* kSystem = "const c = 4;\nvar x[2]: state, u[3]: input, y: output;\nx = x;\ny = [1, 1]*x;";

// An undeclared input horizon is 0 and an undeclared output horizon is 1. A later declaration
// replaces an earlier one, and values are rounded: 7 and then 2.5 leave 3. The second case also
// shows that a parse starts from the defaults, since the input horizon 3 of the first case is
// gone.
TEST(Statements, HorizonsOverridesAndDefaults) {
  struct Case {
    const char* horizons;
    int input, output;
  } cases[] = {
      {"input horizon: 3;", 3, 1},
      {"output horizon: 7;", 0, 7},
      {"output horizon: 7; output horizon: 2.5; input horizon: c;", 4, 3},
      {"input horizon: 0.4; output horizon: 0;", 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseText(describe(kSystem, std::string(c.horizons) + " p(k): y(k) < 1; p;")), 0) << c.horizons;
    EXPECT_EQ(theHorizon.inputHorizon, c.input) << c.horizons;
    EXPECT_EQ(theHorizon.outputHorizon, c.output) << c.horizons;
  }
}

// Terms are put at the head of the list, so walking next goes through the source from right to
// left.
TEST(Statements, TermListsRunNewestFirst) {
  ASSERT_EQ(parseText(describe(kSystem, "input horizon: 2;\np(k): 3 + 2*x[1](k+1) - u[2](k) - c*5 < 5 - y(0);\np;")), 0);
  Inequality* p = findAtom("p");
  // lhs in source order: 3, 2*x[1](k+1), -u[2](k), -(c*5); the head is the last.
  LinearTerm* t = p->lhs;
  // A constant term is told from a signal term by its constRow, with no variable set; c*5 is
  // already folded to 4*5 = 20.
  ASSERT_TRUE(t->constRow);
  EXPECT_EQ(t->variable, nullptr);
  EXPECT_EQ(t->coef, 20);
  EXPECT_EQ(t->constRow->data[0], 20);  // a subtracted constant c holds +c
  t = t->next;
  EXPECT_EQ(t->variable, findVariable("u"));
  EXPECT_EQ(t->index, 2);
  EXPECT_EQ(t->coef, -1);
  t = t->next;
  EXPECT_EQ(t->variable, findVariable("x"));
  EXPECT_EQ(t->index, 1);
  EXPECT_EQ(t->coef, 2);
  // The time argument k+1 is kept as an expression, because k has no fixed value while parsing.
  ASSERT_NE(t->time, nullptr);
  t = t->next;
  EXPECT_EQ(t->coef, -3);
  EXPECT_EQ(t->constRow->data[0], -3);  // an added constant c holds -c
  // W = 1 + n + (U + 1) m = 1 + 2 + 3 * 3; only entry 0 is set.
  EXPECT_EQ(t->constRow->cols, 12);
  EXPECT_EQ(t->constRow->rows, 1);
  for (int j = 1; j < 12; ++j) EXPECT_EQ(t->constRow->data[j], 0.0);
  // One reference is held on the row.
  EXPECT_EQ(t->constRow->refCount, 1);
  EXPECT_EQ(t->next, nullptr);

  LinearTerm* r = p->rhs;
  EXPECT_EQ(r->variable, findVariable("y"));
  EXPECT_EQ(r->coef, -1);
  // The sign rule is the same on the right side: the added 5 is stored as -5, while the signal y
  // keeps its own sign.
  EXPECT_EQ(r->next->constRow->data[0], -5);
}

TEST(Statements, TimeArgumentsSeeTheStepParameter) {
  // The parameter hides a constant of the same name inside time arguments.
  ASSERT_EQ(parseText(describe("const k = 100;\nvar x: state;\nx = x;", "output horizon: 3;\np(k): x(k+1) < k;\np;")), 0);
  Inequality* p = findAtom("p");
  // Writing into this matrix sets k for the atom's scope, so the time argument gives 2 + 1 = 3
  // although the constant k is 100.
  p->stepParameter()->data[0] = 2;
  EXPECT_EQ(p->lhs->time->evaluate(p->scope)->data[0], 3);
  // The k on the right side is outside a time argument, so it is the constant 100, stored negated
  // as an added constant.
  EXPECT_EQ(p->rhs->constRow->data[0], -100);  // constants are read while parsing
  // Derived atoms share the term lists but have their own parameter.
  EXPECT_EQ(p->negation->rhs, p->lhs);
  // The same expression gives 5 + 1 = 6 here, because the value of k comes from the scope passed
  // in and not from the term.
  p->negation->stepParameter()->data[0] = 5;
  EXPECT_EQ(p->lhs->time->evaluate(p->negation->scope)->data[0], 6);
}

TEST(Statements, AtomAndHorizonErrors) {
  // The step parameter is unknown outside time arguments, so "y(k) <= k" fails when no constant k
  // exists. Signs are judged before rounding: -0.4 and -0.2 are refused although they would round
  // to 0. Indices run from 0 to length - 1, so y[1] fails for the single output y.
  struct Case {
    const char* spec;
    const char* message;
  } cases[] = {
      {"p(k): z(k) < 1; p;", "Error: unknown variable z.\n"},
      {"p(k): y(k) <= k; p;", "Error: unknown variable k.\n"},
      {"p(k): y[1](k) < 1; p;", "Error: index 1 is larger than or equal to the length 1 of variable 'y'.\n"},
      {"p(k): x[2](k) < 1; p;", "Error: index 2 is larger than or equal to the length 2 of variable 'x'.\n"},
      {"p(k): x[-2](k) < 1; p;", "Error: negative index of variable 'x'.\n"},
      {"p(k): q*x(k) < 1; p;", "Error: unknown variable q.\n"},
      {"p(k): x(k) < 1; q;", "Unknown variable q.\n  q is not an atom of this description (its atoms: p)\n"},
      {"input horizon: -2; p(k): x(k) < 1; p;", "Error: the input horizon is negative.\n"},
      {"input horizon: -1; p(k): x(k) < 1; p;", "Error: the input horizon is negative.\n"},
      {"input horizon: -0.4; p(k): x(k) < 1; p;", "Error: the input horizon is negative.\n"},
      {"output horizon: -0.7; p(k): x(k) < 1; p;", "Error: the output horizon is negative.\n"},
      {"p(k): x[-0.2](k) < 1; p;", "Error: negative index of variable 'x'.\n"},
      {"p(k): x[0 - 1](k) < 1; p;", "Error: negative index of variable 'x'.\n"},
      {"output horizon: 0 - 3; p(k): x(k) < 1; p;", "Error: the output horizon is negative.\n"},
  };
  for (const Case& c : cases) {
    // The leading output horizon is only a default; a case that declares its own replaces it.
    Outcome o = parseIsolated(describe(kSystem, std::string("output horizon: 1; ") + c.spec));
    EXPECT_EQ(o.status, 1) << c.spec;
    EXPECT_EQ(messageOnly(o.err), c.message) << c.spec;
  }
  // A signal written without an index means entry 0, which a variable of length 0 does not have.
  Outcome zero = parseIsolated(describe("var e[0]: state, x: state;\nx = x;", "output horizon: 1; p(k): e(k) < 1; p;"));
  EXPECT_EQ(messageOnly(zero.err), "Error: index 0 is larger than or equal to the length 0 of variable 'e'.\n");
}

TEST(Statements, FormulaPrimaries) {
  ASSERT_EQ(parseText(describe(kSystem, "output horizon: 1;\np(k): y(k) < 1;\np(k): y(k) > 2;\n(p /\\ T) \\/ F;")), 0);
  EXPECT_EQ(show(parsedSpec), "|(&(p,T),F)");
  // T and F are shared nodes, so the pointers themselves are compared.
  EXPECT_EQ(parsedSpec->leftFormula()->right, formulaTrue);
  EXPECT_EQ(parsedSpec->right, formulaFalse);
  // The newest definition of p is the one the formula names.
  EXPECT_EQ(parsedSpec->leftFormula()->leftFormula()->atomOf(), atomList);
}

}  // namespace
