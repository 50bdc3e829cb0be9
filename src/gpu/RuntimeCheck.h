// The one place a runtime call's failure is reported: the runtime's error
// line ("cuda error (%d): %s") and our own located line, or, for a fatal
// failure, the located fatal message. Every runtime call of the queue, the
// scheduler and the task runner goes through it.
#pragma once

#include "gpu/Runtime.h"

// Whether the call failed; reported as above when it did.
bool runtimeFailed(devrt::Error error, const char* operation, int line, const char* message, bool isFatal = false);
