// Layering of the grammar, the orderings its actions rely on, and syntax errors.
#include <gtest/gtest.h>

#include <string>

#include "algebra/Matrix.h"
#include "language/Parser.h"
#include "language/Scanner.h"
#include "logic/Formula.h"
#include "support/Support.h"

namespace {

// The lengths fit the matrices: [1; 0] maps the single input to two states, and [1, 0] maps two
// states to the single output. The atoms in kAtoms can thus refer to x, y and u.
const char* kSystem = "var x[2]: state, u: input, y: output;\nx = x + [1; 0]*u;\ny = [1, 0]*x;";
const char* kAtoms = "output horizon: 3;\np(k): x(k) < 1;\nq(k): y(k) >= 0;\nr(k): u(k) = 0;\n";

// Puts f after the atom definitions and adds the closing semicolon, so the cases hold the bare
// formula.
std::string formula(const std::string& f) { return describe(kSystem, std::string(kAtoms) + f + ";"); }

// Binary operators of equal rank group to the left, implication included: p -> q -> r is read as
// (p -> q) -> r. Implication, equivalence, <> and [] leave no nodes of their own. They are
// rewritten while parsing, for example <> p to U(T,p) and [] p to R(F,p).
TEST(Grammar, FormulaLayering) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"p U q U r", "U(U(p,q),r)"},
      {"!p U q", "U(!(p),q)"},
      {"[] p /\\ q", "&(R(F,p),q)"},
      {"p /\\ q \\/ r", "|(&(p,q),r)"},
      {"p -> q -> r", "|(!(|(!(p),q)),r)"},
      {"p -> q", "|(!(p),q)"},
      {"p <-> q", "|(&(p,q),!(|(p,q)))"},
      {"<> p", "U(T,p)"},
      {"X !<> (p R q)", "X(!(U(T,R(p,q))))"},
      {"T \\/ F", "|(T,F)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseText(formula(c.text)), 0) << c.text;
    EXPECT_EQ(show(parsedSpec), c.tree) << c.text;
  }
}

// The values tell the groupings apart: 10-2-3 is 5 from the left but would be 11 from the right,
// and 12/2*3 is 18 rather than 2.
TEST(Grammar, ExpressionLayering) {
  struct Case {
    const char* expr;
    double value;
  } cases[] = {
      {"10-2-3", 5}, {"12/2*3", 18}, {"2+3*4", 14}, {"-2*3+1", -5}, {"2*-3", -6}, {"(2+3)*4", 20}, {"+-+2", -2},
  };
  for (const Case& c : cases) {
    Matrix* m = evalConst("", c.expr);
    ASSERT_NE(m, nullptr) << c.expr;
    EXPECT_EQ(m->data[0], c.value) << c.expr;
  }
}

TEST(Grammar, SyntaxErrorsAreReportedWithoutRunningActions) {
  struct Case {
    std::string text;
    const char* err;
  } cases[] = {
      {"", "error(1): syntax error\n\n"},
      {"system: var x: state;", "error(1): syntax error\n\n"},
      {describe("var x: state;\nx = -x;", "output horizon: 1; p(k): x(k) < 1; p;"), "error(3): syntax error\n;\n"},
      // A coefficient must be written: the lookahead "(" is refused before
      // the constant-term action could evaluate x as a constant.
      {describe("var x: state;\nx = x;", "output horizon: 1; p(k): -x(k) < 1; p;"), "error(5): syntax error\n(\n"},
      {describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k)*2 < 1; p;"), "error(5): syntax error\n*\n"},
      {describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k) <> 1; p;"), "error(5): syntax error\n<>\n"},
      {describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k) < 1;\n\n  p $;"), "error(7): syntax error\n$\n"},
      {describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k) < 1;"), "error(6): syntax error\n\n"},
  };
  for (const Case& c : cases) {
    Outcome o = parseIsolated(c.text);
    EXPECT_EQ(o.status, 11) << c.text;
    EXPECT_EQ(o.err, c.err) << c.text;
  }
}

// A common slip gets one hint line after the error's two lines; the hint
// depends on the token and on what the parser expected there, so the same
// token elsewhere gets none.
TEST(Grammar, CommonSlipsGetAHintAfterTheSyntaxError) {
  const std::string reserved = " is an operator (T, F, X, U and R are reserved) and cannot name a variable, a constant or an atom; choose a longer name, such as ";
  const std::string always = "always and eventually are written [] and <>: [] p for G p, <> p for F p";
  struct Case {
    std::string text;
    std::string err;  // the error's lines, the hint's line included
  } cases[] = {
      {describe("var X: state;\nx = x;", "p;"), "error(2): syntax error\nX\n  hint: X" + reserved + "Xmax\n"},
      {describe("const R = 2;", "p;"), "error(2): syntax error\nR\n  hint: R" + reserved + "Rmax\n"},
      {describe(kSystem, "output horizon: 3;\nT(k): x(k) < 1;\n[] T;"), "error(7): syntax error\nT\n  hint: T" + reserved + "Tmax\n"},
      // After an atom, T can begin the formula: the error comes at "(".
      {formula("T(k): x(k) < 1;\n[] T"), "error(10): syntax error\n(\n  hint: T" + reserved + "Tmax\n"},
      {describe(kSystem, "output horizon: 3;\nU(k): x(k) < 1;\n[] U;"), "error(7): syntax error\nU\n  hint: U" + reserved + "Umax\n"},
      {describe(kSystem, "output horizon: 3;\np(k): F(k) < 1;\n[] p;"), "error(7): syntax error\nF\n  hint: F" + reserved + "Fmax\n"},
      {formula("G p"), "error(10): syntax error\np\n  hint: " + always + "\n"},
      {formula("[] (q -> F p)"), "error(10): syntax error\np\n  hint: " + always + "\n"},
      {formula("G (q -> p)"), "error(10): syntax error\n->\n  hint: " + always + "\n"},
      {formula("G(p)"), "error(10): syntax error\n;\n  hint: " + always + "\n"},
      {describe(kSystem, "output horizon: 3;\np(k): x(k) == 1;\np;"), "error(7): syntax error\n=\n  hint: equality is written with one =, as in x(k) = 1; == is no operator\n"},
      {formula("[] (p && q)"), "error(10): syntax error\n&\n  hint: and is written /\\, as in p /\\ q; && is no operator\n"},
      {formula("[] (p || q)"), "error(10): syntax error\n|\n  hint: or is written \\/, as in p \\/ q; || is no operator\n"},
      {describe("var x: state\nx = x;", "p;"), "error(3): syntax error\nx\n  hint: line 2 may lack its ';' (the error is found at the token after it)\n"},
      {describe(kSystem, "output horizon: 3;\np(k): x(k) < 1\n[] p;"), "error(8): syntax error\n[]\n  hint: line 7 may lack its ';' (the error is found at the token after it)\n"},
      {formula("[] p").substr(0, formula("[] p").size() - 2), "error(10): syntax error\n\n  hint: line 10 may lack its ';' (the error is found at the end of the input)\n"},
      // No hint: X after an operand is no name, a ';' could not end the
      // statement, the error is on the token's own line.
      {formula("p X q"), "error(10): syntax error\nX\n"},
      {describe(kSystem, "output horizon: 3;\np(k): x(k) <\n1 1;\np;"), "error(8): syntax error\n1\n"},
      {describe(kSystem, "output horizon: 3;\np(k): x(k) < 1 1;\np;"), "error(7): syntax error\n1\n"},
  };
  for (const Case& c : cases) {
    Outcome o = parseIsolated(c.text);
    EXPECT_EQ(o.status, 11) << c.text;
    EXPECT_EQ(o.err, c.err) << c.text;
  }
}

// A minus sign before a signal needs a written number: -1*x(k) parses, while -x(k) is refused in
// the error table above.
TEST(Grammar, AcceptsCoefficientsBeforeSignals) {
  EXPECT_EQ(parseText(describe("const A = [1, 2];\nvar x[2]: state;\nx = x;",
                               "output horizon: 1; p(k): 2*3*x[0](k+1) - 3 >= A[1];\np;")),
            0);
  EXPECT_EQ(parseText(describe("var x: state;\nx = -1*x;", "output horizon: 1; p(k): -1*x(k) < 1; p;")), 0);
}

// The description is reduced as soon as the formula's semicolon is read:
// when the handler runs, no token after it has been requested.
TEST(Grammar, SpecificationIsHandedOverOnlyAfterTheWholeDescription) {
  // A description with a syntax error after its formula is not checked.
  static int handed;
  struct Case {
    const char* tail;
    int result, handed;
  };
  for (const Case& c : {Case{"", 0, 1}, Case{"\nextra", 1, 0}, Case{"\np;", 1, 0}}) {
    handed = 0;
    resetModel();
    std::string text = describe("var x: state;\nx = x;", std::string("output horizon: 1; p(k): x(k) < 1;\np;") + c.tail);
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int r = parseDescription(in, [](Formula*) { ++handed; });
    std::fclose(in);
    EXPECT_EQ(r, c.result) << c.tail;
    EXPECT_EQ(handed, c.handed) << c.tail;
  }
}

// Each "!" waits on the parser stack for its operand, so 10000 of them exceed the limit while 3000
// still fit. Exhaustion has its own status, 12, so it cannot be mistaken for a syntax error.
TEST(Grammar, StackLimit) {
  std::string deep = describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k) < 1;\n" + std::string(10000, '!') + "p;");
  Outcome o = parseIsolated(deep);
  EXPECT_EQ(o.status, 12);
  EXPECT_EQ(o.err, "error(6): memory exhausted\n!\n");
  // Nesting that stays below the limit is fine.
  std::string ok = describe("var x: state;\nx = x;", "output horizon: 1; p(k): x(k) < 1;\n" + std::string(3000, '!') + "p;");
  EXPECT_EQ(parseIsolated(ok).status, 0);
}

}  // namespace
