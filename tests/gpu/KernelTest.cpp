// The kernel on the stand-in device against the host solver: the same final
// tableau and basis, bit for bit, across launches of 500 pivots.
#include "gpu/LpSolveKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/ReportLines.h"
#include "gpu/GpuTestSupport.h"
#include "gpu/TaskRunner.h"
#include "support/Support.h"

namespace {

int solveOnDevice(DeviceTask& task) {
  TaskRunner runner;
  return runner.run(task);
}

// The lines of a text, sorted: the device's printing, whose order between
// threads is the device's own.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The orders in which the stand-in runs a block's threads between two
// synchronisation points; on a GPU the device's own order.
struct Order {
  const char* name;
#if !defined(LINMC_WITH_CUDA)
  standin::ThreadOrder order;
  unsigned seed;
#endif
};
#if !defined(LINMC_WITH_CUDA)
const Order kOrders[] = {{"forward", standin::ThreadOrder::kForward, 0},
                         {"reverse", standin::ThreadOrder::kReverse, 0},
                         {"shuffled 1", standin::ThreadOrder::kShuffled, 1},
                         {"shuffled 2", standin::ThreadOrder::kShuffled, 2},
                         {"shuffled 3", standin::ThreadOrder::kShuffled, 3}};
#else
const Order kOrders[] = {{"device"}};
#endif

// The same final tableau and basis as the host, bit for bit, whatever the
// order of the threads between synchronisation points.
TEST(Kernel, AgreesWithTheHostBitForBit) {
  LINMC_REQUIRE_DEVICE();
  for (const Order& order : kOrders) {
#if !defined(LINMC_WITH_CUDA)
    standin::setThreadOrder(order.order, order.seed);
#endif
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> vars(1, 12), cons(0, 30);
    for (int trial = 0; trial < 300; ++trial) {
      Tableau* t = randomBuiltTableau(rng, vars(rng), cons(rng));
      DeviceTask task{};
      DeviceTask::setup(&task, *t, t->phase1Cost, nullptr);
      t->lpSolve(t->phase1Cost);
      solveOnDevice(task);
      ASSERT_EQ(task.status, STATUS_DONE) << order.name << " " << trial;
      ASSERT_EQ(std::memcmp(task.matrix, t->matrix->data, sizeof(double) * t->rows() * t->cols()), 0)
          << order.name << " " << trial;
      ASSERT_EQ(std::memcmp(task.basis, t->basis, sizeof(int) * (t->rows() - 1)), 0) << order.name << " " << trial;
      ASSERT_EQ(task.pivots, t->pivots) << order.name << " " << trial;
      task.release();
      t->release();
      sweepMatrices();
    }
  }
#if !defined(LINMC_WITH_CUDA)
  standin::setThreadOrder(standin::ThreadOrder::kForward);
#endif
}

// Beale's example cycles: four launches of 500 pivots, then the host ends it
// under Bland's rule, exactly as the host solver does after 2000 pivots.
TEST(Kernel, CyclingTaskAcrossLaunches) {
  LINMC_REQUIRE_DEVICE();
  const std::vector<double> beale{0, 1, 0, 0, 0.25, -8, -1, 9,  //
                                  0, 0, 1, 0, 0.5, -12, -0.5, 3,  //
                                  1, 0, 0, 1, 0, 0, 1, 0,  //
                                  0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> w{0, 0, 0, 0, -0.75, 20, -0.5, 6};
  DeviceTask task = makeTask(4, 8, beale, w, {1, 2, 3, 0}, 3);
  EXPECT_EQ(solveOnDevice(task), 4);

  std::vector<double> host = beale;
  std::copy(w.begin(), w.end(), host.begin() + 24);  // the objective row with slack-only basis
  std::vector<int> basis{1, 2, 3};
  SimplexStats stats;
  simplexIterate(host.data(), 4, 8, basis.data(), 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost, &stats);
  EXPECT_EQ(std::memcmp(task.matrix, host.data(), sizeof(double) * 32), 0);
  EXPECT_EQ(task.pivots, stats.pivots);  // the device's 2000 and the host's finishing
  EXPECT_GT(task.pivots, 2000);
  EXPECT_EQ(std::vector<int>(task.basis, task.basis + 3), basis);
  EXPECT_NEAR(task.matrix[24], 1.25, 1e-12);  // minus the optimum -5/4
  task.release();
}

TEST(Kernel, StatusCodesAndSmallTableaux) {
  LINMC_REQUIRE_DEVICE();
  // cols < 2: no entering column, done at once.
  DeviceTask one = makeTask(1, 1, {0}, {0}, {0}, 0);
  solveOnDevice(one);
  EXPECT_EQ(one.status, STATUS_DONE);
  one.release();

  for (int status : {int(STATUS_FREE), int(STATUS_INVALID), 99}) {
    DeviceTask t = makeTask(2, 3, {1, 1, 1, 0, 0, 0}, {0, 0, 1}, {2, 0}, 1);
    t.status = status;
    solveOnDevice(t);
    EXPECT_EQ(t.status, STATUS_INVALID);
    EXPECT_EQ(t.matrix[3], 0.0);  // untouched: no objective row formed
    t.release();
  }
  // Finished, or answered where it was queued: left as it is.
  for (int status : {int(STATUS_DONE), int(STATUS_ANSWERED)}) {
    DeviceTask done = makeTask(2, 3, {1, 1, 1, 0, 0, 0}, {0, 0, 1}, {2, 0}, 1);
    done.status = status;
    solveOnDevice(done);
    EXPECT_EQ(done.status, status);
    EXPECT_EQ(done.matrix[4], 0.0);
    done.release();
  }
}

TEST(Kernel, PrintsWhatEveryOwningThreadWouldPrint) {
  LINMC_REQUIRE_DEVICE();
  // 3 columns: three threads own one column each. Column 1 is basic with a
  // negative objective entry and column 2 is unbounded.
  DeviceTask t = makeTask(2, 3, {1, 1, 0, 0, -1, -0.5}, {0, -1, -0.5}, {1, 0}, 1);
  t.status = STATUS_RUNNING;  // the objective row is already formed
  Outcome o = runIsolated([&] {
    solveOnDevice(t);
    std::printf("status %d\n", t.status);
  });
  std::string basic = "lpSolve(97): negative basic cost -1.000000\n";
  std::string unbounded = "TODO: lpSolve:Unbounded!\n";
  EXPECT_EQ(sortedLines(o.out), sortedLines(basic + basic + basic + unbounded + unbounded + unbounded + "status 5\n"));
  t.release();

  // 40 columns: chunk 2, so 20 threads own columns.
  std::vector<double> m(80, 0.0), w(40, 0.0);
  m[0] = 1, m[1] = 1, m[40 + 1] = -1, m[40 + 39] = -2;
  DeviceTask wide = makeTask(2, 40, m, w, {1, 0}, 1);
  wide.status = STATUS_RUNNING;
  o = runIsolated([&] { solveOnDevice(wide); });
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += basic;
  for (int i = 0; i < 20; ++i) lines += unbounded;
  EXPECT_EQ(sortedLines(o.out), sortedLines(lines));
  wide.release();
}

}  // namespace
