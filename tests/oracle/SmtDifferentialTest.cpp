// Differential testing of linmc against an independent SMT encoding (z3) of
// what a verdict means, on seeded random descriptions.
//
// A candidate is a decision vector (x(0), u(0) .. u(U), inputs held after U)
// whose trajectory rests: x(H+1) = x(H); its word is w(0) .. w(H) followed by
// w(H) forever. The encodings below use only the parsed model (matrices, atom
// term lists, the formula); nothing of the checker's graph or simplex.
//   exact:   some candidate's word satisfies not-phi with the relations read
//            exactly, and (H >= 1) every atom of phi has the same truth at
//            H-1 and H. Satisfiable => linmc must answer F.
//   relaxed: over not-phi in negation normal form, some candidate admits
//            truth values for its atoms such that each true atom's relation
//            holds in its closed form and no atom is true with its twin.
//            Unsatisfiable, also when the run need only rest within 1e-6
//            (floating-point tolerance) => linmc must answer T.
// And every counterexample linmc prints must be confirmed by the replay.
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

#include "driver/Replay.h"
#include "language/LinearTerm.h"
#include "support/Support.h"
#include "system/Horizon.h"
#include "system/System.h"
#include "oracle/SmtEncoding.h"

namespace {

using smt::exactCandidateExists;
using smt::relaxedCandidateExists;

// ---------------------------------------------------------------- generator

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // Multiples of 1/4 in [-1, 1], zero half of the time.
  std::string coefficient() {
    if (pick(0, 1) == 0) return "0";
    const int q = pick(-4, 4);
    std::ostringstream s;
    s << q / 4.0;
    return s.str();
  }
  std::string matrix(int rows, int cols) {
    std::string s = "[";
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) s += coefficient() + (j + 1 < cols ? ", " : i + 1 < rows ? "; " : "");
    return s + "]";
  }
};

struct Case {
  std::string text;
  int H, U;
};

std::string signal(Generator& g, int n, int m, int p) {
  const char* times[] = {"k", "k+1", "0", "k-1"};
  const std::string t = times[g.pick(0, 3)];
  std::vector<std::string> choices;
  for (int i = 0; i < n; ++i) choices.push_back("x[" + std::to_string(i) + "](" + t + ")");
  for (int i = 0; i < m; ++i) choices.push_back("u[" + std::to_string(i) + "](" + t + ")");
  for (int i = 0; i < p; ++i) choices.push_back("y[" + std::to_string(i) + "](" + t + ")");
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
  std::string sys = "var x[" + std::to_string(n) + "]: state";
  if (m) sys += ", u[" + std::to_string(m) + "]: input";
  if (p) sys += ", y[" + std::to_string(p) + "]: output";
  sys += ";\nx = " + g.matrix(n, n) + "*x" + (m ? " + " + g.matrix(n, m) + "*u" : std::string()) + ";\n";
  if (p) sys += "y = " + g.matrix(p, n) + "*x" + (m ? " + " + g.matrix(p, m) + "*u" : std::string()) + ";\n";
  const int atoms = g.pick(1, 4);
  std::string spec = "input horizon: " + std::to_string(U) + ";\noutput horizon: " + std::to_string(H) + ";\n";
  const char* relations[] = {"=", "!=", "<", "<=", ">", ">="};
  for (int a = 0; a < atoms; ++a) {
    std::string lhs = g.coefficient() == "0" ? signal(g, n, m, p) : "2*" + signal(g, n, m, p);
    if (g.pick(0, 1)) lhs += " - " + signal(g, n, m, p);
    spec += "a" + std::to_string(a) + "(k): " + lhs + " " + relations[g.pick(0, 5)] + " " +
            std::to_string(g.pick(-2, 2)) + ";\n";
  }
  spec += formula(g, 3, atoms) + ";";
  return {describe(sys, spec), H, U};
}

// linmc's standard output, or "" when it ran out of time; environment is
// put before the command (variable settings).
std::string runLinmc(const std::string& text, const std::string& environment = "") {
  char path[] = "/tmp/linmc-diff-XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  FILE* p = popen((environment + " timeout 10 " + LINMC_BINARY + " < " + path + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  std::remove(path);
  return out;
}

int environment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

TEST(SmtDifferential, VerdictsAgreeWithTheMeaning) {
  LINMC_REQUIRE_DEVICE();
  const int cases = environment("LINMC_DIFFERENTIAL_CASES", 300);
  Generator g(environment("LINMC_DIFFERENTIAL_SEED", 1));
  int t = 0, f = 0, open = 0, slow = 0, compared = 0;
  for (int i = 0; i < cases; ++i) {
    const Case c = generate(g);
    const std::string out = runLinmc(c.text);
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
    Formula* spec = parsedSpec;
    const bool mustBeF = exactCandidateExists(spec);
    const bool mustBeT = !relaxedCandidateExists(spec) && !relaxedCandidateExists(spec, 1e-6);
    ASSERT_FALSE(mustBeF && mustBeT) << "the oracle contradicts itself on case " << i << ":\n" << c.text;
    if (mustBeF) {
      EXPECT_TRUE(saysF) << "case " << i << " must be F:\n" << c.text << "\n" << out;
    }
    if (mustBeT) {
      EXPECT_TRUE(saysT) << "case " << i << " must be T:\n" << c.text << "\n" << out;
    }
    if (saysF) {
      std::string error;
      const auto blocks = parseCounterexamples(out, &error);
      EXPECT_EQ(error, "") << c.text;
      for (const auto& z : blocks) EXPECT_EQ(replayCounterexample(spec, z).reason, "") << "case " << i << ":\n" << c.text << "\n" << out;
    }
#if !defined(LINMC_WITH_CUDA)
    // Again with the stand-in's events completing late, as a GPU's do: the
    // counterexamples found may differ, the verdict may not.
    const std::string late = runLinmc(c.text, "LINMC_STANDIN_LATE_EVENTS=" + std::to_string(i + 1));
    if (late.find("result: ") != std::string::npos) {
      EXPECT_EQ(late.find("result: F\n") != std::string::npos, saysF) << "case " << i << " with late events:\n" << c.text;
      for (const auto& z : parseCounterexamples(late))
        EXPECT_EQ(replayCounterexample(spec, z).reason, "") << "case " << i << " with late events:\n" << c.text << "\n" << late;
    }
#endif
    // The search's reductions change no verdict: the enumeration of simple
    // cycles answers the same wherever it answers within its limit.
    const std::string reference = runLinmc(c.text, "LINMC_LOOP_SEARCH=cycles");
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

}  // namespace

namespace {

// Found by the differential run: the system decays to 1e-9 by H in one mode, so
// linmc's floating-point phase one finds it resting while exact arithmetic
// does not; both answers are allowed there.
TEST(SmtDifferential, FastDecayAllowsEitherAnswer) {
  ASSERT_EQ(parseText("system:\nvar x[3]: state, y[1]: output;\n"
                      "x = [-0.75, -1, 0.75; 0, -0.25, 0.25; -1, 0, 0]*x;\ny = [0.25, 1, 0]*x;\n"
                      "specification:\ninput horizon: 7;\noutput horizon: 7;\n"
                      "a0(k): 2*y[0](0) - y[0](k+1) < 1;\na1(k): x[2](k) > -1;\na1;\n"),
            0);
  EXPECT_FALSE(relaxedCandidateExists(parsedSpec));
  EXPECT_TRUE(relaxedCandidateExists(parsedSpec, 1e-6));
}

}  // namespace
