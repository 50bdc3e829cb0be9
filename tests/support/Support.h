// Helpers shared by the unit tests: running code that may end the process in
// a child and capturing what it prints, and parsing descriptions from text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "language/Symbols.h"
#include "logic/Formula.h"

struct Formula;

struct Outcome {
  int status;       // exit status; -1 when ended by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs body in a forked child; the child exits 0 when body returns.
Outcome runIsolated(const std::function<void()>& body);

// Empties the model and parses text; the formula is kept in parsedSpec and
// no check runs. Returns the parser's result.
int parseText(const std::string& text);
extern Formula* parsedSpec;

// Outcome of parsing text in a child process.
Outcome parseIsolated(const std::string& text);

// err without the lines that name a statement's place ("  at line ...") and
// give hints ("  hint: ...").
std::string messageOnly(const std::string& err);

// A formula tree as text: atoms by name, T, F, and KIND(left,right) otherwise,
// e.g. "U(T,p)" for <> p.
std::string show(const Formula* f);

// Parses a description that defines `const <prelude>` (may be empty) and then
// the constant r = expr, and returns r's value.
struct Matrix;
Matrix* evalConst(const std::string& prelude, const std::string& expr);

// Whether a device can run kernels: always on the stand-in device; in the
// CUDA build, whether a GPU answers (asked in a child process, so this
// process's runtime stays untouched for later forks). The reason when not.
bool deviceAvailable(std::string* reason = nullptr);

// Skips the current test, with the reason, when no device can run it.
#define LINMC_REQUIRE_DEVICE()                                             \
  do {                                                                     \
    std::string noDevice;                                                  \
    if (!deviceAvailable(&noDevice)) GTEST_SKIP() << "no GPU: " << noDevice; \
  } while (0)

// linmc's standard output on the description text (standard error dropped);
// before is put in front of the command (variable settings, a time limit),
// arguments after it.
std::string linmcOutput(const std::string& text, const std::string& before, const std::string& arguments);
// linmc's standard output on the description text, or "" when it ran out of
// its 10 s; environment is put before the command (variable settings).
std::string runLinmc(const std::string& text, const std::string& environment = "");
// linmc --json on the description text, environment put before the command:
// the verdict ("T", "F", or empty without one) and the statistics by name.
struct JsonCheck {
  std::string verdict;
  std::string json;
  // The statistic's value; -1 when the report has none of that name.
  long statistic(const char* key) const;
};
JsonCheck linmcJson(const std::string& text, const std::string& environment);
// "T" or "F" as linmc answers the description text, or "no verdict".
std::string linmcVerdict(const std::string& text);

// A minimal complete description around the given system and specification parts.
std::string describe(const std::string& systemPart, const std::string& specPart);

// The descriptions under the folders (the end-to-end cases, the examples)
// that run with no options of their own: no NAME.args beside them, not a
// replay case.
std::vector<std::filesystem::path> plainCorpusCases(const std::vector<std::string>& folders);

// The standard output of a shell command; *exitStatus, when given, its exit
// status (-1 when it did not exit).
std::string runCommand(const std::string& command, int* exitStatus = nullptr);
