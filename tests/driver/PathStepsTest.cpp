// Path steps are shared by their children and freed once no live prefix
// needs them: after a check answered T every step has been released.
#include <gtest/gtest.h>

#include <cstdio>

#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "search/PathSteps.h"
#include "support/Support.h"

namespace {

struct Counting : CheckReport {
  long questions = 0, mostHeld = 0;
  void answered(const PathStep*, bool) override {
    ++questions;
    if (pathStepsHeld() > mostHeld) mostHeld = pathStepsHeld();
  }
};

TEST(PathSteps, AreFreedWithTheirLastPrefix) {
  LINMC_REQUIRE_DEVICE();
  // Every input sequence keeps the level below 5: T after 2^10 prefixes at
  // the last depth, with both branches feasible at every step.
  const std::string text = describe("var h: state, q: input;\nh = 0.5*h + q;",
                                    "input horizon: 12; output horizon: 12;\n"
                                    "start(k): h(0) = 0;\noff(k): q(k) = 0;\non(k): q(k) = 1;\nlow(k): h(k) < 5;\n"
                                    "start /\\ [] (off \\/ on) -> [] low;");
  const Outcome o = runIsolated([&] {
    ASSERT_EQ(parseText(text), 0);
    Counting counting;
    theChecker.report = &counting;
    runCheckSequence(parsedSpec);
    std::printf("answered %ld, most held %ld, held after %ld\n", counting.questions, counting.mostHeld, pathStepsHeld());
    theChecker.report = &CheckReport::text;
  });
  long answered = 0, mostHeld = 0, after = -1;
  const size_t at = o.out.find("answered ");
  ASSERT_NE(at, std::string::npos) << o.out << o.err;
  ASSERT_EQ(std::sscanf(o.out.c_str() + at, "answered %ld, most held %ld, held after %ld", &answered, &mostHeld, &after), 3);
  EXPECT_NE(o.out.find("result: T"), std::string::npos) << o.out;
  EXPECT_EQ(after, 0);
  EXPECT_GT(answered, 1000);
  EXPECT_GT(mostHeld, 0);
}

}  // namespace
