// The order of the path search: steps taken in turn from the deepest and the
// shallowest pending lists. It reaches the closings at H long before the
// breadth-first order does, prints the same bytes on any number of cores,
// and keeps every verdict of the breadth-first order.
#include <gtest/gtest.h>

#include <string>

#include "support/Support.h"

namespace {

// A two-tank plant filled from empty with a bounded inflow; "universality
// between q and r": p holds from q until r. Broken only by a run that first
// reaches q late (F at H = 40), so breadth first asks nearly every prefix
// before its first closing.
std::string twoTank(int H, const std::string& formula) {
  const std::string h = std::to_string(H);
  return describe("var h[2]: state, q: input, y: output;\nh = [0.9, 0; 0.1, 0.95]*h + [0.1; 0]*q;\ny = [0, 1]*h;",
                  "input horizon: " + h + "; output horizon: " + h +
                      ";\nqmax(k): q(k) <= 1;\nqmin(k): q(k) >= 0;\nh1_0(k): h[0](0) = 0;\nh2_0(k): h[1](0) = 0;\n"
                      "p(k): y(k) >= 0.5;\nq(k): h[0](k) >= 0.5;\nr(k): h[0](k) >= 0.9;\ns(k): h[1](k) >= 0.3;\n"
                      "(h1_0 /\\ h2_0 /\\ [] qmax /\\ [] qmin) -> " +
                      formula + ";");
}

const char* const kBetween = "([] (((q /\\ (! r)) /\\ (<> r)) -> (p U r)))";

long questions(const std::string& json) {
  const size_t at = json.find("\"questions\":");
  return at == std::string::npos ? -1 : std::stol(json.substr(at + 12));
}

std::string verdictOf(const std::string& out) {
  if (out.find("result: F\n") != std::string::npos) return "F";
  if (out.find("result: T\n") != std::string::npos) return "T";
  return "no verdict";
}

TEST(SearchOrder, ReachesTheClosingsBeforeTheBreadthDoes) {
  LINMC_REQUIRE_DEVICE();
  const std::string text = twoTank(40, kBetween);
  const std::string dive = linmcOutput(text, "timeout 20", "--json");
  const std::string breadth = linmcOutput(text, "LINMC_SEARCH_ORDER=breadth timeout 20", "--json");
  ASSERT_NE(dive.find("\"verdict\": \"F\""), std::string::npos) << dive;
  ASSERT_NE(breadth.find("\"verdict\": \"F\""), std::string::npos) << breadth;
  // Measured: 3298 questions against 7225.
  EXPECT_LT(2 * questions(dive), questions(breadth));
}

// With the path reductions off and H below the 15 levels of an extension,
// every question is a closing made by the root's extension, so both orders
// take them first-in first-out: the root's extension, made as its steps are
// needed in the default order (about 20,000 closings, 4,096 at a time) and
// at once in the breadth-first order, gives the same bytes, whether the
// check ends with the last closing (T) or stops at a counterexample while
// thousands of them are still to be made (F).
TEST(SearchOrder, TheRootsExtensionMadeAsNeededKeepsItsOrder) {
  LINMC_REQUIRE_DEVICE();
  for (const char* bound : {"5.48", "1.5"}) {
    const std::string text = describe(
        "var h[2]: state, q: input, lvl[2]: output;\nh = [0.9, 0; 0.1, 0.9]*h + [0.5; 0]*q;\nlvl = h;",
        std::string("input horizon: 10; output horizon: 10;\nh1lo(k): h[0](0) >= 1;  h1hi(k): h[0](0) <= 2;\n"
                    "h2lo(k): h[1](0) >= 1;  h2hi(k): h[1](0) <= 2;\noff(k): q(k) = 0;  qmin(k): q(k) >= 0.5;  qhi(k): q(k) <= 1;\n"
                    "safe(k): lvl[1](k) <= ") +
            bound + ";\nh1lo /\\ h1hi /\\ h2lo /\\ h2hi /\\ [] (off \\/ (qmin /\\ qhi)) -> [] safe;");
    const std::string off = "LINMC_PATH_REDUCTIONS=off LINMC_RELAXATION=off";
    const std::string asNeeded = runLinmc(text, off);
    ASSERT_EQ(verdictOf(asNeeded), std::string(bound) == "1.5" ? "F" : "T") << asNeeded;
    EXPECT_EQ(runLinmc(text, off + " LINMC_SEARCH_ORDER=breadth"), asNeeded) << bound;
  }
}

TEST(SearchOrder, SameOutputOnAnyNumberOfCores) {
  LINMC_REQUIRE_DEVICE();
  for (int H : {24, 40}) {
    const std::string text = twoTank(H, kBetween);
    const std::string all = runLinmc(text);
    ASSERT_NE(all.find("result: "), std::string::npos) << H;
    EXPECT_EQ(runLinmc(text, "taskset -c 0"), all) << H;
    EXPECT_EQ(runLinmc(text, "taskset -c 0-2"), all) << H;
  }
}

TEST(SearchOrder, KeepsTheVerdictsOfTheBreadthFirstOrder) {
  LINMC_REQUIRE_DEVICE();
  const char* formulas[] = {
      kBetween,
      "([] (! p))",
      "((<> r) -> ((! p) U r))",
      "(([] (! q)) \\/ (<> (q /\\ (<> p))))",
      "([] (p -> (<> s)))",
      "(((! p) U (p U ((! p) U (p U ([] (! p)))))) \\/ ([] (! p)))",
  };
  for (const char* formula : formulas)
    for (int H : {8, 24}) {
      const std::string text = twoTank(H, formula);
      const std::string verdict = linmcVerdict(text);
      EXPECT_NE(verdict, "no verdict") << formula << " H = " << H;
      EXPECT_EQ(verdictOf(runLinmc(text, "LINMC_SEARCH_ORDER=breadth")), verdict) << formula << " H = " << H;
    }
}

}  // namespace
