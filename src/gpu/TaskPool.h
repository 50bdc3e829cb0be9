// Memory for the tasks' home arrays, reused: a task takes one block for all
// its arrays when it is set up and gives it back when it is released, and a
// block given back is handed out again to a later task of its size class
// (powers of two), so that a long check does not fault in fresh pages for
// every question. A block comes back only when its task is released, which
// the queue does after the task's last launch has completed: a block that a
// launch still works on is never handed out. Safe to use from any thread.
#pragma once

#include <cstddef>

namespace taskPool {

// A block of at least bytes bytes, aligned for doubles; its contents are
// whatever the last user left.
void* acquire(size_t bytes);
// Gives back a block that acquire(bytes) handed out.
void giveBack(void* block, size_t bytes);
// Bytes held in given-back blocks, ready for reuse (at most kKeptBytes). The
// blocks kept never exceed the most that tasks held at once, which the heap
// would keep as free memory anyway. The budget holds a full queue of large
// and small tasks together (the LP benchmark's mix needs more than 64 MiB):
// with a smaller one the large tasks' blocks fill it and every small task
// takes a fresh block from the heap.
size_t keptBytes();
constexpr size_t kKeptBytes = 256ULL << 20;

}  // namespace taskPool
