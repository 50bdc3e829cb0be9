#include "gpu/TaskRunner.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gpu/DeviceTaskScheduler.h"
#include "gpu/LpSolveKernel.h"
#include "gpu/Runtime.h"

namespace {

// One launch of the kernel on the batch of one task, its device-side printing
// written to standard output as a launch on the queue's streams writes it.
void launchOne(DeviceTask* record) {
#if defined(LINMC_WITH_CUDA)
  // A real device: the batch goes there and back on a stream of its own.
  const size_t bytes = static_cast<size_t>(batchSize(record, 1));
  void* device = nullptr;
  devrt::Stream stream = nullptr;
  devrt::Event done = nullptr;
  devrt::Error e = devrt::setDevice(0);
  if (e == devrt::kSuccess) e = devrt::deviceAlloc(&device, bytes);
  if (e == devrt::kSuccess) e = devrt::streamCreate(&stream);
  if (e == devrt::kSuccess) e = devrt::eventCreate(&done);
  if (e == devrt::kSuccess) e = devrt::memcpyAsync(device, record, bytes, devrt::kHostToDevice, stream);
  if (e == devrt::kSuccess) e = devrt::launchLpSolve(1, stream, static_cast<DeviceTask*>(device));
  if (e == devrt::kSuccess) e = devrt::getLastError();
  if (e == devrt::kSuccess) e = devrt::memcpyAsync(record, device, bytes, devrt::kDeviceToHost, stream);
  if (e == devrt::kSuccess) e = devrt::eventRecord(done, stream);
  while (e == devrt::kSuccess && devrt::eventQuery(done) != devrt::kSuccess) {
  }
  if (e != devrt::kSuccess) record->status = STATUS_INVALID;
  if (done) devrt::eventDestroy(done);
  if (stream) devrt::streamDestroy(stream);
  if (device) devrt::freeDevice(device);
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
