// The command line of linmc and what its options change in a run: where the
// description comes from, what goes to standard output (text, nothing but
// counterexamples and verdict, or one JSON document), progress lines on
// standard error, how many counterexamples are printed and the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "driver/Checker.h"
#include "driver/PathIndex.h"
#include "driver/Relaxation.h"

struct Formula;

struct RunOptions {
  std::string file;              // empty or "-": standard input
  bool exitCode = false;         // 0 for T, 10 for F, 1 description error, 2 unusable input
  bool quiet = false;            // standard output: counterexamples and verdict only
  bool progress = false;         // a progress line on standard error at most once a second
  bool json = false;             // one JSON document on standard output
  long maxCounterexamples = -1;  // below 0: all
};

// Exit statuses of --exit-code.
constexpr int kExitHolds = 0, kExitViolated = 10, kExitDescriptionError = 1, kExitUnusable = 2;

// Reads the options; --help, --version and a wrong command line end the
// process (usage and exit status 2 for the latter).
RunOptions parseRunOptions(int argc, char** argv);

// The report of the run the options ask for: prints (or collects) the
// counterexamples and the verdict, and writes the progress lines.
struct RunReport final : CheckReport {
  RunOptions options;
  FILE* out = stdout;  // where counterexamples and verdict go
  Formula* spec = nullptr;
  int outcome = -1;  // -1 no verdict yet, 0 T, 1 F
  long printed = 0;  // counterexamples printed or collected
  std::vector<std::vector<double>> counterexamples;  // kept for --json, as printed
  std::vector<double> printedHalfUnits;  // what the printed decimals of each can change
  long questions = 0, feasibleAnswers = 0, pivots = 0;
  PathReductionCounts reductions;  // taken at the verdict, before any later check (the premise's) resets them
  RelaxationCounts relaxation;     // likewise
  int deepest = -1;
  double startSeconds = 0, lastProgress = 0;

  void answered(const PathStep* step, bool feasible) override;
  void pivotsMade(long count) override { pivots = count; }
  void counterexample(const Checker& checker, const double* z) override;
  void verdict(bool falsified) override;
  void notes(long dropped, long undecided) override;
};

// The version of the programs (the project's version).
const char* linmcVersion();

// Points descriptor 1 at /dev/null and returns a descriptor of what it was
// (exits with status 2 when that fails); restoreStandardOutput puts it back.
int divertStandardOutput();
void restoreStandardOutput(int kept);

// Wall-clock seconds since an arbitrary fixed point.
double wallSeconds();
