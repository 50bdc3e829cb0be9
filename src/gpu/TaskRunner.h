// One task run to its answer outside the queue, exactly as the queue runs it:
// launches of kPivotsPerLaunch pivots while its budget lasts, then the host
// finishes it (requeueAfterLaunch). For tests and benchmarks that look at one
// question at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/DeviceTask.h"

class TaskRunner {
 public:
  // Runs the task until it has finished (or is STATUS_INVALID); its home arrays
  // then hold the final tableau and basis. The device-side printing reaches
  // standard output. On the stand-in device the launches run on the calling
  // thread, on the task's home arrays (nothing is packed). Returns the
  // number of launches.
  int run(DeviceTask& task);

 private:
  std::vector<int64_t> batch;  // a batch of one, reused
};
