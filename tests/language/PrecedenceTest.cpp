// The warnings on how a formula groups: an implication written without
// parentheses as the left operand of /\ or \/ (p -> a /\ b reads as
// (p -> a) /\ b), in the wording of the one on U and R; and none where the
// grouping is the usual reading or parentheses make it explicit.
#include <gtest/gtest.h>

#include "support/Support.h"

namespace {

const char* kSystem = "var x: state;\nx = 0.5*x;";

TEST(Precedence, ABareImplicationOnTheLeftOfAndOrOrIsWarnedOnce) {
  const std::string all = "all binary operators share one priority and group to the left; ";
  struct Case {
    const char* formula;
    std::string warning;  // empty: none
  } cases[] = {
      {"p -> a /\\ b;", "warning: line 7: 'a -> b /\\ c' reads as '(a -> b) /\\ c': " + all +
                            "write 'a -> (b /\\ c)' if that is meant, or '(a -> b) /\\ c' to keep this meaning\n"},
      {"p -> a \\/ b;", "warning: line 7: 'a -> b \\/ c' reads as '(a -> b) \\/ c': " + all +
                            "write 'a -> (b \\/ c)' if that is meant, or '(a -> b) \\/ c' to keep this meaning\n"},
      {"p <-> a /\\ b;", "warning: line 7: 'a <-> b /\\ c' reads as '(a <-> b) /\\ c': " + all +
                             "write 'a <-> (b /\\ c)' if that is meant, or '(a <-> b) /\\ c' to keep this meaning\n"},
      // inside parentheses and under [] too, and once however often
      {"[] (p -> a /\\ b) /\\ (p -> b \\/ a);",
       "warning: line 7: 'a -> b /\\ c' reads as '(a -> b) /\\ c': " + all +
           "write 'a -> (b /\\ c)' if that is meant, or '(a -> b) /\\ c' to keep this meaning\n"},
      // on the line where the implication ends
      {"a /\\ b /\\\n  p -> a\n  \\/ b;", "warning: line 8: 'a -> b \\/ c' reads as '(a -> b) \\/ c': " + all +
                                            "write 'a -> (b \\/ c)' if that is meant, or '(a -> b) \\/ c' to keep "
                                            "this meaning\n"},
      {"(p -> a) /\\ b;", ""},
      {"p -> (a /\\ b);", ""},
      {"a /\\ b -> p;", ""},   // (a /\ b) -> p, as usually meant
      {"a \\/ b <-> p;", ""},  // (a \/ b) <-> p
      {"p <-> a;", ""},        // made of /\ and \/ that were not written
      {"p -> a <-> b;", ""},
      {"p -> a -> b;", ""},
      {"[] (a /\\ b) -> <> p;", ""},
  };
  for (const Case& c : cases) {
    const std::string atoms = "output horizon: 1;\np(k): x(k) <= 1; a(k): x(k) >= 0; b(k): x(k) <= 3;\n";
    const Outcome o = parseIsolated(describe(kSystem, atoms + c.formula));
    EXPECT_EQ(o.status, 0) << c.formula;
    EXPECT_EQ(o.err, c.warning) << c.formula;
  }
}

}  // namespace
