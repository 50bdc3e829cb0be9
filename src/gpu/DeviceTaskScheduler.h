// The host side of GPU feasibility checking: a queue of 2048 task slots, 64
// streams each with a 64 MiB slice of one pinned host block and one device
// block (4 GiB each), and the cycle that dispatches queued tasks in batches
// of 32 to 128 to idle streams (copy in, kernel lpSolve, copy out, event) and
// collects the batches in the order they were dispatched.
//
// Questions (unbuilt tasks) are laid out by the device's launch where the
// device reads host memory (the stand-in: each worker lays out the tasks of
// the blocks it runs), otherwise on the host just before their batch is
// packed.
//
// Finished tasks go to the completion callback, on the calling thread, in
// stream order and within a batch in task order; the task is released when
// the callback returns. Unfinished tasks go back into the queue, 500 pivots
// a launch, while their 2000-pivot budget lasts; a task whose budget is spent
// is finished on the host by the host solver's rules and reported like any
// other. Every failing runtime call is reported on standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/DeviceTask.h"
#include "gpu/LpSolveKernel.h"
#include "gpu/Runtime.h"
#include "solver/FeasibilityAnswer.h"

struct Tableau;
struct QuestionRows;

// Completion callback: the context given to addDevTask or addDevQuestion and
// the answer of the finished task (valid during the call only). It must not
// queue tasks or start cycles.
using TaskCallback = void (*)(void* context, const FeasibilityAnswer& answer);

// A stream whose creation, dispatch or event failed is never used again.
enum StreamState { STREAM_UNUSABLE = 0, STREAM_IDLE = 1, STREAM_BUSY = 2 };

constexpr int kTaskSlots = 2048;
constexpr int kStreamCount = 64;
constexpr size_t kStreamBufferBytes = 64ULL << 20;
constexpr size_t kMinStreamBufferBytes = 1ULL << 20;  // when the blocks cannot be had whole
constexpr int kMinBatch = 32;
constexpr int kMaxBatch = 128;
constexpr int kPivotBudget = 2000;

// The pivot budget, applied to a task back from a launch: an unfinished task
// is granted kPivotsPerLaunch more pivots and goes back into the queue (true)
// while its budget lasts and a slot is free; otherwise the host finishes it
// under Bland's rule and it ends STATUS_DONE or STATUS_UNBOUNDED. A finished or invalid task is
// left as it is (false).
bool requeueAfterLaunch(DeviceTask& task, bool slotFree);

struct DeviceTaskStream {
  devrt::Stream stream;
  devrt::Event event;
  int32_t state;
  int32_t numTasks;
  long dispatched = 0;  // the launch's place in dispatch order, while busy
  size_t bufSize;
  void* hostBuf;
  void* devBuf;

  // Creates the stream and its event; the stream starts idle.
  void init();
  void destroy();
  // Stops the program when a batch of size bytes cannot fit the buffers.
  void allocBuf(int64_t size);

  // Writes the batch of the n slots starting at first into hostBuf.
  static void packBatch(void* hostBuf, DeviceTask* first, int n);
  // Copies the n records of a returned batch into slots, arrays brought home
  // (of a finished task only what is read of it: basis and right-hand sides).
  static void unpackBatch(DeviceTask* slots, void* hostBuf, int n);
};

struct DeviceTaskQueue {
  DeviceTask tasks[kTaskSlots];  // queued tasks in slots 0 .. count-1
  int32_t count;
  int earlyTasks = 0;        // dispatched early for the next run
  bool earlyStopped = false;  // no more early dispatch before the next run
  long launches = 0;          // batches dispatched so far
  TaskCallback callback;
  DeviceTaskStream streams[kStreamCount];

  // Queues a copy of a built tableau with its phase1Cost: 1, or 0 when full.
  int addDevTask(const Tableau& tableau, void* context);
  // Queues a question as its listed rows, whose tableau is laid out where
  // the task first runs (DeviceTask::setupQuestion; the rows must stay as
  // they are until the task is answered): 1, or 0 when full.
  int addDevQuestion(const QuestionRows& question, void* context);
  // Queues a question answered already over numVars unknowns
  // (DeviceTask::setupAnswered): its answer comes in its place among the
  // others'. 1, or 0 when full.
  int addAnswered(const FeasibilityAnswer& answer, int numVars, void* context);
  // Tasks that can still be queued for the next run (those dispatched early
  // count as queued).
  int freeSlots() const { return kTaskSlots - count - earlyTasks; }
  // No task queued and no stream busy.
  bool isEmpty() const;
  // Dispatches queued tasks to the idle streams.
  void runDevTasks();
  // Dispatches the first kMinBatch queued tasks now to the first idle
  // stream, so that the device works on them while more are queued: only
  // while every stream is usable and the batch fits a stream's buffer. The
  // next run reports them in its count; when every stream was idle at the
  // run before, they are the batches the run itself would have formed.
  void dispatchEarly();
  // Collects busy streams in the order their batches were dispatched: the
  // oldest, waiting for it, then the next ones while more than keep tasks are
  // still on the device. Which batches a pass collects follows from that rule
  // alone, never from which launches happen to be done; it returns at once
  // when no stream is busy.
  void packDevTasks(int keep = 0);
  // Tasks in the batches of the busy streams.
  int tasksOnDevice() const;

 private:
  // Launches the n tasks from slot index on the idle stream s (total: their
  // batch's bytes); false when a runtime call failed (the stream is then
  // unusable and the tasks stay queued).
  bool launchBatch(DeviceTaskStream& s, int index, int n, int64_t total);
  void collect(DeviceTaskStream& s);
  // Solves the task on the host from its current tableau, answers it and releases it.
  void finishOnHost(DeviceTask& task);
  // The tasks of a stream whose event reported a fault, finished on the host.
  void recoverStream(DeviceTaskStream& s);
  FeasibilityAnswer answer;  // reused for every callback
};

struct DeviceTaskScheduler : DeviceTaskQueue {
  // Selects the device, allocates both blocks, empties the queue, creates the streams.
  void init(TaskCallback callback);
  // Destroys events and streams, frees both blocks.
  void destroy();
  // One cycle: dispatch, then collect every batch (overlap false) or the
  // oldest ones, until at most half of the tasks then on the device are left
  // there (overlap true), so that the caller queues more while the device
  // works on the rest.
  void run(bool overlap = false);
};
