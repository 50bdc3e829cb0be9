// A formula that names no atom: the first line stays "Unknown variable NAME."
// and a second says that NAME is no atom, the nearest atom's name when NAME
// looks like a slip, and the atoms; a signal's name keeps its own hint.
#include <gtest/gtest.h>

#include "support/Support.h"

namespace {

const char* kSystem = "var x: state;\nx = 0.5*x;";

TEST(UnknownAtom, SaysItIsNoAtomAndSuggestsTheNearest) {
  const std::string atoms = "output horizon: 1;\nsafe(k): x(k) <= 1; calm(k): x(k) >= 0; p(k): x(k) <= 3;\n";
  struct Case {
    const char* formula;
    const char* name;
    std::string second;  // the line after "Unknown variable NAME."
  } cases[] = {
      {"[] saf;", "saf", "  saf is not an atom of this description; did you mean safe? (its atoms: safe, calm, p)\n"},
      {"clam /\\ p;", "clam",
       "  clam is not an atom of this description; did you mean calm? (its atoms: safe, calm, p)\n"},
      {"p U Safe;", "Safe",
       "  Safe is not an atom of this description; did you mean safe? (its atoms: safe, calm, p)\n"},
      {"q;", "q", "  q is not an atom of this description (its atoms: safe, calm, p)\n"},  // one letter is no slip
      {"[] danger;", "danger", "  danger is not an atom of this description (its atoms: safe, calm, p)\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = parseIsolated(describe(kSystem, atoms + c.formula));
    EXPECT_EQ(o.status, 1) << c.formula;
    EXPECT_EQ(messageOnly(o.err), std::string("Unknown variable ") + c.name + ".\n" + c.second) << c.formula;
    EXPECT_NE(o.err.find("  at line 7: "), std::string::npos) << o.err;
  }
  // A long list is cut.
  std::string many = "output horizon: 1;\n";
  for (int i = 0; i < 10; ++i) many += "a" + std::to_string(i) + "(k): x(k) <= " + std::to_string(i) + ";\n";
  EXPECT_EQ(messageOnly(parseIsolated(describe(kSystem, many + "zz;")).err),
            "Unknown variable zz.\n  zz is not an atom of this description (its atoms: a0, a1, a2, a3, a4, a5, a6, "
            "a7, ...)\n");
  // A signal's name: the first line as it was, and the hint to define an atom.
  const Outcome signal = parseIsolated(describe(kSystem, atoms + "[] x;"));
  EXPECT_EQ(signal.err.substr(0, signal.err.find('\n')), "Unknown variable x.");
  EXPECT_NE(signal.err.find("\n  hint: x is a signal; "), std::string::npos) << signal.err;
}

}  // namespace
