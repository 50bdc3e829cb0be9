#include "gpu/DeviceTaskScheduler.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "base/Fatal.h"
#include "base/Limits.h"
#include "base/ReportLines.h"
#include "gpu/RuntimeCheck.h"
#include "solver/Tableau.h"

namespace {

bool failed(devrt::Error error, const char* operation, int line, const char* message, bool isFatal = false) {
  return runtimeFailed(error, operation, line, message, isFatal);
}

void yieldProcessor() {
  timespec zero{0, 0};
  nanosleep(&zero, nullptr);
}

}  // namespace

void DeviceTaskStream::init() {
  state = STREAM_UNUSABLE;  // until both the stream and its event exist
  numTasks = 0;
  stream = nullptr;
  event = nullptr;
  bufSize = 0;
  hostBuf = devBuf = nullptr;
  if (failed(devrt::streamCreate(&stream), "DeviceTaskStream::init", reportLine::kStreamCreate, "cudaStream creation failed")) return;
  if (failed(devrt::eventCreate(&event), "DeviceTaskStream::init", reportLine::kEventCreate, "cudaEvent creation failed")) return;
  state = STREAM_IDLE;
}

void DeviceTaskStream::destroy() {
  if (!stream) return;  // never created
  if (event) failed(devrt::eventDestroy(event), "DeviceTaskStream::destroy", reportLine::kEventDestroy, "cudaEvent destroy failed");
  failed(devrt::streamDestroy(stream), "DeviceTaskStream::destroy", reportLine::kStreamDestroy, "cudaStream destroy failed");
}

void DeviceTaskStream::allocBuf(int64_t size) {
  if (size <= static_cast<int64_t>(bufSize)) return;
  std::printf("!alloc %x, %x\n", static_cast<unsigned>(size), static_cast<unsigned>(bufSize));
  std::fflush(stdout);
  failed(devrt::kInvalidConfiguration, "DeviceTaskStream::allocBuf", reportLine::kBatchTooLarge, "needs more memory than the initial allocation",
         true);
}

void DeviceTaskScheduler::init(TaskCallback onDone) {
  failed(devrt::setDevice(0), "DeviceTaskScheduler::init", reportLine::kSetDevice, "cudaSetDevice failed", true);
  size_t freeBytes = 0, totalBytes = 0;
  failed(devrt::memGetInfo(&freeBytes, &totalBytes), "DeviceTaskScheduler::init", reportLine::kMemGetInfo, "cudaMemGetInfo failed", true);
  std::printf("device memory size: free: %x, total: %x\n", static_cast<unsigned>(freeBytes),
              static_cast<unsigned>(totalBytes));
  // Both blocks are as large as the device and the host's address space
  // allow: 4 GiB, or half as much again and again down to a slice of
  // kMinStreamBufferBytes per stream. Batches are cut to their stream's slice.
  void* deviceBlock = nullptr;
  void* hostBlock = nullptr;
  size_t blockBytes = kMemoryBlockBytes;
  const size_t budget = deviceBlocksBudget(2 * kMemoryBlockBytes);
  while (2 * blockBytes > budget && blockBytes / 2 >= kMinStreamBufferBytes * kStreamCount) blockBytes /= 2;
  for (;; blockBytes /= 2) {
    const bool last = blockBytes / 2 < kMinStreamBufferBytes * kStreamCount;
    const devrt::Error onDevice = devrt::deviceAlloc(&deviceBlock, blockBytes);
    if (onDevice != devrt::kSuccess) {
      if (last) failed(onDevice, "DeviceTaskScheduler::init", reportLine::kDeviceAlloc, "cudaMalloc failed", true);
      devrt::getLastError();  // a failed allocation is not a launch error
      continue;
    }
    const devrt::Error onHost = devrt::hostAlloc(&hostBlock, blockBytes);
    if (onHost == devrt::kSuccess) break;
    if (last) failed(onHost, "DeviceTaskScheduler::init", reportLine::kHostAlloc, "cudaMallocHost failed", true);
    devrt::freeDevice(deviceBlock);
    deviceBlock = nullptr;
    devrt::getLastError();
  }
  const size_t sliceBytes = blockBytes / kStreamCount;
  callback = onDone;
  count = 0;
  earlyTasks = 0;
  earlyStopped = false;
  launches = 0;
  for (DeviceTask& t : tasks) t.status = STATUS_FREE;
  for (int k = 0; k < kStreamCount; ++k) {
    DeviceTaskStream& s = streams[k];
    s.init();
    s.bufSize = sliceBytes;
    s.hostBuf = static_cast<char*>(hostBlock) + k * sliceBytes;
    s.devBuf = static_cast<char*>(deviceBlock) + k * sliceBytes;
  }
}

void DeviceTaskScheduler::destroy() {
  void* hostBlock = streams[0].hostBuf;
  void* deviceBlock = streams[0].devBuf;
  for (DeviceTaskStream& s : streams) {
    s.destroy();
    s.state = 0;
    s.numTasks = 0;
    s.bufSize = 0;
    s.hostBuf = s.devBuf = nullptr;
  }
  if (hostBlock) failed(devrt::freeHost(hostBlock), "DeviceTaskScheduler::destroy", reportLine::kFreeHost, "cudaFreeHost failed");
  if (deviceBlock) failed(devrt::freeDevice(deviceBlock), "DeviceTaskScheduler::destroy", reportLine::kFreeDevice, "cudaFree failed");
}

void DeviceTaskScheduler::run(bool overlap) {
  runDevTasks();
  packDevTasks(overlap ? tasksOnDevice() / 2 : 0);
}

int DeviceTaskQueue::addDevTask(const Tableau& tableau, void* context) {
  if (count >= kTaskSlots) return 0;
  DeviceTask::setup(&tasks[count++], tableau, tableau.phase1Cost, context);
  return 1;
}

int DeviceTaskQueue::addDevQuestion(const QuestionRows& question, void* context) {
  if (count >= kTaskSlots) return 0;
  DeviceTask::setupQuestion(&tasks[count++], question, context);
  return 1;
}

int DeviceTaskQueue::addAnswered(const FeasibilityAnswer& answer, int numVars, void* context) {
  if (count >= kTaskSlots) return 0;
  DeviceTask::setupAnswered(&tasks[count++], answer, numVars, context);
  return 1;
}

bool DeviceTaskQueue::isEmpty() const {
  if (count > 0) return false;
  for (const DeviceTaskStream& s : streams)
    if (s.state == STREAM_BUSY) return false;
  return true;
}

bool DeviceTaskQueue::launchBatch(DeviceTaskStream& s, int index, int n, int64_t total) {
  const bool inPlace = devrt::deviceReadsHostMemory();
  s.numTasks = n;
  s.state = STREAM_BUSY;
  s.dispatched = launches++;
  // A device that reads host memory solves the tasks where they are: only
  // their records travel (their dataOffset 0 says so to the kernel), and
  // they come back into the stream's host buffer.
  const void* from = s.hostBuf;
  if (inPlace) {
    from = tasks + index;
    total = static_cast<int64_t>(sizeof(DeviceTask)) * n;
  } else {
    // A GPU cannot read the questions' rows: they are laid out here.
    for (int i = 0; i < n; ++i) DeviceTask::build(&tasks[index + i]);
    DeviceTaskStream::packBatch(s.hostBuf, tasks + index, n);
  }

  devrt::Error e = devrt::memcpyAsync(s.devBuf, from, total, devrt::kHostToDevice, s.stream);
  bool broken = failed(e, "DeviceTaskQueue::runDevTasks", reportLine::kCopyToDevice, "cudaMemcpyAsync failed: host to device");
  bool launched = false;
  if (!broken) {
    e = devrt::launchLpSolve(n, s.stream, static_cast<DeviceTask*>(s.devBuf));
    // Read (and so clear) the launch error also after a failed call, so
    // that it is not reported again for the next good launch.
    const devrt::Error launchError = devrt::getLastError();
    if (e == devrt::kSuccess) e = launchError;
    launched = e == devrt::kSuccess;
    broken = failed(e, "DeviceTaskQueue::runDevTasks", reportLine::kLaunch, "lpSolve failed");
  }
  if (!broken) {
    e = devrt::memcpyAsync(s.hostBuf, s.devBuf, total, devrt::kDeviceToHost, s.stream);
    broken = failed(e, "DeviceTaskQueue::runDevTasks", reportLine::kCopyToHost, "cudaMemcpyAsync failed: device to host");
  }
  if (!broken) broken = failed(devrt::eventRecord(s.event, s.stream), "DeviceTaskQueue::runDevTasks", reportLine::kEventRecord,
                               "cudaEventRecord failed");
  if (broken) {
    // A launch already under way works on the tasks' arrays: it ends
    // before they can go anywhere else.
    if (launched)
      failed(devrt::streamSynchronize(s.stream), "DeviceTaskQueue::runDevTasks", reportLine::kLaunch,
             "cudaStreamSynchronize failed");
    // The stream's tasks stay queued (and only queued); the stream is not
    // used again, so that a lasting fault cannot make the dispatch retry it
    // for ever (with no usable stream left, the queue is solved here).
    s.state = STREAM_UNUSABLE;
    s.numTasks = 0;
    return false;
  }
  return true;
}

void DeviceTaskQueue::dispatchEarly() {
  if (earlyStopped || count < kMinBatch) return;
  // Only while every stream is usable: a broken stream changes the run's
  // dispatch, which then decides alone.
  DeviceTaskStream* first = nullptr;
  for (DeviceTaskStream& s : streams) {
    if (s.state == STREAM_UNUSABLE) {
      earlyStopped = true;
      return;
    }
    if (s.state == STREAM_IDLE && !first) first = &s;
  }
  if (!first) return;  // every stream busy: the run dispatches them
  int64_t total = 0;
  for (int i = 0; i < kMinBatch; ++i) total += static_cast<int64_t>(sizeof(DeviceTask)) + tasks[i].blockSize();
  if (total > static_cast<int64_t>(first->bufSize) || !launchBatch(*first, 0, kMinBatch, total)) {
    earlyStopped = true;
    return;
  }
  std::memmove(static_cast<void*>(tasks), tasks + kMinBatch, sizeof(DeviceTask) * (count - kMinBatch));
  count -= kMinBatch;
  earlyTasks += kMinBatch;
}

void DeviceTaskQueue::runDevTasks() {
  int idle = 0, usable = 0;
  for (const DeviceTaskStream& s : streams) {
    idle += s.state == STREAM_IDLE;
    usable += s.state != STREAM_UNUSABLE;
  }
  if (usable == 0) {
    // No stream can run anything: the queue is solved here.
    for (int k = 0; k < count; ++k) finishOnHost(tasks[k]);
    count = 0;
    return;
  }
  // The tasks dispatched early belong to this run: it reports them.
  if (idle == 0 && earlyTasks == 0) return;
  std::printf("run %d\n", count + earlyTasks);
  earlyTasks = 0;
  earlyStopped = false;
  if (idle == 0) return;
  const int per = (count - 1 + idle) / idle;
  const int batch = per > kMaxBatch ? kMaxBatch : per < kMinBatch ? kMinBatch : per;

  int index = 0;
  for (DeviceTaskStream& s : streams) {
    if (s.state != STREAM_IDLE) continue;
    int n = index + batch <= count ? batch : count - index;
    s.numTasks = n;
    if (n == 0) break;
    // A batch is cut short to the tasks that fit the stream's buffers; only a
    // single task larger than a buffer cannot be run.
    int fit = 0;
    int64_t total = 0;
    while (fit < n) {
      const int64_t next = total + static_cast<int64_t>(sizeof(DeviceTask)) + tasks[index + fit].blockSize();
      if (next > static_cast<int64_t>(s.bufSize)) break;
      total = next;
      ++fit;
    }
    if (fit == 0) {
      // A single task larger than a stream's buffer is a question the host
      // can still answer: it is solved here, in queue order, and leaves the queue.
      finishOnHost(tasks[index]);
      std::memmove(static_cast<void*>(tasks + index), tasks + index + 1, sizeof(DeviceTask) * (count - index - 1));
      --count;
      s.numTasks = 0;
      continue;
    }
    n = fit;
    if (!launchBatch(s, index, n, total)) break;
    index += n;
  }
  std::memmove(static_cast<void*>(tasks), tasks + index, sizeof(DeviceTask) * (count - index));
  count -= index;
}

namespace {

// Pivots the task on the host to its end (under Bland's rule) and sets its
// status; the pivots are added to the task's count. A task that no launch
// has run yet is laid out and its objective row formed first, as the
// kernel's first launch would.
void finishPivoting(DeviceTask& task) {
  if (task.status == STATUS_ANSWERED) return;  // its answer travels with it
  DeviceTask::forgetAnswer(&task);
  DeviceTask::build(&task);
  if (task.status == STATUS_NEW)
    phaseOne::formObjective(task.matrix, task.rows, task.cols, task.basis, task.cost, 0, task.cols);
  SimplexStats stats;
  const int unbounded = simplexIterate(task.matrix, task.rows, task.cols, task.basis, phaseOne::kBlandAfterPivots,
                                       "Tableau::lpSolve", reportLine::kHostNegativeBasicCost, &stats);
  task.pivots += static_cast<int32_t>(stats.pivots);
  task.status = unbounded ? STATUS_UNBOUNDED : STATUS_DONE;
}

}  // namespace

bool requeueAfterLaunch(DeviceTask& task, bool slotFree) {
  if (task.status != STATUS_RUNNING) return false;
  task.pivotBudget += kPivotsPerLaunch;
  if (task.pivotBudget < kPivotBudget && slotFree) return true;
  finishPivoting(task);
  return false;
}

void DeviceTaskQueue::finishOnHost(DeviceTask& task) {
  finishPivoting(task);
  DeviceTask::answer(&task, answer);
  callback(task.context, answer);
  task.release();
}

void DeviceTaskQueue::recoverStream(DeviceTaskStream& s) {
  DeviceTask returned[kMaxBatch];
  if (devrt::deviceReadsHostMemory())
    std::memcpy(static_cast<void*>(returned), s.hostBuf, sizeof(DeviceTask) * s.numTasks);
  else
    DeviceTaskStream::unpackBatch(returned, s.hostBuf, s.numTasks);  // as they were sent
  for (int i = 0; i < s.numTasks; ++i) finishOnHost(returned[i]);
  s.numTasks = 0;
  s.state = STREAM_UNUSABLE;
}

void DeviceTaskQueue::collect(DeviceTaskStream& s) {
  std::printf(".");
  DeviceTask returned[kMaxBatch];
  if (devrt::deviceReadsHostMemory())
    std::memcpy(static_cast<void*>(returned), s.hostBuf, sizeof(DeviceTask) * s.numTasks);  // the arrays are home
  else
    DeviceTaskStream::unpackBatch(returned, s.hostBuf, s.numTasks);
  for (int i = 0; i < s.numTasks; ++i) {
    DeviceTask& task = returned[i];
    if (requeueAfterLaunch(task, count < kTaskSlots)) {
      tasks[count++] = task;  // its arrays stay
      continue;
    }
    if (task.finished()) {
      DeviceTask::answer(&task, answer);
      callback(task.context, answer);
    }
    task.release();
  }
  s.state = STREAM_IDLE;
}

int DeviceTaskQueue::tasksOnDevice() const {
  int n = 0;
  for (const DeviceTaskStream& s : streams)
    if (s.state == STREAM_BUSY) n += s.numTasks;
  return n;
}

void DeviceTaskQueue::packDevTasks(int keep) {
  std::printf("pack %d, ", count);
  for (bool first = true;; first = false) {
    DeviceTaskStream* oldest = nullptr;
    int onDevice = 0;
    for (DeviceTaskStream& s : streams) {
      if (s.state != STREAM_BUSY) continue;
      onDevice += s.numTasks;
      if (!oldest || s.dispatched < oldest->dispatched) oldest = &s;
    }
    if (!oldest || (!first && onDevice <= keep)) break;
    // A GPU's event answers "not ready" until its stream's work is done:
    // the oldest batch is waited for, whatever the others do meanwhile.
    devrt::Error query;
    while ((query = devrt::eventQuery(oldest->event)) == devrt::kNotReady) yieldProcessor();
    if (failed(query, "DeviceTaskQueue::packDevTasks", reportLine::kEventQuery, "cudaEventQuery failed"))
      recoverStream(*oldest);  // reported once: the stream is not used again
    else
      collect(*oldest);
  }
  std::printf("pack size: %d\n", count);
}
