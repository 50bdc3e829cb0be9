// Failure injection for the tests of the stand-in device: chosen calls of a
// runtime operation fail with a chosen error code, so that the scheduler's
// handling of runtime faults can be exercised. Only code can ask for it (the
// tests do); nothing in the programs' input or environment reaches it.
#pragma once

namespace standin {

enum class Operation {
  kDeviceAlloc,
  kHostAlloc,
  kStreamCreate,
  kEventCreate,
  kMemcpy,
  kLaunch,       // the launch call itself fails
  kLaunchError,  // the launch is refused later: the last-error slot holds the error
  kEventRecord,
  kEventQuery,   // the work completes, but the query reports a fault
  kWorkerStart,  // a worker thread of the device cannot be created
  kCount
};

// From now on, calls first .. first + count - 1 (counted from 1) of the
// operation fail with error; count -1 makes every call from first on fail.
void failCalls(Operation operation, int first, int count, int error);

// No injected failures (and the call counts start again).
void clearFailures();

}  // namespace standin
