// The report of a linmc run: what its options change in the run (where the
// description comes from, what goes to standard output: text, nothing but
// counterexamples and verdict, or one JSON document; progress lines on
// standard error, how many counterexamples are printed and the exit status)
// and the report that prints the counterexamples and the verdict.
#pragma once

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "search/Checker.h"
#include "search/PathIndex.h"
#include "search/Relaxation.h"

struct Formula;

struct RunOptions {
  std::string file;              // empty or "-": standard input
  bool exitCode = false;         // 0 for T, 10 for F, 1 description error, 2 unusable input
  bool quiet = false;            // standard output: counterexamples and verdict only
  bool progress = false;         // a progress line on standard error at most once a second
  bool json = false;             // one JSON document on standard output
  bool allRuns = false;          // every run of steps 0 .. H counts, read on its finite word
  long maxCounterexamples = -1;  // below 0: all
  double timeLimit = 0;          // wall-clock seconds; 0: none
  long memoryLimit = 0;          // resident MiB; 0: none
  std::string certificate;       // where the refutations go (--certificate); empty: nowhere
  std::string traceCsv;          // where the counterexamples' steps go as CSV (--trace-csv); empty: nowhere
  // --horizon and --input-horizon: in place of the description's output and
  // input horizon; below 0: the description's.
  int outputHorizon = -1, inputHorizon = -1;
};

// Exit statuses of --exit-code (kExitUnknown: stopped by a signal or a limit
// before a verdict).
constexpr int kExitHolds = 0, kExitViolated = 10, kExitDescriptionError = 1, kExitUnusable = 2, kExitUnknown = 20;

// The report of the run the options ask for: prints (or collects) the
// counterexamples and the verdict, and writes the progress lines.
struct RunReport final : CheckReport {
  RunOptions options;
  FILE* out = stdout;  // where counterexamples and verdict go
  Formula* spec = nullptr;
  int outcome = -1;  // -1 no verdict yet, 0 T, 1 F, 2 unknown (stopped)
  const char* stopReason = nullptr;  // when unknown
  void (*ended)() = nullptr;  // after an unknown answer: ends the run (the program's)
  // A stop taken by the premise's check after the verdict: ends the run with
  // that verdict (the program's).
  void (*premiseStopped)(const char* reason) = nullptr;
  long printed = 0;  // counterexamples printed or collected
  // The text of each counterexample printed or collected: a block the search
  // finds again (another path to the same values) is not repeated.
  std::set<std::string> printedBlocks;
  std::vector<std::vector<double>> counterexamples;  // kept for --json and --trace-csv, as printed
  std::vector<double> printedHalfUnits;  // what the printed decimals of each can change
  long questions = 0, feasibleAnswers = 0, pivots = 0;
  PathReductionCounts reductions;  // taken at the verdict, before any later check (the premise's) resets them
  RelaxationCounts relaxation;     // likewise
  double confirmationSeconds = 0;  // likewise: the time the check spent confirming refutations
  int deepest = -1;
  double startSeconds = 0, lastProgress = 0;

  // The report's state, shared by the checking thread and a stop forced
  // from the thread that waits for it (forceStop). What the search holds
  // at the last answer, for such a stop:
  std::mutex lock;
  long pendingAtAnswer = 0, pivotsAtAnswer = 0;

  void answered(const PathStep* step, bool feasible) override;
  void pivotsMade(long count) override;
  void counterexample(const Checker& checker, const double* z) override;
  void verdict(bool falsified) override;
  void notes(long dropped, long undecided) override;
  void stopped(const Checker& checker, const char* reason) override;

  // From another thread than the check's: a stop the check has not taken
  // within its grace (it is deep in one question's work). Unless the check
  // has answered meanwhile, the answer is unknown for the reason, with what
  // the report held at the last answer; the checking thread writes nothing
  // more, and the run ends (ended). Returns when the check had answered.
  void forceStop(int outputHorizon, const char* reason);

  // "PREFIX: depth D of H, N paths pending, Q questions answered (P% feasible), S s"
  // on standard error.
  void writeStatistics(const char* prefix, int outputHorizon, long pending, double now) const;

 private:
  // The unknown answer on the report's stream and the statistics after it.
  void writeUnknown(const char* reason, int outputHorizon, long pending);
};

// The version of the programs (the project's version).
const char* linmcVersion();

// Points descriptor 1 at /dev/null and returns a descriptor of what it was
// (exits with status 2 when that fails); restoreStandardOutput puts it back.
int divertStandardOutput();
void restoreStandardOutput(int kept);

// Wall-clock seconds since an arbitrary fixed point.
double wallSeconds();
