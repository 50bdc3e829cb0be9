// The kernel lpSolve, one source for nvcc and for the host compiler.
//
// The body is written once, over an executor that says how the 32 threads of
// a block share the work: on the GPU each thread runs the body for itself and
// the synchronisation points are warp barriers over the threads that own
// columns; on the stand-in device one call runs the whole block, a row
// operation is one loop over all the columns (the union of the threads'
// chunks), work every owning thread would repeat identically (the
// entering-column scan) is done once, and each line that all owning threads
// would print is printed once per owning thread.
#include "gpu/LpSolveKernel.h"

#include <cstdio>

#include "driver/ReportLines.h"
#include "solver/PhaseOne.h"

#if !defined(__CUDACC__)
#include <cstdarg>
#include <string>
#include <vector>
#endif

namespace {

#if defined(__CUDACC__)

#define DEVICE_PRINTF printf

struct Executor {
  unsigned mask;
  int begin, end;  // this thread's columns
  int owners;
  __device__ bool owns() const { return begin < end; }
  __device__ bool ownsColumn(int j) const { return begin <= j && j < end; }
  __device__ bool first() const { return threadIdx.x == 0; }
  __device__ int copies() const { return 1; }
  __device__ void sync() const { __syncwarp(mask); }
  __device__ void startBasis(const int32_t*, int, int) {}
  __device__ bool isBasic(int j, const int32_t* basis, int R) const {
    for (int i = 0; i < R; ++i)
      if (basis[i] == j) return true;
    return false;
  }
  __device__ void basisChanged(int, int) {}
};

#else

#define DEVICE_PRINTF standin::devicePrintf

struct Executor {
  int begin, end;  // all columns of all owning threads
  int owners;
  std::vector<char>* basic;  // flag per column: basic
  bool owns() const { return owners > 0; }
  bool ownsColumn(int) const { return true; }
  bool first() const { return true; }
  int copies() const { return owners; }
  void sync() const {}
  void startBasis(const int32_t* basis, int R, int cols) {
    basic->assign(cols, 0);
    for (int i = 0; i < R; ++i) (*basic)[basis[i]] = 1;
  }
  bool isBasic(int j, const int32_t*, int) const { return (*basic)[j] != 0; }
  void basisChanged(int oldColumn, int newColumn) {
    (*basic)[oldColumn] = 0;
    (*basic)[newColumn] = 1;
  }
};

#endif

// The pivoting of one task; m, p and q are the block-shared variables.
LINMC_DEVICE void solveTask(Executor& x, DeviceTask* task, double& m, int& p, int& q) {
  const int rows = task->rows, cols = task->cols, R = rows - 1;
  double* M = task->matrix;
  const double* w = task->cost;
  int32_t* basis = task->basis;
  double* objective = M + static_cast<long>(R) * cols;

  const int status = task->status;
  x.sync();  // every thread has read the status before any writes it
  if (status == STATUS_DONE) return;
  if (status == STATUS_NEW) {
    phaseOne::formObjective(M, rows, cols, basis, w, x.begin, x.end);
    x.sync();
    if (x.first()) task->status = STATUS_RUNNING;
  } else if (status != STATUS_RUNNING) {
    if (x.first()) task->status = STATUS_INVALID;
    return;
  }

  x.startBasis(basis, R, cols);
  auto basic = [&](int j) { return x.isBasic(j, basis, R); };
  auto report = [&](int, double v) {
    for (int c = 0; c < x.copies(); ++c)
      DEVICE_PRINTF("%s(%d): negative basic cost %lf\n", "lpSolve", reportLine::kKernelNegativeBasicCost, v);
  };
  for (int iteration = 0; iteration < kPivotsPerLaunch; ++iteration) {
    x.sync();
    double best;
    const int enter = phaseOne::chooseEntering(objective, cols, false, basic, report, &best);
    q = enter;
    m = best;
    x.sync();
    if (q == -1) {
      if (x.first()) task->status = STATUS_DONE;  // optimum
      return;
    }

    // Leaving row, by the first thread alone.
    if (x.first()) {
      p = phaseOne::chooseLeaving(M, rows, cols, q, basis, false, &m);
      if (p >= 0) {
        x.basisChanged(basis[p], q);
        basis[p] = q;
      }
    }
    x.sync();
    if (p == -1) {
      for (int c = 0; c < x.copies(); ++c) DEVICE_PRINTF("TODO: lpSolve:Unbounded!\n");
      if (x.first()) task->status = STATUS_DONE;
      return;
    }

    // Normalise the pivot row by the pivot value as it was before the update.
    double* Mp = M + static_cast<long>(p) * cols;
    const double pivot = Mp[q];
    x.sync();
    phaseOne::normaliseRow(Mp, pivot, x.begin, x.end);
    x.sync();
    if (x.ownsColumn(q) && Mp[q] != 1.0)
      DEVICE_PRINTF("%s(%d): %lf = 1\n", "lpSolve", reportLine::kKernelPivotNotOne, Mp[q]);

    // Clear the entering column from every other row, the objective row included.
    for (int i = 0; i <= R; ++i) {
      if (i == p) continue;
      double* Mi = M + static_cast<long>(i) * cols;
      const double f = Mi[q];
      x.sync();
      if (f == 0.0) continue;  // the update would leave the row as it is
      phaseOne::eliminateRow(Mi, Mp, f, x.begin, x.end);
      x.sync();
      if (Mi[q] != 0.0)
        for (int c = 0; c < x.copies(); ++c)
          DEVICE_PRINTF("%s(%d): %lf = 0\n", "lpSolve", reportLine::kKernelEliminationNotZero, Mi[q]);
    }
  }
  // The launch's pivots are spent: the task stays STATUS_RUNNING.
}

// Recomputes the record's array pointers from its dataOffset.
LINMC_DEVICE void locateArrays(DeviceTask* task) {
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
  __shared__ double m;
  __shared__ int p, q;
  DeviceTask* task = batch + blockIdx.x;
  locateArrays(task);
  const int cols = task->cols;
  const unsigned chunk = chunkOf(cols);
  const unsigned t = threadIdx.x;
  Executor x;
  x.begin = static_cast<int>(t * chunk);
  x.end = static_cast<int>(min(static_cast<unsigned>(cols), (t + 1) * chunk));
  if (x.begin > cols) x.begin = cols;
  x.mask = __ballot_sync(0xffffffffu, x.owns());
  x.owners = __popc(x.mask);
  if (x.owns()) solveTask(x, task, m, p, q);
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

void lpSolveBlock(DeviceTask* batch, unsigned block) {
  thread_local std::vector<char> basic;
  DeviceTask* task = batch + block;
  locateArrays(task);
  const int cols = task->cols;
  const unsigned chunk = chunkOf(cols);
  int owners = 0;
  for (unsigned t = 0; t < 32u; ++t)
    if (t * chunk < static_cast<unsigned>(cols)) ++owners;
  Executor x{0, cols, owners, &basic};
  double m = 0;
  int p = -1, q = -1;
  if (x.owns()) solveTask(x, task, m, p, q);
}

}  // namespace standin

#endif
