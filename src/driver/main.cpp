// linmc: reads one description from standard input, checks it and prints the
// verdict; the processor time of the checking thread goes to standard error.
#include <pthread.h>

#include <cstdio>
#include <ctime>

#include "driver/CheckSequence.h"
#include "driver/Limits.h"
#include "driver/Output.h"
#include "language/Parser.h"

// Asks hybrid-graphics drivers to run the process on the NVIDIA GPU.
extern "C" {
__attribute__((visibility("default"), used)) int NvOptimusEnablementCuda = 1;
}

namespace {

// Processor time of the calling thread in milliseconds (1000 ticks a second).
// Worker threads of the device do not count, so the figure means the same
// with a stand-in device as with a real GPU.
long hostMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void* parseAndCheck(void*) {
  const long start = hostMilliseconds();
  parseDescription(stdin, runCheckSequence);
  const long end = hostMilliseconds();
  finishOutput();  // the verdict comes before the duration, also in one file
  std::fprintf(stderr, "duration: %lf sec\n", static_cast<int>(end - start) / 1000.0);
  return nullptr;
}

}  // namespace

int main() {
  guardOutput();
  installResourceLimits();
  // Formulas, expressions and graphs are walked recursively; a thread with a
  // large stack (reserved, committed only as used) takes long chains.
  pthread_attr_t attributes;
  pthread_t checker;
  if (pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, kCheckerStackBytes) == 0 &&
      pthread_create(&checker, &attributes, parseAndCheck, nullptr) == 0) {
    pthread_join(checker, nullptr);
  } else {
    parseAndCheck(nullptr);
  }
  return 0;
}
