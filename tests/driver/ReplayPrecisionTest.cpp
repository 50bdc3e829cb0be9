// Counterexamples that six decimals cannot carry: the precision they are
// printed in, and the replay reading and judging them with the allowance for
// what their printed decimals can change.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "replay/Replay.h"
#include "support/Support.h"

namespace {

TEST(ReplayPrecision, HalfAUnitOfTheLastPrintedDigit) {
  struct Case {
    const char* number;
    double halfUnit;
  } cases[] = {
      {"0.000123", 5e-7},
      {"-0.000000", 5e-7},
      {"1.000000000", 5e-10},
      {"0.000001616", 5e-10},
      {"0.123456800000", 5e-13},
      {"12", 0.5},
      {"1.25e-3", 5e-6},
      {"2.5E+4", 500.0},
      {"1000000000.000000", 5e-7},  // 16 significant digits
      // A fixed-notation zero may be a small value rounded away.
      {"0.00000000000000000", 5e-18},
      // 17 significant digits read back as the double they were printed from.
      {"12345678901.500000", 0.0},
      {"1.6160000000000001e-06", 0.0},
      {"-5.0000000000000002e-21", 0.0},
      {"0.0000000000000000e+00", 0.0},
      {"-0.0000000000000000e+00", 0.0},
      {"inf", 0.0},
      {"-nan", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(printedHalfUnit(c.number), c.halfUnit) << c.number;
}

TEST(ReplayPrecision, TheLastFormatIsTheDoubleItself) {
  const char* roundTrip = kCounterexampleFormats[std::size(kCounterexampleFormats) - 1];
  const std::vector<double> z = {0.0, -0.0, 1.0 / 3.0, -1.616e-6, 5e-21, 6.02214076e23,
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  const PrintedValues p = printedValues(z, roundTrip);
  EXPECT_EQ(p.halfUnit, 0.0);
  ASSERT_EQ(p.z.size(), z.size());
  for (size_t i = 0; i < z.size(); ++i) EXPECT_EQ(std::memcmp(&p.z[i], &z[i], sizeof(double)), 0) << z[i];
  // Six decimals are printf's default, and the formats only add decimals.
  EXPECT_STREQ(kCounterexampleFormats[0], "%f");
  EXPECT_EQ(printedNumber(1.616e-6, kCounterexampleFormats[0]), "0.000002");
  EXPECT_EQ(printedNumber(1.616e-6, kCounterexampleFormats[1]), "0.000001616");
}

// The format a counterexample is printed in: the first whose printed values
// pass the replay; -1 when even the doubles themselves fail.
TEST(ReplayPrecision, FewestDecimalsThatPassTheReplay) {
  const std::string lag = describe("var x : state, u : input;\nx = 0.5*x + 0.000000808*u;",
                                   "output horizon : 4;\numin(k) : u(k) >= 0;\numax(k) : u(k) <= 1;\n"
                                   "lo(k) : x(k) >= -0.0000016;\nhi(k) : x(k) <= 0.0000016;\n"
                                   "[] (umin /\\ umax) -> <> [] (lo /\\ hi);");
  const std::string fixedStart = describe("var x : state, u : input;\nx = x + u;",
                                          "output horizon : 2;\nstart(k) : x(k) = 0.1234568;\n"
                                          "below(k) : x(k) <= 0.12345679;\nstart -> [] below;");
  const std::string closer = describe("var x : state, u : input;\nx = x + u;",
                                      "output horizon : 2;\nstart(k) : x(k) = 0.123456791;\n"
                                      "below(k) : x(k) <= 0.12345679;\nstart -> [] below;");
  const std::string tiny = describe("var x : state;\nx = x;",
                                    "output horizon : 0;\npos(k) : 100000000000000000000*x(k) > 0;\n"
                                    "small(k) : 100000000000000000000*x(k) < 1;\n!(pos /\\ small);");
  struct Case {
    const std::string* description;
    std::vector<double> z;
    int format;
  } cases[] = {
      {&lag, {1.616e-6, 1.0}, 1},        // rests 1.6e-8 above the band: nine decimals
      {&lag, {0.0, 0.0}, -1},            // stays in the band
      {&lag, {1.616e-6, 0.5}, -1},       // does not rest
      {&fixedStart, {0.1234568, 0.0}, 1},
      {&fixedStart, {0.25, 0.0}, -1},    // misses the fixed start
      {&closer, {0.123456791, 0.0}, 2},  // 1e-9 above: nine decimals allow as much
      {&tiny, {5e-21}, 5},               // no fixed number of decimals shows it
      {&tiny, {0.0}, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseText(*c.description), 0);
    EXPECT_EQ(counterexampleFormat(parsedSpec, c.z), c.format) << *c.description << c.z[0];
  }
  // A counterexample that six decimals carry keeps them.
  ASSERT_EQ(parseText(describe("var x : state;\nx = x;", "output horizon : 0;\np(k) : x(k) < 1;\np;")), 0);
  EXPECT_EQ(counterexampleFormat(parsedSpec, {1.5}), 0);
}

// The replay reads long fractions and exponents, and judges each block with
// the allowance for its own printed decimals: none for the round-trip form.
TEST(ReplayPrecision, ReadsEveryPrintedPrecision) {
  ASSERT_EQ(parseText(describe("var x : state;\nx = x;",
                               "output horizon : 0;\npos(k) : 100000000000000000000*x(k) > 0;\n"
                               "small(k) : 100000000000000000000*x(k) < 1;\n!(pos /\\ small);")),
            0);
  struct Case {
    const char* block;
    double value, halfUnit;
    bool confirmed;
  } cases[] = {
      {"state=   [\t0.000000\t]^T\n", 0.0, 5e-7, false},
      {"state=   [\t0.00000000000000001\t]^T\n", 1e-17, 5e-18, false},  // 1000 times too large
      {"pack 0, .state=   [\t5.0000000000000002e-21\t]^T\n", 5.0000000000000002e-21, 0.0, true},
      {"state=   [\t5e-21\t]^T\n", 5e-21, 5e-22, true},
      {"state=   [\t5.000000000000000e-21\t]^T\n", 5e-21, 5e-37, true},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<double> halfUnits;
    const auto blocks = parseCounterexamples(std::string(c.block) + "result: F\n", &error, &halfUnits);
    ASSERT_EQ(error, "") << c.block;
    ASSERT_EQ(blocks.size(), 1u) << c.block;
    ASSERT_EQ(halfUnits.size(), 1u) << c.block;
    EXPECT_EQ(blocks[0][0], c.value) << c.block;
    EXPECT_EQ(halfUnits[0], c.halfUnit) << c.block;
    EXPECT_EQ(replayCounterexample(parsedSpec, blocks[0], kReplayTolerance, halfUnits[0]).confirmed(), c.confirmed)
        << c.block;
  }
  // Inputs and states of one block: the largest half unit among its values.
  ASSERT_EQ(parseText(describe("var x : state, u : input;\nx = 0.5*x + 0.000000808*u;",
                               "output horizon : 4;\nlo(k) : x(k) >= -0.0000016;\nhi(k) : x(k) <= 0.0000016;\n"
                               "<> [] (lo /\\ hi);")),
            0);
  std::vector<double> halfUnits;
  const auto blocks = parseCounterexamples(
      "state=   [\t0.000001616\t]^T\ninput[0]=[\t1.000000\t]\nresult: F\n", nullptr, &halfUnits);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(halfUnits[0], 5e-7);
  EXPECT_FALSE(replayCounterexample(parsedSpec, blocks[0], kReplayTolerance, halfUnits[0]).confirmed());
  EXPECT_TRUE(replayCounterexample(parsedSpec, blocks[0], kReplayTolerance, 5e-10).confirmed());
}

// The end-to-end cases that six decimals cannot carry: linmc's text blocks
// pass the replay with the allowance for their decimals, and its --json
// document holds the same values, confirmed.
TEST(ReplayPrecision, TextAndJsonAgreeOnWhatIsPrinted) {
  LINMC_REQUIRE_DEVICE();
  for (const char* name : {"full_precision_below_six_decimals", "full_precision_settled_offset",
                           "full_precision_fixed_start", "full_precision_two_mass_chain"}) {
    std::ifstream in(std::string(LINMC_E2E_DIR "/verdicts/") + name + ".lmc");
    std::stringstream description;
    description << in.rdbuf();
    const std::string text = linmcOutput(description.str(), "", "--quiet");
    const nlohmann::json document = nlohmann::json::parse(linmcOutput(description.str(), "", "--json"));
    ASSERT_EQ(parseText(description.str()), 0) << name;
    std::vector<double> halfUnits;
    const auto blocks = parseCounterexamples(text, nullptr, &halfUnits);
    ASSERT_FALSE(blocks.empty()) << name << "\n" << text;
    ASSERT_EQ(document["verdict"], "F") << name;
    ASSERT_EQ(document["counterexamples"].size(), blocks.size()) << name;
    for (size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_LT(halfUnits[b], kSixDecimalsHalfUnit) << name;
      EXPECT_TRUE(replayCounterexample(parsedSpec, blocks[b], kReplayTolerance, halfUnits[b]).confirmed()) << name;
      const nlohmann::json& c = document["counterexamples"][b];
      EXPECT_TRUE(c["confirmed"].get<bool>()) << name;
      std::vector<double> z = c["initialState"].get<std::vector<double>>();
      for (const auto& step : c["inputs"])
        for (double u : step.get<std::vector<double>>()) z.push_back(u);
      EXPECT_EQ(z, blocks[b]) << name;
    }
  }
}

}  // namespace
