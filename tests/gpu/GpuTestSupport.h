// Building device tasks for the GPU tests: random built tableaux of the shapes
// the checker makes, and hand-made tasks.
#pragma once

#include <random>
#include <vector>

#include "gpu/DeviceTask.h"
#include "gpu/Runtime.h"
#include "logic/Formula.h"
#include "solver/Tableau.h"

// A built tableau over n unknowns with random equalities and inequalities.
inline Tableau* randomBuiltTableau(std::mt19937& rng, int n, int constraints) {
  std::uniform_int_distribution<int> coef(-4, 4), constant(-8, 8), op(0, 3), zero(0, 2);
  Tableau* t = new Tableau(n);
  for (int i = 0; i < constraints; ++i) {
    Matrix* row = new Matrix(1, n + 1);
    row->data[0] = constant(rng);
    for (int j = 1; j <= n; ++j) row->data[j] = zero(rng) ? coef(rng) / 2.0 : 0.0;
    const int o = op(rng);
    t->addConstraint(o == 0 ? OP_EQ : o == 1 ? OP_LT : OP_LE, row);
  }
  t->build();
  return t;
}

// A task made directly from a tableau (objective row to be formed from w).
inline DeviceTask makeTask(int rows, int cols, const std::vector<double>& matrix, const std::vector<double>& w,
                           const std::vector<int>& basis, int numVars) {
  DeviceTask t{};
  t.status = STATUS_NEW;
  t.rows = rows;
  t.cols = cols;
  t.varCol = 1;
  t.numVars = numVars;
  t.matrix = new double[rows * cols];
  t.cost = new double[cols];
  t.basis = new int32_t[rows];
  std::copy(matrix.begin(), matrix.end(), t.matrix);
  std::copy(w.begin(), w.end(), t.cost);
  std::copy(basis.begin(), basis.end(), t.basis);
  t.basisPad = (4 * rows) & 7;
  return t;
}

// Runs the kernel once on a packed batch of n tasks through the runtime, as
// the scheduler does (copy in, launch, copy out, wait for the event), on the
// stand-in device or on a GPU. The batch comes back in place.
inline devrt::Error launchPacked(void* packed, size_t bytes, unsigned n) {
  void* onDevice = nullptr;
  devrt::Stream stream = nullptr;
  devrt::Event event = nullptr;
  devrt::Error e = devrt::setDevice(0);
  if (e == devrt::kSuccess) e = devrt::deviceAlloc(&onDevice, bytes);
  if (e == devrt::kSuccess) e = devrt::streamCreate(&stream);
  if (e == devrt::kSuccess) e = devrt::eventCreate(&event);
  if (e == devrt::kSuccess) e = devrt::memcpyAsync(onDevice, packed, bytes, devrt::kHostToDevice, stream);
  if (e == devrt::kSuccess) e = devrt::launchLpSolve(n, stream, static_cast<DeviceTask*>(onDevice));
  if (e == devrt::kSuccess) e = devrt::getLastError();
  if (e == devrt::kSuccess) e = devrt::memcpyAsync(packed, onDevice, bytes, devrt::kDeviceToHost, stream);
  if (e == devrt::kSuccess) e = devrt::eventRecord(event, stream);
  while (e == devrt::kSuccess && devrt::eventQuery(event) != devrt::kSuccess) {
  }
  if (event) devrt::eventDestroy(event);
  if (stream) devrt::streamDestroy(stream);
  if (onDevice) devrt::freeDevice(onDevice);
  return e;
}
