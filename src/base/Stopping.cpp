/*
 * Turns a signal, a passed deadline or too much resident memory into one lasting reason that the
 * check polls for, and ends the process directly when the verdict's pipe has lost its reader.
 * installStopRequests sets the limits, lookForStop tests them, and setReason records the first
 * hit. Once watchStopRequests names another thread as the watcher, stopRequested leaves the
 * limits, and the plain variables behind them, to it.
 */
#include "base/Stopping.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler's flag must be lock-free");
std::atomic<const char*> reason{nullptr};

double timeLimit = 0, deadline = 0;
long memoryLimitPages = 0;
int watchedPipe = -1;  // the verdict's descriptor when it is a pipe
double nextLook = 0;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A lock-free store is safe inside a signal handler; the reason and its time are set later, in
// ordinary code.
void onSignal(int) { signalled.store(true, std::memory_order_relaxed); }

// Resident pages of the process (the second figure of /proc/self/statm); 0
// when unknown.
long residentPages() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long size = 0, resident = 0;
  const bool read = std::fscanf(f, "%ld %ld", &size, &resident) == 2;
  std::fclose(f);
  return read ? resident : 0;
}

bool readerGone() {
  if (watchedPipe < 0) return false;
  pollfd p{watchedPipe, 0, 0};
  // No events are asked for, since poll reports POLLERR regardless; the zero timeout makes this a
  // test that never waits.
  return poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

std::atomic<bool> watchedElsewhere{false};
std::atomic<double> requestedAt{0};

void setReason(const char* why) {
  const char* none = nullptr;
  // The exchange succeeds only while reason is null, so a later cause changes neither the reason
  // nor its time.
  if (reason.compare_exchange_strong(none, why)) requestedAt.store(seconds());
}

}  // namespace

void installStopRequests(double timeLimitSeconds, long memoryLimitMiB, int outputDescriptor) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // The first signal is taken; the handler is then reset, so that a second
  // one ends the process at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A write to a pipe whose reader has gone fails (EPIPE) instead of
  // killing the process, so that the run can end quietly.
  signal(SIGPIPE, SIG_IGN);
  timeLimit = timeLimitSeconds;
  if (timeLimitSeconds > 0) deadline = seconds() + timeLimitSeconds;
  const long page = sysconf(_SC_PAGESIZE);
  // Converted to pages to compare directly with statm: with 4096-byte pages, 100 MiB becomes 100 *
  // 256 = 25600.
  if (memoryLimitMiB > 0 && page > 0) memoryLimitPages = memoryLimitMiB * (1024 * 1024 / page);
  struct stat s {};
  if (outputDescriptor >= 0 && fstat(outputDescriptor, &s) == 0 && S_ISFIFO(s.st_mode)) watchedPipe = outputDescriptor;
}

const char* lookForStop() {
  if (signalled.load(std::memory_order_relaxed)) setReason("interrupted");
  if (timeLimit > 0 || memoryLimitPages > 0 || watchedPipe >= 0) {
    const double now = seconds();
    if (now >= nextLook) {
      // Moved on before the tests, so calls within the next 50 ms skip the file read and the poll.
      nextLook = now + 0.05;
      if (timeLimit > 0 && now >= deadline) setReason("time limit");
      if (memoryLimitPages > 0 && residentPages() > memoryLimitPages) setReason("memory limit");
      // _Exit skips the flushing of stdio buffers, whose text would go to a pipe nobody reads.
      if (readerGone()) std::_Exit(kExitReaderGone);
    }
  }
  return reason.load(std::memory_order_relaxed);
}

const char* stopRequested() {
  if (const char* why = reason.load(std::memory_order_relaxed)) return why;
  if (watchedElsewhere.load(std::memory_order_relaxed)) {
    // The signal's flag is still tested here, so an interrupt need not wait for the watching
    // thread's next look.
    if (signalled.load(std::memory_order_relaxed)) setReason("interrupted");
    return reason.load(std::memory_order_relaxed);
  }
  return lookForStop();
}

void watchStopRequests(bool watched) { watchedElsewhere.store(watched); }

double stopRequestedAt() { return requestedAt.load(); }

SignalMask blockStopSignals() {
  static_assert(sizeof(sigset_t) <= sizeof(SignalMask), "a signal mask must fit");
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  SignalMask kept{};
  std::memcpy(kept.bytes, &before, sizeof before);
  return kept;
}

void restoreSignals(const SignalMask& mask) {
  sigset_t before;
  std::memcpy(&before, mask.bytes, sizeof before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
