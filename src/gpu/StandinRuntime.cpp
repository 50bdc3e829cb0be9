// The stand-in device: the runtime operations of Runtime.h on the host.
//
// Device memory and page-locked host memory are reserved address space whose
// pages are committed only when touched. The device reads host memory, so a
// batch can be solved where its tasks already are (deviceReadsHostMemory).
// A launch queues the kernel's blocks for a pool of worker threads (one per
// core, but the host thread's core from three cores on) and returns at once: the host goes on while they run, and the blocks
// of every stream's launches are shared out as workers come free. Work on a
// stream keeps its order: a copy issued behind a launch is made when the
// host next waits for the stream (an event query, a launch, a
// synchronisation), after the launch. An event query waits for the work
// recorded before the event (the waiting host thread runs blocks
// meanwhile), so what the host finds when it polls, and so the output, never
// depends on timing. Device-side printing is collected per block and written
// to standard output in block order when the host learns that the launch is
// complete. A block whose task is still a question lays out its tableau
// first (DeviceTask::build), so the questions of a batch are laid out by the
// workers, in parallel.
//
// For tests, events can complete late as a GPU's do: with a late-event seed
// (standin::setLateEvents, or LINMC_STANDIN_LATE_EVENTS in the environment)
// each recorded event answers "not ready" a seeded number of times (0 to 3)
// before it answers complete, so the host's waiting and the order in which
// it collects streams depend on that seed alone.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// One launch of the kernel. Its blocks are claimed through its slot in the
// pool's ring; the copies issued behind it on its stream are the host
// thread's, made once the host has seen the launch complete.
struct Launch {
  DeviceTask* batch = nullptr;
  unsigned blocks = 0;
  std::atomic<unsigned> finished{0};  // blocks done
  std::atomic<bool> complete{false};  // every block done (set by the last)
  struct Copy {
    void* to;
    const void* from;
    size_t bytes;
  };
  std::vector<Copy> after;  // host thread only
  bool copied = false;      // the copies made (host thread)
  // Device-side printing per block, made when a block prints at all.
  std::mutex outputMutex;
  std::vector<std::string> output;
  bool written = false;  // output written (host thread)
};

// The most blocks a launch may have: a slot's word holds the count.
constexpr unsigned kMaxBlocks = (1u << 20) - 1;

// A block lays out its task first when the task is a question: the device
// reads the rows where the host keeps them. A task the launch finishes has
// its answer worked out here, where its tableau is. The block's printing is
// kept only when there is some.
void runBlock(Launch& launch, unsigned block) {
  thread_local std::string printed;
  DeviceTask::build(launch.batch + block);
  standin::setBlockOutput(&printed);
  standin::lpSolveBlock(launch.batch, block);
  standin::setBlockOutput(nullptr);
  DeviceTask::workOutAnswer(launch.batch + block);
  if (printed.empty()) return;
  std::lock_guard<std::mutex> lock(launch.outputMutex);
  if (launch.output.empty()) launch.output.resize(launch.blocks);
  launch.output[block].swap(printed);
  printed.clear();
}

// One pause of a spinning thread.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until done() holds or about `micros` microseconds have passed;
// returns done().
template <class Done>
bool spinFor(unsigned micros, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  for (unsigned i = 1;; ++i) {
    if (done()) return true;
    pause();
    if ((i & 63) == 0 && std::chrono::steady_clock::now() > deadline) return done();
  }
}

// Launches go into a ring of slots in the order submitted, numbered from 0.
// A slot's word packs the low 24 bits of its launch's number, the blocks
// claimed and the blocks in all, so that a block is claimed by one
// compare-and-swap, and a stale claim (the slot since given to a later
// launch) fails on the number. Workers and the waiting host thread claim
// the blocks of the earliest launch that has some left, without a lock; the
// pool's mutex is taken only to sleep and to wake sleepers.
//
// Idle workers sleep at once: a spinning worker holds a core that other work
// of a loaded machine needs, for longer than a wake-up costs the host. The
// host thread waiting for a launch whose blocks are all taken spins a while
// before it sleeps, but only while some worker sleeps, that is while a core
// is spare.
struct Pool {
  static constexpr unsigned kRing = 256;
  static constexpr unsigned kHostSpinMicros = 100;

  struct Slot {
    std::atomic<uint64_t> word{0};
    std::atomic<Launch*> launch{nullptr};
    std::shared_ptr<Launch> owner;  // the submitting thread's: keeps the launch while it may be claimed
  };
  static uint64_t pack(uint64_t number, unsigned claimed, unsigned blocks) {
    return (number & 0xffffff) << 40 | static_cast<uint64_t>(claimed) << 20 | blocks;
  }
  static unsigned numberOf(uint64_t word) { return static_cast<unsigned>(word >> 40); }
  static unsigned claimedOf(uint64_t word) { return static_cast<unsigned>(word >> 20) & kMaxBlocks; }
  static unsigned blocksOf(uint64_t word) { return static_cast<unsigned>(word) & kMaxBlocks; }

  Slot ring[kRing];
  std::atomic<uint64_t> published{0};  // launches submitted
  std::atomic<uint64_t> head{0};       // no launch before it has blocks left
  std::mutex submitting;               // one submitter at a time

  std::mutex sleep;
  std::condition_variable wake, completed;
  std::atomic<unsigned> sleepers{0}, hostWaiters{0};

  std::vector<std::thread> workers;  // the starter's
  std::thread starter;
  bool batchWorkers = false;  // workers scheduled as batch threads

  // The workers are started by a thread of their own, so the host thread
  // goes on at once (it runs blocks itself while it waits, workers or not)
  // instead of creating one thread a core first.
  //
  // From three cores on, the host thread keeps a core of its own (it lists
  // and queues while the workers solve, and runs blocks while it waits),
  // and the workers are batch threads, which the kernel does not let
  // preempt the thread that wakes them: a worker woken for a launch takes a
  // spare core, and the wake-ups of launches handed over while the workers
  // are busy do not take the host thread's core. With fewer cores every
  // core has a worker.
  Pool() {
    unsigned n = std::thread::hardware_concurrency();
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) n = static_cast<unsigned>(CPU_COUNT(&cpus));
    if (n == 0) n = 1;
    if (n >= 3) {
      --n;
      batchWorkers = true;
    }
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

  void wakeOne() {
    { std::lock_guard<std::mutex> lock(sleep); }
    wake.notify_one();
  }

  // Claims a block of the earliest launch from `from` on that has one left:
  // false when none has. `from` moves past the launches seen without one.
  bool claim(uint64_t& from, Launch*& launch, unsigned& block) {
    const uint64_t end = published.load(std::memory_order_acquire);
    uint64_t n = std::max(from, head.load(std::memory_order_relaxed));
    if (end - n > kRing) n = end - kRing;  // the slots of earlier launches are reused: they are complete
    for (; n < end; ++n) {
      Slot& slot = ring[n % kRing];
      uint64_t word = slot.word.load(std::memory_order_acquire);
      while (numberOf(word) == (n & 0xffffff) && claimedOf(word) < blocksOf(word)) {
        if (!slot.word.compare_exchange_weak(word, word + (1u << 20), std::memory_order_acq_rel, std::memory_order_acquire))
          continue;
        from = n;
        launch = slot.launch.load(std::memory_order_relaxed);
        block = claimedOf(word);
        // A sleeper is woken while blocks are left: a woken worker wakes
        // the next, so the host thread pays for one wake-up a launch at most.
        if (claimedOf(word) + 1 < blocksOf(word) && sleepers.load(std::memory_order_relaxed) > 0) wakeOne();
        return true;
      }
      uint64_t expected = n;
      head.compare_exchange_strong(expected, n + 1, std::memory_order_relaxed);
    }
    from = end;
    return false;
  }

  // Runs a claimed block; the last block of a launch completes it.
  void run(Launch& launch, unsigned block) {
    runBlock(launch, block);
    if (launch.finished.fetch_add(1, std::memory_order_acq_rel) + 1 < launch.blocks) return;
    launch.complete.store(true, std::memory_order_seq_cst);
    if (hostWaiters.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> lock(sleep); }
      completed.notify_all();
    }
  }

  void work() {
    if (batchWorkers) {
      sched_param param{};
      pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);  // a plain thread if refused
    }
    uint64_t from = 0;
    for (;;) {
      Launch* launch;
      unsigned block;
      if (claim(from, launch, block)) {
        run(*launch, block);
        continue;
      }
      // Asleep until a launch is submitted after those just seen.
      std::unique_lock<std::mutex> lock(sleep);
      sleepers.fetch_add(1, std::memory_order_seq_cst);
      while (published.load(std::memory_order_seq_cst) == from) wake.wait(lock);
      sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
  }

  // Queues the launch's blocks behind every earlier launch's.
  void submit(const std::shared_ptr<Launch>& launch) {
    std::lock_guard<std::mutex> lock(submitting);
    const uint64_t n = published.load(std::memory_order_relaxed);
    Slot& slot = ring[n % kRing];
    if (slot.owner) wait(*slot.owner);  // the slot's earlier launch leaves it complete
    slot.owner = launch;
    slot.launch.store(launch.get(), std::memory_order_relaxed);
    slot.word.store(pack(n, 0, launch->blocks), std::memory_order_release);
    published.store(n + 1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) wakeOne();
  }

  // Waits until the launch is complete, running blocks that are left
  // meanwhile (of this launch or of later ones).
  void wait(Launch& launch) {
    const auto complete = [&] { return launch.complete.load(std::memory_order_acquire); };
    uint64_t from = 0;
    while (!complete()) {
      Launch* other;
      unsigned block;
      if (claim(from, other, block)) {
        run(*other, block);
        continue;
      }
      // Every block is taken: the launch completes when the running ones end.
      if (spinFor(kHostSpinMicros, [&] { return complete() || sleepers.load(std::memory_order_relaxed) == 0; }) && complete())
        return;
      std::unique_lock<std::mutex> lock(sleep);
      hostWaiters.fetch_add(1, std::memory_order_seq_cst);
      while (!launch.complete.load(std::memory_order_seq_cst)) completed.wait(lock);
      hostWaiters.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
};

// Never destroyed: its workers wait idle until the process ends.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

// Makes the copies issued behind a complete launch, once (host thread).
void copyAfter(Launch& launch) {
  if (launch.copied) return;
  launch.copied = true;
  for (const Launch::Copy& c : launch.after) std::memmove(c.to, c.from, c.bytes);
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

// Waits for the launch and what was issued behind it, and writes its printing.
void finish(Launch& launch) {
  pool().wait(launch);
  copyAfter(launch);
  writeOutput(launch);
}

// Waits for the stream's work so far and writes its printing.
void finish(StandinStream* stream) {
  if (stream->last) finish(*stream->last);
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
  // Behind a launch whose copies are still to come, the copy waits its turn.
  Launch* last = static_cast<StandinStream*>(stream)->last.get();
  if (last && !last->copied) {
    if (!last->complete.load(std::memory_order_acquire)) {
      last->after.push_back({destination, source, bytes});
      return kSuccess;
    }
    copyAfter(*last);
  }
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
  if (blocks == 0 || blocks > kMaxBlocks || !stream) {
    lastError = kInvalidConfiguration;
    return kSuccess;
  }
  StandinStream* s = static_cast<StandinStream*>(stream);
  auto launch = std::make_shared<Launch>();
  launch->batch = batch;
  launch->blocks = blocks;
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
  if (e->after) finish(*e->after);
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
