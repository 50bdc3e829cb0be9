#include "driver/Limits.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

void outOfMemory() {
  std::fputs("Error: out of memory.\n", stderr);
  std::_Exit(1);
}

}  // namespace

void installResourceLimits() {
  std::set_new_handler(outOfMemory);
#if defined(__SANITIZE_ADDRESS__) || defined(LINMC_WITH_CUDA)
  // The address sanitizer, and the CUDA driver's unified address space,
  // reserve far more address space than memory.
  return;
#endif
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return;
  // The device's two 4 GiB blocks and the thread stacks are reserved address
  // space that costs memory only where touched; leave room for them.
  const rlim_t physical = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize);
  const rlim_t cap = physical / 10 * 9 + (rlim_t{12} << 30);
  rlimit current{};
  if (getrlimit(RLIMIT_AS, &current) != 0) return;
  if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= cap) return;
  rlimit wanted{cap, current.rlim_max};
  if (wanted.rlim_max != RLIM_INFINITY && wanted.rlim_max < cap) wanted.rlim_cur = wanted.rlim_max;
  setrlimit(RLIMIT_AS, &wanted);
}
