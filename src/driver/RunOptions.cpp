/*
 * Reads linmc's command line into RunOptions and keeps the running record of a check. As the check
 * proceeds, answered counts path answers and reports progress, counterexample prints or collects
 * what was found, and verdict closes the record with the outcome and the reduction and relaxation
 * counts. In JSON mode counterexamples are stored and the verdict text is held back; otherwise
 * both go to out as they come. The helpers for standard output work as a pair: the descriptor one
 * returns is handed to the other.
 */
#include "driver/RunOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "driver/JsonReport.h"
#include "system/Unrolling.h"

#ifndef LINMC_VERSION
#define LINMC_VERSION "unknown"
#endif

const char* linmcVersion() { return LINMC_VERSION; }

// The steady clock's starting point is arbitrary, so just the difference of two readings means
// anything; changes to the system's time do not disturb it.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Works on descriptor 1 itself, so writes that bypass stdio are diverted too. Text buffered in
// stdout goes wherever the descriptor points when it is flushed, so flush before switching. The
// caller owns the returned descriptor until restoreStandardOutput closes it.
int divertStandardOutput() {
  const int kept = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  if (kept < 0 || null < 0 || dup2(null, 1) < 0) {
    std::fprintf(stderr, "Error: cannot set up standard output.\n");
    std::exit(kExitUnusable);
  }
  close(null);
  return kept;
}

void restoreStandardOutput(int kept) {
  dup2(kept, 1);
  close(kept);
}

RunOptions parseRunOptions(int argc, char** argv) {
  RunOptions o;
  CLI::App app{"Checks a linear discrete-time system against a temporal-logic specification.\n"
               "Reads the description from FILE (or standard input) and prints every counterexample\n"
               "found and the verdict, \"result: F\" or \"result: T\".",
               "linmc"};
  app.add_option("FILE", o.file, "the description (default and \"-\": standard input)")->type_name("");
  app.add_flag("--exit-code", o.exitCode,
               "exit status 0 for T, 10 for F, 1 for an error in the description, 2 for unusable input");
  app.add_flag("-q,--quiet", o.quiet, "no progress lines on standard output, only counterexamples and the verdict");
  app.add_flag("--progress", o.progress,
               "a line on standard error at most once a second: depth, paths pending, questions, feasible share, time");
  app.add_option("--max-counterexamples", o.maxCounterexamples, "print at most N counterexamples")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Eighteen digits at most keep the number below the largest signed 64-bit value, about
            // 9.2e18. Signs and blanks are refused, and an empty result tells CLI11 that the text
            // is accepted.
            const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
            return digits ? std::string() : "N must be a whole number of at least 0, not " + text;
          },
          ""));
  app.add_flag("--json", o.json, "one JSON document on standard output instead of the text (docs/language.md)");
  app.set_version_flag("--version", std::string("linmc ") + linmcVersion());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::exit(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    std::exit(app.exit(e));
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "linmc: %s\nusage: linmc [OPTIONS] [FILE] (linmc --help lists the options)\n", e.what());
    // Asked for JSON among the rest: the error is a document too.
    if (std::find(argv + 1, argv + argc, std::string("--json")) != argv + argc) {
      // The raw arguments are searched because a failed parse may leave o.json unset.
      ErrorReport usage;
      usage.kind = "usage";
      usage.message = e.what();
      writeErrorJson(1, usage);
    }
    std::exit(kExitUnusable);
  }
  return o;
}

void RunReport::answered(const PathStep* step, bool feasible) {
  // Counted before the percentage below is formed, so its divisor is at least 1: 3 feasible
  // answers of 4 show as 75%.
  ++questions;
  if (feasible) {
    ++feasibleAnswers;
    // Infeasible steps do not count towards the depth reached.
    if (step->depth > deepest) deepest = step->depth;
  }
  if (!options.progress) return;
  const double now = wallSeconds();
  if (now - lastProgress < 1.0) return;
  lastProgress = now;
  const Checker& c = *step->checker;
  std::fprintf(stderr,
               "progress: depth %d of %d, %ld paths pending, %ld questions answered (%.0f%% feasible), %.1f s\n",
               deepest, c.horizon->outputHorizon, c.pendingCount, questions,
               100.0 * static_cast<double>(feasibleAnswers) / static_cast<double>(questions), now - startSeconds);
}

void RunReport::counterexample(const Checker& checker, const double* z) {
  // A negative limit means no limit, and 0 reports none. The verdict takes its own argument, so
  // "result: F" can still follow when counterexamples were held back here.
  if (options.maxCounterexamples >= 0 && printed >= options.maxCounterexamples) return;
  ++printed;
  if (options.json) {
    // The entries are copied out of z. Both lists grow together, so the same index gives a
    // counterexample and its half unit.
    counterexamples.emplace_back(z, z + decisionLength());
    printedHalfUnits.push_back(checker.printedHalfUnit);
  } else {
    checker.printCounterexample(z, out);
  }
}

void RunReport::verdict(bool falsified) {
  // The outcome and counts are recorded in both modes; just the text line depends on the mode.
  outcome = falsified ? 1 : 0;
  reductions = pathReductionCounts();
  relaxation = relaxationCounts();
  if (!options.json) std::fprintf(out, falsified ? "result: F\n" : "result: T\n");
}

void RunReport::notes(long dropped, long undecided) {
  // The notes come after the verdict, also in one file (standard output is
  // flushed by the notes themselves, which keep the reason of a failed write).
  if (out != stdout) std::fflush(out);
  CheckReport::notes(dropped, undecided);
}
