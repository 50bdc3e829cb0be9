/*
 * Checks how declarations turn into variables and constants: their offsets, lengths and values,
 * and which one a repeated name finds. A test parses a whole description first and then reads the
 * result through findVariable, findBinding, constantList and theSystem, which are shared state
 * filled by the parse. Declarations that must fail run through parseIsolated or runIsolated, which
 * hand back the exit status and the error text.
 */
#include "language/Symbols.h"

#include <gtest/gtest.h>

#include "logic/Formula.h"
#include "support/Support.h"
#include "system/System.h"

namespace {

const char* kSpec = "output horizon: 1; p(k): x(k) < 1; p;";

TEST(Symbols, VariablesOffsetsAndLengths) {
  // Lengths are rounded, 2.5 to 3 and 2.4 to 2. Offsets add up in declaration order: w takes
  // inputs 0 to 2, so z starts at 3 and the inputs total 5.
  ASSERT_EQ(parseText(describe("var y: output, x[2]: state, v: state, w[2.5]: input, z[2.4]: input;\nx = x;", kSpec)), 0);
  Variable* x = findVariable("x");
  Variable* v = findVariable("v");
  ASSERT_TRUE(x && v);
  EXPECT_EQ(x->offset, 0);
  EXPECT_EQ(x->length, 2);
  EXPECT_EQ(v->offset, 2);
  EXPECT_EQ(theSystem.stateLength, 3);
  EXPECT_EQ(findVariable("y")->offset, 0);  // offsets are counted per kind
  EXPECT_EQ(findVariable("w")->length, 3);
  EXPECT_EQ(findVariable("z")->length, 2);
  EXPECT_EQ(findVariable("z")->offset, 3);
  EXPECT_EQ(theSystem.inputLength, 5);
  EXPECT_EQ(theSystem.outputLength, 1);
  EXPECT_EQ(findVariable("nothing"), nullptr);
  EXPECT_EQ(findVariable("X"), nullptr);  // case-sensitive
}

TEST(Symbols, ShadowingAndSearchOrder) {
  // The hidden declarations still take up room: the state u has offset 0, the first s offset 1 and
  // s[3] offset 2, which makes 1 + 1 + 3 = 5.
  ASSERT_EQ(parseText(describe("var u: input, u: state, s: state, s[3]: state;\ns = s;", "output horizon: 1; p(k): s[2](k) < 1; p;")), 0);
  EXPECT_EQ(findVariable("u")->kind, KIND_INPUT);  // inputs are searched first
  Variable* s = findVariable("s");
  EXPECT_EQ(s->length, 3);  // the newer declaration is found ...
  EXPECT_EQ(s->offset, 2);  // ... and both keep their place
  EXPECT_EQ(theSystem.stateLength, 5);
}

TEST(Symbols, ConstantsAndBindings) {
  // The second a is computed from the first, 1 + 1 = 2, and b then sees the newer a: 2 * 3 = 6.
  ASSERT_EQ(parseText(describe("const a = 1;\nconst a = a + 1, b = a * 3;\nvar x: state;\nx = x;", kSpec)), 0);
  EXPECT_EQ(findBinding(constantList, "a")->value->evaluate(constantList)->data[0], 2);
  EXPECT_EQ(findBinding(constantList, "b")->value->evaluate(constantList)->data[0], 6);
  // Evaluating a again leaves the count at 1, so evaluate adds no reference that a caller would
  // have to give back.
  EXPECT_EQ(findBinding(constantList, "a")->value->evaluate(constantList)->refCount, 1);
  EXPECT_EQ(findBinding(constantList, "c"), nullptr);
}

TEST(Symbols, DeclarationErrors) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {describe("var q: state;\nx = x;", kSpec), "Error: unknown variable x.\n"},
      {describe("const n = -2;\nvar x[n]: state;\nx = x;", kSpec),
       "Error: variable 'x' has a negative length.\n"},
      {describe("var x[-0.7]: state;\nx = x;", kSpec), "Error: variable 'x' has a negative length.\n"},
      {describe("var x[0 - 1]: state;\nx = x;", kSpec), "Error: variable 'x' has a negative length.\n"},
      {describe("var x[m]: state;\nx = x;", kSpec), "Error: unknown variable m.\n"},
      {describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k) < 1; q;"),
       "Unknown variable q.\n  q is not an atom of this description (its atoms: p)\n"},
  };
  for (const Case& c : cases) {
    Outcome o = parseIsolated(c.text);
    EXPECT_EQ(o.status, 1) << c.text;
    EXPECT_EQ(messageOnly(o.err), c.message) << c.text;
  }
  // The var statement names a kind by keyword, so numbers outside the range, on either side, are
  // passed to declareVariable directly.
  Outcome kind = runIsolated([] { declareVariable("v", 1, 3); });
  EXPECT_EQ(kind.status, 1);
  EXPECT_EQ(messageOnly(kind.err), "Error: invalid attribute 3.\n");
  Outcome negativeKind = runIsolated([] { declareVariable("v", 1, -1); });
  EXPECT_EQ(messageOnly(negativeKind.err), "Error: invalid attribute -1.\n");
}

// Only the declaration is accepted; using an entry of such a variable in an atom is an error.
TEST(Symbols, ZeroLengthIsAccepted) {
  EXPECT_EQ(parseText(describe("var e[0]: state, x: state;\nx = x;", kSpec)), 0);
  EXPECT_EQ(findVariable("e")->length, 0);
}

}  // namespace
