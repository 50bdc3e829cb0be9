// Requests to stop a check before its verdict: the first SIGINT or SIGTERM,
// a time limit and a memory limit. The check asks stopRequested() between
// its questions and, on a reason, answers "unknown" with it; a second
// signal ends the process at once (the signal's default action).
#pragma once

// Installs the handlers of SIGINT and SIGTERM (a handler only sets a flag)
// and the limits: wall-clock seconds from the call and resident megabytes
// (MiB), each 0 for none. outputDescriptor is where the verdict goes: when
// it is a pipe whose reader has gone, the run ends at once and quietly
// (endWithoutReader).
void installStopRequests(double timeLimitSeconds, long memoryLimitMiB, int outputDescriptor);

// Null while the check may go on, else the reason to stop: "interrupted",
// "time limit", "memory limit". One atomic load while no limit is set; the
// limits are looked at every 50 ms at most, here unless another thread
// watches them. The first reason found stays.
const char* stopRequested();

// Whether another thread (the one that waits for the check) looks at the
// limits with lookForStop; then stopRequested only reads what it found.
void watchStopRequests(bool watched);

// Looks at the signal's flag and the limits (and ends the process quietly
// when the output's reader has gone); the reason to stop, or null.
const char* lookForStop();

// Wall-clock seconds (wallSeconds) when the first reason was found; 0 before.
double stopRequestedAt();

// The signals the handlers take, blocked in the calling thread (so that a
// thread created meanwhile inherits the mask) until the returned mask is
// given back to restoreSignals: the checking thread and the device's
// workers leave them to the main thread.
struct SignalMask {
  unsigned char bytes[128];
};
SignalMask blockStopSignals();
void restoreSignals(const SignalMask& mask);

// The exit status of a run whose output's reader has gone (a closed pipe):
// it ends quietly.
constexpr int kExitReaderGone = 2;
