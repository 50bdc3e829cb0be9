#include "gpu/DeviceTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/DeviceTaskScheduler.h"
#include "gpu/GpuTestSupport.h"
#include "solver/QuestionRows.h"

namespace {

TEST(DeviceTask, SetupCopiesTheBuiltTableau) {
  std::mt19937 rng(1);
  Tableau* t = randomBuiltTableau(rng, 3, 4);
  DeviceTask slot{};
  int context = 0;
  DeviceTask::setup(&slot, *t, t->phase1Cost, &context);
  EXPECT_EQ(slot.status, STATUS_NEW);
  EXPECT_EQ(slot.context, &context);
  EXPECT_EQ(slot.rows, 5);
  EXPECT_EQ(slot.cols, t->cols());
  EXPECT_EQ(slot.numVars, 3);
  EXPECT_EQ(slot.rhsCol, 0);
  EXPECT_EQ(slot.varCol, 1);
  EXPECT_EQ(slot.basisPad, 4);  // 5 rows: odd
  EXPECT_EQ(slot.pivotBudget, 0);
  EXPECT_EQ(std::memcmp(slot.matrix, t->matrix->data, 8 * 5 * slot.cols), 0);
  EXPECT_EQ(std::memcmp(slot.cost, t->phase1Cost, 8 * slot.cols), 0);
  EXPECT_EQ(std::memcmp(slot.basis, t->basis, 4 * 4), 0);
  EXPECT_EQ(*DeviceTask::at(&slot, 1, 2), t->matrix->m(1, 2));
  slot.release();
  EXPECT_EQ(slot.status, STATUS_FREE);
  EXPECT_EQ(slot.rows, -1);
  t->release();
}

// A question queued as its rows is laid out, wherever it runs, into the very
// bits the host's build gives: tableau, cost, basis and scales. The rows are
// listed as the checker lists them, in the order they were added.
TEST(DeviceTask, AQuestionIsLaidOutBitForBitAsTheHostBuildsIt) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 80; ++trial) {
    const int n = 1 + trial % 6;
    Tableau* t = randomTableau(rng, n, 1 + trial % 9, trial % 4 >= 2);
    DeviceTask slot{};
    int context = 0;
    const QuestionRows listed = listedRows(*t);
    ASSERT_EQ(listed.tableauRows(), t->rows());
    ASSERT_EQ(listed.tableauCols(), t->cols());
    DeviceTask::setupQuestion(&slot, listed, &context);
    EXPECT_EQ(slot.status, STATUS_UNBUILT);
    EXPECT_EQ(slot.context, &context);
    // Contents left by an earlier user of the pooled block must not matter.
    std::fill(slot.matrix, slot.matrix + static_cast<long>(slot.rows) * slot.cols, 777.0);
    std::fill(slot.cost, slot.cost + slot.cols, -5.0);
    DeviceTask::build(&slot);
    t->build();
    ASSERT_EQ(slot.status, STATUS_NEW);
    ASSERT_EQ(slot.rows, t->rows());
    ASSERT_EQ(slot.cols, t->cols());
    EXPECT_EQ(std::memcmp(slot.matrix, t->matrix->data, 8L * slot.rows * slot.cols), 0) << trial;
    EXPECT_EQ(std::memcmp(slot.cost, t->phase1Cost, 8L * slot.cols), 0) << trial;
    EXPECT_EQ(std::memcmp(slot.basis, t->basis, 4L * (slot.rows - 1)), 0) << trial;
    EXPECT_EQ(std::memcmp(slot.columnScale, t->columnScale.data(), 8L * n), 0) << trial;
    EXPECT_EQ(slot.columnScale[n], t->questionScale);
    DeviceTask::build(&slot);  // a built task stays as it is
    EXPECT_EQ(slot.status, STATUS_NEW);
    slot.release();
    t->release();
  }
}

TEST(DeviceTask, PackAndUnpackRoundTrip) {
  std::mt19937 rng(2);
  std::vector<DeviceTask> slots(3);
  std::vector<Tableau*> tableaux;
  for (int i = 0; i < 3; ++i) {
    tableaux.push_back(randomBuiltTableau(rng, 2 + i, 3 + i));  // rows 4, 5, 6
    DeviceTask::setup(&slots[i], *tableaux.back(), tableaux.back()->phase1Cost, nullptr);
    slots[i].pivots = 77 + i;
    slots[i].columnScale[0] = 99 + i;
  }
  std::vector<double*> home;
  for (DeviceTask& s : slots) home.push_back(s.matrix);
  const int64_t total = batchSize(slots.data(), 3);
  std::vector<int64_t> storage(total / 8 + 1);
  char* buffer = reinterpret_cast<char*>(storage.data());
  DeviceTaskStream::packBatch(buffer, slots.data(), 3);

  DeviceTask* records = reinterpret_cast<DeviceTask*>(buffer);
  int64_t expectedOffset = 3 * 104;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].dataOffset, expectedOffset - 104 * i) << i;
    EXPECT_EQ(reinterpret_cast<char*>(records[i].matrix), buffer + expectedOffset);
    EXPECT_EQ(reinterpret_cast<char*>(records[i].matrix) - buffer, expectedOffset);
    EXPECT_EQ(expectedOffset % 8, 0);  // every block starts 8-aligned
    EXPECT_EQ(records[i].hostMatrix, home[i]);
    EXPECT_EQ(records[i].basisPad, (4 * records[i].rows) & 7);
    EXPECT_EQ(records[i].pivots, 77 + i);
    expectedOffset += slots[i].blockSize();
  }
  EXPECT_EQ(expectedOffset, total);
  EXPECT_EQ(slots[1].basisPad, 4);
  EXPECT_EQ(slots[0].basisPad, 0);

  // The device's work: change the tableau copies in the buffer.
  for (int i = 0; i < 3; ++i) records[i].matrix[0] = 1000 + i, records[i].matrix[1] = 7, records[i].status = STATUS_DONE;
  records[2].status = STATUS_RUNNING;  // an unfinished task comes home whole
  std::vector<DeviceTask> back(3);
  DeviceTaskStream::unpackBatch(back.data(), buffer, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].matrix, home[i]);  // home pointers restored
    EXPECT_EQ(back[i].cost, slots[i].hostCost);
    EXPECT_EQ(back[i].basis, slots[i].hostBasis);
    EXPECT_EQ(back[i].matrix[0], 1000 + i);  // the right-hand sides always come home
    EXPECT_EQ(back[i].matrix[1] == 7, i == 2);  // the rest only for unfinished tasks
    EXPECT_EQ(back[i].status, i == 2 ? STATUS_RUNNING : STATUS_DONE);
    EXPECT_EQ(back[i].columnScale, slots[i].columnScale);  // the host's array travels untouched
    EXPECT_EQ(back[i].columnScale[0], 99 + i);
    EXPECT_EQ(reinterpret_cast<char*>(records[i].matrix), reinterpret_cast<char*>(&records[i]) + records[i].dataOffset);
    back[i].release();
  }
  for (Tableau* t : tableaux) t->release();
}

TEST(DeviceTask, BatchOfOneHasItsBlockRightBehindTheRecord) {
  std::mt19937 rng(3);
  Tableau* t = randomBuiltTableau(rng, 1, 1);
  DeviceTask slot{};
  DeviceTask::setup(&slot, *t, t->phase1Cost, nullptr);
  std::vector<int64_t> storage(batchSize(&slot, 1) / 8 + 1);
  DeviceTaskStream::packBatch(storage.data(), &slot, 1);
  EXPECT_EQ(reinterpret_cast<DeviceTask*>(storage.data())->dataOffset, 104);
  EXPECT_EQ(batchSize(&slot, 1), 4 * (2 * (slot.rows + 1) * slot.cols + slot.rows + 26) + slot.basisPad);
  slot.release();
  t->release();
}

TEST(DeviceTask, Solution) {
  // Unknowns z0, z1: columns 1, 2 are z0's negative and positive parts, 3, 4 z1's.
  DeviceTask t = makeTask(4, 6, {2, 0, 0, 0, 0, 0,  //
                                 3, 0, 0, 0, 0, 0,  //
                                 5, 0, 0, 0, 0, 0,  //
                                 0, 0, 0, 0, 0, 0},
                          std::vector<double>(6, 0.0), {2, 3, 5, 0}, 2);
  double out[2] = {9, 9};
  DeviceTask::solution(&t, out);
  EXPECT_EQ(out[0], 2.0);   // positive part of z0 basic with 2
  EXPECT_EQ(out[1], -3.0);  // negative part of z1 basic with 3; column 5 is a slack
  t.basis[0] = 5, t.basis[1] = 5, t.basis[2] = 5;
  DeviceTask::solution(&t, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  t.release();
}

}  // namespace
