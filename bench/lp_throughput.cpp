// Feasibility questions per second: the stand-in device on all cores against
// the host solver on one core, on the same set of built tableaux.
//
//   lp_throughput [QUESTIONS] [SEED]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "gpu/DeviceTaskScheduler.h"
#include "logic/Formula.h"
#include "solver/Tableau.h"

namespace {

// A tableau shaped like the checker's: stationarity equalities and atom rows
// over the decision vector, mixed signs of constants.
Tableau* question(std::mt19937& rng) {
  std::uniform_int_distribution<int> vars(4, 24), eqs(1, 6), ineqs(4, 40), coef(-9, 9), zero(0, 2), cst(-20, 20);
  const int n = vars(rng);
  Tableau* t = new Tableau(n);
  const int e = eqs(rng), k = ineqs(rng);
  for (int i = 0; i < e + k; ++i) {
    Matrix* row = new Matrix(1, n + 1);
    row->data[0] = cst(rng) / 4.0;
    for (int j = 1; j <= n; ++j) row->data[j] = zero(rng) ? coef(rng) / 3.0 : 0.0;
    t->addConstraint(i < e ? OP_EQ : OP_LE, row);
  }
  t->build();
  return t;
}

int feasibleOnDevice = 0;
int onDone(void*, DeviceTask* task) {
  feasibleOnDevice += std::fabs(*DeviceTask::at(task, task->rows - 1, task->rhsCol)) <= 1e-8;
  return 1;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::mt19937 rng(argc > 2 ? std::atoi(argv[2]) : 42);
  std::vector<Tableau*> questions;
  for (int i = 0; i < count; ++i) questions.push_back(question(rng));

  // Host, one core: copies of the built tableaux solved in turn.
  std::vector<std::vector<double>> copies;
  for (Tableau* t : questions) copies.emplace_back(t->matrix->data, t->matrix->data + t->rows() * t->cols());
  int feasibleOnHost = 0;
  auto h0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < questions.size(); ++i) {
    Tableau* t = questions[i];
    std::vector<int> basis(t->basis, t->basis + t->rows() - 1);
    std::vector<double>& M = copies[i];
    const int rows = t->rows(), cols = t->cols();
    // Objective row as the solver forms it.
    double* objective = M.data() + static_cast<long>(rows - 1) * cols;
    for (int j = 0; j < cols; ++j) objective[j] = t->phase1Cost[j];
    for (int r = 0; r < rows - 1; ++r) {
      const double c = t->phase1Cost[basis[r]];
      if (c == 0.0) continue;
      for (int j = 0; j < cols; ++j) objective[j] -= c * M[static_cast<long>(r) * cols + j];
    }
    const int unbounded = simplexIterate(M.data(), rows, cols, basis.data(), 0, "Tableau::lpSolve", 303);
    feasibleOnHost += !unbounded && std::fabs(objective[0]) < 1e-8;
  }
  auto h1 = std::chrono::steady_clock::now();

  // Stand-in device, all cores, through the queue as the checker uses it.
  std::fflush(stdout);
  const int saved = dup(1);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  DeviceTaskScheduler* s = new DeviceTaskScheduler();
  s->init(onDone);
  auto d0 = std::chrono::steady_clock::now();
  size_t next = 0;
  while (next < questions.size() || !s->isEmpty()) {
    while (next < questions.size() && s->freeSlots() > 1024) s->addDevTask(*questions[next++], nullptr);
    s->run();
  }
  auto d1 = std::chrono::steady_clock::now();
  s->destroy();
  std::fflush(stdout);
  dup2(saved, 1);

  const double host = count / seconds(h0, h1), device = count / seconds(d0, d1);
  std::printf("questions: %d (feasible: host %d, device %d)\n", count, feasibleOnHost, feasibleOnDevice);
  std::printf("host, 1 core: %.0f questions/s\n", host);
  std::printf("stand-in device, %u cores: %.0f questions/s\n", std::thread::hardware_concurrency(), device);
  std::printf("ratio device_over_host %.2f\n", device / host);
  return feasibleOnHost == feasibleOnDevice ? 0 : 1;
}
