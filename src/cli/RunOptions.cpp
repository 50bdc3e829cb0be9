#include "cli/RunOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>

#include <CLI/CLI.hpp>

#include "search/Confirmation.h"
#include "report/JsonReport.h"
#include "base/Limits.h"
#include "search/PathIndex.h"
#include "search/Relaxation.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

#ifndef LINMC_VERSION
#define LINMC_VERSION "unknown"
#endif

const char* linmcVersion() { return LINMC_VERSION; }

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

namespace {

// A horizon given on the command line: a whole number from 0 to the limit a
// horizon statement has (kMaxHorizon).
CLI::Validator horizonValidator(const char* name) {
  return CLI::Validator(
      [name](std::string& text) {
        const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stol(text) <= kMaxHorizon) return std::string();
        return std::string(name) + " must be a whole number from 0 to " + std::to_string(kMaxHorizon) + ", not " + text;
      },
      "");
}

}  // namespace

void applyHorizonOptions(const RunOptions& options) {
  if (options.outputHorizon >= 0) theHorizon.outputHorizon = options.outputHorizon;
  if (options.inputHorizon >= 0) theHorizon.inputHorizon = options.inputHorizon;
}

RunOptions parseRunOptions(int argc, char** argv) {
  RunOptions o;
  CLI::App app{"Checks a linear discrete-time system against a temporal-logic specification.\n"
               "Reads the description from FILE (or standard input) and prints every counterexample\n"
               "found and the verdict, \"result: F\" or \"result: T\".",
               "linmc"};
  app.add_option("FILE", o.file, "the description (default and \"-\": standard input)")->type_name("");
  app.add_flag("--exit-code", o.exitCode,
               "exit status 0 for T, 10 for F, 20 for unknown (stopped), 1 for an error in the description, 2 for unusable input");
  app.add_flag("-q,--quiet", o.quiet, "no progress lines on standard output, only counterexamples and the verdict");
  app.add_flag("--progress", o.progress,
               "a line on standard error at most once a second: depth, paths pending, questions, feasible share, time");
  app.add_option("--max-counterexamples", o.maxCounterexamples, "print at most N counterexamples")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
            return digits ? std::string() : "N must be a whole number of at least 0, not " + text;
          },
          ""));
  app.add_flag("--json", o.json, "one JSON document on standard output instead of the text (docs/language.md)");
  app.add_flag("--all-runs", o.allRuns,
               "every run of steps 0 .. H counts, resting or not, and the claim is read on the finite word w(0) .. w(H)");
  app.add_option("--time-limit", o.timeLimit,
                 "stop after SECONDS of wall-clock time with the answer \"unknown (time limit)\"")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            const bool positive = !text.empty() && *end == '\0' && v > 0 && v < 1e9;
            return positive ? std::string() : "SECONDS must be a number above 0, not " + text;
          },
          ""));
  app.add_option("--memory-limit", o.memoryLimit,
                 "stop when more than MB mebibytes are resident, with the answer \"unknown (memory limit)\"")
      ->type_name("MB")
      ->check(CLI::Validator(
          [](std::string& text) {
            const bool digits = !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos &&
                                text.find_first_not_of('0') != std::string::npos;
            return digits ? std::string() : "MB must be a whole number above 0, not " + text;
          },
          ""));
  app.add_option("--horizon", o.outputHorizon,
                 "the output horizon H, in place of the description's \"output horizon\"")
      ->type_name("H")
      ->check(horizonValidator("H"));
  app.add_option("--input-horizon", o.inputHorizon,
                 "the input horizon U, in place of the description's \"input horizon\"")
      ->type_name("U")
      ->check(horizonValidator("U"));
  app.add_option("--certificate", o.certificate,
                 "write the refutations the search proved, with their exact multipliers, into FILE "
                 "(docs/certificate.md; linmc-check-certificate confirms them)")
      ->type_name("FILE");
  app.add_option("--trace-csv", o.traceCsv,
                 "write every counterexample step by step into FILE as CSV: one row per counterexample and step, "
                 "a column per state, input, output and atom (docs/language.md)")
      ->type_name("FILE");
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
  std::lock_guard<std::mutex> held(lock);
  if (outcome == 2) return;  // a stop was forced
  if (outcome == -1) {
    // What a stop forced before the verdict reports (a later check, the
    // premise's, leaves the verdict's figures alone).
    pendingAtAnswer = step->checker->pendingCount;
    pivotsAtAnswer = step->checker->pivots;
    reductions = pathReductionCounts();
    confirmationSeconds = ::confirmationSeconds();
    relaxation = relaxationCounts();
  }
  ++questions;
  if (feasible) {
    ++feasibleAnswers;
    if (step->depth > deepest) deepest = step->depth;
  }
  if (!options.progress) return;
  const double now = wallSeconds();
  if (now - lastProgress < 1.0) return;
  lastProgress = now;
  const Checker& c = *step->checker;
  writeStatistics("progress", c.horizon->outputHorizon, c.pendingCount, now);
}

void RunReport::pivotsMade(long count) {
  std::lock_guard<std::mutex> held(lock);
  if (outcome != 2) pivots = count;
}

void RunReport::writeStatistics(const char* prefix, int outputHorizon, long pending, double now) const {
  const double share = questions > 0 ? 100.0 * static_cast<double>(feasibleAnswers) / static_cast<double>(questions) : 0.0;
  std::fprintf(stderr, "%s: depth %d of %d, %ld paths pending, %ld questions answered (%.0f%% feasible), %.1f s\n",
               prefix, deepest, outputHorizon, pending, questions, share, now - startSeconds);
}

void RunReport::writeUnknown(const char* reason, int outputHorizon, long pending) {
  if (!options.json) std::fprintf(out, "result: unknown (%s)\n", reason);
  // The statistics so far come after the answer, also in one file.
  if (out != stdout) std::fflush(out);
  std::fflush(stdout);
  writeStatistics("stopped", outputHorizon, pending, wallSeconds());
}

void RunReport::stopped(const Checker& checker, const char* reason) {
  {
    std::lock_guard<std::mutex> held(lock);
    if (outcome == 2) return;  // forced meanwhile: the other thread ends the run
    outcome = 2;
    stopReason = reason;
    reductions = pathReductionCounts();
    confirmationSeconds = ::confirmationSeconds();
    relaxation = relaxationCounts();
  }
  writeUnknown(reason, checker.horizon->outputHorizon, checker.pendingCount);
  if (ended) ended();
}

namespace {

// Whether the text written to the stream so far ends within a line (the
// solver's "pack N, ...." line while its batches are collected). Known only
// for what is still in the stream's buffer; a line flushed whole or cut by a
// full buffer reads as ended.
bool endsWithinLine(FILE* stream) {
#ifdef __GLIBC__
  return stream->_IO_write_ptr > stream->_IO_write_base && stream->_IO_write_ptr[-1] != '\n';
#else
  (void)stream;
  return false;
#endif
}

// The counterexample's block as the text output prints it.
std::string printedCounterexample(const Checker& checker, const double* z) {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* text = open_memstream(&buffer, &length);
  if (!text) throw std::bad_alloc();
  checker.printCounterexample(z, text);
  std::fclose(text);
  std::string block(buffer, length);
  std::free(buffer);
  return block;
}

}  // namespace

void RunReport::forceStop(int outputHorizon, const char* reason) {
  lock.lock();
  if (outcome != -1) {
    lock.unlock();  // answered meanwhile (or stopping itself): that answer stands
    return;
  }
  outcome = 2;
  stopReason = reason;
  pivots = pivotsAtAnswer;
  // The checking thread writes nothing more: its next report waits for the
  // lock, its next line for the streams, until the process ends.
  flockfile(stdout);
  if (out != stdout) flockfile(out);
  if (!options.json && endsWithinLine(out)) std::fputc('\n', out);
  writeUnknown(reason, outputHorizon, pendingAtAnswer);
  if (ended) ended();
}

void RunReport::counterexample(const Checker& checker, const double* z) {
  std::lock_guard<std::mutex> held(lock);
  if (outcome == 2) return;
  if (options.maxCounterexamples >= 0 && printed >= options.maxCounterexamples) return;
  // Two counterexamples are the same when they print the same: the JSON
  // holds the printed values too.
  const std::string block = printedCounterexample(checker, z);
  if (!printedBlocks.insert(block).second) return;
  ++printed;
  if (options.json || !options.traceCsv.empty()) {
    counterexamples.emplace_back(z, z + decisionLength());
    printedHalfUnits.push_back(checker.printedHalfUnit);
  }
  if (!options.json) std::fputs(block.c_str(), out);
}

void RunReport::verdict(bool falsified) {
  std::lock_guard<std::mutex> held(lock);
  if (outcome == 2) return;
  outcome = falsified ? 1 : 0;
  reductions = pathReductionCounts();
  confirmationSeconds = ::confirmationSeconds();
  relaxation = relaxationCounts();
  if (!options.json) std::fprintf(out, falsified ? "result: F\n" : "result: T\n");
}

void RunReport::notes(long dropped, long undecided) {
  // The notes come after the verdict, also in one file (standard output is
  // flushed by the notes themselves, which keep the reason of a failed write).
  if (out != stdout) std::fflush(out);
  CheckReport::notes(dropped, undecided);
}
