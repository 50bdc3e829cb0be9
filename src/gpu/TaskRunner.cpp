#include "gpu/TaskRunner.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gpu/DeviceTaskScheduler.h"
#include "gpu/LpSolveKernel.h"
#include "gpu/Runtime.h"
#include "gpu/RuntimeCheck.h"

#if defined(LINMC_WITH_CUDA)
#include "base/ReportLines.h"
#endif

namespace {

// One launch of the kernel on the batch of one task, its device-side printing
// written to standard output as a launch on the queue's streams writes it.
void launchOne(DeviceTask* record) {
#if defined(LINMC_WITH_CUDA)
  // A real device: the batch goes there and back on a stream of its own.
  // Every call goes through the one check; a fault of any of them, the
  // event's query included, ends the launch with the task invalid.
  const size_t bytes = static_cast<size_t>(batchSize(record, 1));
  void* device = nullptr;
  devrt::Stream stream = nullptr;
  devrt::Event done = nullptr;
  const char* op = "TaskRunner::run";
  bool broken = runtimeFailed(devrt::setDevice(0), op, reportLine::kSetDevice, "cudaSetDevice failed") ||
                runtimeFailed(devrt::deviceAlloc(&device, bytes), op, reportLine::kDeviceAlloc, "cudaMalloc failed") ||
                runtimeFailed(devrt::streamCreate(&stream), op, reportLine::kStreamCreate, "cudaStream creation failed") ||
                runtimeFailed(devrt::eventCreate(&done), op, reportLine::kEventCreate, "cudaEvent creation failed") ||
                runtimeFailed(devrt::memcpyAsync(device, record, bytes, devrt::kHostToDevice, stream), op,
                              reportLine::kCopyToDevice, "cudaMemcpyAsync failed: host to device") ||
                runtimeFailed(devrt::launchLpSolve(1, stream, static_cast<DeviceTask*>(device)), op, reportLine::kLaunch,
                              "lpSolve failed") ||
                runtimeFailed(devrt::getLastError(), op, reportLine::kLaunch, "lpSolve failed") ||
                runtimeFailed(devrt::memcpyAsync(record, device, bytes, devrt::kDeviceToHost, stream), op,
                              reportLine::kCopyToHost, "cudaMemcpyAsync failed: device to host") ||
                runtimeFailed(devrt::eventRecord(done, stream), op, reportLine::kEventRecord, "cudaEventRecord failed");
  if (!broken) {
    devrt::Error query;
    while ((query = devrt::eventQuery(done)) == devrt::kNotReady) {
    }
    broken = runtimeFailed(query, op, reportLine::kEventQuery, "cudaEventQuery failed");
  }
  if (broken) record->status = STATUS_INVALID;
  if (done) runtimeFailed(devrt::eventDestroy(done), op, reportLine::kEventDestroy, "cudaEvent destroy failed");
  if (stream) runtimeFailed(devrt::streamDestroy(stream), op, reportLine::kStreamDestroy, "cudaStream destroy failed");
  if (device) runtimeFailed(devrt::freeDevice(device), op, reportLine::kFreeDevice, "cudaFree failed");
#else
  // The stand-in device: the block runs on the calling thread.
  std::string out;
  standin::setBlockOutput(&out);
  standin::lpSolveBlock(record, 0);
  standin::setBlockOutput(nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
#endif
}

}  // namespace

int TaskRunner::run(DeviceTask& task) {
  int launches = 0;
  DeviceTask::build(&task);
  for (;;) {
    if (devrt::deviceReadsHostMemory()) {
      // The task is solved where it is, as the queue's launches solve it:
      // its record (dataOffset 0) points at its home arrays.
      launchOne(&task);
      ++launches;
      if (!requeueAfterLaunch(task, true)) return launches;
      continue;
    }
    batch.resize(static_cast<size_t>(batchSize(&task, 1)) / 8 + 1);
    DeviceTaskStream::packBatch(batch.data(), &task, 1);
    DeviceTask* record = reinterpret_cast<DeviceTask*>(batch.data());
    launchOne(record);
    ++launches;
    DeviceTaskStream::unpackBatch(&task, batch.data(), 1);
    // The whole final tableau comes home (the queue brings home only what the
    // answer reads of a finished task).
    const double* onDevice = reinterpret_cast<const double*>(reinterpret_cast<const char*>(record) + record->dataOffset);
    std::copy(onDevice, onDevice + static_cast<long>(task.rows) * task.cols, task.matrix);
    if (!requeueAfterLaunch(task, true)) return launches;
  }
}
