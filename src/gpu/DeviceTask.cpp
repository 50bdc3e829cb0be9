#include "gpu/DeviceTask.h"

#include <algorithm>
#include <cstring>

#include "gpu/DeviceTaskScheduler.h"
#include "solver/PhaseOne.h"
#include "solver/Tableau.h"

void DeviceTask::setup(DeviceTask* slot, const Tableau& tableau, const double* w, void* context) {
  slot->status = STATUS_NEW;
  slot->pivots = 0;
  slot->context = context;
  slot->rows = tableau.matrix->rows;
  slot->cols = tableau.matrix->cols;
  slot->dataOffset = 0;
  const long cells = static_cast<long>(slot->rows) * slot->cols;
  slot->matrix = new double[cells];
  slot->cost = new double[slot->cols];
  slot->basis = new int32_t[slot->rows];
  slot->basisPad = (4 * slot->rows) & 7;
  slot->pivotBudget = 0;
  std::memcpy(slot->matrix, tableau.matrix->data, sizeof(double) * cells);
  std::memcpy(slot->cost, w, sizeof(double) * slot->cols);
  std::memcpy(slot->basis, tableau.basis, sizeof(int32_t) * (slot->rows - 1));
  slot->basis[slot->rows - 1] = 0;  // carries nothing
  slot->rhsCol = tableau.rhsCol;
  slot->varCol = tableau.varCol;
  slot->numVars = tableau.varCount;
  slot->columnScale = new double[slot->numVars + 1];
  std::copy(tableau.columnScale.begin(), tableau.columnScale.end(), slot->columnScale);
  slot->columnScale[slot->numVars] = tableau.questionScale;
}

void DeviceTask::solution(const DeviceTask* task, double* out) {
  phaseOne::basicSolution(task->matrix, task->rows, task->cols, task->basis, task->rhsCol, task->varCol, task->numVars,
                          task->columnScale, out);
}

void DeviceTask::answer(const DeviceTask* task, FeasibilityAnswer& out) {
  out.reason = nullptr;
  out.solution.clear();
  out.pivots = task->pivots;
  if (task->status == STATUS_UNBOUNDED) {
    out.kind = FeasibilityAnswer::UNDECIDED;
    out.reason = kUnboundedPhaseOne;
    return;
  }
  const double scale = task->columnScale ? task->columnScale[task->numVars] : 1.0;
  if (!phaseOne::feasibleOptimum(*at(const_cast<DeviceTask*>(task), task->rows - 1, task->rhsCol), scale)) {
    out.kind = FeasibilityAnswer::INFEASIBLE;
    return;
  }
  if (!phaseOne::basisNonNegative(task->matrix, task->rows, task->cols, task->rhsCol, scale)) {
    out.kind = FeasibilityAnswer::UNDECIDED;
    out.reason = kNegativeBasicValue;
    return;
  }
  out.kind = FeasibilityAnswer::FEASIBLE;
  out.solution.resize(task->numVars);
  solution(task, out.solution.data());
}

void DeviceTask::release() {
  status = STATUS_FREE;
  rows = cols = -1;
  delete[] matrix;
  delete[] cost;
  delete[] basis;
  delete[] columnScale;
  columnScale = nullptr;
  matrix = hostMatrix = cost = hostCost = nullptr;
  basis = hostBasis = nullptr;
}

int64_t batchSize(const DeviceTask* first, int n) {
  int64_t total = 0;
  for (int i = 0; i < n; ++i) total += static_cast<int64_t>(sizeof(DeviceTask)) + first[i].blockSize();
  return total;
}

namespace {

// Points the three array fields of a record at its data block.
void pointAtBlock(DeviceTask* record, char* block) {
  record->matrix = reinterpret_cast<double*>(block);
  record->cost = reinterpret_cast<double*>(block + 8L * record->rows * record->cols);
  record->basis = reinterpret_cast<int32_t*>(block + 8L * (record->rows + 1) * record->cols);
}

}  // namespace

void DeviceTaskStream::packBatch(void* buffer, DeviceTask* first, int n) {
  DeviceTask* records = static_cast<DeviceTask*>(buffer);
  char* write = reinterpret_cast<char*>(records + n);
  for (int i = 0; i < n; ++i) {
    DeviceTask& slot = first[i];
    slot.hostMatrix = slot.matrix;
    slot.hostCost = slot.cost;
    slot.hostBasis = slot.basis;
    DeviceTask* copy = records + i;
    std::memcpy(static_cast<void*>(copy), &slot, sizeof(DeviceTask));
    copy->dataOffset = static_cast<int32_t>(write - reinterpret_cast<char*>(copy));
    pointAtBlock(copy, write);
    std::memcpy(copy->matrix, slot.matrix, 8L * slot.rows * slot.cols);
    std::memcpy(copy->cost, slot.cost, 8L * slot.cols);
    std::memcpy(copy->basis, slot.basis, 4L * slot.rows);
    write += slot.blockSize();
  }
}

void DeviceTaskStream::unpackBatch(DeviceTask* slots, void* buffer, int n) {
  DeviceTask* records = static_cast<DeviceTask*>(buffer);
  for (int i = 0; i < n; ++i) {
    DeviceTask* copy = records + i;
    DeviceTask& slot = slots[i];
    std::memcpy(static_cast<void*>(&slot), copy, sizeof(DeviceTask));
    pointAtBlock(copy, reinterpret_cast<char*>(copy) + copy->dataOffset);
    slot.matrix = slot.hostMatrix;
    slot.cost = slot.hostCost;
    slot.basis = slot.hostBasis;
    std::memcpy(slot.basis, copy->basis, 4L * slot.rows);
    if (slot.finished()) {
      // A finished task is read only for its right-hand sides (the phase-one
      // optimum and the basic solution) before it is released.
      for (int i = 0; i < slot.rows; ++i)
        slot.matrix[static_cast<long>(i) * slot.cols + slot.rhsCol] = copy->matrix[static_cast<long>(i) * slot.cols + slot.rhsCol];
      continue;
    }
    std::memcpy(slot.matrix, copy->matrix, 8L * slot.rows * slot.cols);
    std::memcpy(slot.cost, copy->cost, 8L * slot.cols);
  }
}
