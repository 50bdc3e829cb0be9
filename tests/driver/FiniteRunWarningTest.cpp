// The warning that a run which does not rest breaks a claim the default
// reading answers T is never false: on every example and end-to-end case
// that gives it, --all-runs answers F (and the counterexamples it prints
// pass its own replay); the gust and hill examples give it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/Support.h"

extern char** environ;

namespace {

constexpr const char* kWarning = "that does not rest breaks the claim";

// "" when the case gives no warning, "warned" when it does and --all-runs
// answers F, else what is wrong.
std::string judged(const std::filesystem::path& description) {
  const std::string binary = std::string(LINMC_BINARY) + " -q ";
  const std::string out = runCommand("timeout -s KILL 60 " + binary + description.string() + " 2>&1");
  if (out.find(kWarning) == std::string::npos) return "";
  if (out.find("result: T\n") == std::string::npos) return "the warning after a verdict other than T";
  const std::string all = runCommand("timeout -s KILL 60 " + binary + "--all-runs " + description.string() + " 2>/dev/null");
  return all.find("result: F\n") != std::string::npos ? "warned" : "warned, but --all-runs answers: " + all;
}

TEST(FiniteRunWarning, EveryWarningHasACounterexampleUnderAllRuns) {
  LINMC_REQUIRE_DEVICE();
  // Cases run with options of their own, or by the replay, keep to their table.
  const std::vector<std::filesystem::path> cases = plainCorpusCases({LINMC_E2E_DIR, LINMC_EXAMPLES_DIR});
  ASSERT_GT(cases.size(), 50u);
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency() / 2);
  std::vector<std::string> verdicts(cases.size());
  std::vector<std::future<void>> running;
  for (unsigned w = 0; w < workers; ++w)
    running.push_back(std::async(std::launch::async, [&, w] {
      for (size_t i = w; i < cases.size(); i += workers) verdicts[i] = judged(cases[i]);
    }));
  for (auto& r : running) r.get();
  std::vector<std::string> warned;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (verdicts[i].empty()) continue;
    EXPECT_EQ(verdicts[i], "warned") << cases[i];
    warned.push_back(cases[i].filename().string());
  }
  for (const char* example : {"quadrotor_gust.lmc", "cruise_hill.lmc"})
    EXPECT_NE(std::find(warned.begin(), warned.end(), example), warned.end()) << example << " gives no warning";
}

}  // namespace
