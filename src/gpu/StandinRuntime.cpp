// The stand-in device: the runtime operations of Runtime.h on the host.
//
// Device memory and page-locked host memory are reserved address space whose
// pages are committed only when touched. Stream work runs when it is issued,
// in issue order: copies at once, and a launch runs the kernel's blocks in
// parallel on a pool of worker threads (one per core) and returns when they
// are done, so an event is complete as soon as it is recorded and a query
// never waits. This keeps every run deterministic: what the host's polling
// finds does not depend on timing. Device-side printing is collected per
// block and written to standard output in block order when a launch ends.
//
// For tests, events can complete late as a GPU's do: with a late-event seed
// (standin::setLateEvents, or LINMC_STANDIN_LATE_EVENTS in the environment)
// each recorded event answers "not ready" a seeded number of times (0 to 3)
// before it answers complete, so the host's waiting and the order in which
// it collects streams follow the seed.
#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gpu/LpSolveKernel.h"
#include "gpu/Runtime.h"

namespace standin {
namespace {
unsigned lateEventSeed = 0;
std::mt19937 lateEvents;
}  // namespace
void setLateEvents(unsigned seed) {
  lateEventSeed = seed;
  lateEvents.seed(seed);
}
}  // namespace standin

namespace devrt {
namespace {

constexpr Error kMemoryAllocation = 2;
constexpr Error kInvalidValue = 1;
constexpr Error kInvalidDevice = 101;
constexpr Error kNotReady = 600;

// Fixed figures, so that the progress line is the same on every machine.
constexpr size_t kTotalMemory = 11ULL << 30;
constexpr size_t kFreeMemory = (21ULL << 30) / 2;

struct Pool {
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::vector<std::thread> workers;
  // The job in progress; written by the host only while no worker is active.
  const std::function<void(unsigned)>* job = nullptr;
  unsigned items = 0;
  std::atomic<unsigned> nextItem{0};
  unsigned done = 0;    // items completed
  unsigned active = 0;  // workers inside the current job
  unsigned long generation = 0;

  Pool() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    // Workers that cannot be created (a process or memory limit) are done
    // without; with none, the calling thread does the work.
    try {
      for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }

  void work() {
    unsigned long seen = 0;
    for (;;) {
      const std::function<void(unsigned)>* j;
      unsigned n;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return generation != seen; });
        seen = generation;
        ++active;
        j = job;
        n = items;
      }
      unsigned finishedHere = 0;
      for (unsigned k; (k = nextItem.fetch_add(1)) < n; ++finishedHere) (*j)(k);
      std::lock_guard<std::mutex> lock(mutex);
      done += finishedHere;
      if (--active == 0) finished.notify_all();
    }
  }

  // Runs f(0) .. f(n - 1) over the workers; returns when all are done and no
  // worker is still inside the job.
  void run(unsigned n, const std::function<void(unsigned)>& f) {
    if (workers.empty()) {
      for (unsigned k = 0; k < n; ++k) f(k);
      return;
    }
    {
      // A worker that woke late for the previous job must be out of it
      // before the job's fields change.
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return active == 0; });
      job = &f;
      items = n;
      done = 0;
      nextItem = 0;
      ++generation;
    }
    wake.notify_all();
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return done == items && active == 0; });
  }
};

// Never destroyed: its workers wait idle until the process ends.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

std::mutex reservationsMutex;
std::map<void*, size_t>& reservations() {
  static std::map<void*, size_t>* r = new std::map<void*, size_t>();
  return *r;
}

Error reserve(void** block, size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    *block = nullptr;
    return kMemoryAllocation;
  }
  std::lock_guard<std::mutex> lock(reservationsMutex);
  reservations()[p] = bytes;
  *block = p;
  return kSuccess;
}

Error unreserve(void* block) {
  if (!block) return kSuccess;
  std::lock_guard<std::mutex> lock(reservationsMutex);
  auto it = reservations().find(block);
  if (it == reservations().end()) return kInvalidValue;
  munmap(it->first, it->second);
  reservations().erase(it);
  return kSuccess;
}

struct StandinStream {};
struct StandinEvent {
  int notReady = 0;  // "not ready" answers still to give (late-event mode)
};

Error lastError = kSuccess;

}  // namespace

Error setDevice(int device) {
  // Task arrays are allocated and freed by the thousand; keep freed memory in
  // the heap for reuse instead of returning it to the system (and faulting
  // fresh zeroed pages in again) for every large tableau.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  if (const char* seed = std::getenv("LINMC_STANDIN_LATE_EVENTS")) standin::setLateEvents(std::strtoul(seed, nullptr, 10));
  return device == 0 ? kSuccess : kInvalidDevice;
}

Error memGetInfo(size_t* freeBytes, size_t* totalBytes) {
  *freeBytes = kFreeMemory;
  *totalBytes = kTotalMemory;
  return kSuccess;
}

Error deviceAlloc(void** block, size_t bytes) { return reserve(block, bytes); }
Error hostAlloc(void** block, size_t bytes) { return reserve(block, bytes); }
Error freeHost(void* block) { return unreserve(block); }
Error freeDevice(void* block) { return unreserve(block); }

Error streamCreate(Stream* stream) {
  *stream = new StandinStream();
  return kSuccess;
}

Error streamDestroy(Stream stream) {
  delete static_cast<StandinStream*>(stream);
  return kSuccess;
}

Error eventCreate(Event* event) {
  *event = new StandinEvent();
  return kSuccess;
}

Error eventDestroy(Event event) {
  delete static_cast<StandinEvent*>(event);
  return kSuccess;
}

Error memcpyAsync(void* destination, const void* source, size_t bytes, CopyKind kind, Stream stream) {
  if (!stream || (kind != kHostToDevice && kind != kDeviceToHost)) return kInvalidValue;
  // Large copies are spread over the workers, like a copy engine's bandwidth.
  constexpr size_t kChunk = size_t{1} << 20;
  const char* from = static_cast<const char*>(source);
  char* to = static_cast<char*>(destination);
  const bool overlapping = from < to + bytes && to < from + bytes;
  if (bytes < 2 * kChunk || overlapping) {
    std::memmove(destination, source, bytes);
    return kSuccess;
  }
  const unsigned chunks = static_cast<unsigned>((bytes + kChunk - 1) / kChunk);
  pool().run(chunks, [&](unsigned k) {
    const size_t at = k * kChunk;
    std::memcpy(to + at, from + at, std::min(kChunk, bytes - at));
  });
  return kSuccess;
}

Error launchLpSolve(unsigned blocks, Stream stream, DeviceTask* batch) {
  if (blocks == 0 || !stream) {
    lastError = kInvalidConfiguration;
    return kSuccess;
  }
  std::vector<std::string> output(blocks);
  pool().run(blocks, [&](unsigned b) {
    standin::setBlockOutput(&output[b]);
    standin::lpSolveBlock(batch, b);
    standin::setBlockOutput(nullptr);
  });
  for (const std::string& text : output) std::fwrite(text.data(), 1, text.size(), stdout);
  return kSuccess;
}

Error getLastError() {
  Error e = lastError;
  lastError = kSuccess;
  return e;
}

Error eventRecord(Event event, Stream stream) {
  if (!event || !stream) return kInvalidValue;
  static_cast<StandinEvent*>(event)->notReady =
      standin::lateEventSeed ? static_cast<int>(standin::lateEvents() % 4) : 0;
  return kSuccess;
}

Error eventQuery(Event event) {
  if (!event) return kInvalidValue;
  StandinEvent* e = static_cast<StandinEvent*>(event);
  if (e->notReady == 0) return kSuccess;
  --e->notReady;
  return kNotReady;
}

const char* errorString(Error error) {
  switch (error) {
    case kSuccess:
      return "no error";
    case kInvalidValue:
      return "invalid argument";
    case kMemoryAllocation:
      return "out of memory";
    case kInvalidConfiguration:
      return "invalid configuration argument";
    case kInvalidDevice:
      return "invalid device ordinal";
    case kNotReady:
      return "device not ready";
  }
  return "unknown error";
}

}  // namespace devrt
