#include "base/Limits.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/Fatal.h"
#include "base/Stopping.h"
#include "base/TestSwitches.h"

namespace {

unsigned long long addressSpaceLimit = 0;  // bytes; 0 when not known
bool capHoldsDeviceBlocks = false;        // the cap set here leaves room for both device blocks

void outOfMemory() {
  // What was printed so far is kept: counterexamples found before the end.
  std::fflush(stdout);
  static char message[128];
  if (addressSpaceLimit)
    std::snprintf(message, sizeof message, "Error: out of memory (the address space is limited to %llu MiB).\n",
                  addressSpaceLimit >> 20);
  else
    std::snprintf(message, sizeof message, "Error: out of memory.\n");
  std::fputs(message, stderr);
  reportFatal(message);
  std::_Exit(1);
}

// The memory the system can give without swapping ("MemAvailable"), or the
// physical memory when that figure is unknown; 0 when neither is.
unsigned long long availableMemory() {
  if (FILE* info = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info)) found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(info);
    if (found) return kib * 1024;
  }
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

}  // namespace

void installResourceLimits() {
  std::set_new_handler(outOfMemory);
  // Test switch: the process may have no more processes than it has, so
  // that the kernel refuses every thread; counted after the program started,
  // whatever else its user runs.
  if (testSwitches().noThreads) {
    rlimit none{};
    if (getrlimit(RLIMIT_NPROC, &none) == 0) {
      none.rlim_cur = 0;
      setrlimit(RLIMIT_NPROC, &none);
    }
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(LINMC_WITH_CUDA)
  // The address and thread sanitizers' shadow memory, and the CUDA driver's
  // unified address space, reserve far more address space than memory.
  return;
#endif
  const unsigned long long available = availableMemory();
  if (available == 0) return;
  // Nine tenths of the available memory for everything the check may commit,
  // plus room for address space that is reserved but hardly committed: the
  // checking thread's stack, the worker threads' stacks and heaps, and the
  // device's two blocks, of which only the batches in flight are touched.
  const rlim_t cap = static_cast<rlim_t>(available / 10 * 9) + static_cast<rlim_t>(kCheckerStackBytes) + (rlim_t{1} << 30) +
                     static_cast<rlim_t>(2 * kMemoryBlockBytes);
  rlimit current{};
  if (getrlimit(RLIMIT_AS, &current) != 0) return;
  if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= cap) {
    addressSpaceLimit = current.rlim_cur;
    return;
  }
  rlimit wanted{cap, current.rlim_max};
  if (wanted.rlim_max != RLIM_INFINITY && wanted.rlim_max < cap) wanted.rlim_cur = wanted.rlim_max;
  if (setrlimit(RLIMIT_AS, &wanted) == 0) {
    addressSpaceLimit = wanted.rlim_cur;
    capHoldsDeviceBlocks = wanted.rlim_cur == cap;
  }
}

size_t deviceBlocksBudget(size_t wanted) {
  rlimit current{};
  if (capHoldsDeviceBlocks || getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_cur == RLIM_INFINITY) return wanted;
  // A limit set from outside: the blocks take at most a quarter of it, so
  // that the host's own memory (tableaux, path steps) keeps the rest.
  return std::min<size_t>(wanted, current.rlim_cur / 4);
}

void runOnLargeStack(void* (*body)(void*), void (*await)(pthread_t thread)) {
  for (size_t bytes : {kCheckerStackBytes, size_t{16} << 20}) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) break;
    pthread_t thread;
    // The thread (and the device's workers it starts) leaves SIGINT and
    // SIGTERM to the calling thread, which only waits for it.
    const SignalMask before = blockStopSignals();
    const bool started = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
                         pthread_create(&thread, &attributes, body, nullptr) == 0;
    restoreSignals(before);
    pthread_attr_destroy(&attributes);
    if (started) {
      if (await)
        await(thread);
      else
        pthread_join(thread, nullptr);
      return;
    }
  }
  // No thread waits: the body looks at the stop requests itself.
  watchStopRequests(false);
  body(nullptr);
}
