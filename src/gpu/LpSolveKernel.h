// The simplex kernel lpSolve: phase one on a batch of DeviceTask records, one
// block of 32 threads per task, at most 500 pivots per launch. It follows the
// pivoting rules of the host Tableau pivot for pivot; a task comes back with
// STATUS_RUNNING when the launch's pivots ran out, STATUS_DONE at an optimum,
// STATUS_UNBOUNDED when no row could leave, STATUS_INVALID when its status was
// unexpected.
#pragma once

#include "base/DeviceCompat.h"
#include "gpu/DeviceTask.h"

constexpr int kPivotsPerLaunch = 500;

#if defined(__CUDACC__)
__global__ void lpSolve(DeviceTask* batch);
#endif

// The stand-in device's side of the kernel, in the default build only (the
// CUDA build has no stand-in device, whichever compiler reads this header).
#if !defined(LINMC_WITH_CUDA)
#include <string>

namespace standin {
// The stand-in device runs one whole block of lpSolve per call, each of its
// 32 threads on its own columns, meeting the others only at the
// synchronisation points.
void lpSolveBlock(DeviceTask* batch, unsigned block);
// Device-side printing: appends to the output of the block being run.
void devicePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where the calling worker's device-side printing goes (null: nowhere).
void setBlockOutput(std::string* output);
// The order in which a block's threads run between two synchronisation
// points (for tests; forward by default): thread order, reverse, or a fresh
// shuffle, drawn from a seeded sequence, at each point.
enum class ThreadOrder { kForward, kReverse, kShuffled };
void setThreadOrder(ThreadOrder order, unsigned seed = 0);
// Late-event test mode: with a seed other than 0, every recorded event first
// answers "not ready" a seeded number of times (0 to 3); 0 turns it off.
void setLateEvents(unsigned seed);
}  // namespace standin
#endif
