// The limits that follow a specification's cost: each stops the check with
// its message, and shared subformulas cost what they are, not what their
// unfolded tree would. The cycle-search limit is lowered here so that
// reaching it takes a moment.
#include "base/Limits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "search/CheckSequence.h"
#include "language/Parser.h"
#include "support/Support.h"

namespace {

const char* kSystem = "var x: state, u: input;\nx = 0.5*x + u;";

// Atoms p0 .. p(n-1) and the formula made of them by join(i) for i = 0 .. n-1.
std::string atoms(int n) {
  std::string s = "input horizon: 1; output horizon: 2;\n";
  for (int i = 0; i < n; ++i) s += "p" + std::to_string(i) + "(k): u(k) <= " + std::to_string(i) + ";\n";
  return s;
}

std::string joined(int n, const std::string& before, const std::string& op) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " + op + " " : "") + before + "p" + std::to_string(i);
  return s;
}

std::string repeated(const std::string& first, const std::string& more, int times) {
  std::string s = first;
  for (int i = 0; i < times; ++i) s += more;
  return s;
}

// ((p0 <-> p0) <-> p0) ... nested depth times: 5 new nodes a level, a tree of 3^depth.
std::string nestedEquivalence(int depth) {
  std::string f = "p0";
  for (int i = 0; i < depth; ++i) f = "(" + f + " <-> p0)";
  return f;
}

Outcome checkIsolated(const std::string& text, long* limit = nullptr, long value = 0) {
  return runIsolated([&] {
    if (limit) *limit = value;
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    parseDescription(in, runCheckSequence);
  });
}

TEST(Limits, SharedSubformulasAreCountedOnce) {
  struct Case {
    std::string formula;
    long size;
  } cases[] = {
      {"p0", 1},
      {joined(3, "", "/\\"), 5},
      {"p0 /\\ p0", 3},                 // two atom nodes
      {nestedEquivalence(40), 201},     // a tree of more than 3^40 nodes
      {joined(10, "", "<->"), 46},      // refused as 3578 operators when counted as a tree
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseText(describe(kSystem, atoms(10) + c.formula + ";")), 0) << c.formula;
    EXPECT_EQ(formulaSize(parsedSpec, 100000), c.size) << c.formula;
    EXPECT_EQ(formulaSize(parsedSpec, 2), std::min(c.size, 3L)) << c.formula;  // stops past the limit
  }
}

TEST(Limits, EachLimitStopsWithItsMessage) {
  struct Case {
    std::string spec;
    long* limit;
    long value;
    const char* message;
    bool reachesDevice;  // the limit is met after the device has been set up
  } cases[] = {
      {atoms(1) + repeated("p0", " /\\ p0", kMaxFormulaSize / 2) + ";", nullptr, 0,  // 8001 nodes
       "Error: the specification is too large (more than 8000 operators and atoms, each shared subformula counted "
       "once); split it into several checks.\n", false},
      {atoms(8) + "!(" + joined(8, "<> ", "/\\") + ");", &cycleSearchStepLimit, 100,
       "Error: the search for accepting cycles takes more than 100 steps; the specification is too complex.\n", true},
  };
  std::string noDevice;
  const bool device = deviceAvailable(&noDevice);
  for (const Case& c : cases) {
    if (c.reachesDevice && !device) continue;
    const std::string text = describe(kSystem, c.spec);
    Outcome o = checkIsolated(text, c.limit, c.value);
    EXPECT_EQ(o.status, 1) << c.message;
    EXPECT_EQ(o.err, c.message);
  }
}

}  // namespace
