// libFuzzer harness of the replay: an input is a description and a run's
// output, separated by a line "%%output%%". The description is parsed as
// linmc-replay parses it; the counterexample blocks read from the output are
// simulated and judged, and drawn.
//
// fatal ends a process; here its hook throws instead, so that the input ends
// and the next one starts from a reset model.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "search/Checker.h"
#include "base/Fatal.h"
#include "base/Limits.h"
#include "replay/Replay.h"
#include "replay/ReplaySvg.h"
#include "language/Parser.h"
#include "system/Unrolling.h"

namespace {

struct FatalError {};

void throwFatal() { throw FatalError{}; }

Formula* spec = nullptr;
void keepSpec(Formula* f) { spec = f; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setFatalHook(throwFatal);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size), separator = "\n%%output%%\n";
  const size_t at = input.find(separator);
  if (at == std::string::npos) return 0;
  std::string description = input.substr(0, at);
  const std::string output = input.substr(at + separator.size());
  resetModel();
  resetChecker();
  matrixList = nullptr;  // what the last input left behind is not swept again
  spec = nullptr;
  FILE* in = description.empty() ? std::tmpfile() : fmemopen(description.data(), description.size(), "r");
  if (!in) return 0;
  try {
    if (parseDescription(in, keepSpec) == 0 && spec) {
      checkFormulaSize(spec);
      std::string error;
      const auto blocks = parseCounterexamples(output, &error);
      std::vector<Replay> replays;
      for (size_t b = 0; b < blocks.size() && b < 4; ++b) replays.push_back(replayCounterexample(spec, blocks[b]));
      if (!replays.empty()) (void)replaySvg(replays, "fuzz");
    }
  } catch (const FatalError&) {
  }
  std::fclose(in);
  resetChecker();
  return 0;
}
