// libFuzzer harness: arbitrary bytes through the scanner, the parser and the
// statement actions, and, for descriptions that parse with small horizons,
// through the whole check.
//
// fatal ends a process; here its hook throws instead, so that the input ends
// and the next one starts from a reset model. A crash, a sanitizer report or a
// hang is still a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "base/Fatal.h"
#include "language/Parser.h"
#include "system/Horizon.h"
#include "system/System.h"
#include "system/Unrolling.h"

namespace {

struct FatalError {};

void throwFatal() { throw FatalError{}; }

// Small enough that every input finishes fast.
void checkSmall(Formula* spec) {
  if (theHorizon.outputHorizon <= 4 && theHorizon.inputHorizon <= 4 && decisionLength() <= 24 &&
      theSystem.outputLength <= 24)
    runCheckSequence(spec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setFatalHook(throwFatal);
  if (!std::getenv("LINMC_FUZZ_VERBOSE")) {
    (void)std::freopen("/dev/null", "w", stdout);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resetModel();
  resetChecker();
  matrixList = nullptr;  // what the last input left behind is not swept again
  FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::tmpfile();
  if (!in) return 0;
  try {
    parseDescription(in, checkSmall);
  } catch (const FatalError&) {
  }
  std::fclose(in);
  resetChecker();
  return 0;
}
