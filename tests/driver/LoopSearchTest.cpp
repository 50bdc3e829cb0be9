// The loop search over strongly connected components gives every node the
// loop constraint sets of the enumeration of simple cycles, up to sets that
// hold others (which close no path the others do not): compared node by node
// on a table of specifications, and verdict by verdict on every end-to-end
// case and example.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "support/Support.h"
#include "system/Unrolling.h"

namespace {

using AtomSet = std::set<std::string>;
using Family = std::set<AtomSet>;

// The sets of the family that hold no other set of it.
Family minimal(const Family& f) {
  Family kept;
  for (const AtomSet& s : f) {
    bool holdsAnother = false;
    for (const AtomSet& t : f)
      if (t != s && std::includes(s.begin(), s.end(), t.begin(), t.end())) holdsAnother = true;
    if (!holdsAnother) kept.insert(s);
  }
  return kept;
}

// Per graph node, in graph order: the minimal loop constraint sets.
std::vector<Family> loopSets(const std::string& text, bool enumerateCycles) {
  if (enumerateCycles)
    setenv("LINMC_LOOP_SEARCH", "cycles", 1);
  else
    unsetenv("LINMC_LOOP_SEARCH");
  EXPECT_EQ(parseText(text), 0) << text;
  Checker& c = theChecker;
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
  findLoopSets(parsedSpec);
  std::vector<Family> result;
  for (Node* v : items<Node>(c.graph)) {
    Family f;
    for (Set* s : items<Set>(v->visited)) {
      AtomSet atoms;
      for (Inequality* a : items<Inequality>(s)) atoms.insert(a->name);
      f.insert(atoms);
    }
    result.push_back(minimal(f));
  }
  resetChecker();
  unsetenv("LINMC_LOOP_SEARCH");
  return result;
}

TEST(LoopSearch, ComponentsGiveTheLoopSetsOfTheCycleEnumeration) {
  LINMC_REQUIRE_DEVICE();
  const std::string system = "var x[2]: state, u: input;\nx = [0.5, 0.25; 0, 0.75]*x + [1; 0.5]*u;";
  const std::string atoms =
      "input horizon: 2; output horizon: 3;\n"
      "p(k): x[0](k) >= 1;\nq(k): x[1](k) < 0;\nr(k): u(k) <= 0.5;\ns(k): x[0](k) - x[1](k) = 2;\n";
  const char* formulas[] = {
      "[] <> p",
      "<> [] p \\/ [] <> q",
      "[] (p -> <> q)",
      "!([] <> p /\\ [] <> q)",
      "!([] <> p /\\ [] <> (q \\/ s))",
      "[] r -> ([] (! q) \\/ <> (q /\\ (! p U s)))",
      "[] r -> (((! q) U (p /\\ ! q)) \\/ ([] (! q)))",
      "(p U q) R (r U (s \\/ ! p))",
      "[] (q -> X (! q U (p /\\ X (! q U s))))",
      "<> [] (p \\/ X q) /\\ [] <> s",
  };
  for (const char* formula : formulas) {
    const std::string text = describe(system, atoms + formula + ";");
    EXPECT_EQ(loopSets(text, false), loopSets(text, true)) << formula;
  }
}

// A cycle whose atoms cannot hold together at a fixed point gives no loop
// constraint set, while a smaller cycle inside it still does.
TEST(LoopSearch, AComponentIsSplitByItsConflict) {
  LINMC_REQUIRE_DEVICE();
  const std::string text = describe("var x: state;\nx = x;",
                                    "output horizon: 1;\nlo(k): x(k) < 0;\nhi(k): x(k) > 1;\n"
                                    "!([] <> lo /\\ [] <> hi) /\\ !([] <> hi);");
  const std::vector<Family> sets = loopSets(text, false);
  Family all;
  for (const Family& f : sets) all.insert(f.begin(), f.end());
  for (const AtomSet& s : all) EXPECT_FALSE(s.count("lo") && s.count("hi"));
  EXPECT_EQ(sets, loopSets(text, true));
}

std::string verdict(const std::string& path, bool enumerateCycles) {
  // A time limit in case a check (or the premise's check after it) runs
  // long: a stop before the verdict gives none, and the case is passed over.
  const std::string command = std::string(enumerateCycles ? "LINMC_LOOP_SEARCH=cycles " : "") + LINMC_BINARY +
                              " --time-limit 30 < " + path + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  if (out.find("result: F\n") != std::string::npos) return "F";
  if (out.find("result: T\n") != std::string::npos) return "T";
  return "";
}

TEST(LoopSearch, EndToEndCasesKeepTheirVerdicts) {
  LINMC_REQUIRE_DEVICE();
  int compared = 0;
  for (const char* directory : {LINMC_E2E_DIR, LINMC_EXAMPLES_DIR})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      if (entry.path().extension() != ".lmc") continue;
      // The cases about stopping run under their own time limit.
      std::filesystem::path args = entry.path();
      args.replace_extension(".args");
      std::ifstream argsFile(args);
      const std::string argsText((std::istreambuf_iterator<char>(argsFile)), std::istreambuf_iterator<char>());
      if (argsText.find("--time-limit") != std::string::npos) continue;
      const std::string before = verdict(entry.path(), true);
      if (before.empty()) continue;  // no verdict: an input error or the enumeration's limit
      EXPECT_EQ(verdict(entry.path(), false), before) << entry.path();
      ++compared;
    }
  EXPECT_GT(compared, 20);
}

}  // namespace
