// Exits 0 when device 0 can be selected and asked for its memory, and 77
// (the end-to-end runner's "skipped") with the runtime's reason otherwise.
#include <cstdio>

#include "gpu/Runtime.h"

int main() {
  size_t freeBytes = 0, totalBytes = 0;
  devrt::Error e = devrt::setDevice(0);
  if (e == devrt::kSuccess) e = devrt::memGetInfo(&freeBytes, &totalBytes);
  if (e == devrt::kSuccess) return 0;
  std::printf("no GPU: %s (error %d)\n", devrt::errorString(e), e);
  return 77;
}
