// Every bundled example and check case answered F: each printed
// counterexample, simulated independently, rests at a fixed point from the
// output horizon on and violates the specification.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/Replay.h"
#include "support/Support.h"

namespace {

std::string run(const std::string& path) {
  std::string command = std::string(LINMC_BINARY) + " < " + path + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

void confirmAll(const char* directory, int* falsified, int* proved) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() != ".lmc") continue;
    const std::string out = run(entry.path());
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(parseText(text.str()), 0) << entry.path();
    if (out.find("result: T\n") != std::string::npos) {
      ++*proved;
      continue;
    }
    ASSERT_NE(out.find("result: F\n"), std::string::npos) << entry.path();
    ++*falsified;
    auto blocks = parseCounterexamples(out);
    ASSERT_FALSE(blocks.empty()) << entry.path();
    for (const auto& z : blocks) EXPECT_EQ(replayCounterexample(parsedSpec, z).reason, "") << entry.path();
  }
}

TEST(Examples, CounterexamplesAreConfirmedBySimulation) {
  LINMC_REQUIRE_DEVICE();
  int falsified = 0, proved = 0;
  confirmAll(LINMC_EXAMPLES_DIR, &falsified, &proved);
  EXPECT_GE(falsified, 3);
  EXPECT_GE(proved, 3);
  confirmAll(LINMC_E2E_DIR "/check", &falsified, &proved);
}

// The replay is no rubber stamp: a run that meets the specification fails it.
TEST(Examples, ReplayRejectsARunThatMeetsTheSpecification) {
  ASSERT_EQ(parseText(describe("var v: state, t: input;\nv = 0.98*v + 0.2*t;",
                               "input horizon: 1; output horizon: 3;\nslow(k): v(k) < 5;\n[] slow;")),
            0);
  EXPECT_EQ(replayCounterexample(parsedSpec, {0, 0, 0}).reason, "the trajectory satisfies the specification");
  EXPECT_EQ(replayCounterexample(parsedSpec, {5, 0.5, 0.5}).reason, "");  // closure of v < 5 fails: rests at 5
  EXPECT_EQ(replayCounterexample(parsedSpec, {1, 0, 0}).reason,
            "the state does not rest at a fixed point from step 3 on");
}

}  // namespace
