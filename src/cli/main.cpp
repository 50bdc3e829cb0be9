// linmc: reads one description from a file or standard input, checks it and
// prints the verdict; the processor time of the checking thread goes to
// standard error. Options: linmc --help.
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <string>

#include "search/CertificateLog.h"
#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "search/FiniteRunProbe.h"
#include "base/Fatal.h"
#include "report/JsonReport.h"
#include "base/Limits.h"
#include "base/Output.h"
#include "cli/RunOptions.h"
#include "base/Stopping.h"
#include "report/TraceCsv.h"
#include "report/Vacuity.h"
#include "base/Warnings.h"
#include "language/Parser.h"
#include "language/Scanner.h"
#include "language/Source.h"
#include "system/Horizon.h"

// Asks hybrid-graphics drivers to run the process on the NVIDIA GPU.
extern "C" {
__attribute__((visibility("default"), used)) int NvOptimusEnablementCuda = 1;
}

namespace {

RunReport report;
FILE* description = stdin;
int parseResult = 0;
bool fileUnwritten = false;  // --certificate or --trace-csv gave a file that could not be written
int jsonDescriptor = -1;

// The description has parsed and its check begun: the model stays as it is.
std::atomic<bool> checking{false};  // where an error document goes under --json
// The verdict is given and the premise's check (for the vacuity warning) runs.
std::atomic<bool> checkingPremise{false};
// After that, the probe for a run that does not rest and breaks the claim
// (search/FiniteRunProbe.h) runs.
std::atomic<bool> probingFiniteRun{false};
// Taken by whichever thread writes the run's last output (the JSON document
// and the duration): the checking thread at the end of the run, or a stop
// during the premise's check.
std::atomic<bool> ending{false};

// Under --json, an error that ends the run is a document on standard output
// too (standard error keeps its message).
void reportErrorAsJson(const char* message, const FatalDetails& details) {
  if (jsonDescriptor < 0) return;
  ErrorReport e;
  e.kind = details.unusable ? "input" : errorKind(message, details.statementLine > 0);
  e.line = details.statementLine;
  e.statement = details.statementLine > 0 ? details.statement : nullptr;
  e.message = message;
  e.hint = details.hint;
  writeErrorJson(jsonDescriptor, e);
}

// A syntax error (1) or the parser's stack limit (2): the parser has
// reported it on standard error.
void reportSyntaxErrorAsJson(int result) {
  if (jsonDescriptor < 0) return;
  std::string statement;
  const int statementLine = currentStatement(statement);
  ErrorReport e;
  e.kind = result == 2 ? "limit" : "syntax";
  e.line = currentLine();
  e.statement = statementLine > 0 ? statement.c_str() : nullptr;
  e.message = result == 2 ? "memory exhausted" : "syntax error";
  e.token = currentTokenText();
  if (result == 1) e.hint = syntaxErrorHint();
  writeErrorJson(jsonDescriptor, e);
}

// Processor time of the calling thread in milliseconds (1000 ticks a second).
// Worker threads of the device do not count, so the figure means the same
// with a stand-in device as with a real GPU.
long hostMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Flushes the report's own stream (under --quiet and --json); what it could
// not write ends the run like any other output.
void finishReportOutput() {
  if (report.out == stdout) return;
  errno = 0;
  if (std::fflush(report.out) != 0 || std::ferror(report.out)) cannotWriteOutput(errno);
}

void checkSpecification(Formula* spec) {
  report.spec = spec;
  applyHorizonOptions(report.options);
  checking.store(true);
  const std::string& certificate = report.options.certificate;
  if (!certificate.empty()) startCertificateLog();
  startFiniteRunProbe(theChecker);
  runCheckSequence(spec);
  if (!certificate.empty()) {
    // The premise's check that may follow is no part of the verdict's proof.
    stopCertificateLog();
    if (!writeCertificateLog(certificate)) {
      std::fprintf(stderr, "Error: cannot write the certificate %s: %s.\n", certificate.c_str(), std::strerror(errno));
      fileUnwritten = true;
    }
  }
  const std::string& trace = report.options.traceCsv;
  if (!trace.empty() && !writeFileWhole(trace, traceCsv(report))) {
    std::fprintf(stderr, "Error: cannot write the trace %s: %s.\n", trace.c_str(), std::strerror(errno));
    fileUnwritten = true;
  }
  finishReportOutput();
  if (report.outcome == 0) {
    // The probe's path is taken before the premise's check resets the checker.
    const FiniteRunPath probePath = takeFiniteRunPath(theChecker);
    // Whatever the parser reports next comes after the verdict.
    checkingPremise.store(true);
    warnIfVacuous(spec);
    probingFiniteRun.store(true);  // before the premise's flag goes: a stop always finds one
    checkingPremise.store(false);
    warnIfFiniteRunBreaks(spec, probePath);
    probingFiniteRun.store(false);
  }
}

long checkStart = 0;  // the checking thread's processor time at its start
clockid_t checkClock = CLOCK_THREAD_CPUTIME_ID;  // its processor-time clock

// Processor time of the checking thread, read from any thread.
long checkMilliseconds() {
  timespec t{};
  clock_gettime(checkClock, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// How long a stop asked for may wait for the check's next question boundary
// before the waiting thread answers in its place.
constexpr double kStopGraceSeconds = 0.5;

// A stop asked for while the premise is checked, or the probe runs, after
// the verdict: the verdict stands, the warning the check was for is not
// known (said for the premise's), and
// the run ends as it would have (the JSON document, the duration, the exit
// status of the verdict).
void endAnsweredRun(const char* why) {
  if (ending.exchange(true)) return;
  flockfile(stdout);  // the checking thread's diverted lines wait until the end
  // A stop during the probe leaves only its warning unsaid.
  if (!probingFiniteRun.load())
    warn(std::string("the check for a run that satisfies the premise was stopped (") + why +
         "); whether the verdict T holds vacuously is not known");
  if (report.options.json && !writeJson(report.out, checkJson(report, wallSeconds() - report.startSeconds)))
    cannotWriteOutput(errno);
  finishReportOutput();
  finishOutput();
  std::fprintf(stderr, "duration: %lf sec\n", static_cast<int>(checkMilliseconds() - checkStart) / 1000.0);
  std::_Exit(report.options.exitCode ? (report.outcome == 1 ? kExitViolated : kExitHolds) : 0);
}

// The main thread's wait for the checking thread: it takes the signals and
// looks at the limits; a stop the check does not take within its grace
// (one question's work can last long: a conflict learned over hundreds of
// host solves) is answered from here.
void awaitCheck(pthread_t thread) {
  for (;;) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 50 * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    if (pthread_timedjoin_np(thread, nullptr, &until) == 0) return;
    const char* why = lookForStop();
    if (why && wallSeconds() - stopRequestedAt() >= kStopGraceSeconds) {
      if (checkingPremise.load() || probingFiniteRun.load())
        endAnsweredRun(why);
      else if (checking.load())
        report.forceStop(theHorizon.outputHorizon, why);
    }
  }
}

// After the unknown answer of a stopped check: the JSON document, the
// output flushed and the duration, as at the end of a run; then the process
// ends (the device's work in flight is left).
void endStoppedRun() {
  if (report.options.json && !writeJson(report.out, checkJson(report, wallSeconds() - report.startSeconds)))
    cannotWriteOutput(errno);
  finishReportOutput();
  finishOutput();
  std::fprintf(stderr, "duration: %lf sec\n", static_cast<int>(checkMilliseconds() - checkStart) / 1000.0);
  std::_Exit(report.options.exitCode ? kExitUnknown : 0);
}

void* parseAndCheck(void*) {
  // The scheduler yields the processor with a zero-length sleep between its
  // passes over the streams: without this, each such sleep of this thread
  // lasts the system's default timer slack (50 microseconds), once or more
  // a run of the queue.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const long start = hostMilliseconds();
  checkStart = start;
  if (pthread_getcpuclockid(pthread_self(), &checkClock) != 0) checkClock = CLOCK_THREAD_CPUTIME_ID;
  parseResult = parseDescription(description, checkSpecification);
  const long end = hostMilliseconds();
  if (ending.exchange(true)) pause();  // a stop is ending the run (endAnsweredRun)
  if (parseResult != 0) reportSyntaxErrorAsJson(parseResult);
  if (report.options.json && report.outcome >= 0 && !writeJson(report.out, checkJson(report, wallSeconds() - report.startSeconds)))
    cannotWriteOutput(errno);
  // The verdict comes before the duration, also in one file.
  finishReportOutput();
  finishOutput();
  std::fprintf(stderr, "duration: %lf sec\n", static_cast<int>(end - start) / 1000.0);
  return nullptr;
}

// Standard output goes to /dev/null; what the report writes keeps the real one.
void silenceStandardOutput() {
  std::fflush(stdout);
  report.out = fdopen(divertStandardOutput(), "w");
  if (!report.out) {
    std::fprintf(stderr, "Error: cannot set up standard output.\n");
    std::exit(kExitUnusable);
  }
}

}  // namespace

int main(int argc, char** argv) {
  guardOutput();
  report.options = parseRunOptions(argc, argv);
  const RunOptions& options = report.options;
  installResourceLimits();
  if (options.json) {
    jsonDescriptor = 1;
    setFatalReporter(reportErrorAsJson);
  }
  if (!options.file.empty() && options.file != "-") {
    description = std::fopen(options.file.c_str(), "r");
    if (!description) fatalUnusable("Error: cannot open the description %s.\n", options.file.c_str());
    // A directory opens for reading, and its first read fails.
    struct stat status {};
    if (fstat(fileno(description), &status) == 0 && S_ISDIR(status.st_mode))
      fatalUnusable("Error: cannot read the description %s: it is a directory.\n", options.file.c_str());
  }
  if (options.quiet || options.json) silenceStandardOutput();
  if (options.json) jsonDescriptor = fileno(report.out);
  report.startSeconds = wallSeconds();
  report.ended = endStoppedRun;
  report.premiseStopped = endAnsweredRun;
  installStopRequests(options.timeLimit, options.memoryLimit, fileno(report.out));
  theChecker.report = &report;
  setAllRuns(options.allRuns);
  watchStopRequests(true);
  runOnLargeStack(parseAndCheck, awaitCheck);
  if (fileUnwritten) return kExitUnusable;
  if (!options.exitCode) return 0;
  if (parseResult != 0 || report.outcome < 0) return kExitDescriptionError;
  return report.outcome == 1 ? kExitViolated : kExitHolds;
}
