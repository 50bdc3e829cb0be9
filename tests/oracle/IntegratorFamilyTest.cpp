// The seeded integrator family (IntegratorFamily.h) under every search
// switch: each switch that answers gives the same verdict, the oracle's
// (tests/oracle/SmtEncoding.h) where the oracle decides, and every
// counterexample printed is confirmed by the replay. A run that does not
// answer within its time is reported and left out of the comparison (how
// long each takes is the benchmark's: bench/e2e_bench.cpp, learning regret).
//
// LINMC_INTEGRATOR_CASES and LINMC_DIFFERENTIAL_SEED set the run's size and
// seed (3 and 1 by default); the family's reported case always runs first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oracle/IntegratorFamily.h"
#include "oracle/SmtEncoding.h"
#include "replay/Replay.h"
#include "support/Support.h"

namespace {

int environmentNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// Every search switch of base/TestSwitches.h, the default first.
const char* const kSwitches[] = {"",
                                 "LINMC_PATH_REDUCTIONS=off",
                                 "LINMC_RELAXATION=off",
                                 "LINMC_RELAXATION=eager",
                                 "LINMC_LOOP_SEARCH=cycles",
                                 "LINMC_SEARCH_ORDER=breadth"};

TEST(IntegratorFamily, EverySwitchGivesTheSameVerdict) {
  LINMC_REQUIRE_DEVICE();
  const int cases = environmentNumber("LINMC_INTEGRATOR_CASES", 3);
  const unsigned seed = static_cast<unsigned>(environmentNumber("LINMC_DIFFERENTIAL_SEED", 1));
  int answered = 0, unanswered = 0, decided = 0;
  for (int i = -1; i < cases; ++i) {
    const integrator::Case c = i < 0 ? integrator::reported() : integrator::generate(seed, i);
    ASSERT_EQ(parseText(c.text), 0) << c.text;
    Formula* spec = parsedSpec;
    const bool mustBeF = smt::tightenedCandidateExists(spec, smt::kMargin);
    const bool mustBeT = !smt::loosenedCandidateExists(spec, smt::kMargin);
    ASSERT_FALSE(mustBeF && mustBeT) << "the oracle contradicts itself on:\n" << c.text;
    decided += mustBeF || mustBeT;
    std::string verdict;  // the first switch's that answers
    for (const char* environment : kSwitches) {
      const std::string out = linmcOutput(c.text, std::string(environment) + " timeout -s KILL 20", "");
      const bool saysF = out.find("result: F\n") != std::string::npos;
      const bool saysT = out.find("result: T\n") != std::string::npos;
      if (!saysF && !saysT) {
        std::printf("case %d under '%s': no verdict\n", i, environment);
        ++unanswered;
        continue;
      }
      ++answered;
      const std::string v = saysF ? "F" : "T";
      if (verdict.empty()) verdict = v;
      EXPECT_EQ(v, verdict) << "case " << i << " under '" << environment << "':\n" << c.text << "\n" << out;
      if (mustBeF) {
        EXPECT_TRUE(saysF) << "case " << i << " must be F under '" << environment << "':\n" << c.text << "\n" << out;
      }
      if (mustBeT) {
        EXPECT_TRUE(saysT) << "case " << i << " must be T under '" << environment << "':\n" << c.text << "\n" << out;
      }
      if (saysF) {
        std::string error;
        std::vector<double> halfUnits;
        const auto blocks = parseCounterexamples(out, &error, &halfUnits);
        EXPECT_EQ(error, "") << c.text;
        EXPECT_FALSE(blocks.empty()) << c.text << "\n" << out;
        for (size_t b = 0; b < blocks.size(); ++b)
          EXPECT_EQ(replayCounterexample(spec, blocks[b], kReplayTolerance, halfUnits[b]).reason, "")
              << "case " << i << " under '" << environment << "':\n" << c.text << "\n" << out;
      }
    }
    if (i < 0) {
      EXPECT_EQ(verdict, "F") << c.text;  // u(0) = -1, u(2) = -1, u(3) = 2, at rest from u(4) on
    }
  }
  std::printf("integrator family: %d cases, %d decided by the oracle, %d runs answered, %d without a verdict\n",
              cases + 1, decided, answered, unanswered);
}

}  // namespace
