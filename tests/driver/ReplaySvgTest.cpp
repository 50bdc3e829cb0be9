// The replay's picture: which atom occurrences it marks as making the claim
// fail, the thresholds it draws, and one file for all counterexamples that
// stays narrow at long horizons.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "driver/Replay.h"
#include "driver/ReplaySvg.h"
#include "support/Support.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int widthOf(const std::string& svg) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex("<svg [^>]*width=\"([0-9]+)\"")));
  return m.empty() ? 0 : std::stoi(m[1]);
}

std::vector<Replay> replayTankAlarm() {
  EXPECT_EQ(parseText(readAll(LINMC_EXAMPLES_DIR "/tank_alarm.lmc")), 0);
  std::vector<Replay> replays;
  for (const auto& z : parseCounterexamples(readAll(LINMC_E2E_DIR "/examples/tank_alarm.stdout")))
    replays.push_back(replayCounterexample(parsedSpec, z));
  return replays;
}

TEST(ReplaySvg, MarksTheOccurrencesThatMakeTheClaimFailAndThePremise) {
  // [] (quiet /\ quiet_neg /\ pump) -> [] (alarm <-> high): the first
  // counterexample breaks the equivalence at step 3 only, and meets the
  // premise at every step 0 .. H.
  const std::vector<Replay> replays = replayTankAlarm();
  ASSERT_FALSE(replays.empty());
  const Replay& r = replays[0];
  for (size_t a = 0; a < r.atoms.size(); ++a) {
    const std::string name = r.atoms[a]->name;
    const bool premise = name == "quiet" || name == "quiet_neg" || name == "pump";
    for (int k = 0; k <= r.H + 1; ++k) {
      EXPECT_EQ(r.premised[a][k], premise && k <= r.H) << name << " at " << k;
      if (premise || k != 3) {
        EXPECT_FALSE(r.witnessed[a][k]) << name << " at " << k;
      }
    }
  }
  bool claimAtThree = false;
  for (size_t a = 0; a < r.atoms.size(); ++a) claimAtThree = claimAtThree || r.witnessed[a][3];
  EXPECT_TRUE(claimAtThree);
}

TEST(ReplaySvg, OneFileOneColumnPerCounterexampleWithThresholds) {
  const std::vector<Replay> replays = replayTankAlarm();
  const std::string svg = replaySvg(replays, "tank");
  EXPECT_EQ(count(svg, "<svg "), 1u);
  EXPECT_EQ(count(svg, ">counterexample "), replays.size());
  // Every atom of tank_alarm compares one signal with a constant.
  for (const char* label : {">high = 8<", ">alarm = 8<", ">pump = 0<", ">quiet = 0.2<", ">quiet_neg = -0.2<"})
    EXPECT_EQ(count(svg, label), replays.size()) << label;
  EXPECT_EQ(count(svg, ">step</text>"), replays.size());
  EXPECT_GE(count(svg, ">value</text>"), replays.size() * 4);
}

TEST(ReplaySvg, StaysNarrowAtLongHorizons) {
  std::string description = readAll(LINMC_EXAMPLES_DIR "/tank_alarm.lmc");
  description = std::regex_replace(description, std::regex("output horizon : [0-9]+"), "output horizon : 200");
  ASSERT_EQ(parseText(description), 0);
  const Replay r = replayCounterexample(parsedSpec, std::vector<double>(1 + 4 * 2, 0.0));
  const std::string svg = replaySvg({r}, "long");
  EXPECT_LE(widthOf(svg), 1200);
  // Step labels every 10 or 20 steps, not at every step.
  EXPECT_LE(count(svg, "text-anchor=\"middle\" font-size=\"10\">"), 25u);
}

}  // namespace
