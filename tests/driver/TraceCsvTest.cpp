// linmc --trace-csv: the CSV holds, cell by cell, what the JSON document of
// the same run holds per step (every signal bit for bit, every atom's
// truth), with the signals' and atoms' names in its header; and a file that
// cannot be written is an error that leaves the verdict's output alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Support.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// A scratch file name (the file itself removed).
std::string scratchPath() {
  char path[] = "/tmp/linmc-trace-XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  std::remove(path);
  return path;
}

class TraceCsv : public ::testing::TestWithParam<const char*> {};

TEST_P(TraceCsv, HoldsTheJsonStepsCellByCell) {
  LINMC_REQUIRE_DEVICE();
  const std::string description = readText(std::string(LINMC_EXAMPLES_DIR) + "/" + GetParam() + ".lmc");
  const std::string path = scratchPath();
  const nlohmann::json document = nlohmann::json::parse(linmcOutput(description, "", "--json --trace-csv " + path));
  const std::vector<std::vector<std::string>> rows = csvRows(readText(path));
  std::remove(path.c_str());

  // The header: the counterexample, the step, the signals as the JSON names
  // them, then the atoms of a step in the JSON's order.
  std::vector<std::string> header = {"counterexample", "step"};
  for (const char* kind : {"states", "inputs", "outputs"})
    for (const auto& name : document["signals"][kind]) header.push_back(name.get<std::string>());
  const auto& blocks = document["counterexamples"];
  if (!blocks.empty())
    for (const auto& atom : blocks[0]["steps"][0]["atoms"]) header.push_back(atom["name"].get<std::string>());
  ASSERT_FALSE(rows.empty());
  if (!blocks.empty()) {
    EXPECT_EQ(rows[0], header);
  } else {
    ASSERT_GE(rows[0].size(), header.size());
    EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + static_cast<long>(header.size())), header);
  }

  const int H = document["H"].get<int>();
  ASSERT_EQ(rows.size(), 1 + blocks.size() * static_cast<size_t>(H + 2));
  size_t row = 1;
  for (size_t c = 0; c < blocks.size(); ++c)
    for (const auto& step : blocks[c]["steps"]) {
      const std::vector<std::string>& cells = rows[row++];
      ASSERT_EQ(cells.size(), header.size());
      EXPECT_EQ(cells[0], std::to_string(c + 1));
      EXPECT_EQ(cells[1], std::to_string(step["step"].get<int>()));
      size_t cell = 2;
      for (const char* kind : {"states", "inputs", "outputs"})
        for (const auto& component : step[kind]) {
          const double value = std::strtod(cells[cell].c_str(), nullptr);
          EXPECT_EQ(value, component["value"].get<double>()) << "row " << row - 1 << ", " << header[cell];
          ++cell;
        }
      for (const auto& atom : step["atoms"]) {
        EXPECT_EQ(cells[cell], atom["holds"].get<bool>() ? "1" : "0") << "row " << row - 1 << ", " << header[cell];
        ++cell;
      }
    }
}

// Several counterexamples, several states, outputs, inputs held after U;
// a verdict T (the header alone).
INSTANTIATE_TEST_SUITE_P(Examples, TraceCsv,
                         ::testing::Values("cruise_resume", "tank_alarm", "platoon_spacing", "disturbed_position",
                                           "double_integrator_reach", "double_integrator"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The whole file of a small run: x(k+1) = x(k) + u(k), the claim broken
// from x(0) = 2 with u = 0; steps 0 .. H + 1 (H = 2) of its one
// counterexample, the atoms in the formula's order.
TEST(TraceCsvFile, SmallRun) {
  LINMC_REQUIRE_DEVICE();
  const std::string path = scratchPath();
  linmcOutput(describe("var x : state, u : input;\nx = x + u;",
                       "input horizon : 1;\noutput horizon : 2;\n"
                       "low(k) : x(k) <= 1;\ncalm(k) : u(k) = 0;\nhalf(k) : x(k) + 0.1 <= 2.2;\n"
                       "[] calm -> [] (low \\/ !half);"),
              "", "-q --trace-csv " + path);
  EXPECT_EQ(readText(path),
            "counterexample,step,x,u,calm,low,half\n"
            "1,0,2,0,1,0,1\n"
            "1,1,2,0,1,0,1\n"
            "1,2,2,0,1,0,1\n"
            "1,3,2,0,1,0,1\n");
  std::remove(path.c_str());
}

TEST(TraceCsvFile, TheTextRunWritesTheSameTraceAsTheJsonRun) {
  LINMC_REQUIRE_DEVICE();
  const std::string description = readText(std::string(LINMC_EXAMPLES_DIR) + "/tank_alarm.lmc");
  const std::string text = scratchPath(), json = scratchPath();
  linmcOutput(description, "", "-q --trace-csv " + text);
  linmcOutput(description, "", "--json --trace-csv " + json);
  const std::string fromText = readText(text), fromJson = readText(json);
  std::remove(text.c_str());
  std::remove(json.c_str());
  EXPECT_NE(fromText.find("\n1,0,"), std::string::npos) << fromText;
  EXPECT_EQ(fromText, fromJson);
}

}  // namespace
