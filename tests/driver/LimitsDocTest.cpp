// The limits the documentation states are the program's: every figure of the
// table in docs/language.md ("Limits that can stop a check") and of the list in
// docs/robustness.md comes from the constants in base/Limits.h.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/Limits.h"

namespace {

// The file's text with the thousands separators of its numbers taken out.
std::string readDoc(const std::string& name) {
  std::ifstream in(LINMC_EXAMPLES_DIR "/../docs/" + name);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return std::regex_replace(s.str(), std::regex("([0-9]),(?=[0-9]{3})"), "$1");
}

// The part of the text from `from` to the first blank line after the table that follows it.
std::string section(const std::string& text, const std::string& from) {
  const size_t start = text.find(from);
  EXPECT_NE(start, std::string::npos) << from;
  if (start == std::string::npos) return "";
  const size_t table = text.find("\n|", start);
  const size_t end = text.find("\n\n", table == std::string::npos ? start : table);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// m·10^e for a power of ten times a digit, as the docs write large step counts.
std::string scientific(long v) {
  int e = 0;
  while (v >= 10 && v % 10 == 0) v /= 10, ++e;
  return std::to_string(v) + "·10^" + std::to_string(e);
}

TEST(LimitsDoc, TheTablesStateTheProgramsLimits) {
  const long cycleSteps = cycleSearchStepLimit;
  const int log2Elements = static_cast<int>(std::lround(std::log2(static_cast<double>(kMaxSystemElements))));
  ASSERT_EQ(1L << log2Elements, kMaxSystemElements);
  const std::string unknowns = " unknowns";
  struct Case {
    std::string language, robustness;  // the phrase in each
  } cases[] = {
      {"more than " + std::to_string(kMaxFormulaSize) + " operators and atoms",
       "more than " + std::to_string(kMaxFormulaSize) + " operators and atoms"},
      {"more than " + std::to_string(kMaxTableauNodes) + " nodes",
       "more than " + std::to_string(kMaxTableauNodes) + " nodes"},
      {"above " + scientific(cycleSteps) + " steps", "more than " + scientific(cycleSteps) + " steps"},
      {"above " + std::to_string(kMaxLoopItems) + " atom sets",
       "more than " + std::to_string(kMaxLoopItems) + " atom sets"},
      {"more than " + std::to_string(kMaxPathSteps) + " path prefixes",
       "more than " + std::to_string(kMaxPathSteps) + " path prefixes"},
      {"more than " + std::to_string(kMaxDecisionLength) + unknowns,
       "more than " + std::to_string(kMaxDecisionLength) + unknowns},
      {"horizons above " + std::to_string(kMaxHorizon), "a horizon above " + std::to_string(kMaxHorizon)},
      {"longer than " + std::to_string(kMaxVariableLength) + " elements",
       "longer than " + std::to_string(kMaxVariableLength) + " elements"},
      {"more than 2^" + std::to_string(log2Elements) + " elements", "more than 2^" + std::to_string(log2Elements)},
  };
  const std::string language = section(readDoc("language.md"), "**Limits that can stop a check.**");
  const std::string robustness = readDoc("robustness.md");
  for (const Case& c : cases) {
    EXPECT_NE(language.find(c.language), std::string::npos) << "docs/language.md: " << c.language;
    EXPECT_NE(robustness.find(c.robustness), std::string::npos) << "docs/robustness.md: " << c.robustness;
  }
  // Every number of the language table is one of those.
  const std::regex number("[0-9][0-9.·^]*");
  int figures = 0;
  for (auto it = std::sregex_iterator(language.begin(), language.end(), number); it != std::sregex_iterator(); ++it) {
    bool known = false;
    for (const Case& c : cases) known = known || c.language.find(it->str()) != std::string::npos;
    EXPECT_TRUE(known || it->str() == "1") << "docs/language.md: the figure " << it->str()
                                           << " is no limit of the code";
    ++figures;
  }
  EXPECT_GE(figures, 9);
}

}  // namespace
