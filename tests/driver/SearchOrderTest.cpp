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
