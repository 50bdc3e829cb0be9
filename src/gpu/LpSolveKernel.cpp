// The kernel lpSolve, one source for nvcc and for the host compiler.
//
// The body is written once as phases over a block executor: in a phase each
// owning thread t works on its own column chunk [begin(t), end(t)), and the
// end of a phase is a synchronisation point, the only place where the
// threads meet. On the GPU a thread runs each phase for itself and the end of
// a phase is a warp barrier over the owning threads. On the stand-in device
// one call runs the whole block: a phase runs the phase's work for every
// owning thread, one after the other, in thread order (in tests also in
// reverse or seeded shuffled order, so that a missing synchronisation point
// or a write outside a thread's own columns changes the result); a column
// phase (one step over each thread's own columns) is, in thread order, one
// pass over all the columns, which gives the same bits. Work that
// every owning thread repeats identically (the entering-column scan) is a
// uniform phase, done once on the stand-in with its lines printed once per
// owning thread. Values that a thread keeps from one phase to the next are
// PerThread values; the block's control flow reads only values that every
// thread has alike, after a synchronisation point.
#include "gpu/LpSolveKernel.h"

#include <cstdio>

#include "base/ReportLines.h"
#include "gpu/Runtime.h"
#include "solver/PhaseOne.h"

#if !defined(__CUDACC__)
#include <algorithm>
#include <cstdarg>
#include <optional>
#include <random>
#include <string>
#include <vector>
#endif

namespace {

#if defined(__CUDACC__)

#define DEVICE_PRINTF printf

// One value per thread: the thread's own.
template <class T>
struct PerThread {
  T value;
  __device__ T& operator[](int) { return value; }
  __device__ T uniform() const { return value; }
};

struct Block {
  unsigned mask;  // the owning threads
  int owners, cols;
  unsigned chunk;
  __device__ int begin(int t) const { return static_cast<int>(t * chunk); }
  __device__ int end(int t) const { return static_cast<int>(min(static_cast<unsigned>(cols), (t + 1) * chunk)); }
  template <class Work>
  __device__ void phase(Work work) const {
    work(static_cast<int>(threadIdx.x));
    __syncwarp(mask);
  }
  template <class Work>
  __device__ void uniform(Work work) const {
    work();
    __syncwarp(mask);
  }
  template <class Work>
  __device__ void columns(Work work) const {
    const int t = static_cast<int>(threadIdx.x);
    work(t, begin(t), end(t));
    __syncwarp(mask);
  }
  __device__ int copies() const { return 1; }
  __device__ void startBasis(const int32_t*, int, int) {}
  __device__ bool isBasic(int j, const int32_t* basis, int R) const {
    for (int i = 0; i < R; ++i)
      if (basis[i] == j) return true;
    return false;
  }
  __device__ void basisChanged(int, int) {}
  // What the leaving row's ratio test notes for the clearing: nothing.
  __device__ phaseOne::NoRows* rowNotes() { return nullptr; }
  // Each thread normalises the pivot row and clears the entering column in
  // its own columns, row by row.
  template <class CheckPivot, class CheckCleared>
  __device__ bool pivotWhole(double*, int, int, int, int, CheckPivot, CheckCleared) {
    return false;
  }
};

#else

#define DEVICE_PRINTF standin::devicePrintf

// One value per thread of the block, kept between phases.
template <class T>
struct PerThread {
  T values[devrt::kThreadsPerBlock];
  T& operator[](int t) { return values[t]; }
  // The value all threads hold alike (thread 0's).
  T uniform() const { return values[0]; }
};

struct Block {
  int owners, cols;
  unsigned chunk;
  standin::ThreadOrder order;
  std::mt19937* shuffle;     // for ThreadOrder::kShuffled
  std::vector<char>* basic;  // flag per column: basic
  phaseOne::ListedRows nonZeroRows;  // noted by the ratio test: the rows a pivot updates
  int begin(int t) const { return static_cast<int>(t * chunk); }
  int end(int t) const { return static_cast<int>(std::min(static_cast<unsigned>(cols), (t + 1) * chunk)); }
  template <class Work>
  void phase(Work work) const {
    if (order == standin::ThreadOrder::kForward) {
      for (int t = 0; t < owners; ++t) work(t);
    } else if (order == standin::ThreadOrder::kReverse) {
      for (int t = owners - 1; t >= 0; --t) work(t);
    } else {
      int threads[devrt::kThreadsPerBlock];
      for (int t = 0; t < owners; ++t) threads[t] = t;
      std::shuffle(threads, threads + owners, *shuffle);
      for (int k = 0; k < owners; ++k) work(threads[k]);
    }
  }
  template <class Work>
  void uniform(Work work) const {
    work();
  }
  // A column phase: each thread applies the same step to its own columns,
  // from values all threads hold alike. In thread order the threads' chunks
  // are one pass over the columns, in column order: that pass, with thread
  // 0's values, gives the same bits.
  template <class Work>
  void columns(Work work) const {
    if (order == standin::ThreadOrder::kForward) {
      work(0, 0, cols);
      return;
    }
    phase([&](int t) { work(t, begin(t), end(t)); });
  }
  int copies() const { return owners; }
  void startBasis(const int32_t* basis, int R, int columns) {
    basic->assign(columns, 0);
    for (int i = 0; i < R; ++i) (*basic)[basis[i]] = 1;
  }
  bool isBasic(int j, const int32_t*, int) const { return (*basic)[j] != 0; }
  void basisChanged(int oldColumn, int newColumn) {
    (*basic)[oldColumn] = 0;
    (*basic)[newColumn] = 1;
  }
  // The ratio test lists the constraint rows with an entry in the entering
  // column (for pivotWhole).
  phaseOne::ListedRows* rowNotes() {
    nonZeroRows.count = 0;
    return &nonZeroRows;
  }
  // In thread order the threads' normalisation of the pivot row and their
  // row-by-row clearing of the entering column are, row by row, one pass
  // over all the columns: done as the host solver does it (the pivot row
  // normalised in the pass that clears the first rows, then several rows in
  // one pass over the pivot row, each element by the same operations), then
  // the pivot checked (checkPivot(t) for each thread in order) and every
  // cleared entry (checkCleared(Mi) for each row but p) in row order. False
  // in the other orders, which go phase by phase and row by row.
  template <class CheckPivot, class CheckCleared>
  bool pivotWhole(double* M, int rows, int cols, int p, int q, CheckPivot checkPivot, CheckCleared checkCleared) {
    if (order != standin::ThreadOrder::kForward) return false;
    phaseOne::normaliseAndClear(M, rows, cols, p, q, nonZeroRows.rows, nonZeroRows.count);
    for (int t = 0; t < owners; ++t) checkPivot(t);
    for (int i = 0; i < rows; ++i)
      if (i != p) checkCleared(M + static_cast<long>(i) * cols);
    return true;
  }
};

#endif

// The block-shared variables.
struct Shared {
  double m;
  int p, q;
};

// The pivoting of one task by the owning threads of its block.
LINMC_DEVICE void solveTask(Block& b, DeviceTask* task, Shared& sh) {
  const int rows = task->rows, cols = task->cols, R = rows - 1;
  double* M = task->matrix;
  const double* w = task->cost;
  int32_t* basis = task->basis;
  double* objective = M + static_cast<long>(R) * cols;

  PerThread<int> status;
  b.phase([&](int t) { status[t] = task->status; });  // every thread has read the status before any writes it
  if (status.uniform() == STATUS_DONE || status.uniform() == STATUS_UNBOUNDED || status.uniform() == STATUS_ANSWERED) return;
  if (status.uniform() == STATUS_NEW) {
    b.columns([&](int, int begin, int end) { phaseOne::formObjective(M, rows, cols, basis, w, begin, end); });
    b.phase([&](int t) {
      if (t == 0) task->status = STATUS_RUNNING;
    });
  } else if (status.uniform() != STATUS_RUNNING) {
    b.phase([&](int t) {
      if (t == 0) task->status = STATUS_INVALID;
    });
    return;
  }

  b.startBasis(basis, R, cols);
  auto basic = [&](int j) { return b.isBasic(j, basis, R); };
  auto report = [&](int, double v) {
    for (int c = 0; c < b.copies(); ++c)
      DEVICE_PRINTF("%s(%d): negative basic cost %lf\n", "lpSolve", reportLine::kKernelNegativeBasicCost, v);
  };
  for (int iteration = 0; iteration < kPivotsPerLaunch; ++iteration) {
    // Entering column: every owning thread scans all columns alike.
    b.uniform([&] {
      double best;
      sh.q = phaseOne::chooseEntering(objective, cols, false, basic, report, &best, basis, R);
      sh.m = best;
    });
    if (sh.q == -1) {
      b.phase([&](int t) {
        if (t == 0) task->status = STATUS_DONE;  // optimum
      });
      return;
    }
    const int q = sh.q;

    // Leaving row, by thread 0 alone.
    b.phase([&](int t) {
      if (t != 0) return;
      sh.p = phaseOne::chooseLeaving(M, rows, cols, q, basis, false, &sh.m, phaseOne::kPivotThreshold, b.rowNotes());
      if (sh.p >= 0) {
        b.basisChanged(basis[sh.p], q);
        basis[sh.p] = q;
        ++task->pivots;
      }
    });
    if (sh.p == -1) {
      b.phase([&](int t) {
        DEVICE_PRINTF("TODO: lpSolve:Unbounded!\n");
        if (t == 0) task->status = STATUS_UNBOUNDED;
      });
      return;
    }
    double* Mp = M + static_cast<long>(sh.p) * cols;

    // Normalise the pivot row by the pivot value as it was before the update
    // (in m, read alike by every thread before any changes the row), then
    // clear the entering column from every other row, the objective row
    // included, by the factor as it was before the row's update; every
    // owning thread checks each cleared entry.
    auto checkPivot = [&](int t) {
      if (b.begin(t) <= q && q < b.end(t) && Mp[q] != 1.0)
        DEVICE_PRINTF("%s(%d): %lf = 1\n", "lpSolve", reportLine::kKernelPivotNotOne, Mp[q]);
    };
    auto checkCleared = [&](const double* Mi) {
      if (Mi[q] != 0.0)
        for (int c = 0; c < b.copies(); ++c)
          DEVICE_PRINTF("%s(%d): %lf = 0\n", "lpSolve", reportLine::kKernelEliminationNotZero, Mi[q]);
    };
    if (b.pivotWhole(M, rows, cols, sh.p, q, checkPivot, checkCleared)) continue;
    b.uniform([&] { sh.m = Mp[q]; });
    b.columns([&](int, int begin, int end) { phaseOne::normaliseRow(Mp, sh.m, begin, end); });
    b.phase(checkPivot);
    for (int i = 0; i <= R; ++i) {
      if (i == sh.p) continue;
      double* Mi = M + static_cast<long>(i) * cols;
      b.uniform([&] { sh.m = Mi[q]; });
      if (sh.m == 0.0) continue;  // the update would leave the row as it is
      b.columns([&](int, int begin, int end) { phaseOne::eliminateRow(Mi, Mp, sh.m, begin, end); });
      b.uniform([&] { checkCleared(Mi); });
    }
  }
  // The launch's pivots are spent: the task stays STATUS_RUNNING.
}

// Recomputes the record's array pointers from its dataOffset; a record with
// dataOffset 0 is not part of a packed batch, and its arrays are where its
// pointers say (on a device that reads host memory).
LINMC_DEVICE void locateArrays(DeviceTask* task) {
  if (task->dataOffset == 0) return;
  char* block = reinterpret_cast<char*>(task) + task->dataOffset;
  task->matrix = reinterpret_cast<double*>(block);
  task->cost = reinterpret_cast<double*>(block + 8L * task->rows * task->cols);
  task->basis = reinterpret_cast<int32_t*>(block + 8L * (task->rows + 1) * task->cols);
}

// Column chunks: ceil(cols / 32) columns per thread.
LINMC_DEVICE unsigned chunkOf(int cols) { return (static_cast<unsigned>(cols) + 31u) / 32u; }

}  // namespace

#if defined(__CUDACC__)

__global__ void lpSolve(DeviceTask* batch) {
  __shared__ Shared shared;
  DeviceTask* task = batch + blockIdx.x;
  locateArrays(task);
  Block b;
  b.cols = task->cols;
  b.chunk = chunkOf(b.cols);
  const bool owns = threadIdx.x * b.chunk < static_cast<unsigned>(b.cols);
  b.mask = __ballot_sync(0xffffffffu, owns);
  b.owners = __popc(b.mask);
  if (owns) solveTask(b, task, shared);
  __syncthreads();
}

#else

namespace standin {

namespace {
thread_local std::string* blockOutput = nullptr;
}

void devicePrintf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (!blockOutput || n < 0) return;
  if (n < static_cast<int>(sizeof small)) {
    blockOutput->append(small, n);
    return;
  }
  std::string big(n + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  blockOutput->append(big.data(), n);
}

void setBlockOutput(std::string* output) { blockOutput = output; }

namespace {
ThreadOrder threadOrder = ThreadOrder::kForward;
unsigned threadOrderSeed = 0;
}  // namespace

void setThreadOrder(ThreadOrder order, unsigned seed) {
  threadOrder = order;
  threadOrderSeed = seed;
}

void lpSolveBlock(DeviceTask* batch, unsigned block) {
  thread_local std::vector<char> basic;
  thread_local std::vector<int> nonZeroRows;
  DeviceTask* task = batch + block;
  locateArrays(task);
  const int cols = task->cols;
  const unsigned chunk = chunkOf(cols);
  int owners = 0;
  for (unsigned t = 0; t < devrt::kThreadsPerBlock; ++t)
    if (t * chunk < static_cast<unsigned>(cols)) ++owners;
  // Made only for the shuffled order: seeding takes about as long as a small task.
  std::optional<std::mt19937> shuffle;
  if (threadOrder == ThreadOrder::kShuffled) shuffle.emplace(threadOrderSeed + block);
  if (nonZeroRows.size() < static_cast<size_t>(task->rows)) nonZeroRows.resize(task->rows);
  Block b{owners, cols, chunk, threadOrder, shuffle ? &*shuffle : nullptr, &basic, {nonZeroRows.data(), 0}};
  Shared shared{0, -1, -1};
  if (owners > 0) solveTask(b, task, shared);
}

}  // namespace standin

#endif
