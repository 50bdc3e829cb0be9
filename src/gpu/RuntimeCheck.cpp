/*
 * Turns a runtime error code into true on failure, so calls chained with || stop at the first
 * fault.
 */
#include "gpu/RuntimeCheck.h"

#include <cstdio>

#include "base/Fatal.h"

bool runtimeFailed(devrt::Error error, const char* operation, int line, const char* message, bool isFatal) {
  // Even kNotReady counts as a failure here, so a polling loop must handle it first.
  if (error == devrt::kSuccess) return false;
  std::fprintf(stderr, "cuda error (%d): %s\n", error, devrt::errorString(error));
  if (isFatal) fatalAt(operation, "DeviceTask", line, message);
  std::fprintf(stderr, "error in %s of %s at line %d: %s\n", operation, "DeviceTask", line, message);
  return true;
}
