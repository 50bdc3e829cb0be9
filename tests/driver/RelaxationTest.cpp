// The relaxation of the path search: a group of prefixes (a node at a depth,
// or a closing) is dead only when the convex hull of each step's
// alternatives already contradicts it, so a hull that is larger than the
// union of its alternatives never drops a group, and every verdict is the
// one the exact search gives with the relaxation off. LINMC_RELAXATION=eager
// runs it at the first step, so small checks exercise it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/Support.h"

namespace {

struct Relaxed {
  std::string verdict;
  long questions = -1, groups = -1, dead = -1, solves = -1;
};

Relaxed relaxedRun(const std::string& text, const std::string& environment) {
  const JsonCheck run = linmcJson(text, environment);
  return {run.verdict, run.statistic("questions"), run.statistic("relaxationGroups"), run.statistic("deadGroups"),
          run.statistic("relaxationSolves")};
}

std::string pump(int H, const char* bound) {
  return describe("var h[2]: state, q: input, lvl[2]: output;\nh = [0.9, 0; 0.1, 0.9]*h + [0.5; 0]*q;\nlvl = h;",
                  "input horizon: " + std::to_string(H) + "; output horizon: " + std::to_string(H) +
                      ";\nh1lo(k): h[0](0) >= 1;\nh1hi(k): h[0](0) <= 2;\nh2lo(k): h[1](0) >= 1;\nh2hi(k): h[1](0) <= 2;\n"
                      "off(k): q(k) = 0;\nqmin(k): q(k) >= 0.5;\nqhi(k): q(k) <= 1;\nsafe(k): lvl[1](k) <= " +
                      bound + ";\n!(h1lo /\\ h1hi /\\ h2lo /\\ h2hi /\\ [] (off \\/ (qmin /\\ qhi))) \\/ [] safe;");
}

// An integrator whose input is 0 or 1 at every step, and x(H) required to
// equal target: a whole number is reachable, 1.5 only by inputs between.
std::string integrator(int H, const char* target) {
  const std::string h = std::to_string(H);
  return describe("var x: state, u: input;\nx = x + u;",
                  "input horizon: " + h + "; output horizon: " + h + ";\nx0(k): x(0) = 0;\na(k): u(k) = 0;\nb(k): u(k) = 1;\n"
                      "c(k): x(" + h + ") = " + target + ";\n!(x0 /\\ [] ((a \\/ b) /\\ c));");
}

// Two inputs that are both 0 or both 1: their hull is the segment u = w,
// on which x never moves; the box of the two intervals would let it.
std::string twins(const char* reach) {
  return describe("var x: state, u: input, w: input;\nx = x + u - w;",
                  "input horizon: 6; output horizon: 6;\nx0(k): x(0) = 0;\nu0(k): u(k) = 0;\nw0(k): w(k) = 0;\n"
                  "u1(k): u(k) = 1;\nw1(k): w(k) = 1;\nfar(k): x(k) >= " + std::string(reach) +
                      ";\n!(x0 /\\ [] ((u0 /\\ w0) \\/ (u1 /\\ w1))) \\/ [] !far;");
}

TEST(Relaxation, DropsEveryGroupWhereTheHullKeepsTheClaim) {
  LINMC_REQUIRE_DEVICE();
  // Off, or between half and full power: under 0 <= q <= 1 the level stays
  // below its bound, so no group of prefixes can violate it.
  for (const std::string& text : {pump(10, "5.48"), twins("0.5")}) {
    const Relaxed on = relaxedRun(text, "LINMC_RELAXATION=eager"), off = relaxedRun(text, "LINMC_RELAXATION=off");
    EXPECT_EQ(on.verdict, "T") << text;
    EXPECT_EQ(off.verdict, "T") << text;
    EXPECT_GT(on.groups, 0) << text;
    EXPECT_EQ(on.dead, on.groups) << text;
    EXPECT_EQ(on.questions, 0) << text;
    EXPECT_EQ(off.groups, 0) << text;
    EXPECT_GT(off.questions, 0) << text;
  }
}

TEST(Relaxation, KeepsGroupsThatOnlyTheHullCanSatisfy) {
  LINMC_REQUIRE_DEVICE();
  // x(6) = 1.5 lies in the hull of the inputs' choices but in no union of
  // them: the groups stay alive (only closings with u(6) = 1, which cannot
  // rest, are dead) and the exact search answers T; x(6) = 2 is reached, and
  // so is a level of 2.4. (With 0.5, every choice of 1 overshoots, and all
  // groups with u = 0 alone cannot reach it: the relaxation answers that.)
  const struct {
    std::string text;
    const char* verdict;
  } cases[] = {{integrator(6, "1.5"), "T"}, {integrator(6, "2"), "F"}, {pump(10, "2.4"), "F"}};
  for (const auto& c : cases) {
    const Relaxed on = relaxedRun(c.text, "LINMC_RELAXATION=eager"), off = relaxedRun(c.text, "LINMC_RELAXATION=off");
    EXPECT_EQ(on.verdict, c.verdict) << c.text;
    EXPECT_EQ(off.verdict, c.verdict) << c.text;
    EXPECT_GT(on.groups, 0) << c.text;
    EXPECT_LT(on.dead, on.groups) << c.text;
    EXPECT_GT(on.questions, 0) << c.text;
  }
}

TEST(Relaxation, WaitsForLongSearchesAndFollowsTheReductionsSwitch) {
  LINMC_REQUIRE_DEVICE();
  // A check answered within a few hundred steps never pays for it; the
  // pump at H = 12 is due, and the reductions' switch turns it off as well.
  const Relaxed small = relaxedRun(pump(4, "5.48"), ""), large = relaxedRun(pump(12, "5.48"), "");
  const Relaxed reductionsOff = relaxedRun(pump(10, "5.48"), "LINMC_PATH_REDUCTIONS=off LINMC_RELAXATION=eager");
  EXPECT_EQ(small.verdict, "T");
  EXPECT_EQ(small.groups, 0);
  EXPECT_EQ(large.verdict, "T");
  EXPECT_GT(large.dead, 0);
  EXPECT_EQ(reductionsOff.verdict, "T");
  EXPECT_EQ(reductionsOff.groups, 0);
}

}  // namespace
