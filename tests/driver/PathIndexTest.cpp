// The path search's reductions: prefixes that differ only in obligations or
// require more than another at the same node and depth are dropped, and
// infeasible prefixes teach conflicts that drop their siblings, without
// changing a verdict (LINMC_PATH_REDUCTIONS=off asks every question).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/Support.h"

namespace {

struct Statistics {
  std::string verdict;
  long questions = -1, subsumed = -1, pruned = -1, conflicts = -1;
};

Statistics statisticsOf(const std::string& text, const std::string& environment) {
  const JsonCheck run = linmcJson(text, environment);
  return {run.verdict, run.statistic("questions"), run.statistic("subsumedPrefixes"), run.statistic("prunedPrefixes"),
          run.statistic("conflictsLearned")};
}

TEST(PathIndex, SettlingPrefixesSubsumeEachOther) {
  LINMC_REQUIRE_DEVICE();
  // [] <> !band on a double integrator: every step may fulfil the
  // obligation or leave it pending, and the pending prefix requires least.
  const std::string text = describe("const dt = 0.1;\nvar x[2]: state, u: input;\nx = [1, dt; 0, 1]*x + [dt*dt/2; dt]*u;",
                                    "input horizon: 8; output horizon: 8;\np0(k): x[0](0) = 1;\nv0(k): x[1](0) = 0;\n"
                                    "umax(k): u(k) <= 1;\numin(k): u(k) >= -1;\nhi(k): x[0](k) <= 0.1;\nlo(k): x[0](k) >= -0.1;\n"
                                    "(p0 /\\ v0 /\\ [] (umax /\\ umin)) -> <> [] (hi /\\ lo);");
  const Statistics on = statisticsOf(text, ""), off = statisticsOf(text, "LINMC_PATH_REDUCTIONS=off");
  EXPECT_EQ(on.verdict, "F");
  EXPECT_EQ(off.verdict, on.verdict);
  EXPECT_GT(on.subsumed, 0);
  EXPECT_EQ(off.subsumed, 0);
  EXPECT_LT(on.questions * 10, off.questions);
}

TEST(PathIndex, ConflictsDropSiblingsOfInfeasiblePrefixes) {
  LINMC_REQUIRE_DEVICE();
  // A pump that is off or between half and full power: the level never
  // exceeds its bound, and every prefix that violates it fails alike.
  const std::string text = describe("var h[2]: state, q: input, lvl[2]: output;\nh = [0.9, 0; 0.1, 0.9]*h + [0.5; 0]*q;\nlvl = h;",
                                    "input horizon: 8; output horizon: 8;\n"
                                    "h1lo(k): h[0](0) >= 1;\nh1hi(k): h[0](0) <= 2;\nh2lo(k): h[1](0) >= 1;\nh2hi(k): h[1](0) <= 2;\n"
                                    "off(k): q(k) = 0;\nqmin(k): q(k) >= 0.5;\nqhi(k): q(k) <= 1;\nsafe(k): lvl[1](k) <= 5.48;\n"
                                    "h1lo /\\ h1hi /\\ h2lo /\\ h2hi /\\ [] (off \\/ (qmin /\\ qhi)) -> [] safe;");
  const Statistics on = statisticsOf(text, ""), off = statisticsOf(text, "LINMC_PATH_REDUCTIONS=off");
  EXPECT_EQ(on.verdict, "T");
  EXPECT_EQ(off.verdict, on.verdict);
  EXPECT_GT(on.conflicts, 0);
  EXPECT_EQ(off.conflicts, 0);
  EXPECT_LT(on.questions, off.questions);
}

TEST(PathIndex, ClosingsWithoutAMarginTeachConflicts) {
  LINMC_REQUIRE_DEVICE();
  // x(1) > 1 holds on its closure only (u(0) <= 1): every prefix is feasible
  // as asked, every closing fails its margin, and what it teaches drops the
  // prefixes still to come. Where the strict row can hold, the claim stays F.
  auto text = [](const std::string& big) {
    return describe("var x: state, u: input;\nx = x + u;",
                    "input horizon: 14; output horizon: 14;\nx0(k): x(0) = 0;\numin(k): u(k) >= 0;\numax(k): u(k) <= 1;\n"
                    "lo(k): u(k) <= 0.5;\nhi(k): u(k) >= 0.5;\nbig(k): x(k) " +
                        big + ";\n(x0 /\\ [] (umin /\\ umax) /\\ [] (lo \\/ hi)) -> X (! big);");
  };
  const Statistics on = statisticsOf(text("> 1"), ""), off = statisticsOf(text("> 1"), "LINMC_PATH_REDUCTIONS=off");
  EXPECT_EQ(on.verdict, "T");
  EXPECT_EQ(off.verdict, on.verdict);
  EXPECT_GT(on.conflicts, 0);
  EXPECT_GT(on.pruned, 0);
  EXPECT_LT(on.questions * 4, off.questions);
  for (const char* big : {"> 0.9", ">= 1"}) {
    EXPECT_EQ(statisticsOf(text(big), "").verdict, "F") << big;
    EXPECT_EQ(statisticsOf(text(big), "LINMC_PATH_REDUCTIONS=off").verdict, "F") << big;
  }
}

TEST(PathIndex, ConflictsOverAtomsThatMoveWithTheStepHoldLaterToo) {
  LINMC_REQUIRE_DEVICE();
  // The input slews by at most 0.5 a step, so it never switches between low
  // and high: one conflict per direction, learned once, drops the switch at
  // every later step (one per step and direction were learned otherwise).
  // Slew bounds fixed at the first step do not move: later switches happen,
  // and the claim stays F.
  auto text = [](const std::string& step, const std::string& next) {
    return describe("var x: state, u: input;\nx = 0.5*x + u;",
                    "input horizon: 8; output horizon: 8;\nx0(k): x(0) = 0;\n"
                    "up(k): u(" + next + ") - u(" + step + ") <= 0.5;\ndown(k): u(" + step + ") - u(" + next +
                        ") <= 0.5;\nlo(k): u(k) <= 0.2;\nhi(k): u(k) >= 0.8;\n"
                        "(x0 /\\ [] (up /\\ down) /\\ [] (lo \\/ hi)) -> (([] lo) \\/ ([] hi));");
  };
  const Statistics on = statisticsOf(text("k", "k+1"), "");
  EXPECT_EQ(on.verdict, "T");
  EXPECT_EQ(statisticsOf(text("k", "k+1"), "LINMC_PATH_REDUCTIONS=off").verdict, "T");
  EXPECT_GT(on.pruned, 0);
  EXPECT_LE(on.conflicts, 2);
  for (const char* environment : {"", "LINMC_PATH_REDUCTIONS=off"})
    EXPECT_EQ(statisticsOf(text("0", "1"), environment).verdict, "F") << environment;
}

TEST(PathIndex, ConflictsTheToleranceAloneRefutesAreNotLearned) {
  LINMC_REQUIRE_DEVICE();
  // Two tanks in series fed by a supply between 1 and 2: a run that rests at
  // H = 62 holds the supply at the common level of both tanks, and on its way
  // the second tank's level passes 1.65. Some conflicts that the host's
  // tolerance calls infeasible are not; learned and shifted to later steps
  // they dropped every counterexample (T). Learned only when proved exactly,
  // every search order and reduction gives F, with a counterexample that the
  // simulation confirms.
  const std::string text = describe("var p[2]: state, sup: input, y: output;\n"
                                    "p = [0.95, 0; 0.05, 0.95]*p + [0.05; 0]*sup;\ny = [0, 1]*p;",
                                    "input horizon: 62; output horizon: 62;\n"
                                    "p0(k): p[0](0) = 1.0132500000000001;\np1(k): p[1](0) = 1.0132500000000001;\n"
                                    "slo(k): sup(k) >= 1.0000000000000001;\nshi(k): sup(k) <= 2.0000000000000002;\n"
                                    "safe(k): y(k) <= 1.65;\np0 /\\ p1 /\\ [] (slo /\\ shi) -> ([] safe);");
  for (const char* environment : {"", "LINMC_PATH_REDUCTIONS=off", "LINMC_RELAXATION=off", "LINMC_RELAXATION=eager",
                                  "LINMC_LOOP_SEARCH=cycles", "LINMC_SEARCH_ORDER=breadth"}) {
    SCOPED_TRACE(environment);
    const JsonCheck run = linmcJson(text, environment);
    EXPECT_EQ(run.verdict, "F");
    EXPECT_NE(run.json.find("\"confirmed\": true"), std::string::npos);
    EXPECT_EQ(run.json.find("\"confirmed\": false"), std::string::npos);
  }
}

}  // namespace
