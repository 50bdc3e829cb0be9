/*
 * Carries a feasibility problem through its life as a DeviceTask: a setup function fills a queue
 * slot and takes one home block for its arrays, a batch copies record and arrays to a buffer and
 * back, and the answer is read before release returns the block. A listed question stays a set of
 * row pointers until build lays out its tableau. The answer is either a code and solution stored
 * in the home block or is derived from the final tableau. Allocation, packing and release all
 * depend on the same shape, so rows, cols and numVars must not change while a task holds its
 * block.
 */
#include "gpu/DeviceTask.h"

#include <algorithm>
#include <cstring>

#include "gpu/DeviceTaskScheduler.h"
#include "gpu/TaskPool.h"
#include "solver/PhaseOne.h"
#include "solver/QuestionRows.h"
#include "solver/Tableau.h"

namespace {

// The home block: matrix, cost, basis and padding (as in a batch), the
// column scales with the question's scale, the answer worked out where the
// task was solved (its code, then the solution), then a question's row
// pointers and relations (room for rows - 1 of each).
size_t homeBytes(int rows, int cols, int numVars) {
  // With 3 rows, 5 columns and 2 unknowns: 160 bytes of matrix and cost, 12 of basis, 4 of
  // padding, 48 of scales and answer and 36 for rows and relations, 260 in all. A negative shape
  // counts as zero.
  const size_t r = rows > 0 ? static_cast<size_t>(rows) : 0, c = cols > 0 ? static_cast<size_t>(cols) : 0;
  const size_t n = numVars > 0 ? static_cast<size_t>(numVars) : 0;
  return 8 * (r + 1) * c + 4 * r + ((4 * r) & 7) + 2 * 8 * (n + 1) + (8 + 4) * r;
}

// The worked-out answer: a code (kNotWorkedOut until the device has worked
// it out), then the numVars values of a feasible answer.
double* workedAnswer(const DeviceTask* task) { return task->columnScale + task->numVars + 1; }
// The code is stored as a double in front of the solution; integers this small convert both ways
// exactly.
enum AnswerCode { kNotWorkedOut = 0, kInfeasible, kFeasible, kUnbounded, kNegativeBasic };

// Starts right after the answer's numVars + 1 doubles, so the pointers keep the 8-byte alignment
// that basisPad gives columnScale.
const double** questionRows(DeviceTask* task) {
  return reinterpret_cast<const double**>(workedAnswer(task) + task->numVars + 1);
}

int32_t* questionOps(DeviceTask* task) { return reinterpret_cast<int32_t*>(questionRows(task) + (task->rows - 1)); }

}  // namespace

void DeviceTask::allocate(DeviceTask* slot, int rows, int cols, int numVars) {
  slot->rows = rows;
  slot->cols = cols;
  slot->numVars = numVars;
  // 4 * rows leaves a remainder of 0 or 4 when divided by 8, so the remainder is itself the
  // padding needed: 3 rows take 12 bytes of basis and 4 of padding.
  slot->basisPad = (4 * rows) & 7;
  char* block = static_cast<char*>(taskPool::acquire(homeBytes(rows, cols, numVars)));
  slot->matrix = reinterpret_cast<double*>(block);
  slot->cost = reinterpret_cast<double*>(block + 8L * rows * cols);
  slot->basis = reinterpret_cast<int32_t*>(block + 8L * (rows + 1) * cols);
  slot->columnScale = reinterpret_cast<double*>(block + 8L * (rows + 1) * cols + 4L * rows + slot->basisPad);
  // The block's contents are undefined, so without this mark answer could take leftover bytes for
  // a worked-out answer.
  workedAnswer(slot)[0] = static_cast<double>(kNotWorkedOut);
  slot->hostMatrix = slot->hostCost = nullptr;
  slot->hostBasis = nullptr;
}

void DeviceTask::setup(DeviceTask* slot, const Tableau& tableau, const double* w, void* context) {
  slot->status = STATUS_NEW;
  slot->pivots = 0;
  slot->context = context;
  allocate(slot, tableau.matrix->rows, tableau.matrix->cols, tableau.varCount);
  slot->dataOffset = 0;
  const long cells = static_cast<long>(slot->rows) * slot->cols;
  slot->pivotBudget = 0;
  std::memcpy(slot->matrix, tableau.matrix->data, sizeof(double) * cells);
  std::memcpy(slot->cost, w, sizeof(double) * slot->cols);
  // The tableau has a basic column for each constraint row only; the objective row's entry is
  // filled in below, because batches copy all rows entries.
  std::memcpy(slot->basis, tableau.basis, sizeof(int32_t) * (slot->rows - 1));
  slot->basis[slot->rows - 1] = 0;  // carries nothing
  slot->rhsCol = tableau.rhsCol;
  slot->varCol = tableau.varCol;
  std::copy(tableau.columnScale.begin(), tableau.columnScale.end(), slot->columnScale);
  // The question's scale sits one past the scales of the unknowns, where answerCode looks for it.
  slot->columnScale[slot->numVars] = tableau.questionScale;
}

namespace {

// Takes the block but leaves matrix, cost, basis and scales unfilled; STATUS_UNBUILT tells build
// that they are still to be laid out. The right-hand side is column 0 and the unknowns start at
// column 1.
void startQuestion(DeviceTask* slot, int rows, int cols, int numVars, void* context) {
  slot->status = STATUS_UNBUILT;
  slot->pivots = 0;
  slot->context = context;
  DeviceTask::allocate(slot, rows, cols, numVars);
  slot->dataOffset = 0;
  slot->pivotBudget = 0;
  slot->rhsCol = 0;
  slot->varCol = 1;
}

}  // namespace

void DeviceTask::setupQuestion(DeviceTask* slot, const QuestionRows& question, void* context) {
  startQuestion(slot, question.tableauRows(), question.tableauCols(), question.varCount, context);
  const double** rows = questionRows(slot);
  int32_t* ops = questionOps(slot);
  const size_t n = question.rows.size();
  for (size_t i = 0; i < n; ++i) {
    // Reverses the list: of three constraints, rows[0] is question.rows[2] and rows[2] is
    // question.rows[0]. Rows and relations must be reversed together to stay paired.
    rows[i] = question.rows[n - 1 - i];
    ops[i] = question.ops[n - 1 - i];
  }
}

void DeviceTask::setupAnswered(DeviceTask* slot, const FeasibilityAnswer& answer, int numVars, void* context) {
  slot->status = STATUS_ANSWERED;
  slot->pivots = static_cast<int32_t>(answer.pivots);
  slot->context = context;
  // One row and one column keep the batch data block at 24 bytes (16 of matrix and cost, 4 of
  // basis, 4 of padding), while numVars still reserves room for the whole solution in the home
  // block.
  allocate(slot, 1, 1, numVars);
  slot->dataOffset = 0;
  slot->pivotBudget = 0;
  slot->rhsCol = 0;
  slot->varCol = 1;
  slot->matrix[0] = 0.0;
  slot->cost[0] = 0.0;
  slot->basis[0] = 0;
  std::fill(slot->columnScale, slot->columnScale + numVars + 1, 1.0);
  double* worked = workedAnswer(slot);
  const bool feasible = answer.kind == FeasibilityAnswer::FEASIBLE;
  worked[0] = static_cast<double>(feasible                                          ? kFeasible
                                  : answer.kind == FeasibilityAnswer::INFEASIBLE ? kInfeasible
                                  : answer.reason == kNegativeBasicValue         ? kNegativeBasic
                                                                                 : kUnbounded);
  if (feasible) std::copy(answer.solution.begin(), answer.solution.begin() + numVars, worked + 1);
}

void DeviceTask::build(DeviceTask* task) {
  // Makes a repeated call harmless: a task already laid out, perhaps already pivoted, keeps its
  // tableau.
  if (task->status != STATUS_UNBUILT) return;
  // Constraint rows only; row R is the objective row.
  const int R = task->rows - 1;
  layOutPhaseOne(task->numVars, R, questionOps(task), questionRows(task), task->matrix, task->cols, task->basis, task->cost,
                 task->columnScale, task->columnScale + task->numVars);
  // The objective row is formed by the first launch; until then it reads 0.
  std::fill(task->matrix + static_cast<long>(R) * task->cols, task->matrix + static_cast<long>(R + 1) * task->cols, 0.0);
  task->basis[R] = 0;  // carries nothing
  task->status = STATUS_NEW;
}

void DeviceTask::solution(const DeviceTask* task, double* out) {
  phaseOne::basicSolution(task->matrix, task->rows, task->cols, task->basis, task->rhsCol, task->varCol, task->numVars,
                          task->columnScale, out);
}

namespace {

// The answer's code by the finished task's tableau; a feasible answer's
// solution goes to solutionOut (numVars values).
AnswerCode answerCode(const DeviceTask* task, double* solutionOut) {
  // The order of the tests matters: an unbounded end has no optimum to judge, and a solution is
  // written only after both the optimum and the signs of the basic values have passed.
  if (task->status == STATUS_UNBOUNDED) return kUnbounded;
  const double scale = task->columnScale ? task->columnScale[task->numVars] : 1.0;
  if (!phaseOne::feasibleOptimum(*DeviceTask::at(const_cast<DeviceTask*>(task), task->rows - 1, task->rhsCol), scale))
    return kInfeasible;
  if (!phaseOne::basisNonNegative(task->matrix, task->rows, task->cols, task->rhsCol, scale)) return kNegativeBasic;
  DeviceTask::solution(task, solutionOut);
  return kFeasible;
}

}  // namespace

void DeviceTask::workOutAnswer(DeviceTask* task) {
  // An answered task already holds its code, and judging its single-cell tableau would overwrite
  // it. A task without columnScale has no home block to write to.
  if (!task->finished() || task->status == STATUS_ANSWERED || !task->columnScale) return;
  double* worked = workedAnswer(task);
  worked[0] = static_cast<double>(answerCode(task, worked + 1));
}

void DeviceTask::forgetAnswer(DeviceTask* task) {
  // Needed before the host pivots or rebuilds a task, since answer prefers a stored code to the
  // tableau.
  if (task->columnScale) workedAnswer(task)[0] = static_cast<double>(kNotWorkedOut);
}

void DeviceTask::answer(const DeviceTask* task, FeasibilityAnswer& out) {
  // The caller may reuse one FeasibilityAnswer for many tasks, so every field is set here and no
  // reason or solution of an earlier task remains.
  out.reason = nullptr;
  out.pivots = task->pivots;
  const double* worked = task->columnScale ? workedAnswer(task) : nullptr;
  AnswerCode code;
  if (worked && static_cast<AnswerCode>(worked[0]) != kNotWorkedOut) {
    code = static_cast<AnswerCode>(worked[0]);
    if (code == kFeasible) out.solution.assign(worked + 1, worked + 1 + task->numVars);
  } else {
    // answerCode writes through the raw pointer, so the vector must have its full length first; it
    // is emptied again below unless the answer is feasible.
    out.solution.resize(task->numVars);
    code = answerCode(task, out.solution.data());
  }
  if (code != kFeasible) out.solution.clear();
  switch (code) {
    case kFeasible:
      out.kind = FeasibilityAnswer::FEASIBLE;
      break;
    case kInfeasible:
      out.kind = FeasibilityAnswer::INFEASIBLE;
      break;
    case kUnbounded:
    case kNotWorkedOut:
      out.kind = FeasibilityAnswer::UNDECIDED;
      out.reason = kUnboundedPhaseOne;
      break;
    case kNegativeBasic:
      out.kind = FeasibilityAnswer::UNDECIDED;
      out.reason = kNegativeBasicValue;
      break;
  }
}

void DeviceTask::release() {
  // The matrix lies at the start of the home block, so its address is the block's. The size is
  // computed from the shape and must be taken before rows and cols are reset; a second release
  // finds a null matrix and gives nothing back.
  if (matrix) taskPool::giveBack(matrix, homeBytes(rows, cols, numVars));
  status = STATUS_FREE;
  rows = cols = -1;
  columnScale = nullptr;
  matrix = hostMatrix = cost = hostCost = nullptr;
  basis = hostBasis = nullptr;
}

int64_t batchSize(const DeviceTask* first, int n) {
  int64_t total = 0;
  // A task of 3 rows and 5 columns adds 104 bytes of record and 176 of data, so two such tasks
  // make 560.
  for (int i = 0; i < n; ++i) total += static_cast<int64_t>(sizeof(DeviceTask)) + first[i].blockSize();
  return total;
}

namespace {

// Points the three array fields of a record at its data block.
void pointAtBlock(DeviceTask* record, char* block) {
  // Uses the same offsets as allocate: for 3 rows and 5 columns the cost starts at byte 120 and
  // the basis at 160. The record's shape must already be set.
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
    // The home addresses are saved before the record is copied, so that the copy carries them and
    // unpackBatch can restore them.
    slot.hostMatrix = slot.matrix;
    slot.hostCost = slot.cost;
    slot.hostBasis = slot.basis;
    DeviceTask* copy = records + i;
    std::memcpy(static_cast<void*>(copy), &slot, sizeof(DeviceTask));
    // Measured from the record itself, not from the buffer's start: with two tasks of 3 rows and 5
    // columns the offsets are 208 and 280.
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
    // The buffer may have been filled from another address space, so the array pointers in the
    // returned record are worked out again from its own position.
    pointAtBlock(copy, reinterpret_cast<char*>(copy) + copy->dataOffset);
    // The record just copied over the slot brought the travelling pointers with it; the home
    // arrays must be back in place before anything is copied into them. columnScale needs no such
    // step, as packing never changes it.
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
    // An unfinished task will be pivoted again, so it needs its whole tableau and cost vector
    // back.
    std::memcpy(slot.matrix, copy->matrix, 8L * slot.rows * slot.cols);
    std::memcpy(slot.cost, copy->cost, 8L * slot.cols);
  }
}
