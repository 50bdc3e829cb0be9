// linmc._core: runs one description through the parser and the checker in
// this process and hands back what the command line's --json writes.
//
// The model and the checker are process-wide, so checks take turns (one
// lock). Each runs on a thread of its own with the command line's large
// stack while the calling thread, without the interpreter lock, waits for it
// and looks for Ctrl-C and progress every tenth of a second. Errors in the
// description end a check through the fatal hook, which unwinds instead of
// ending the process; what the core writes on standard output and standard
// error during a check is kept in memory and handed back with the result.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "algebra/Matrix.h"
#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "search/FiniteRunProbe.h"
#include "base/Fatal.h"
#include "report/JsonReport.h"
#include "base/Limits.h"
#include "report/RunReport.h"
#include "report/Vacuity.h"
#include "base/Warnings.h"
#include "language/Parser.h"
#include "system/Horizon.h"

namespace nb = nanobind;

namespace {

struct FatalUnwind {};
struct Interrupted {};

[[noreturn]] void unwindFatal() { throw FatalUnwind{}; }

// Outcomes of a run, as the Python side reads them.
enum Status { kVerdict = 0, kSyntaxError = 1, kFatal = 2, kOutOfMemory = 3, kInterrupted = 4, kParserStack = 5 };

struct Progress {
  int depth = -1, horizon = 0;
  long pending = 0, questions = 0, feasible = 0;
  double seconds = 0;
};

struct Job {
  std::string text;
  int horizon = -1, inputHorizon = -1;  // below 0: as the description says
  long maxCounterexamples = -1;
  bool allRuns = false;  // every run of steps 0 .. H, read on its finite word
  bool wantProgress = false;
  // Results.
  int status = kVerdict;
  std::string json, out, err;
  std::vector<std::string> warnings;
  // Between the two threads.
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool progressFresh = false;
  Progress progress;
};

// The command line's report, with a way out for Ctrl-C and progress
// snapshots for the waiting thread; every answer goes through answered on
// the checking thread.
struct ModuleReport final : CheckReport {
  RunReport run;
  Job* job = nullptr;
  double lastProgress = 0;

  void answered(const PathStep* step, bool feasible) override {
    run.answered(step, feasible);
    if (job->cancel.load(std::memory_order_relaxed)) throw Interrupted{};
    if (!job->wantProgress) return;
    const double now = wallSeconds();
    if (now - lastProgress < 0.5) return;
    lastProgress = now;
    std::lock_guard<std::mutex> hold(job->lock);
    job->progress = {run.deepest, step->checker->horizon->outputHorizon, step->checker->pendingCount, run.questions,
                     run.feasibleAnswers, now - run.startSeconds};
    job->progressFresh = true;
  }
  void pivotsMade(long pivots) override { run.pivotsMade(pivots); }
  void counterexample(const Checker& checker, const double* z) override { run.counterexample(checker, z); }
  void verdict(bool falsified) override { run.verdict(falsified); }
  void notes(long dropped, long undecided) override { run.notes(dropped, undecided); }
  void stopped(const Checker& checker, const char* reason) override { run.stopped(checker, reason); }
  void unconfirmed(long answers) override { run.unconfirmed(answers); }
};

Job* currentJob = nullptr;
ModuleReport* currentReport = nullptr;
std::mutex checks;  // one check at a time in the process

void checkSpecification(Formula* spec) {
  Job& job = *currentJob;
  if (job.horizon >= 0) theHorizon.outputHorizon = job.horizon;
  if (job.inputHorizon >= 0) theHorizon.inputHorizon = job.inputHorizon;
  currentReport->run.spec = spec;
  startFiniteRunProbe(theChecker);
  runCheckSequence(spec);
  if (currentReport->run.outcome == 0) {
    // As the command line: the probe's path before the premise's check.
    const FiniteRunPath probePath = takeFiniteRunPath(theChecker);
    warnIfVacuous(spec);
    warnIfFiniteRunBreaks(spec, probePath);
  }
}

std::string takeStream(FILE* stream, char* buffer, size_t length) {
  std::fclose(stream);
  std::string text(buffer ? buffer : "", buffer ? length : 0);
  std::free(buffer);
  return text;
}

void* runJob(void*) {
  Job& job = *currentJob;
  char *outBuffer = nullptr, *errBuffer = nullptr;
  size_t outLength = 0, errLength = 0;
  FILE* out = open_memstream(&outBuffer, &outLength);
  FILE* err = open_memstream(&errBuffer, &errLength);
  FILE* const savedOut = stdout;
  FILE* const savedErr = stderr;
  if (out) stdout = out;
  if (err) stderr = err;
  const size_t warningsBefore = warnings().size();

  ModuleReport report;
  report.job = &job;
  report.run.options.json = true;
  report.run.options.maxCounterexamples = job.maxCounterexamples;
  report.run.out = stdout;
  report.run.startSeconds = report.lastProgress = wallSeconds();
  currentReport = &report;
  resetModel();
  resetChecker();
  matrixList = nullptr;  // what an earlier check left behind is not swept again
  theChecker.report = &report;
  setAllRuns(job.allRuns);
  FILE* in = fmemopen(job.text.data(), job.text.size(), "r");
  try {
    const int parsed = in ? parseDescription(in, checkSpecification) : 1;
    if (parsed == 1) job.status = kSyntaxError;
    else if (parsed != 0) job.status = kParserStack;
    else if (report.run.outcome >= 0) {
      nlohmann::ordered_json document = checkJson(report.run, wallSeconds() - report.run.startSeconds);
      // The process keeps every warning it was given; the document holds this check's.
      const std::vector<std::string>& given = warnings();
      document["warnings"] = std::vector<std::string>(given.begin() + static_cast<long>(warningsBefore), given.end());
      job.json = document.dump();
    }
    else job.status = kFatal;
  } catch (const FatalUnwind&) {
    job.status = kFatal;
  } catch (const Interrupted&) {
    job.status = kInterrupted;
  } catch (const std::bad_alloc&) {
    job.status = kOutOfMemory;
  }
  if (in) std::fclose(in);
  resetChecker();
  theChecker.report = &CheckReport::text;
  currentReport = nullptr;

  std::fflush(stdout);
  std::fflush(stderr);
  stdout = savedOut;
  stderr = savedErr;
  if (out) job.out = takeStream(out, outBuffer, outLength);
  if (err) job.err = takeStream(err, errBuffer, errLength);
  const std::vector<std::string>& given = warnings();
  job.warnings.assign(given.begin() + static_cast<long>(warningsBefore), given.end());
  return nullptr;
}

// Set on the thread that waits for a check: a progress callback that checks
// again would wait for itself.
thread_local bool waitingForCheck = false;

// Asks the running check to stop at its next answer and waits, without the
// GIL, until it has.
void cancelAndWait(Job& job) {
  job.cancel = true;
  nb::gil_scoped_release again;
  std::unique_lock<std::mutex> hold(job.lock);
  job.finished.wait(hold, [&job] { return job.done; });
}

nb::dict run(std::string text, int horizon, int inputHorizon, long maxCounterexamples, nb::object progress,
             bool allRuns) {
  if (waitingForCheck) throw std::runtime_error("a check cannot start from the progress callback of another");
  Job job;
  job.text = text.empty() ? std::string(" ") : std::move(text);  // fmemopen takes no empty buffer
  job.horizon = horizon;
  job.inputHorizon = inputHorizon;
  job.maxCounterexamples = maxCounterexamples;
  job.allRuns = allRuns;
  job.wantProgress = !progress.is_none();
  bool interrupted = false;
  {
    waitingForCheck = true;
    nb::gil_scoped_release released;
    std::lock_guard<std::mutex> one(checks);
    currentJob = &job;
    std::thread worker([&job] {
      runOnLargeStack(runJob);
      std::lock_guard<std::mutex> hold(job.lock);
      job.done = true;
      job.finished.notify_all();
    });
    for (;;) {
      Progress snapshot;
      bool fresh = false, done = false;
      {
        std::unique_lock<std::mutex> hold(job.lock);
        job.finished.wait_for(hold, std::chrono::milliseconds(100), [&job] { return job.done; });
        done = job.done;
        fresh = job.progressFresh;
        job.progressFresh = false;
        snapshot = job.progress;
      }
      if (done) break;
      nb::gil_scoped_acquire held;
      if (PyErr_CheckSignals() != 0) {
        // The check stops at its next answer; the KeyboardInterrupt stays set.
        interrupted = true;
        cancelAndWait(job);
        break;
      }
      if (fresh && !job.cancel) {
        nb::dict p;
        p["depth"] = snapshot.depth;
        p["horizon"] = snapshot.horizon;
        p["pending"] = snapshot.pending;
        p["questions"] = snapshot.questions;
        p["feasible"] = snapshot.feasible;
        p["seconds"] = snapshot.seconds;
        try {
          progress(p);
        } catch (nb::python_error& e) {
          // The callback's exception ends the check and is raised once it has.
          e.restore();
          interrupted = true;
          cancelAndWait(job);
          break;
        }
      }
    }
    worker.join();
    currentJob = nullptr;
    waitingForCheck = false;
  }
  if (interrupted) throw nb::python_error();
  nb::dict result;
  result["status"] = job.status;
  result["json"] = job.json;
  result["stdout"] = job.out;
  result["stderr"] = job.err;
  result["warnings"] = job.warnings;
  return result;
}

}  // namespace

NB_MODULE(_core, m) {
  setFatalHook(unwindFatal);
  m.doc() = "The linmc checker in this process (use the linmc package).";
  m.def("run", &run, nb::arg("text"), nb::arg("horizon") = -1, nb::arg("input_horizon") = -1,
        nb::arg("max_counterexamples") = -1, nb::arg("progress") = nb::none(), nb::arg("all_runs") = false,
        "Checks a description; a dict with status, json, stdout, stderr and warnings.");
  m.attr("version") = linmcVersion();
  m.attr("max_horizon") = kMaxHorizon;
  m.attr("VERDICT") = static_cast<int>(kVerdict);
  m.attr("SYNTAX_ERROR") = static_cast<int>(kSyntaxError);
  m.attr("FATAL") = static_cast<int>(kFatal);
  m.attr("OUT_OF_MEMORY") = static_cast<int>(kOutOfMemory);
  m.attr("INTERRUPTED") = static_cast<int>(kInterrupted);
  m.attr("PARSER_STACK") = static_cast<int>(kParserStack);
}
