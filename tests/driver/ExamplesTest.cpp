// Every bundled example and end-to-end check case answered F: each printed
// counterexample, simulated independently, rests at a fixed point from the
// output horizon on and violates the specification, strict relations strict.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <pthread.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "replay/Replay.h"
#include "support/Support.h"

namespace {

// linmc's standard output on the file; its exit status in *status if given.
// environment is put before the command (variable settings).
std::string run(const std::string& path, const std::string& environment = "", int* status = nullptr) {
  std::string command = environment + " " + LINMC_BINARY + " < " + path + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The verdict line of an output ("" when there is none).
std::string verdict(const std::string& out) {
  for (const char* v : {"result: T\n", "result: F\n"})
    if (out.find(v) != std::string::npos) return v;
  return "";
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
    std::vector<double> halfUnits;
    auto blocks = parseCounterexamples(out, nullptr, &halfUnits);
    ASSERT_FALSE(blocks.empty()) << entry.path();
    for (size_t b = 0; b < blocks.size(); ++b)
      EXPECT_EQ(replayCounterexample(parsedSpec, blocks[b], kReplayTolerance, halfUnits[b]).reason, "") << entry.path();
  }
}

TEST(Examples, CounterexamplesAreConfirmedBySimulation) {
  LINMC_REQUIRE_DEVICE();
  int falsified = 0, proved = 0;
  confirmAll(LINMC_EXAMPLES_DIR, &falsified, &proved);
  EXPECT_GE(falsified, 3);
  EXPECT_GE(proved, 3);
  confirmAll(LINMC_E2E_DIR "/check", &falsified, &proved);
  confirmAll(LINMC_E2E_DIR "/verdicts", &falsified, &proved);
  confirmAll(LINMC_E2E_DIR "/units", &falsified, &proved);
}

// Runs body on a thread with a 1 GiB stack, as linmc checks: some of the
// end-to-end descriptions nest deeply.
void onLargeStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_t thread;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, size_t{1} << 30);
  auto start = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Events that complete late, as a GPU's do, change the order in which the
// host collects finished batches and so which counterexamples are printed,
// but never the verdict, the exit status or the validity of a counterexample.
TEST(Examples, LateEventsKeepEveryVerdict) {
#if defined(LINMC_WITH_CUDA)
  GTEST_SKIP() << "the late events are the stand-in device's; a GPU's events complete late of themselves";
#endif
  LINMC_REQUIRE_DEVICE();
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cases;  // description, expected output
  for (const auto& entry : std::filesystem::recursive_directory_iterator(LINMC_E2E_DIR))
    if (entry.path().extension() == ".lmc") cases.emplace_back(entry.path(), std::filesystem::path(entry.path()).replace_extension(".stdout"));
  for (const auto& entry : std::filesystem::directory_iterator(LINMC_EXAMPLES_DIR))
    if (entry.path().extension() == ".lmc")
      cases.emplace_back(entry.path(), std::filesystem::path(LINMC_E2E_DIR "/examples") / entry.path().stem() += ".stdout");
  int checked = 0;
  for (const auto& [description, expectedPath] : cases) {
    const std::string expected = readText(expectedPath);
    if (verdict(expected).empty()) continue;  // an error, most often before the device is asked anything
    if (std::filesystem::exists(std::filesystem::path(description).replace_extension(".args"))) continue;  // options
    const std::string statusText = readText(std::filesystem::path(expectedPath).replace_extension(".status"));
    const int expectedStatus = statusText.empty() ? 0 : std::stoi(statusText);
    for (int seed : {1, 2, 3}) {
      int status = 0;
      const std::string out = run(description, "LINMC_STANDIN_LATE_EVENTS=" + std::to_string(seed), &status);
      EXPECT_EQ(verdict(out), verdict(expected)) << description << " seed " << seed;
      EXPECT_EQ(status, expectedStatus) << description << " seed " << seed;
      if (verdict(out) != "result: F\n") continue;
      onLargeStack([&] {
        parseText(readText(description));  // text after the formula may follow the checked formula
        ASSERT_NE(parsedSpec, nullptr) << description;
        std::vector<double> halfUnits;
        const auto blocks = parseCounterexamples(out, nullptr, &halfUnits);
        for (size_t b = 0; b < blocks.size(); ++b)
          EXPECT_EQ(replayCounterexample(parsedSpec, blocks[b], kReplayTolerance, halfUnits[b]).reason, "")
              << description << " seed " << seed;
      });
    }
    ++checked;
  }
  EXPECT_GE(checked, 20);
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
