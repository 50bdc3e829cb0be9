// DeviceTask: one phase-one feasibility problem on its way from the host queue
// to the device and back, and the batch layout in which tasks travel. A task
// is either a copy of a built Tableau or a question still to be laid out: the
// constraint rows of an unbuilt Tableau, which whoever runs the task first
// lays out into the task's own arrays (on the stand-in device the worker that
// runs its block) by the host solver's arithmetic (layOutPhaseOne).
//
// A task's home arrays lie in one block from the task pool (gpu/TaskPool.h):
// tableau, cost vector, basis and padding as in a batch's data block, then
// the column scales, room for the answer worked out where the task was
// solved and, for a question, its row pointers and relations. Record and
// batch are a host/device wire format: both sides read the same bytes,
// little-endian, with 64-bit pointers.
//
// A batch of n tasks is the n 104-byte records back to back followed by their
// data blocks (tableau, cost vector, basis, padding to 8 bytes) in record
// order; each record finds its block through dataOffset, so a batch can lie
// at any address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/DeviceCompat.h"

enum TaskStatus {
  STATUS_FREE = 0,     // slot empty, or task released
  STATUS_NEW = 1,      // copied from a tableau; objective row not yet formed
  STATUS_RUNNING = 2,  // stopped at the per-launch pivot limit
  STATUS_DONE = 3,       // no entering column left: an optimum
  STATUS_INVALID = 4,    // the kernel found an unexpected status
  STATUS_UNBOUNDED = 5,  // an entering column without a leaving row (round-off in a phase one)
  STATUS_UNBUILT = 6,    // a question: its tableau not yet laid out (never sent to a GPU so)
  STATUS_ANSWERED = 7,   // answered where it was queued (a warm start on the host): it travels with its
                         // answer worked out, and nothing pivots it
};

struct Tableau;
struct QuestionRows;
struct FeasibilityAnswer;

struct DeviceTask {
  int32_t status;
  int32_t pivots;     // pivots made so far: by the kernel's thread 0, then by the host's finishing
  void* context;      // the queue user's pointer, never read on the device
  int32_t rows;       // objective row included
  int32_t cols;
  int32_t rhsCol;
  int32_t varCol;
  int32_t numVars;
  int32_t dataOffset;  // bytes from this record to its data block
  double* matrix;      // valid where the record currently lies
  double* hostMatrix;  // the home arrays, kept while the record travels
  double* cost;
  double* hostCost;
  int32_t* basis;
  int32_t* hostBasis;
  int32_t pivotBudget;  // pivots granted so far
  int32_t basisPad;     // (4 rows) AND 7
  // Host only, untouched on the device: the scales of the numVars unknowns
  // and, last, the question's scale (Tableau::columnScale, questionScale),
  // by which a finished task's answer is read.
  double* columnScale;

  // Fills a queue slot from a built tableau; w is the cost vector to copy.
  static void setup(DeviceTask* slot, const Tableau& tableau, const double* w, void* context);
  // Fills a queue slot with a listed question (phase one on its phase-one
  // cost; laid out newest constraint first, as a Tableau), its rows referred
  // to, not copied: they must stay as they are until the task is built.
  static void setupQuestion(DeviceTask* slot, const QuestionRows& question, void* context);
  // Fills a queue slot with a question answered already (feasible or
  // infeasible) over numVars unknowns: it goes through the queue and the
  // device like any task, in its place, and comes back with that answer.
  // Its tableau is a single cell.
  static void setupAnswered(DeviceTask* slot, const FeasibilityAnswer& answer, int numVars, void* context);
  // Lays out an unbuilt task's tableau, cost, basis and scales in its arrays
  // (STATUS_NEW after); any other task is left as it is.
  static void build(DeviceTask* task);
  // Sets the shape, takes the home block from the task pool and points the
  // arrays into it (contents undefined).
  static void allocate(DeviceTask* slot, int rows, int cols, int numVars);
  // Element (i, j) of the task's tableau.
  LINMC_HOST_DEVICE static double* at(DeviceTask* task, int i, int j) { return task->matrix + (static_cast<long>(i) * task->cols + j); }
  // The numVars values of the unknowns at the task's basic solution.
  static void solution(const DeviceTask* task, double* out);
  // The answer of a finished task (STATUS_DONE or STATUS_UNBOUNDED): by the
  // phase-one optimum, feasible with its solution or infeasible; undecided
  // when the phase one ended unbounded. Taken as worked out (workOutAnswer)
  // when it was.
  static void answer(const DeviceTask* task, FeasibilityAnswer& out);
  // Works out a finished task's answer where its tableau is, into its home
  // block (the stand-in device does so after the launch that finishes it, so
  // that the host reads the answer instead of the tableau's columns); any
  // other task is left as it is.
  static void workOutAnswer(DeviceTask* task);
  // Drops a worked-out answer (the host pivots the task again).
  static void forgetAnswer(DeviceTask* task);

  // Bytes of the data block: 8 (rows + 1) cols + 4 rows + basisPad.
  int64_t blockSize() const { return 8LL * (rows + 1) * cols + 4LL * rows + basisPad; }
  // Whether pivoting has ended (an optimum or unbounded), or never began (answered).
  bool finished() const { return status == STATUS_DONE || status == STATUS_UNBOUNDED || status == STATUS_ANSWERED; }
  // Gives the home block back to the task pool and marks the slot free.
  void release();
};

static_assert(sizeof(DeviceTask) == 104, "DeviceTask is a 104-byte wire record");
static_assert(offsetof(DeviceTask, status) == 0);
static_assert(offsetof(DeviceTask, pivots) == 4);
static_assert(offsetof(DeviceTask, context) == 8);
static_assert(offsetof(DeviceTask, rows) == 16);
static_assert(offsetof(DeviceTask, cols) == 20);
static_assert(offsetof(DeviceTask, rhsCol) == 24);
static_assert(offsetof(DeviceTask, varCol) == 28);
static_assert(offsetof(DeviceTask, numVars) == 32);
static_assert(offsetof(DeviceTask, dataOffset) == 36);
static_assert(offsetof(DeviceTask, matrix) == 40);
static_assert(offsetof(DeviceTask, hostMatrix) == 48);
static_assert(offsetof(DeviceTask, cost) == 56);
static_assert(offsetof(DeviceTask, hostCost) == 64);
static_assert(offsetof(DeviceTask, basis) == 72);
static_assert(offsetof(DeviceTask, hostBasis) == 80);
static_assert(offsetof(DeviceTask, pivotBudget) == 88);
static_assert(offsetof(DeviceTask, basisPad) == 92);
static_assert(offsetof(DeviceTask, columnScale) == 96);

// The bytes a batch of the n tasks starting at first occupies.
int64_t batchSize(const DeviceTask* first, int n);
