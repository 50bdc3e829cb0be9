// What the checker sees of GPU feasibility checking: questions go in as their
// constraint rows, with a context, runs of the scheduler solve them in
// batches on the device, and answers come back through the callback, on the
// calling thread.
// Task records, batches and streams stay inside src/gpu.
#pragma once

#include "solver/FeasibilityAnswer.h"

struct DeviceTaskScheduler;
struct QuestionRows;

class DeviceQueue {
 public:
  // The context given to addDevQuestion and the question's answer (valid during
  // the call only). It must not add questions or start runs.
  using AnswerCallback = void (*)(void* context, const FeasibilityAnswer& answer);

  DeviceQueue() = default;
  DeviceQueue(const DeviceQueue&) = delete;
  DeviceQueue& operator=(const DeviceQueue&) = delete;
  ~DeviceQueue();

  // Selects the device, allocates its memory and streams, prints the
  // device-memory line.
  void init(AnswerCallback callback);
  // Queues a question given as its constraint list: the device lays out its
  // tableau. The rows are referred to, not copied, and must stay as they are
  // until the answer has come: 1, or 0 when the queue is full.
  int addDevQuestion(const QuestionRows& question, void* context);
  // Queues a question the caller has answered already (feasible or
  // infeasible) over numVars unknowns: its answer comes back through the
  // callback in the question's place, as if the device had answered it, so
  // that the answers' order is the device's. 1, or 0 when the queue is full.
  int addAnsweredQuestion(const FeasibilityAnswer& answer, int numVars, void* context);
  // Starts the device on a first batch of the questions queued so far when
  // that changes nothing the next run does (DeviceTaskQueue::dispatchEarly).
  void dispatchReady();
  // Questions that can still be queued.
  int freeSlots() const;
  // No question queued and none on the device.
  bool isEmpty() const;
  // One cycle: dispatches queued questions, waits for the batches and hands
  // their answers to the callback: every batch, or with overlap only the
  // oldest ones, until half of the questions then on the device are left
  // there to be solved while the caller queues more (a fixed rule: which
  // answers come does not depend on timing).
  void run(bool overlap = false);
  // Collects every batch still on the device (nothing when none is).
  void collectAll();
  // Waits for everything the device was given, its printing included (a GPU
  // writes its printing out at synchronising calls only).
  void synchronize();
  // Releases the device's streams and memory; queued questions stay queued.
  void destroy();
  // Back to the state before init: the device released if it was set up and
  // every queued question dropped without an answer.
  void reset();

 private:
  DeviceTaskScheduler* scheduler = nullptr;
};
