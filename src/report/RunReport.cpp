#include "report/RunReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>

#include "search/Confirmation.h"
#include "search/PathIndex.h"
#include "search/Relaxation.h"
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
