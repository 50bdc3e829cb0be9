/*
 * Checks the atoms that a definition creates and the operations on formulas built from them: nnf,
 * neg, compare and simplified. Definitions are parsed first, which fills the global atomList with
 * the named atom and derived ones such as !p, <p and >p. The tests then look atoms up by name,
 * wrap them in Formula nodes or take parsedSpec, and compare results as text through show, or as
 * pointers where sharing matters. Formula::finiteWords is a global switch between the two readings
 * of a formula and has to be put back after use.
 */
#include "logic/Formula.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/LinearTerm.h"
#include "support/Support.h"

namespace {

// Collects names from one atom up to, but not including, stop. stop must be reachable through
// next, or be null to run to the end; otherwise the walk goes past the last atom.
std::vector<std::string> chain(Inequality* from, Inequality* stop) {
  std::vector<std::string> names;
  for (Inequality* a = from; a != stop; a = a->next) names.push_back(a->name);
  return names;
}

// Wraps atom definitions in a small system with two states. The formula must name a defined atom,
// so a test without an atom p has to pass another name.
std::string atomsOf(const std::string& atoms, const std::string& formula = "p") {
  return describe("var x: state, y: state;\nx = x;\ny = y;", "output horizon: 2;\n" + atoms + "\n" + formula + ";");
}

Inequality* atom(const char* name) { return findAtom(name); }

// Defining p creates its negation too, and an equality or inequality also brings the two strict
// halves with their negations, six atoms in all. There is no stored form for > and >=: x > y
// becomes y < x, which is why the sides are exchanged.
TEST(Formula, AtomChainsAndStoredRelations) {
  struct Case {
    const char* def;
    std::vector<std::string> chain;
    int op;
    bool swapped;  // stored sides exchanged
  } cases[] = {
      {"p(k): x(k) = y(k);", {"p", "!p", ">!p", "!>!p", "<!p", "!<!p"}, OP_EQ, false},
      {"p(k): x(k) != y(k);", {"p", ">p", "!>p", "<p", "!<p", "!p"}, OP_NE, false},
      {"p(k): x(k) < y(k);", {"p", "!p"}, OP_LT, false},
      {"p(k): x(k) <= y(k);", {"p", "!p"}, OP_LE, false},
      {"p(k): x(k) > y(k);", {"p", "!p"}, OP_LT, true},
      {"p(k): x(k) >= y(k);", {"p", "!p"}, OP_LE, true},
  };
  for (const Case& c : cases) {
    // q is defined before p and so follows p's group in the list, where it marks the end of the
    // chain.
    ASSERT_EQ(parseText(atomsOf(std::string("q(k): x(k) < 0;\n") + c.def)), 0) << c.def;
    Inequality* p = atomList;
    EXPECT_EQ(chain(p, findAtom("q")), c.chain) << c.def;
    EXPECT_EQ(p->op, c.op) << c.def;
    EXPECT_EQ(p->lhs->variable->name, std::string(c.swapped ? "y" : "x")) << c.def;
    // Negation links the two atoms both ways, so going there and back yields the same object and
    // not a copy.
    EXPECT_EQ(p->negation->negation, p);
    // Every atom has its own pinned step parameter.
    for (Inequality* a = p; a != findAtom("q"); a = a->next) {
      EXPECT_EQ(a->stepParameter()->refCount, 1);
      EXPECT_EQ(std::string(a->scope->name), "k");
      if (a != p) {
        // Separate matrices let the step of one atom be set without moving the other.
        EXPECT_NE(a->stepParameter(), p->stepParameter());
      }
    }
  }
}

TEST(Formula, TwinsAndHalves) {
  ASSERT_EQ(parseText(atomsOf("l(k): x(k) < y(k);\ng(k): x(k) >= y(k);\ne(k): x(k) = y(k);\nd(k): x(k) != y(k);", "l")), 0);
  Inequality* l = atom("l");
  EXPECT_EQ(std::string(l->negation->name), "!l");
  // The negation of x < y is y <= x: the sides change places and the strict relation becomes a
  // weak one.
  EXPECT_EQ(l->negation->op, OP_LE);  // y <= x
  // Equal pointers: the twin shares the term lists instead of copying them.
  EXPECT_EQ(l->negation->lhs, l->rhs);
  Inequality* g = atom("g");  // stored y <= x; twin x < y
  EXPECT_EQ(g->op, OP_LE);
  EXPECT_EQ(g->negation->op, OP_LT);
  EXPECT_EQ(g->negation->lhs->variable->name, std::string("x"));
  Inequality* d = atom("d");
  EXPECT_EQ(d->ltVariant->op, OP_LT);
  EXPECT_EQ(d->ltVariant->lhs, d->lhs);
  EXPECT_EQ(d->gtVariant->op, OP_LT);
  // The upper half, x > y, is stored as y < x, so its left side is d's right side.
  EXPECT_EQ(d->gtVariant->lhs, d->rhs);
  EXPECT_EQ(d->negation->op, OP_EQ);
  // The halves belong to the != atom; an equality reaches them through its negation.
  EXPECT_EQ(atom("e")->ltVariant, nullptr);
}

TEST(Formula, NormalFormAndNegation) {
  ASSERT_EQ(parseText(atomsOf("l(k): x(k) < y(k);\ne(k): x(k) = y(k);\nd(k): x(k) != y(k);", "l")), 0);
  // Nodes are built by hand here, so the shapes do not depend on how the parser builds an
  // operator.
  Formula* l = new Formula(KIND_ATOM, atom("l"));
  Formula* e = new Formula(KIND_ATOM, atom("e"));
  Formula* d = new Formula(KIND_ATOM, atom("d"));
  EXPECT_EQ(formulaTrue->neg(), formulaFalse);
  EXPECT_EQ(formulaFalse->neg(), formulaTrue);
  EXPECT_EQ(formulaTrue->nnf(), formulaTrue);
  // neg gives the negation already in normal form. A != atom is split into its strict halves,
  // while its negation stays the single equality !d. For !(l U e), nnf moves the negation inward
  // to R(!l, ...) and splits the negated e, whereas neg just drops the outer negation.
  struct Case {
    Formula* f;
    const char* nnf;
    const char* neg;
  } cases[] = {
      {l, "l", "!l"},
      {d, "|(<d,>d)", "!d"},
      {e, "e", "|(<!e,>!e)"},
      {new Formula(KIND_NOT, new Formula(KIND_UNTIL, l, e)), "R(!l,|(<!e,>!e))", "U(l,e)"},
      {new Formula(KIND_RELEASE, formulaFalse, l), "R(F,l)", "U(T,!l)"},
      {new Formula(KIND_AND, l, new Formula(KIND_NEXT, d)), "&(l,X(|(<d,>d)))", "|(!l,X(!d))"},
      {new Formula(KIND_OR, new Formula(KIND_NOT, l), formulaTrue), "|(!l,T)", "&(l,F)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.f->nnf()), c.nnf) << show(c.f);
    EXPECT_EQ(show(c.f->neg()), c.neg) << show(c.f);
  }
  // Kinds 9 and -1 are no formula kinds. The message is compared whole, with the position it
  // reports, so the expected text must change together with the one neg or nnf prints.
  Outcome o = runIsolated([] { Formula(9).neg(); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error in function Formula::neg of Formula at line 114: unexpected\n");
  o = runIsolated([] { Formula(-1).nnf(); });
  EXPECT_EQ(o.err, "error in function Formula::nnf of Formula at line 95: unexpected\n");
}

TEST(Formula, Compare) {
  ASSERT_EQ(parseText(atomsOf("a(k): x(k) < 1;\nb(k): x(k) < 2;\nd(k): x(k) != 0;", "a")), 0);
  Formula* a = new Formula(KIND_ATOM, atom("a"));
  Formula* a2 = new Formula(KIND_ATOM, atom("a"));
  Formula* b = new Formula(KIND_ATOM, atom("b"));
  // Two separate nodes for the same atom are equal: the comparison looks at structure, not at
  // addresses.
  EXPECT_EQ(a->compare(a2), 0);
  EXPECT_EQ(a->compare(b), -1);
  EXPECT_EQ(b->compare(a), 1);
  // Null is accepted and sorts before a formula.
  EXPECT_EQ(a->compare(nullptr), 1);
  // With equal operands the kind decides, and AND comes before OR.
  EXPECT_EQ((new Formula(KIND_AND, a, b))->compare(new Formula(KIND_OR, a, b)), -1);
  EXPECT_EQ((new Formula(KIND_NEXT, a))->compare(new Formula(KIND_NEXT, a2)), 0);
  // The left operands are equal, so the right ones decide: a before b.
  EXPECT_EQ((new Formula(KIND_UNTIL, a, a))->compare(new Formula(KIND_UNTIL, a, b)), -1);
  EXPECT_EQ(formulaTrue->compare(formulaTrue), 0);
  // Derived names sort before plain ones, "!" before "<" before ">".
  EXPECT_EQ(atom("!d")->compare(atom("<d")), -1);
  EXPECT_EQ(atom("<d")->compare(atom(">d")), -1);
  EXPECT_EQ(atom(">d")->compare(atom("a")), -1);
  EXPECT_EQ(atom("a")->compare(atom("a")), 0);
}

TEST(Formula, SimplifiedUnderBothReadings) {
  // p: x < 1, q: x < 2, e: x = 0 (its negation the strict halves <!e, >!e).
  const std::string atoms = "p(k): x(k) < 1;\nq(k): x(k) < 2;\ne(k): x(k) = 0;";
  struct Case {
    const char* formula;
    const char* infinite;  // the simplified normal form on infinite words
    const char* finite;    // on finite words, where it differs (else null)
  } cases[] = {
      {"p \\/ !p", "T", nullptr},
      {"p /\\ !p", "F", nullptr},
      {"e \\/ !e", "T", nullptr},
      {"!(e \\/ !e)", "F", nullptr},
      {"q /\\ (!p /\\ p)", "F", nullptr},
      {"q /\\ (q \\/ p)", "q", nullptr},
      {"p \\/ (q /\\ p)", "p", nullptr},
      {"(p /\\ q) /\\ p", "&(p,q)", nullptr},
      {"(p \\/ F) /\\ (T /\\ q)", "&(p,q)", nullptr},
      {"X T", "T", "X(T)"},    // a next fails at the last step
      {"!X T", "F", "X(F)"},   // its dual holds there
      {"X F", "F", nullptr},
      {"!X F", "T", nullptr},
      {"X (p \\/ !p)", "T", "X(T)"},
      {"p U T", "T", nullptr},
      {"F U q", "q", nullptr},
      {"T R q", "q", nullptr},
      {"p R F", "F", nullptr},
      {"q U q", "q", nullptr},
      {"[] (p \\/ X X X q) -> (p \\/ !p)", "T", nullptr},
  };
  for (bool finite : {false, true}) {
    for (const Case& c : cases) {
      ASSERT_EQ(parseText(atomsOf(atoms, c.formula)), 0) << c.formula;
      // The switch is set only after the parse was asserted, because a failing ASSERT leaves the
      // test at once and would otherwise leave it on for later tests.
      Formula::finiteWords = finite;
      // A null finite entry means that both readings give the same result.
      const char* expected = finite && c.finite ? c.finite : c.infinite;
      EXPECT_EQ(show(simplified(parsedSpec->nnf())), expected) << c.formula << (finite ? " (finite)" : "");
      Formula::finiteWords = false;
    }
  }
  // Nothing to simplify: the same formula, shared parts and all.
  ASSERT_EQ(parseText(atomsOf(atoms, "(p U (q /\\ X p)) /\\ [] <> e")), 0);
  Formula* f = parsedSpec->neg();
  // Pointer equality shows that an unchanged formula is handed back itself, without rebuilding its
  // nodes.
  EXPECT_EQ(simplified(f), f);
}

}  // namespace
