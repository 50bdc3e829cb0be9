// The stand-in device: the runtime operations of Runtime.h on the host.
//
// Device memory and page-locked host memory are reserved address space whose
// pages are committed only when touched. The device reads host memory, so a
// batch can be solved where its tasks already are (deviceReadsHostMemory).
// A launch queues the kernel's blocks for a pool of worker threads (one per
// core) and returns at once: the host goes on while they run, and the blocks
// of every stream's launches are shared out as workers come free. Work on a
// stream keeps its order: a copy issued behind a launch runs when the launch
// has finished. An event query waits for the work recorded before the event
// (the waiting host thread runs blocks meanwhile), so what the host finds
// when it polls, and so the output, never depends on timing. Device-side
// printing is collected per block and written to standard output in block
// order when the host learns that the launch is complete. A block whose task
// is still a question lays out its tableau first (DeviceTask::build), so the
// questions of a batch are laid out by the workers, in parallel.
//
// For tests, events can complete late as a GPU's do: with a late-event seed
// (standin::setLateEvents, or LINMC_STANDIN_LATE_EVENTS in the environment)
// each recorded event answers "not ready" a seeded number of times (0 to 3)
// before it answers complete, so the host's waiting and the order in which
// it collects streams depend on that seed alone.
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gpu/LpSolveKernel.h"
#include "gpu/Runtime.h"
#include "gpu/StandinFaults.h"

namespace standin {
namespace {
struct InjectedFailure {
  int first = 0, count = 0, error = 0, calls = 0;
};
InjectedFailure injected[static_cast<int>(Operation::kCount)];
}  // namespace

void failCalls(Operation operation, int first, int count, int error) {
  injected[static_cast<int>(operation)] = {first, count, error, 0};
}

void clearFailures() {
  for (InjectedFailure& f : injected) f = InjectedFailure{};
}

// The error this call of the operation is to fail with, or 0.
int injectedFailure(Operation operation) {
  InjectedFailure& f = injected[static_cast<int>(operation)];
  if (f.first == 0) return 0;
  const int call = ++f.calls;
  return call >= f.first && (f.count < 0 || call < f.first + f.count) ? f.error : 0;
}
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

// Fixed figures, so that the progress line is the same on every machine.
constexpr size_t kTotalMemory = 11ULL << 30;
constexpr size_t kFreeMemory = (21ULL << 30) / 2;

// One launch of the kernel: its blocks, claimed by the workers one at a time,
// and the copies issued behind it on its stream.
struct Launch {
  DeviceTask* batch = nullptr;
  unsigned blocks = 0;
  std::atomic<unsigned> claimed{0}, finished{0};  // blocks taken (may run past blocks) and done
  bool complete = false;             // blocks and copies done; under the pool's mutex
  struct Copy {
    void* to;
    const void* from;
    size_t bytes;
  };
  std::vector<Copy> after;           // under the pool's mutex
  std::vector<std::string> output;   // per block
  bool written = false;              // output written (host thread)
};

// A block lays out its task first when the task is a question: the device
// reads the rows where the host keeps them.
void runBlock(Launch& launch, unsigned block) {
  DeviceTask::build(launch.batch + block);
  standin::setBlockOutput(&launch.output[block]);
  standin::lpSolveBlock(launch.batch, block);
  standin::setBlockOutput(nullptr);
}

// Blocks are claimed through their launch's counter, without the pool's
// mutex: it is taken once to find a launch and once when a launch completes,
// so that fifteen workers on blocks of some microseconds each do not queue
// on one lock.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake, completed;
  std::deque<std::shared_ptr<Launch>> waiting;  // launches with blocks not yet claimed (the first may have none left)
  std::vector<std::thread> workers;  // the starter's
  std::thread starter;
  std::atomic<unsigned> sleeping{0};  // workers waiting for blocks

  // The workers are started by a thread of their own, so the host thread
  // goes on at once (it runs blocks itself while it waits, workers or not)
  // instead of creating one thread a core first.
  Pool() {
    unsigned n = std::thread::hardware_concurrency();
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) n = static_cast<unsigned>(CPU_COUNT(&cpus));
    if (n == 0) n = 1;
    try {
      starter = std::thread([this, n] { start(n); });
    } catch (const std::system_error&) {
      start(n);
    }
  }

  // Workers that cannot be created (a process or memory limit) are done
  // without; with none, the waiting host thread does the work.
  void start(unsigned n) {
    try {
      for (unsigned i = 0; i < n; ++i) {
        if (standin::injectedFailure(standin::Operation::kWorkerStart))
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        workers.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
    }
  }

  // Claims and runs one block of the launch: false when none was left (the
  // launch then leaves the waiting list). The launch completes with its last
  // block, after the copies issued behind it.
  bool runOne(const std::shared_ptr<Launch>& launch) {
    const unsigned block = launch->claimed.fetch_add(1, std::memory_order_relaxed);
    if (block >= launch->blocks) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!waiting.empty() && waiting.front() == launch) waiting.pop_front();
      return false;
    }
    // A sleeping worker is woken while blocks are left: a woken worker wakes
    // the next, so the host thread pays for one wake-up a launch at most.
    if (block + 1 < launch->blocks && sleeping.load(std::memory_order_relaxed) > 0) wake.notify_one();
    runBlock(*launch, block);
    if (launch->finished.fetch_add(1, std::memory_order_acq_rel) + 1 < launch->blocks) return true;
    // Under the lock, so that no copy is queued behind the launch meanwhile.
    std::lock_guard<std::mutex> lock(mutex);
    for (const Launch::Copy& c : launch->after) std::memmove(c.to, c.from, c.bytes);
    launch->complete = true;
    completed.notify_all();
    return true;
  }

  void work() {
    for (;;) {
      std::shared_ptr<Launch> launch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        sleeping.fetch_add(1, std::memory_order_relaxed);
        wake.wait(lock, [&] { return !waiting.empty(); });
        sleeping.fetch_sub(1, std::memory_order_relaxed);
        launch = waiting.front();
      }
      while (runOne(launch)) {
      }
    }
  }

  void submit(const std::shared_ptr<Launch>& launch) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      waiting.push_back(launch);
    }
    if (sleeping.load(std::memory_order_relaxed) > 0) wake.notify_one();
  }

  // Waits until the launch is complete, running waiting blocks meanwhile.
  void wait(Launch& launch) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!launch.complete) {
      if (!waiting.empty()) {
        std::shared_ptr<Launch> other = waiting.front();
        lock.unlock();
        runOne(other);
        lock.lock();
      } else {
        completed.wait(lock);
      }
    }
  }

  // Queues a copy behind the launch; false when the launch is already
  // complete (the copy is then the caller's to do).
  bool after(Launch& launch, const Launch::Copy& copy) {
    std::lock_guard<std::mutex> lock(mutex);
    if (launch.complete) return false;
    launch.after.push_back(copy);
    return true;
  }
};

// Never destroyed: its workers wait idle until the process ends.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

// Writes a complete launch's device-side printing, once.
void writeOutput(Launch& launch) {
  if (launch.written) return;
  launch.written = true;
  for (const std::string& text : launch.output) std::fwrite(text.data(), 1, text.size(), stdout);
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

struct StandinStream {
  std::shared_ptr<Launch> last;  // the stream's latest launch
};
struct StandinEvent {
  std::shared_ptr<Launch> after;  // the launch recorded before the event
  int notReady = 0;  // "not ready" answers still to give (late-event mode)
};

// Waits for the stream's work so far and writes its printing.
void finish(StandinStream* stream) {
  if (!stream->last) return;
  pool().wait(*stream->last);
  writeOutput(*stream->last);
}

Error lastError = kSuccess;

}  // namespace

Error setDevice(int device) {
  // Task arrays are allocated and freed by the thousand; keep freed memory in
  // the heap for reuse instead of returning it to the system (and faulting
  // fresh zeroed pages in again) for every large tableau.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Every thread that allocates would get an arena of its own, each
  // reserving 64 MiB of address space; under a capped address space a few
  // suffice.
  mallopt(M_ARENA_MAX, 4);
  if (const char* seed = std::getenv("LINMC_STANDIN_LATE_EVENTS")) standin::setLateEvents(std::strtoul(seed, nullptr, 10));
  return device == 0 ? kSuccess : kInvalidDevice;
}

Error memGetInfo(size_t* freeBytes, size_t* totalBytes) {
  *freeBytes = kFreeMemory;
  *totalBytes = kTotalMemory;
  return kSuccess;
}

Error deviceAlloc(void** block, size_t bytes) {
  if (Error e = standin::injectedFailure(standin::Operation::kDeviceAlloc)) return e;
  return reserve(block, bytes);
}

Error hostAlloc(void** block, size_t bytes) {
  if (Error e = standin::injectedFailure(standin::Operation::kHostAlloc)) return e;
  return reserve(block, bytes);
}
Error freeHost(void* block) { return unreserve(block); }
Error freeDevice(void* block) { return unreserve(block); }

Error streamCreate(Stream* stream) {
  if (Error e = standin::injectedFailure(standin::Operation::kStreamCreate)) return e;
  *stream = new StandinStream();
  return kSuccess;
}

Error streamDestroy(Stream stream) {
  if (!stream) return kInvalidValue;
  finish(static_cast<StandinStream*>(stream));
  delete static_cast<StandinStream*>(stream);
  return kSuccess;
}

Error eventCreate(Event* event) {
  if (Error e = standin::injectedFailure(standin::Operation::kEventCreate)) return e;
  *event = new StandinEvent();
  return kSuccess;
}

Error eventDestroy(Event event) {
  if (!event) return kInvalidValue;
  delete static_cast<StandinEvent*>(event);
  return kSuccess;
}

Error memcpyAsync(void* destination, const void* source, size_t bytes, CopyKind kind, Stream stream) {
  if (!stream || (kind != kHostToDevice && kind != kDeviceToHost)) return kInvalidValue;
  if (Error e = standin::injectedFailure(standin::Operation::kMemcpy)) return e;
  StandinStream* s = static_cast<StandinStream*>(stream);
  if (s->last && pool().after(*s->last, {destination, source, bytes})) return kSuccess;
  std::memmove(destination, source, bytes);
  return kSuccess;
}

Error launchLpSolve(unsigned blocks, Stream stream, DeviceTask* batch) {
  if (Error e = standin::injectedFailure(standin::Operation::kLaunch)) {
    lastError = e;
    return e;
  }
  if (Error e = standin::injectedFailure(standin::Operation::kLaunchError)) {
    lastError = e;
    return kSuccess;
  }
  if (blocks == 0 || !stream) {
    lastError = kInvalidConfiguration;
    return kSuccess;
  }
  StandinStream* s = static_cast<StandinStream*>(stream);
  auto launch = std::make_shared<Launch>();
  launch->batch = batch;
  launch->blocks = blocks;
  launch->output.resize(blocks);
  // The stream's earlier launch comes first: its blocks are taken first, and
  // this one waits until it is complete.
  if (s->last) finish(s);
  s->last = launch;
  pool().submit(launch);
  return kSuccess;
}

bool deviceReadsHostMemory() { return true; }

Error getLastError() {
  Error e = lastError;
  lastError = kSuccess;
  return e;
}

Error eventRecord(Event event, Stream stream) {
  if (!event || !stream) return kInvalidValue;
  if (Error failure = standin::injectedFailure(standin::Operation::kEventRecord)) return failure;
  StandinEvent* e = static_cast<StandinEvent*>(event);
  e->after = static_cast<StandinStream*>(stream)->last;
  e->notReady = standin::lateEventSeed ? static_cast<int>(standin::lateEvents() % 4) : 0;
  return kSuccess;
}

Error eventQuery(Event event) {
  if (!event) return kInvalidValue;
  StandinEvent* e = static_cast<StandinEvent*>(event);
  if (e->notReady > 0) {
    --e->notReady;
    return kNotReady;
  }
  if (e->after) {
    pool().wait(*e->after);
    writeOutput(*e->after);
  }
  return standin::injectedFailure(standin::Operation::kEventQuery);
}

Error streamSynchronize(Stream stream) {
  if (!stream) return kInvalidValue;
  finish(static_cast<StandinStream*>(stream));
  return kSuccess;
}

Error deviceSynchronize() {
  // Launches finish when their events are queried or their streams reused;
  // the pool's remaining work is waited for with the streams' destruction.
  return kSuccess;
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
