// Differential testing of linmc against an independent SMT encoding (z3) of
// what a verdict means, on seeded random descriptions.
//
// A candidate is a decision vector (x(0), u(0) .. u(U), inputs held after U)
// whose trajectory rests: x(H+1) = x(H); its word is w(0) .. w(H) followed by
// w(H) forever, every relation read as written (strict ones strict). linmc
// decides up to a small tolerance relative to each atom, so the oracle reads
// the relations with a margin (smt::kMargin times the atom's coefficients):
//   tightened: some candidate that rests exactly satisfies not-phi with every
//              strict relation met by the margin. Satisfiable => F.
//   loosened:  some candidate that rests within the margin satisfies not-phi
//              with every relation met within the margin. Unsatisfiable => T.
// Otherwise either answer is allowed. Every counterexample linmc prints must be
// confirmed by the (strict) replay.
//
// LINMC_DIFFERENTIAL_CASES and LINMC_DIFFERENTIAL_SEED set the run's size and
// seed (300 and 1 by default).
#include <gtest/gtest.h>
#include <z3++.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/CheckSequence.h"
#include "replay/Replay.h"
#include "model/LinearTerm.h"
#include "support/Support.h"
#include "system/Horizon.h"
#include "system/System.h"
#include "oracle/SmtEncoding.h"

namespace {

using smt::kMargin;
using smt::loosenedCandidateExists;
using smt::tightenedCandidateExists;

// ---------------------------------------------------------------- generator

// A number as the language writes it (no exponent), exactly as printed here.
std::string decimal(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

struct Generator {
  std::mt19937 rng;
  // Spread: every signal in a unit of its own (1e-4 .. 1e3 of the base unit)
  // and every atom scaled (1e-3 .. 1e3), so that coefficients spread over
  // about 1e-9 .. 1e6, and decays that reach 1e-8 within the horizon. The
  // same model in other units has the same verdict.
  bool spread;
  std::vector<double> unitX, unitU, unitY;
  explicit Generator(unsigned seed, bool spreadUnits = false) : rng(seed), spread(spreadUnits) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::vector<double> units(int count) {
    std::vector<double> u(count, 1.0);
    if (spread)
      for (double& v : u) v = std::pow(10.0, pick(-4, 3));
    return u;
  }
  // Multiples of 1/4 in [-1, 1] (times ratio, the units' ratio), zero half of the time.
  std::string coefficient(double ratio = 1.0) {
    if (pick(0, 1) == 0) return "0";
    const int q = pick(-4, 4);
    if (!spread) {
      std::ostringstream s;
      s << q / 4.0;
      return s.str();
    }
    return decimal(q / 4.0 * ratio);
  }
  // rows x cols coefficients from signals in units `from` to signals in units `to`.
  std::string matrix(const std::vector<double>& to, const std::vector<double>& from) {
    std::string s = "[";
    const int rows = static_cast<int>(to.size()), cols = static_cast<int>(from.size());
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) s += coefficient(to[i] / from[j]) + (j + 1 < cols ? ", " : i + 1 < rows ? "; " : "");
    return s + "]";
  }
  // The dynamics: under spread, a decaying diagonal (0.05 .. 0.9) with couplings.
  std::string dynamics() {
    if (!spread) return matrix(unitX, unitX);
    const double decays[] = {0.1, 0.05, 0.5, 0.8, 0.9};
    const int n = static_cast<int>(unitX.size());
    std::string s = "[";
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        s += (i == j ? decimal(decays[pick(0, 4)]) : coefficient(unitX[i] / unitX[j])) + (j + 1 < n ? ", " : i + 1 < n ? "; " : "");
    return s + "]";
  }
};

struct Case {
  std::string text;
  int H, U;
};

// A signal at a time, and its unit.
std::pair<std::string, double> signal(Generator& g, int n, int m, int p) {
  const char* times[] = {"k", "k+1", "0", "k-1"};
  const std::string t = times[g.pick(0, 3)];
  std::vector<std::pair<std::string, double>> choices;
  for (int i = 0; i < n; ++i) choices.push_back({"x[" + std::to_string(i) + "](" + t + ")", g.unitX[i]});
  for (int i = 0; i < m; ++i) choices.push_back({"u[" + std::to_string(i) + "](" + t + ")", g.unitU[i]});
  for (int i = 0; i < p; ++i) choices.push_back({"y[" + std::to_string(i) + "](" + t + ")", g.unitY[i]});
  return choices[g.pick(0, static_cast<int>(choices.size()) - 1)];
}

std::string formula(Generator& g, int depth, int atoms) {
  if (depth == 0 || g.pick(0, 4) == 0) {
    const int r = g.pick(0, atoms + 1);
    if (r == atoms) return "T";
    if (r == atoms + 1) return "F";
    return "a" + std::to_string(r);
  }
  const int op = g.pick(0, 9);
  const char* unary[] = {"!", "X ", "[] ", "<> "};
  const char* binary[] = {" /\\ ", " \\/ ", " -> ", " <-> ", " U ", " R "};
  if (op < 4) return std::string(unary[op]) + "(" + formula(g, depth - 1, atoms) + ")";
  return "(" + formula(g, depth - 1, atoms) + binary[op - 4] + formula(g, depth - 1, atoms) + ")";
}

Case generate(Generator& g) {
  const int n = g.pick(1, 3), m = g.pick(0, 2), p = g.pick(0, 2);
  const int H = g.pick(0, 8), U = g.pick(0, H + 2);
  g.unitX = g.units(n);
  g.unitU = g.units(m);
  g.unitY = g.units(p);
  std::string sys = "var x[" + std::to_string(n) + "]: state";
  if (m) sys += ", u[" + std::to_string(m) + "]: input";
  if (p) sys += ", y[" + std::to_string(p) + "]: output";
  sys += ";\nx = " + g.dynamics() + "*x" + (m ? " + " + g.matrix(g.unitX, g.unitU) + "*u" : std::string()) + ";\n";
  if (p) sys += "y = " + g.matrix(g.unitY, g.unitX) + "*x" + (m ? " + " + g.matrix(g.unitY, g.unitU) + "*u" : std::string()) + ";\n";
  const int atoms = g.pick(1, 4);
  std::string spec = "input horizon: " + std::to_string(U) + ";\noutput horizon: " + std::to_string(H) + ";\n";
  const char* relations[] = {"=", "!=", "<", "<=", ">", ">="};
  for (int a = 0; a < atoms; ++a) {
    // Under spread the atom is scaled as a whole and reads each signal in its unit.
    const double scale = g.spread ? std::pow(10.0, g.pick(-3, 3)) : 1.0;
    auto term = [&](double factor, const std::pair<std::string, double>& sig) {
      if (!g.spread) return (factor == 2 ? "2*" : "") + sig.first;
      return decimal(factor * scale / sig.second) + "*" + sig.first;
    };
    std::string lhs = g.coefficient() == "0" ? term(1, signal(g, n, m, p)) : term(2, signal(g, n, m, p));
    if (g.pick(0, 1)) lhs += " - " + term(1, signal(g, n, m, p));
    auto constant = [&](int c) { return g.spread ? decimal(c * scale) : std::to_string(c); };
    spec += "a" + std::to_string(a) + "(k): " + lhs + " " + relations[g.pick(0, 5)] + " " + constant(g.pick(-2, 2)) + ";\n";
  }
  spec += formula(g, 3, atoms) + ";";
  return {describe(sys, spec), H, U};
}

int environment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// allRuns: linmc --all-runs against the finite-word reading of the encoding.
void differential(Generator& g, int cases, bool allRuns = false) {
  int t = 0, f = 0, open = 0, slow = 0, compared = 0;
  for (int i = 0; i < cases; ++i) {
    const Case c = generate(g);
    auto run = [&](const std::string& environment) {
      return allRuns ? linmcOutput(c.text, environment + " timeout -s KILL 120", "--all-runs")
                     : runLinmc(c.text, environment);
    };
    const std::string out = run("");
    if (out.find("result: ") == std::string::npos) {
      // The cycle search enumerates simple cycles and can take exponential
      // time; linmc stops it at its limit with a message (or the run times out).
      std::printf("case %d gave up (too complex):\n%s\n", i, c.text.c_str());
      ++slow;
      continue;
    }
    const bool saysF = out.find("result: F\n") != std::string::npos;
    const bool saysT = out.find("result: T\n") != std::string::npos;
    ASSERT_TRUE(saysF != saysT) << "case " << i << ":\n" << c.text << "\n" << out;
    ASSERT_EQ(parseText(c.text), 0) << c.text;
    if (allRuns) setAllRuns(true);  // the parse starts a model of its own
    Formula* spec = parsedSpec;
    const bool mustBeF = tightenedCandidateExists(spec, kMargin);
    const bool mustBeT = !loosenedCandidateExists(spec, kMargin);
    ASSERT_FALSE(mustBeF && mustBeT) << "the oracle contradicts itself on case " << i << ":\n" << c.text;
    if (mustBeF) {
      EXPECT_TRUE(saysF) << "case " << i << " must be F:\n" << c.text << "\n" << out;
    }
    if (mustBeT) {
      EXPECT_TRUE(saysT) << "case " << i << " must be T:\n" << c.text << "\n" << out;
    }
    if (saysF) {
      std::string error;
      std::vector<double> halfUnits;
      const auto blocks = parseCounterexamples(out, &error, &halfUnits);
      EXPECT_EQ(error, "") << c.text;
      // Each block replayed allowing for the decimals it is printed with.
      for (size_t b = 0; b < blocks.size(); ++b)
        EXPECT_EQ(replayCounterexample(spec, blocks[b], kReplayTolerance, halfUnits[b]).reason, "")
            << "case " << i << ":\n" << c.text << "\n" << out;
    }
#if !defined(LINMC_WITH_CUDA)
    // Again with the stand-in's events completing late, as a GPU's do: the
    // counterexamples found may differ, the verdict may not.
    const std::string late = run("LINMC_STANDIN_LATE_EVENTS=" + std::to_string(i + 1));
    if (late.find("result: ") != std::string::npos) {
      EXPECT_EQ(late.find("result: F\n") != std::string::npos, saysF) << "case " << i << " with late events:\n" << c.text;
      std::vector<double> halfUnits;
      const auto blocks = parseCounterexamples(late, nullptr, &halfUnits);
      for (size_t b = 0; b < blocks.size(); ++b)
        EXPECT_EQ(replayCounterexample(spec, blocks[b], kReplayTolerance, halfUnits[b]).reason, "")
            << "case " << i << " with late events:\n" << c.text << "\n" << late;
    }
#endif
    // The search's reductions change no verdict: the enumeration of simple
    // cycles answers the same wherever it answers within its limit.
    const std::string reference = run("LINMC_LOOP_SEARCH=cycles LINMC_PATH_REDUCTIONS=off");
    if (reference.find("result: ") != std::string::npos) {
      EXPECT_EQ(reference.find("result: F\n") != std::string::npos, saysF) << "case " << i << ":\n" << c.text;
      ++compared;
    }
    (mustBeF ? f : mustBeT ? t : open) += 1;
  }
  std::printf("differential cases: %d, decided T: %d, decided F: %d, either answer allowed: %d, too complex: %d, "
              "same verdict without the search's reductions: %d\n",
              cases, t, f, open, slow, compared);
  // Cases given up are reported above; how many there are depends on the
  // machine's speed (a 10 s limit per case), so they do not fail the test.
  EXPECT_GT(t, cases / 10);
  EXPECT_GT(f, cases / 10);
}

TEST(SmtDifferential, VerdictsAgreeWithTheMeaning) {
  LINMC_REQUIRE_DEVICE();
  Generator g(environment("LINMC_DIFFERENTIAL_SEED", 1));
  differential(g, environment("LINMC_DIFFERENTIAL_CASES", 300));
}

// The same under --all-runs: every run of steps 0 .. H, read on its finite
// word (the parser and the replay in this process read it so too).
TEST(SmtDifferential, AllRunsVerdictsAgreeWithTheFiniteWordMeaning) {
  LINMC_REQUIRE_DEVICE();
  Generator g(environment("LINMC_DIFFERENTIAL_SEED", 1));
  differential(g, environment("LINMC_DIFFERENTIAL_ALL_RUNS_CASES", 150), true);
  setAllRuns(false);
}

// The same in engineering units: signals and atoms in units of their own
// (coefficients over about 1e-9 .. 1e6) and decays that reach 1e-8 within the
// horizon.
TEST(SmtDifferential, SpreadCoefficientsAgree) {
  LINMC_REQUIRE_DEVICE();
  Generator g(environment("LINMC_DIFFERENTIAL_SEED", 1), true);
  differential(g, environment("LINMC_DIFFERENTIAL_SPREAD_CASES", 100));
}

}  // namespace

namespace {

// Descriptions whose verdict the first checker got wrong, with the verdict
// the oracle gives them and linmc must give.
TEST(SmtDifferential, Reproducers) {
  LINMC_REQUIRE_DEVICE();
  struct Case {
    const char* what;
    std::string text;
    char verdict;
  } cases[] = {
      {"atoms change on the last step",
       describe("var x: state;\nx = 0*x;", "output horizon: 1;\np(k): x(k) < 1;\n[] p;"), 'F'},
      {"a then not b on the last two steps",
       describe("var x: state, u: input;\nx = x + u;",
                "input horizon: 5; output horizon: 5;\ninit(k): x(0) = 0; ub(k): u(k) <= 1; lb(k): u(k) >= -1;\n"
                "a(k): x(k) >= 4; b(k): x(k) >= 3.5;\n(init /\\ [] (ub /\\ lb)) -> [] (a -> X b);"),
       'F'},
      {"a bound met only with equality",
       describe("var x: state, u: input;\nx = x + u;",
                "input horizon: 3; output horizon: 4;\ninit(k): x(0) = 0; ub(k): u(k) <= 1; lb(k): u(k) >= -1;\n"
                "safe(k): x(k) <= 3;\n(init /\\ [] (ub /\\ lb)) -> [] safe;"),
       'T'},
      {"a tautology on a boundary", describe("var x: state;\nx = x;", "output horizon: 2;\ne(k): x(k) = 1;\ne \\/ !e;"),
       'T'},
      {"a tiny coefficient",
       describe("var x: state;\nx = x;", "output horizon: 3;\ne(k): 0.000000001*x(k) = 1;\n!(e /\\ X e /\\ X X e);"),
       'F'},
      {"a huge coefficient",
       describe("var x: state, u: input;\nx = x + u;",
                "output horizon: 1;\nsafe(k): 10000000000000000*x(k) <= 10000000000000000;\nst(k): x(0) = 0;\n"
                "st -> [] safe;"),
       'T'},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseText(c.text), 0) << c.what;
    // On a boundary the loosened reading holds too: there the oracle allows
    // either answer, and the strict reading demands T.
    EXPECT_EQ(tightenedCandidateExists(parsedSpec, kMargin), c.verdict == 'F') << c.what;
    const std::string out = runLinmc(c.text);
    EXPECT_NE(out.find(c.verdict == 'F' ? "result: F\n" : "result: T\n"), std::string::npos) << c.what << "\n" << out;
  }
}

}  // namespace
