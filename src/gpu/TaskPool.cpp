/*
 * Recycles memory blocks through mutex-guarded free lists, one per power-of-two size, so a
 * released block can serve a later request of its class without a trip to the heap.
 */
#include "gpu/TaskPool.h"

#include <mutex>
#include <new>
#include <vector>

namespace taskPool {
namespace {

constexpr int kClasses = 48;
constexpr size_t kSmallest = 256;

struct Pool {
  std::mutex mutex;
  std::vector<void*> free[kClasses];
  // Counts whole class sizes, not the bytes requested.
  size_t kept = 0;
};

// Never destroyed: tasks may be released while the process ends.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

// Doubles from 256 until the request fits: 300 bytes give class 1 and a 512-byte block.
int classOf(size_t bytes, size_t* classBytes) {
  int c = 0;
  size_t size = kSmallest;
  while (size < bytes) size <<= 1, ++c;
  *classBytes = size;
  return c;
}

}  // namespace

void* acquire(size_t bytes) {
  size_t size;
  const int c = classOf(bytes, &size);
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.free[c].empty()) {
      // A reused block still holds its old contents.
      void* block = p.free[c].back();
      p.free[c].pop_back();
      p.kept -= size;
      return block;
    }
  }
  return ::operator new(size);  // out of memory ends the check through the new handler
}

// The block records no size, so bytes must fall in the same class as at acquire.
void giveBack(void* block, size_t bytes) {
  if (!block) return;
  size_t size;
  const int c = classOf(bytes, &size);
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.kept + size <= kKeptBytes) {
      p.free[c].push_back(block);
      p.kept += size;
      return;
    }
  }
  ::operator delete(block);
}

size_t keptBytes() {
  std::lock_guard<std::mutex> lock(pool().mutex);
  return pool().kept;
}

}  // namespace taskPool
