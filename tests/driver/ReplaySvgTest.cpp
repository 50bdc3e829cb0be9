// The replay's picture: which atom occurrences it marks as making the claim
// fail and at which steps their signals are read, the thresholds it draws and
// where, labels inside their panels, round ticks, and one file for all
// counterexamples that stays narrow at long horizons and in a grid for many.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "replay/Replay.h"
#include "replay/ReplaySvg.h"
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

// The numbers of the attribute `name` of every element `tag` whose text
// (between its tag and the next '>') matches `filter`.
std::vector<double> attributes(const std::string& svg, const std::string& tag, const std::string& name,
                               const std::string& filter = "") {
  std::vector<double> values;
  const std::regex element("<" + tag + " [^>]*>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
    const std::string e = it->str();
    if (!filter.empty() && !std::regex_search(e, std::regex(filter))) continue;
    std::smatch m;
    if (std::regex_search(e, m, std::regex(" " + name + "=\"(-?[0-9.e+-]+)\""))) values.push_back(std::stod(m[1]));
  }
  return values;
}

// The x of the first tick labelled `text` on a time axis.
double tickX(const std::string& svg, const std::string& text) {
  std::smatch m;
  const std::regex label("<text x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"middle\" font-size=\"10\">" +
                         std::regex_replace(text, std::regex("\\."), "\\.") + "</text>");
  EXPECT_TRUE(std::regex_search(svg, m, label)) << "no tick " << text;
  return m.empty() ? -1 : std::stod(m[1]);
}
double tickX(const std::string& svg, int step) { return tickX(svg, std::to_string(step)); }

// A model whose claim fails at step 0 through an atom that reads its signal
// 30 steps later, with an atom at the fixed step 0.
constexpr const char* kShifted = R"(system:
  var T2 : state, h : input;
  T2 = 0.95*T2 + 0.5*h;
specification:
  input horizon : 40;
  output horizon : 45;
  start(k) : T2(0) = 20;
  heat(k)  : h(k) >= 0;
  heat2(k) : h(k) <= 1;
  warm(k)  : T2(k+30) >= 18;
  (start /\ [] (heat /\ heat2)) -> warm;
)";

Replay replayShifted() {
  EXPECT_EQ(parseText(kShifted), 0);
  // T2 decays from 20 with the heater off (4.29 at step 30), then the heater
  // holds it where it is from step 40 on.
  std::vector<double> z(1 + 41, 0.0);
  z[0] = 20;
  z[41] = 0.1 * 20 * std::pow(0.95, 40);
  return replayCounterexample(parsedSpec, z);
}

TEST(ReplaySvg, MarksTheStepsTheFailingOccurrencesRead) {
  const Replay r = replayShifted();
  ASSERT_TRUE(r.confirmed()) << r.reason;
  const std::string svg = replaySvg({r}, "shifted");
  // The occurrence of warm at step 0 is outlined in its strip at step 0; in
  // the panel of T2 the point it reads, at step 30, is ringed and shaded.
  const std::vector<double> ringed = attributes(svg, "circle", "cx", "r=\"4\"");
  ASSERT_EQ(ringed.size(), 1u);
  EXPECT_DOUBLE_EQ(ringed[0], tickX(svg, 30));
  const std::vector<double> outlined = attributes(svg, "rect", "x", "stroke=\"#c00000\"");
  ASSERT_EQ(outlined.size(), 1u);
  const double spacing = (tickX(svg, 5) - tickX(svg, 0)) / 5;
  EXPECT_LT(outlined[0], tickX(svg, 0) + spacing / 2);
  const std::vector<double> shaded = attributes(svg, "rect", "x", "fill=\"#f4c7c3\"");
  ASSERT_EQ(shaded.size(), 1u);
  EXPECT_GT(shaded[0], tickX(svg, 30) - spacing);
  EXPECT_LT(shaded[0], tickX(svg, 30));
  // The strip names tell how the atoms read their signals.
  EXPECT_NE(svg.find(">warm <tspan font-size=\"9\" fill=\"#555\">at k+30</tspan>"), std::string::npos);
  EXPECT_NE(svg.find(">start <tspan font-size=\"9\" fill=\"#555\">at step 0</tspan>"), std::string::npos);
  EXPECT_NE(svg.find(">heat</text>"), std::string::npos);
  // The margins: every cell's as its tooltip, and the failing occurrence's in
  // the column's head (T2(30) = 4.29, 13.71 below 18).
  EXPECT_EQ(count(svg, "<title>"), 4u * (r.H + 2));
  EXPECT_NE(svg.find("<title>warm at step 0: margin -13.71, makes the claim fail</title>"), std::string::npos);
  EXPECT_NE(svg.find(">nearest to turning of the failing occurrences: warm at step 0, margin -13.71</text>"),
            std::string::npos);
}

TEST(ReplaySvg, DrawsEachThresholdOverTheStepsItsAtomReads) {
  const Replay r = replayShifted();
  const std::string svg = replaySvg({r}, "shifted");
  const auto line = [&](const std::string& stroke, const char* end) {
    return attributes(svg, "line", end, "stroke=\"#e08000\" stroke-width=\"" + stroke + "\"");
  };
  // start(k) : T2(0) = 20 is one solid mark at step 0, short of step 5.
  ASSERT_EQ(line("2.5", "x1").size(), 1u);
  EXPECT_LE(line("2.5", "x1")[0], tickX(svg, 0));
  EXPECT_LT(line("2.5", "x2")[0], (tickX(svg, 0) + tickX(svg, 5)) / 2);
  // warm reads T2 from step 30 to the end (after H the atom reads as at H,
  // T2(H+30) is the rest H+1); heat and heat2 read h at 0 .. H.
  const std::vector<double> from = line("1.5", "x1"), to = line("1.5", "x2");
  ASSERT_EQ(from.size(), 3u);
  EXPECT_DOUBLE_EQ(from[0], tickX(svg, 30));
  EXPECT_DOUBLE_EQ(from[1], tickX(svg, 0));
  EXPECT_GT(to[0], tickX(svg, 45));
  EXPECT_DOUBLE_EQ(to[1], tickX(svg, 45));
}

TEST(ReplaySvg, KeepsLabelsInsideTheirPanelsAndTicksRound) {
  // (each drawn before the next parse replaces the model its replays point into)
  struct Case {
    const char* name;
    std::vector<Replay> (*replays)();
  };
  const Case cases[] = {{"shifted", [] { return std::vector<Replay>{replayShifted()}; }},
                        {"tank_alarm", replayTankAlarm}};
  for (const Case& c : cases) {
    const std::string svg = replaySvg(c.replays(), c.name);
    const std::vector<double> px = attributes(svg, "rect", "x", "stroke=\"#999\""),
                              py = attributes(svg, "rect", "y", "stroke=\"#999\""),
                              pw = attributes(svg, "rect", "width", "stroke=\"#999\"");
    const std::vector<double> lx = attributes(svg, "rect", "x", "fill-opacity"),
                              ly = attributes(svg, "rect", "y", "fill-opacity"),
                              lw = attributes(svg, "rect", "width", "fill-opacity");
    ASSERT_FALSE(lx.empty()) << c.name;
    std::vector<std::array<double, 4>> boxes;
    for (size_t i = 0; i < lx.size(); ++i) {
      bool inside = false;
      for (size_t p = 0; p < px.size(); ++p)
        inside = inside || (lx[i] >= px[p] && lx[i] + lw[i] <= px[p] + pw[p] && ly[i] >= py[p] &&
                            ly[i] + 13 <= py[p] + 90);
      EXPECT_TRUE(inside) << c.name << ": label " << i << " at " << lx[i] << "," << ly[i];
      for (const auto& b : boxes)
        EXPECT_FALSE(lx[i] < b[0] + b[2] && b[0] < lx[i] + lw[i] && ly[i] < b[1] + 11 && b[1] < ly[i] + 11)
            << c.name << ": label " << i << " overlaps another";
      boxes.push_back({lx[i], ly[i], lw[i], 0});
    }
    // Value ticks of one panel (listed from the bottom up) are 1, 2 or 5
    // times a power of ten apart and multiples of that step.
    const std::regex tick("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\" text-anchor=\"end\" font-size=\"10\">"
                          "(-?[0-9.e+-]+)</text>");
    std::vector<std::vector<double>> panels;
    double lastX = 0, lastY = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it) {
      const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      if (panels.empty() || y > lastY || x != lastX) panels.emplace_back();
      panels.back().push_back(std::stod((*it)[3]));
      lastX = x, lastY = y;
    }
    ASSERT_GE(panels.size(), 2u) << c.name;
    for (const auto& values : panels) {
      EXPECT_GE(values.size(), 2u) << c.name;
      for (size_t i = 1; i < values.size(); ++i) {
        const double step = values[i] - values[i - 1];
        ASSERT_GT(step, 0) << c.name;
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
                    std::fabs(mantissa - 5) < 1e-6)
            << c.name << ": ticks " << values[i - 1] << ", " << values[i];
        EXPECT_NEAR(std::remainder(values[i], step), 0.0, step * 1e-6) << c.name;
      }
    }
  }
}

TEST(ReplaySvg, PaintsOnlyTheFailingOccurrencesAsFailing) {
  // heat, heat2 and start hold, warm does not: only its occurrence at step 0
  // makes the claim fail; its other steps are drawn as false, not as failures.
  const Replay r = replayShifted();
  const std::string svg = replaySvg({r}, "shifted");
  EXPECT_EQ(count(svg, "stroke=\"#c00000\""), 1u);
  EXPECT_EQ(count(svg, "fill=\"#d4d4d4\""), static_cast<size_t>(r.H + 2));
  EXPECT_EQ(count(svg, "#d9534f"), 0u);
}

TEST(ReplaySvg, SeveralCounterexamplesInAGridAndTimeInSeconds) {
  const std::vector<Replay> replays = replayTankAlarm();
  ASSERT_GE(replays.size(), 4u);
  const std::string svg = replaySvg(replays, "tank");
  EXPECT_LE(widthOf(svg), 2000);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("<svg [^>]*height=\"([0-9]+)\"")));
  const std::string one = replaySvg({replays[0]}, "tank");
  std::smatch n;
  ASSERT_TRUE(std::regex_search(one, n, std::regex("<svg [^>]*height=\"([0-9]+)\"")));
  EXPECT_GE(std::stoi(m[1]), 2 * std::stoi(n[1]) - 200);  // two rows or more
  // The titles of the second row start at the first column's left edge.
  const std::vector<double> titles = attributes(svg, "text", "x", "font-weight=\"bold\" *$|font-size=\"13\"");
  ASSERT_EQ(titles.size(), replays.size());
  int firstColumn = 0;
  for (double x : titles) firstColumn += x == titles[0];
  EXPECT_GE(firstColumn, 2);
  // With a sample time of 0.5 s the axes are in seconds: H = 4 is 2 s.
  const std::string seconds = replaySvg({replays[0]}, "tank", 0.5);
  EXPECT_EQ(count(seconds, ">time (s)</text>"), 1u);
  EXPECT_EQ(count(seconds, ">step</text>"), 0u);
  EXPECT_DOUBLE_EQ(tickX(seconds, "2.0"), tickX(one, 4));
  EXPECT_DOUBLE_EQ(tickX(seconds, "0.5"), tickX(one, 1));
}

TEST(ReplaySvg, StaysNarrowAtLongHorizons) {
  std::string description = readAll(LINMC_EXAMPLES_DIR "/tank_alarm.lmc");
  description = std::regex_replace(description, std::regex("output horizon : [0-9]+"), "output horizon : 200");
  ASSERT_EQ(parseText(description), 0);
  const Replay r = replayCounterexample(parsedSpec, std::vector<double>(1 + 4 * 2, 0.0));
  const std::string svg = replaySvg({r}, "long");
  EXPECT_LE(widthOf(svg), 1200);
  // Step labels every 10 or 20 steps, not at every step (under each of the
  // 5 panels and the strips).
  EXPECT_LE(count(svg, "text-anchor=\"middle\" font-size=\"10\">"), 6 * 25u);
}

TEST(ReplaySvg, TheExamplesRenderToPng) {
  // The pictures of the examples that have counterexamples are well-formed
  // enough for a renderer.
  if (std::system("rsvg-convert --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  char folder[] = "/tmp/linmc-svg-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const char* name : {"cruise_resume", "disturbed_position", "double_integrator_reach", "mass_spring_release",
                           "platoon_spacing", "tank_alarm"}) {
    ASSERT_EQ(parseText(readAll(std::string(LINMC_EXAMPLES_DIR "/") + name + ".lmc")), 0) << name;
    std::vector<Replay> replays;
    for (const auto& z : parseCounterexamples(readAll(std::string(LINMC_E2E_DIR "/examples/") + name + ".stdout")))
      replays.push_back(replayCounterexample(parsedSpec, z));
    ASSERT_FALSE(replays.empty()) << name;
    const std::string svg = std::string(folder) + "/" + name + ".svg";
    std::ofstream(svg) << replaySvg(replays, name);
    const std::string png = std::string(folder) + "/" + name + ".png";
    EXPECT_EQ(std::system(("rsvg-convert -o " + png + " " + svg + " 2>&1").c_str()), 0) << name;
    std::ifstream in(png, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
