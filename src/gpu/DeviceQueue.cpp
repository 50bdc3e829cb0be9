/*
 * Passes each queue call on to a DeviceTaskScheduler, which the first init creates and the
 * destructor deletes. Adding, dispatching and running use the scheduler unchecked and so need init
 * first; freeSlots, isEmpty, collectAll, destroy and reset also work before it.
 */
#include "gpu/DeviceQueue.h"

#include "base/ReportLines.h"
#include "gpu/DeviceTaskScheduler.h"
#include "gpu/RuntimeCheck.h"

DeviceQueue::~DeviceQueue() { delete scheduler; }

void DeviceQueue::init(AnswerCallback callback) {
  if (!scheduler) scheduler = new DeviceTaskScheduler();
  scheduler->init(callback);
}

int DeviceQueue::addDevQuestion(const QuestionRows& question, void* context) { return scheduler->addDevQuestion(question, context); }
int DeviceQueue::addAnsweredQuestion(const FeasibilityAnswer& answer, int numVars, void* context) {
  return scheduler->addAnswered(answer, numVars, context);
}

void DeviceQueue::dispatchReady() { scheduler->dispatchEarly(); }

int DeviceQueue::freeSlots() const { return scheduler ? scheduler->freeSlots() : kTaskSlots; }

bool DeviceQueue::isEmpty() const { return !scheduler || scheduler->isEmpty(); }

void DeviceQueue::run(bool overlap) { scheduler->run(overlap); }

void DeviceQueue::collectAll() {
  if (scheduler && scheduler->tasksOnDevice() > 0) scheduler->packDevTasks();
}

void DeviceQueue::synchronize() {
  runtimeFailed(devrt::deviceSynchronize(), "DeviceQueue::synchronize", reportLine::kEventQuery, "cudaDeviceSynchronize failed");
}

void DeviceQueue::destroy() {
  if (scheduler) scheduler->destroy();
}

void DeviceQueue::reset() {
  if (!scheduler) return;
  // DeviceTaskScheduler::destroy clears both buffer pointers of stream 0, so two nulls mean the
  // device is already released.
  if (scheduler->streams[0].hostBuf || scheduler->streams[0].devBuf) scheduler->destroy();
  // Slots below count still hold home blocks; release returns them to the task pool without
  // calling the callback.
  for (int i = 0; i < scheduler->count; ++i) scheduler->tasks[i].release();
  scheduler->count = 0;
  scheduler->earlyTasks = 0;
  scheduler->earlyStopped = false;
}
