#include "gpu/DeviceTaskScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/GpuTestSupport.h"
#include "gpu/StandinFaults.h"
#include "gpu/TaskPool.h"
#include "gpu/TaskRunner.h"
#include "support/Support.h"

namespace {

std::vector<long> reported;

void record(void* context, const FeasibilityAnswer& answer) {
  reported.push_back(reinterpret_cast<long>(context));
  EXPECT_NE(answer.kind, FeasibilityAnswer::UNDECIDED);
}

// What init printed after its device memory line, whose figures are the
// device's own.
std::string afterMemoryLine(const std::string& out) {
  const size_t nl = out.find('\n');
  EXPECT_TRUE(std::regex_match(out.substr(0, nl), std::regex("device memory size: free: [0-9a-f]+, total: [0-9a-f]+")))
      << out;
  return nl == std::string::npos ? "" : out.substr(nl + 1);
}

struct SchedulerTest : ::testing::Test {
  std::unique_ptr<DeviceTaskScheduler> s{new DeviceTaskScheduler()};
  Tableau* small = nullptr;
  void SetUp() override {
    LINMC_REQUIRE_DEVICE();
    reported.clear();
    std::fflush(stdout);
    std::mt19937 rng(5);
    small = randomBuiltTableau(rng, 2, 3);
  }
  void TearDown() override {
    if (!small) return;
    small->release();
    sweepMatrices();
  }
  void init() { s->init(record); }
  void add(int n, long firstContext = 0) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(s->addDevTask(*small, reinterpret_cast<void*>(firstContext + i)), 1);
  }
  std::vector<int> batchSizes() {
    std::vector<int> sizes;
    for (auto& st : s->streams)
      if (st.state == STREAM_BUSY) sizes.push_back(st.numTasks);
    return sizes;
  }
};

TEST_F(SchedulerTest, DispatchArithmetic) {
  Outcome o = runIsolated([&] {
    init();
    add(100);
    s->runDevTasks();
    for (int n : batchSizes()) std::printf("%d ", n);
    std::printf("| %d %d\n", s->count, s->isEmpty());
    s->packDevTasks();
    std::printf("%zu %d\n", reported.size(), s->isEmpty());
  });
  EXPECT_EQ(afterMemoryLine(o.out),
            "run 100\n"
            "32 32 32 4 | 0 0\n"
            "pack 0, ....pack size: 0\n"
            "100 1\n");

  o = runIsolated([&] {
    init();
    add(2048);
    EXPECT_EQ(s->addDevTask(*small, nullptr), 0);  // full: unchanged
    EXPECT_EQ(s->count, 2048);
    s->runDevTasks();
    std::vector<int> sizes = batchSizes();
    std::printf("%zu %d %d\n", sizes.size(), sizes.front(), sizes.back());
    s->packDevTasks();
    // With 10 idle streams: c = 128, 1280 tasks leave and 768 stay.
    add(2048 - s->count);
    for (int k = 10; k < kStreamCount; ++k) s->streams[k].state = STREAM_BUSY, s->streams[k].numTasks = 0;
    s->runDevTasks();
    std::printf("%d %d\n", s->streams[0].numTasks, s->count);
  });
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("run 2048\n64 32 32\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("run 2048\n128 768\n"), std::string::npos) << o.out;
}

TEST_F(SchedulerTest, EmptyQueueAndNoIdleStream) {
  Outcome o = runIsolated([&] {
    init();
    s->runDevTasks();  // idle streams, nothing queued
    for (auto& st : s->streams) st.state = STREAM_BUSY, st.numTasks = 0;
    s->runDevTasks();  // no idle stream: prints nothing
    std::printf("|\n");
  });
  EXPECT_EQ(afterMemoryLine(o.out), "run 0\n|\n");
}

TEST_F(SchedulerTest, CallbacksInStreamAndTaskOrder) {
  Outcome o = runIsolated([&] {
    init();
    add(70, 1000);
    s->run();
    for (long c : reported) std::printf("%ld ", c);
  });
  std::string expected = "run 70\npack 0, ...pack size: 0\n";
  for (int i = 0; i < 70; ++i) expected += std::to_string(1000 + i) + " ";
  EXPECT_EQ(afterMemoryLine(o.out), expected);
}

#if !defined(LINMC_WITH_CUDA)
// Events that answer "not ready" a seeded number of times, as a GPU's do
// while its stream works: the collector waits for the oldest batch, takes
// batches in the order they were dispatched, each whole and in task order,
// and an overlapping run leaves the newer half on the device while new work
// goes to the streams that are idle meanwhile. The seeds change nothing.
TEST_F(SchedulerTest, BatchesAreCollectedInDispatchOrderWhateverTheEvents) {
  std::set<std::string> outputs;
  for (unsigned seed : {0u, 1u, 2u, 3u}) {
    Outcome o = runIsolated([&] {
      standin::setLateEvents(seed);
      init();
      add(300);
      s->run(true);  // nine batches of 32 and one of 12: the first five are collected
      std::printf("left %d\n", s->tasksOnDevice());
      add(200, 300);  // to idle streams while two batches still run
      s->run(true);
      std::printf("left %d\n", s->tasksOnDevice());
      while (!s->isEmpty()) s->run(true);
      std::printf("reported:");
      for (long c : reported) std::printf(" %ld", c);
    });
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("run 300\npack 0, .....pack size: 0\nleft 140\nrun 200\npack 0, ......pack size: 0\nleft 168\n"),
              std::string::npos)
        << o.out;
    std::istringstream in(o.out.substr(o.out.find("reported:") + 9));
    std::vector<long> got{std::istream_iterator<long>(in), std::istream_iterator<long>()};
    ASSERT_EQ(got.size(), 500u);
    for (long i = 0; i < 500; ++i) EXPECT_EQ(got[i], i) << "seed " << seed;
    outputs.insert(o.out);
  }
  EXPECT_EQ(outputs.size(), 1u) << "the seeds changed what was collected";
}
#endif

TEST_F(SchedulerTest, UnfinishedTasksAreRequeuedThenFinishedOnTheHost) {
  Outcome o = runIsolated([&] {
    init();
    add(1, 7);
    // Replace the queued task by Beale's cycling problem.
    s->tasks[0].release();
    s->tasks[0] = makeTask(4, 8,
                           {0, 1, 0, 0, 0.25, -8, -1, 9, 0, 0, 1, 0, 0.5, -12, -0.5, 3, 1, 0, 0, 1, 0, 0, 1, 0,
                            0, 0, 0, 0, 0, 0, 0, 0},
                           {0, 0, 0, 0, -0.75, 20, -0.5, 6}, {1, 2, 3, 0}, 3);
    s->tasks[0].context = reinterpret_cast<void*>(7);
    while (!s->isEmpty()) s->run();
    std::printf("%zu %ld\n", reported.size(), reported.empty() ? -1 : reported[0]);
  });
  EXPECT_EQ(afterMemoryLine(o.out),
            "run 1\npack 0, .pack size: 1\n"
            "run 1\npack 0, .pack size: 1\n"
            "run 1\npack 0, .pack size: 1\n"
            "run 1\npack 0, .pack size: 0\n"
            "1 7\n");
}

TEST_F(SchedulerTest, LargeBatchesAreCutToTheBuffer) {
  Outcome o = runIsolated([&] {
    init();
    // Each task about 18 MB: a 64 MiB buffer takes three of them.
    Tableau big(0);
    for (int i = 0; i < 1500; ++i) big.addConstraint(OP_LE, new Matrix(1, 1));
    big.build();  // 1501 rows, 1501 columns
    for (int i = 0; i < 5; ++i) s->addDevTask(big, nullptr);
    s->runDevTasks();
    for (int n : batchSizes()) std::printf("%d ", n);
    s->packDevTasks();
    std::printf("%zu\n", reported.size());
    big.release();
  });
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("run 5\n3 2 pack 0, ..pack size: 0\n5\n"), std::string::npos) << o.out;
}

TEST_F(SchedulerTest, ATaskLargerThanTheBufferIsSolvedOnTheHost) {
  Outcome o = runIsolated([&] {
    init();
    add(1, 1);
    Tableau huge(0);
    for (int i = 0; i < 2999; ++i) huge.addConstraint(OP_LE, new Matrix(1, 1));
    huge.build();  // 3000 x 3000 doubles: 104 + 72036000 bytes
    s->addDevTask(huge, reinterpret_cast<void*>(2));
    add(1, 3);
    while (!s->isEmpty()) s->run();
    for (long c : reported) std::printf("%ld ", c);
  });
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The large one is answered at the dispatch, the two others by their streams.
  EXPECT_EQ(afterMemoryLine(o.out), "run 3\npack 0, ..pack size: 0\n2 1 3 ");
}

// Dispatching whole batches early, while questions are still being queued,
// changes nothing the runs show: the same lines, the same answers in the
// same order, over runs of several sizes (a run whose tasks all went early
// included).
TEST_F(SchedulerTest, EarlyDispatchKeepsTheRunsAsTheyWere) {
  std::mt19937 rng(4);
  std::vector<Tableau*> questions;
  std::vector<QuestionRows> listed;
  for (int i = 0; i < 9; ++i) {
    questions.push_back(randomTableau(rng, 1 + i % 4, 2 + i % 5));
    listed.push_back(listedRows(*questions.back()));
  }
  auto runs = [&](bool early) {
    return runIsolated([&] {
      init();
      long next = 0;
      for (int size : {300, 64, 2048, 31, 0, 700}) {
        for (int i = 0; i < size; ++i, ++next) {
          ASSERT_EQ(s->addDevQuestion(listed[next % 9], reinterpret_cast<void*>(next)), 1);
          if (early) s->dispatchEarly();
        }
        std::printf("free %d\n", s->freeSlots());
        std::fprintf(stderr, "%d early\n", s->earlyTasks);
        s->run();
      }
      while (!s->isEmpty()) s->run();
      for (long c : reported) std::printf("%ld ", c);
      s->destroy();
    });
  };
  const Outcome plain = runs(false), early = runs(true);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(early.status, 0) << early.err;
  EXPECT_EQ(early.out, plain.out);
  EXPECT_NE(plain.out.find("run 2048\n"), std::string::npos) << plain.out;
  EXPECT_NE(early.err.find("\n2048 early\n"), std::string::npos) << early.err;  // dispatched early indeed
  for (Tableau* t : questions) t->release();
}

#if !defined(LINMC_WITH_CUDA)
// Questions queued as their rows: laid out by the workers into blocks the
// task pool hands out again, while earlier batches may still be running
// (late events), or on the host when no stream works. Every answer is the
// one the same question gets as a built tableau run alone (the kernel, then
// the host's finishing), bit for bit; on the host the kind is the host
// solver's. Questions queued with their answers already come back with
// those answers, in the places the device's would have come.
TEST_F(SchedulerTest, QuestionsFromRowsAreAnsweredAsBuiltTasksAre) {
  using standin::Operation;
  std::mt19937 rng(21);
  std::vector<Tableau*> questions;
  std::vector<QuestionRows> listed;
  std::vector<FeasibilityAnswer> alone, host;
  for (int i = 0; i < 24; ++i) {
    questions.push_back(randomTableau(rng, 1 + i % 7, 2 + (5 * i) % 11, i % 3 == 0));
    listed.push_back(listedRows(*questions.back()));
    Tableau* t = new Tableau(questions.back()->varCount);  // a built copy of the same rows
    std::vector<ConstraintRow*> entries;
    for (ConstraintRow* e = questions.back()->constraints->next; e; e = e->next) entries.push_back(e);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) t->addConstraint((*e)->op, (*e)->row);
    t->build();
    DeviceTask task{};
    DeviceTask::setup(&task, *t, t->phase1Cost, nullptr);
    TaskRunner runner;
    runner.run(task);
    alone.emplace_back();
    DeviceTask::answer(&task, alone.back());
    task.release();
    host.push_back(t->decide());
    t->release();
  }
  struct Case {
    const char* name;
    unsigned lateSeed;
    Operation operation;
    int count;  // failing calls (0: none)
    bool onHost;
  } cases[] = {
      {"in order", 0, Operation::kMemcpy, 0, false},
      {"late events 1", 1, Operation::kMemcpy, 0, false},
      {"late events 2", 2, Operation::kMemcpy, 0, false},
      {"no stream", 0, Operation::kStreamCreate, -1, true},
      {"every copy fails", 0, Operation::kMemcpy, -1, true},
  };
  for (const Case& c : cases) {
    Outcome o = runIsolated([&] {
      if (c.count) standin::failCalls(c.operation, 1, c.count, 2);
      standin::setLateEvents(c.lateSeed);
      static std::vector<FeasibilityAnswer>* got;
      static std::vector<long>* order;
      // Twice: every question asked, then every third one queued with its
      // answer already (a warm start's): the answers, and their order, the same.
      std::vector<long> orders[2];
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<FeasibilityAnswer> answers(1200);
        got = &answers;
        order = &orders[pass];
        s->init([](void* context, const FeasibilityAnswer& a) {
          (*got)[reinterpret_cast<long>(context)] = a;
          order->push_back(reinterpret_cast<long>(context));
        });
        long next = 0;
        auto add = [&](long n) {
          for (long end = next + n; next < end; ++next) {
            const FeasibilityAnswer& known = alone[next % 24];
            if (pass == 1 && next % 3 == 0 && known.kind != FeasibilityAnswer::UNDECIDED)
              ASSERT_EQ(s->addAnswered(known, listed[next % 24].varCount, reinterpret_cast<void*>(next)), 1);
            else
              ASSERT_EQ(s->addDevQuestion(listed[next % 24], reinterpret_cast<void*>(next)), 1);
          }
        };
        add(500);
        s->run();
        add(300);  // their blocks come from answered tasks while others still run
        s->run();
        add(400);
        while (!s->isEmpty()) s->run();
        for (long i = 0; i < next; ++i) {
          const FeasibilityAnswer& a = answers[i];
          const bool given = pass == 1 && i % 3 == 0;
          const FeasibilityAnswer& want = c.onHost && !given ? host[i % 24] : alone[i % 24];
          if (a.kind != want.kind || ((!c.onHost || given) && (a.solution != want.solution || a.pivots != want.pivots)))
            std::fprintf(stderr, "question %ld (%ld) answered %d, wanted %d\n", i, i % 24, a.kind, want.kind);
        }
        if (taskPool::keptBytes() == 0) std::fprintf(stderr, "question blocks were not kept for reuse\n");
        s->destroy();
      }
      if (orders[0] != orders[1]) std::fprintf(stderr, "answered questions change the order of the answers\n");
    });
    EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
    EXPECT_EQ(o.err.find("question"), std::string::npos) << c.name << ":\n" << o.err;
    EXPECT_EQ(o.err.find("order"), std::string::npos) << c.name << ":\n" << o.err;
  }
  for (Tableau* t : questions) t->release();
}

// Runtime faults, injected into the stand-in device: what is reported on
// standard error, and every task is still answered exactly once.
TEST_F(SchedulerTest, RuntimeFaultsLeaveNoTaskUnanswered) {
  using standin::Operation;
  struct Case {
    const char* name;
    Operation operation;
    int first, count;
    const char* errors;  // a regular expression
  } cases[] = {
      {"stream 0 not created", Operation::kStreamCreate, 1, 1,
       "cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskStream::init of DeviceTask at line 471: cudaStream creation failed\n"},
      {"event 0 not created", Operation::kEventCreate, 1, 1,
       "cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskStream::init of DeviceTask at line 472: cudaEvent creation failed\n"},
      {"no stream at all", Operation::kStreamCreate, 1, -1,
       "(cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskStream::init of DeviceTask at line 471: cudaStream creation failed\n){64}"},
      {"every copy fails", Operation::kMemcpy, 1, -1,
       "(cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskQueue::runDevTasks of DeviceTask at line 404: cudaMemcpyAsync failed: host to device\n){64}"},
      {"a launch call fails", Operation::kLaunch, 1, 1,
       "cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskQueue::runDevTasks of DeviceTask at line 408: lpSolve failed\n"},
      {"a launch is refused later", Operation::kLaunchError, 2, 1,
       "cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskQueue::runDevTasks of DeviceTask at line 408: lpSolve failed\n"},
      {"an event is not recorded", Operation::kEventRecord, 1, 1,
       "cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskQueue::runDevTasks of DeviceTask at line 414: cudaEventRecord failed\n"},
      {"an event reports a fault", Operation::kEventQuery, 1, 1,
       "cuda error \\(2\\): out of memory\n"
       "error in DeviceTaskQueue::packDevTasks of DeviceTask at line 440: cudaEventQuery failed\n"},
      {"the device's blocks are not had whole", Operation::kDeviceAlloc, 1, 3, ""},
      {"no worker thread", Operation::kWorkerStart, 1, -1, ""},
  };
  for (const Case& c : cases) {
    Outcome o = runIsolated([&] {
      standin::failCalls(c.operation, c.first, c.count, 2);
      init();
      add(300);
      while (!s->isEmpty()) s->run();
      std::vector<long> sorted = reported;
      std::sort(sorted.begin(), sorted.end());
      for (long i = 0; i < 300; ++i)
        if (i >= static_cast<long>(sorted.size()) || sorted[i] != i) std::printf("task %ld not answered once\n", i);
      std::printf("answered %zu\n", reported.size());
      s->destroy();
    });
    EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
    EXPECT_TRUE(std::regex_match(o.err, std::regex(c.errors))) << c.name << ":\n" << o.err;
    EXPECT_NE(o.out.find("answered 300\n"), std::string::npos) << c.name;
    EXPECT_EQ(o.out.find("not answered"), std::string::npos) << c.name;
  }
}
#endif

}  // namespace
