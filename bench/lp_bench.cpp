// LP throughput: the feasibility questions of real checks (the examples and
// the scaled families at several horizons), exactly as the checker builds
// them, answered by the stand-in device, the host Tableau, GLPK (primal and
// dual simplex, presolve off) and CLP (dual simplex), each on one core and on
// all cores. Prints a Markdown report and `ratio NAME VALUE` lines.
//
//   lp_bench [QUESTIONS]
//
// With LP_BENCH_HASH set it only prints (on standard error) fingerprints of
// every bit the host pivot loop, the host Tableau and the kernel produce on
// the questions, to compare two builds that must give the same bits.
#include <fcntl.h>
#include <glpk.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Clp_C_Interface.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Families.h"
#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "base/ReportLines.h"
#include "gpu/DeviceQueue.h"
#include "gpu/TaskRunner.h"
#include "language/Parser.h"
#include "logic/Formula.h"
#include "solver/QuestionRows.h"
#include "solver/Tableau.h"

namespace {

struct Question {
  int n;
  std::vector<int> ops;                   // in the tableau's row order
  std::vector<std::vector<double>> rows;  // (c, a_1 .. a_n)
  // The same rows as the checker holds them (the unrolling's cached rows,
  // pinned for the whole run), made once after the collection.
  std::vector<Matrix*> kept;
};

std::vector<Question> questions;
size_t wanted = 20000;

void observe(const Tableau& t) {
  if (questions.size() >= wanted) return;
  Question q{t.varCount, {}, {}, {}};
  for (ConstraintRow* e = t.constraints->next; e; e = e->next) {
    q.ops.push_back(e->op);
    q.rows.emplace_back(e->row->data, e->row->data + e->row->cols);
  }
  questions.push_back(std::move(q));
}

void keepRows(Question& q) {
  for (const std::vector<double>& r : q.rows) {
    Matrix* row = new Matrix(1, q.n + 1);
    std::copy(r.begin(), r.end(), row->data);
    row->pin();
    q.kept.push_back(row);
  }
}

// The question's constraint list over its kept rows, as the checker hands it
// to the device (entries linked newest first), not built.
Tableau* unbuilt(const Question& q) {
  Tableau* t = new Tableau(q.n);
  for (size_t i = q.kept.size(); i-- > 0;) t->addConstraint(q.ops[i], q.kept[i]);
  return t;
}

// The question listed as the checker lists it for the device (its rows
// referred to, added oldest first), into reused storage.
void listQuestion(const Question& q, QuestionRows& listed) {
  listed.reset(q.n);
  for (size_t i = q.kept.size(); i-- > 0;) listed.add(q.ops[i], q.kept[i]->data);
}

// A tableau built exactly as the checker built it.
Tableau* rebuild(const Question& q) {
  Tableau* t = unbuilt(q);
  t->build();
  return t;
}

void checkWithObserver(Formula* spec) { runCheckSequence(spec); }

void collect(const std::string& text) {
  if (questions.size() >= wanted) return;
  resetModel();
  resetChecker();
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  parseDescription(in, checkWithObserver);
  std::fclose(in);
}

double seconds(std::function<void()> body) {
  auto a = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct Built {
  int rows, cols;
  std::vector<double> matrix, cost;
  std::vector<int> basis;
};

// The objective row as the solver forms it, then phase one.
bool hostSolve(const Built& b, std::vector<double>& M, SimplexStats* stats) {
  M = b.matrix;
  std::vector<int> basis = b.basis;
  phaseOne::formObjective(M.data(), b.rows, b.cols, basis.data(), b.cost.data(), 0, b.cols);
  const double* objective = M.data() + static_cast<long>(b.rows - 1) * b.cols;
  const int unbounded =
      simplexIterate(M.data(), b.rows, b.cols, basis.data(), 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost, stats);
  return !unbounded && std::fabs(objective[0]) < phaseOne::kOptimumTolerance;
}

// The question as a GLPK problem over free columns.
glp_prob* glpkProblem(const Question& q) {
  glp_prob* lp = glp_create_prob();
  glp_add_cols(lp, q.n);
  for (int j = 1; j <= q.n; ++j) glp_set_col_bnds(lp, j, GLP_FR, 0, 0);
  const int m = static_cast<int>(q.rows.size());
  if (m) glp_add_rows(lp, m);
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0};
  for (int i = 0; i < m; ++i) {
    const double c = q.rows[i][0];
    if (q.ops[i] == OP_EQ)
      glp_set_row_bnds(lp, i + 1, GLP_FX, c, c);
    else
      glp_set_row_bnds(lp, i + 1, GLP_UP, 0, c);
    for (int j = 1; j <= q.n; ++j)
      if (q.rows[i][j] != 0.0) ia.push_back(i + 1), ja.push_back(j), ar.push_back(q.rows[i][j]);
  }
  glp_load_matrix(lp, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  return lp;
}

bool glpkFeasible(glp_prob* lp) {
  const int status = glp_get_status(lp);
  glp_delete_prob(lp);
  return status == GLP_OPT || status == GLP_FEAS;
}

bool glpkSolve(const Question& q, bool dual) {
  glp_prob* lp = glpkProblem(q);
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = GLP_OFF;
  parm.meth = dual ? GLP_DUALP : GLP_PRIMAL;
  glp_simplex(lp, &parm);
  return glpkFeasible(lp);
}

// GLPK's exact rational simplex: the arbiter of disagreements.
bool exactSolve(const Question& q) {
  glp_prob* lp = glpkProblem(q);
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  glp_exact(lp, &parm);
  return glpkFeasible(lp);
}

bool clpSolve(const Question& q) {
  Clp_Simplex* model = Clp_newModel();
  Clp_setLogLevel(model, 0);
  const int m = static_cast<int>(q.rows.size());
  std::vector<CoinBigIndex> start{0};
  std::vector<int> index;
  std::vector<double> value;
  for (int j = 1; j <= q.n; ++j) {
    for (int i = 0; i < m; ++i)
      if (q.rows[i][j] != 0.0) index.push_back(i), value.push_back(q.rows[i][j]);
    start.push_back(static_cast<CoinBigIndex>(index.size()));
  }
  std::vector<double> colLow(q.n, -1e30), colUp(q.n, 1e30), obj(q.n, 0.0), rowLow(m), rowUp(m);
  for (int i = 0; i < m; ++i) {
    rowUp[i] = q.rows[i][0];
    rowLow[i] = q.ops[i] == OP_EQ ? q.rows[i][0] : -1e30;
  }
  Clp_loadProblem(model, q.n, m, start.data(), index.data(), value.data(), colLow.data(), colUp.data(), obj.data(),
                  rowLow.data(), rowUp.data());
  Clp_dual(model, 0);
  const bool feasible = Clp_status(model) == 0;
  Clp_deleteModel(model);
  return feasible;
}

// Timed passes of every solver (the median is reported): single passes of a
// few milliseconds move by tens of percent with the machine's state.
constexpr int kTimedPasses = 5;

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T() : v[v.size() / 2];
}

// The median of kTimedPasses timings of body.
double medianSeconds(const std::function<void()>& body) {
  std::vector<double> t;
  for (int pass = 0; pass < kTimedPasses; ++pass) t.push_back(seconds(body));
  return median(t);
}

// Answers for every question from `solve`, over `workers` processes forked
// from this one. Each first answers its share once untimed (so every solver
// meets a heap already in its working state, and no copy-on-write fault of
// the fork is counted), then answers it again in kTimedPasses passes; a
// pass's clock runs from the release of all of them to the last one's
// report. Returns the median pass.
double timed(int workers, std::vector<char>& answers, const std::function<bool(size_t)>& solve) {
  const size_t count = questions.size();
  char* shared = static_cast<char*>(mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::vector<int> go(2 * workers);  // a pipe per worker: a byte releases one pass
  int done[2];
  bool piped = pipe(done) == 0;
  for (int w = 0; w < workers; ++w) piped = pipe(&go[2 * w]) == 0 && piped;
  if (!piped) std::perror("pipe");
  std::fflush(stdout);
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (size_t i = w; i < count; i += workers) shared[i] = solve(i);
      if (write(done[1], "d", 1) < 0) _exit(1);
      char c;
      for (int pass = 0; pass < kTimedPasses; ++pass) {
        if (read(go[2 * w], &c, 1) != 1) _exit(1);
        for (size_t i = w; i < count; i += workers) shared[i] = solve(i);
        if (write(done[1], "d", 1) < 0) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  auto waitForAll = [&] {
    char c;
    for (int w = 0; w < workers; ++w)
      if (read(done[0], &c, 1) != 1) break;
  };
  waitForAll();  // the untimed pass
  std::vector<double> passes;
  for (int pass = 0; pass < kTimedPasses; ++pass)
    passes.push_back(seconds([&] {
      for (int w = 0; w < workers; ++w)
        if (write(go[2 * w + 1], "g", 1) != 1) std::perror("write");
      waitForAll();
    }));
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  for (int fd : go) close(fd);
  close(done[0]);
  close(done[1]);
  answers.assign(shared, shared + count);
  munmap(shared, count);
  return median(passes);
}

std::vector<Built> built;
std::vector<char> deviceAnswers;
void onDone(void* context, const FeasibilityAnswer& answer) {
  deviceAnswers[reinterpret_cast<size_t>(context)] = answer.feasible();
}

// A triad loop over three arrays of n doubles: a pass runs it over about
// 200 million elements and returns the seconds it took.
struct Triad {
  long n, reps;
  std::vector<double> a, b, c;
  explicit Triad(long size) : n(size), reps(std::max(1L, 200000000L / size)), a(size, 1.0), b(size, 2.0), c(size, 3.0) {}
  double pass() {
    const double t = seconds([&] {
      for (long r = 0; r < reps; ++r) {
        for (long i = 0; i < n; ++i) a[i] = b[i] + 0.5 * c[i];
        std::swap(a, b);
      }
    });
    volatile double sink = a[n / 2];
    (void)sink;
    return t;
  }
  double bytes() const { return 24.0 * n * reps; }
};

// FNV-1a over bytes: the fingerprint of every bit the solvers produce
// (LP_BENCH_HASH), to compare builds that must give the same bits.
struct Fingerprint {
  uint64_t h = 1469598103934665603ULL;
  void add(const void* data, size_t bytes) {
    const unsigned char* c = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ c[i]) * 1099511628211ULL;
  }
  template <class T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
};

// The fingerprints of the host pivot loop's final tableaux, bases and pivot
// counts, of the host Tableau's answers (phase one, and phase two for the
// first unknown) with their final tableaux, and of the kernel's final
// tasks, over every question; printed on standard error.
void printFingerprints() {
  Fingerprint loop, tableau, kernel;
  std::vector<double> M;
  for (size_t i = 0; i < questions.size(); ++i) {
    const Built& b = built[i];
    M = b.matrix;
    std::vector<int> basis = b.basis;
    phaseOne::formObjective(M.data(), b.rows, b.cols, basis.data(), b.cost.data(), 0, b.cols);
    SimplexStats st;
    loop.add(simplexIterate(M.data(), b.rows, b.cols, basis.data(), 0, "Tableau::lpSolve", reportLine::kHostNegativeBasicCost, &st));
    loop.add(M.data(), 8 * M.size());
    loop.add(basis.data(), 4 * basis.size());
    loop.add(st);
    for (int maximise = 0; maximise < 2; ++maximise) {
      Tableau* t = unbuilt(questions[i]);
      const FeasibilityAnswer a = maximise ? t->decideMaximising(0) : t->decide();
      tableau.add(a.kind);
      tableau.add(a.pivots);
      tableau.add(a.solution.data(), 8 * a.solution.size());
      tableau.add(t->matrix->data, 8L * t->rows() * t->cols());
      t->release();
      delete t;
    }
    sweepMatricesIfWorthwhile();
    static TaskRunner runner;
    static QuestionRows listed;
    listQuestion(questions[i], listed);
    DeviceTask task{};
    DeviceTask::setupQuestion(&task, listed, nullptr);
    kernel.add(runner.run(task));
    kernel.add(task.status);
    kernel.add(task.pivots);
    kernel.add(task.matrix, 8L * task.rows * task.cols);
    kernel.add(task.basis, 4L * (task.rows - 1));
    kernel.add(task.columnScale, 8L * (task.numVars + 1));
    task.release();
  }
  std::fprintf(stderr, "fingerprints of %zu questions: pivot loop %016llx, Tableau %016llx, kernel %016llx\n",
               questions.size(), static_cast<unsigned long long>(loop.h), static_cast<unsigned long long>(tableau.h),
               static_cast<unsigned long long>(kernel.h));
}

}  // namespace

int main(int argc, char** argv) {
  wanted = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  // Collect the questions of real checks, with the checker's output silenced.
  std::fflush(stdout);
  const int saved = dup(1);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  setQuestionObserver(observe);
  std::vector<std::string> sources;
  for (const auto& e : std::filesystem::directory_iterator(LINMC_EXAMPLES_DIR))
    if (e.path().extension() == ".lmc") {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      sources.push_back(s.str());
    }
  for (const std::string& s : sources) collect(s);
  for (int H = 10; H <= 120 && questions.size() < wanted; H += 5)
    for (const bench::Model& m : bench::families({H}))
      if (m.family.rfind("safety", 0) != 0 && m.family != "reach-stay") collect(m.text);  // the question mix of earlier runs
  setQuestionObserver(nullptr);
  std::fflush(stdout);
  dup2(saved, 1);
  if (questions.empty()) {
    std::fprintf(stderr, "no questions collected\n");
    return 2;
  }
  const size_t count = questions.size();
  for (Question& q : questions) keepRows(q);

  built.resize(count);
  std::vector<long> sizes;
  for (size_t i = 0; i < count; ++i) {
    Tableau* t = rebuild(questions[i]);
    built[i] = {t->rows(), t->cols(), std::vector<double>(t->matrix->data, t->matrix->data + t->rows() * t->cols()),
                std::vector<double>(t->phase1Cost, t->phase1Cost + t->cols()),
                std::vector<int>(t->basis, t->basis + t->rows() - 1)};
    sizes.push_back(static_cast<long>(t->rows()) * t->cols());
    t->release();
    delete t;
  }
  sweepMatrices();
  if (std::getenv("LP_BENCH_HASH")) {
    printFingerprints();
    return 0;
  }

  // Pivot statistics of the host solver, and its pivot loop alone for the
  // bandwidth figure (untimed for the ratios).
  std::vector<char> host(count);
  std::vector<long> pivots(count);
  double movedBytes = 0;
  std::vector<double> scratch;
  for (size_t i = 0; i < count; ++i) {
    SimplexStats st;
    host[i] = hostSolve(built[i], scratch, &st);
    pivots[i] = st.pivots;
    movedBytes += 8.0 * built[i].cols * (3.0 * st.pivots + 3.0 * st.rowUpdates);
  }
  // The triad loop over arrays of the median tableau's size, its passes
  // taking turns with the pivot loop's, so that both meet the machine in
  // the same state.
  const long medianCells = median(sizes);
  Triad triadLoop(3 * medianCells > 0 ? medianCells : 1);
  std::vector<double> pivotPasses, triadPasses;
  for (int pass = 0; pass < kTimedPasses; ++pass) {
    pivotPasses.push_back(seconds([&] {
      for (size_t i = 0; i < count; ++i) hostSolve(built[i], scratch, nullptr);
    }));
    triadPasses.push_back(triadLoop.pass());
  }
  const double tPivots = median(pivotPasses);
  const double triad = triadLoop.bytes() / median(triadPasses);

  // Building the questions' tableaux alone, as the checker builds them.
  const double tBuild = medianSeconds([&] {
    for (size_t i = 0; i < count; ++i) {
      Tableau* t = rebuild(questions[i]);
      t->release();
      delete t;
      sweepMatricesIfWorthwhile();  // as the checker sweeps
    }
  });

  // Every solver builds its own model of each question inside the clock, and
  // runs in processes forked from this one in the same state.
  std::vector<char> hostTimed;
  const double tHost = timed(1, hostTimed, [](size_t i) {
    Tableau* t = unbuilt(questions[i]);  // built once, by the decision, as the checker's host decisions build it
    const bool feasible = t->isFeasible();
    t->release();
    delete t;
    sweepMatricesIfWorthwhile();  // as the checker sweeps
    return feasible;
  });

  // The kernel alone on one core: the task set up from the question's rows
  // as the checker queues it, laid out by the block that runs it and
  // launched while unfinished, as the device does.
  std::vector<char> kernel;
  const double tKernel = timed(1, kernel, [](size_t i) {
    static TaskRunner runner;
    static QuestionRows listed;
    listQuestion(questions[i], listed);
    DeviceTask task{};
    DeviceTask::setupQuestion(&task, listed, nullptr);
    runner.run(task);
    const bool feasible = std::fabs(task.matrix[static_cast<long>(task.rows - 1) * task.cols]) <= phaseOne::kOptimumTolerance;
    task.release();
    return feasible;
  });

  std::vector<char> glpkPrimal, glpkDual, clp, glpkPrimalAll, glpkDualAll, clpAll;
  const double tGlpkPrimal = timed(1, glpkPrimal, [](size_t i) { return glpkSolve(questions[i], false); });
  const double tGlpkDual = timed(1, glpkDual, [](size_t i) { return glpkSolve(questions[i], true); });
  const double tClp = timed(1, clp, [](size_t i) { return clpSolve(questions[i]); });
  const double tGlpkPrimalAll = timed(cores, glpkPrimalAll, [](size_t i) { return glpkSolve(questions[i], false); });
  const double tGlpkDualAll = timed(cores, glpkDualAll, [](size_t i) { return glpkSolve(questions[i], true); });
  const double tClpAll = timed(cores, clpAll, [](size_t i) { return clpSolve(questions[i]); });

  // The stand-in device on all cores, through the queue as the checker uses
  // it: each question's rows queued (the workers lay out the tableaux), the
  // queue run when 1024 wait, and while questions remain the run leaves the
  // newer half of the batches on the device, solved while the next questions
  // are queued. In this process (the collection started its workers), in the
  // state the peers were forked in; timed as the median of kTimedPasses
  // passes, as the peers are.
  deviceAnswers.assign(count, 0);
  dup2(devnull, 1);
  DeviceQueue* s = new DeviceQueue();
  s->init(onDone);
  double tAdding = 0;
  QuestionRows listed;
  auto throughDevice = [&] {
    size_t next = 0;
    while (next < count || !s->isEmpty()) {
      tAdding += seconds([&] {
        while (next < count && s->freeSlots() > 1024) {
          listQuestion(questions[next], listed);
          s->addDevQuestion(listed, reinterpret_cast<void*>(next));
          s->dispatchReady();
          ++next;
        }
        // Nothing to sweep: queueing a question's rows makes no matrices.
      });
      s->run(next < count);
    }
  };
  throughDevice();  // untimed, as for the peers
  // LP_BENCH_DEVICE_PASSES=N: N more timed passes of the device alone, each
  // reported on standard error (for profiling the device's host thread).
  if (const char* passes = std::getenv("LP_BENCH_DEVICE_PASSES"))
    for (long pass = std::strtol(passes, nullptr, 10); pass > 0; --pass) {
      tAdding = 0;
      const double t = seconds(throughDevice);
      std::fprintf(stderr, "device pass: %.3f ms (%.0f questions/s), %.3f ms adding\n", 1e3 * t, count / t, 1e3 * tAdding);
    }
  tAdding = 0;
  const double tDevice = medianSeconds(throughDevice);
  tAdding /= kTimedPasses;
  s->destroy();
  std::fflush(stdout);
  dup2(saved, 1);

  auto disagreements = [&](const std::vector<char>& a) {
    long d = 0;
    for (size_t i = 0; i < count; ++i) d += (a[i] != 0) != (host[i] != 0);
    return d;
  };
  long feasible = 0;
  for (char h : host) feasible += h;
  // Every question on which some solver disagrees with the host, decided
  // exactly in rational arithmetic.
  long arbitrated = 0, hostRight = 0, hostWrong = 0, missedFeasible = 0, claimedFeasible = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool differs = glpkPrimal[i] != host[i] || glpkDual[i] != host[i] || clp[i] != host[i] || kernel[i] != host[i] ||
                         deviceAnswers[i] != host[i];
    if (!differs) continue;
    ++arbitrated;
    const bool exact = exactSolve(questions[i]);
    (exact == (host[i] != 0) ? hostRight : hostWrong) += 1;
    if (exact != (host[i] != 0)) (exact ? missedFeasible : claimedFeasible) += 1;
  }
  if (std::getenv("LP_BENCH_SHOW_DISAGREEMENT"))
    for (size_t i = 0; i < count; ++i)
      if ((glpkDual[i] != 0) != (host[i] != 0)) {
        const Question& q = questions[i];
        std::fprintf(stderr, "question %zu: host %d, GLPK dual %d, CLP %d, n %d\n", i, host[i], glpkDual[i], clp[i], q.n);
        for (size_t r = 0; r < q.rows.size(); ++r) {
          std::fprintf(stderr, "  %s %.17g :", q.ops[r] == OP_EQ ? "=" : "<=", q.rows[r][0]);
          for (int j = 1; j <= q.n; ++j) std::fprintf(stderr, " %.6g", q.rows[r][j]);
          std::fprintf(stderr, "\n");
        }
        break;
      }
  auto qps = [&](double t) { return count / t; };

  std::printf("## LP throughput\n\n");
  std::printf("%zu questions from real checks (%ld feasible), median tableau %ld cells, median %ld pivots; %u cores.\n\n",
              count, feasible, medianCells, median(pivots), cores);
  std::printf("| solver | cores | questions/s | disagreements |\n|---|---|---|---|\n");
  std::printf("| stand-in kernel (lpSolve) | 1 | %.0f | %ld |\n", qps(tKernel), disagreements(kernel));
  std::printf("| host Tableau | 1 | %.0f | 0 |\n", qps(tHost));
  std::printf("| GLPK primal | 1 | %.0f | %ld |\n", qps(tGlpkPrimal), disagreements(glpkPrimal));
  std::printf("| GLPK dual | 1 | %.0f | %ld |\n", qps(tGlpkDual), disagreements(glpkDual));
  std::printf("| CLP dual | 1 | %.0f | %ld |\n", qps(tClp), disagreements(clp));
  std::printf("| stand-in device (queue, batches) | %u | %.0f | %ld |\n", cores, qps(tDevice), disagreements(deviceAnswers));
  std::fprintf(stderr, "device: %.3f s in all (median pass), %.3f s building and adding tasks (mean pass)\n", tDevice, tAdding);
  std::printf("| GLPK primal | %u | %.0f | %ld |\n", cores, qps(tGlpkPrimalAll), disagreements(glpkPrimalAll));
  std::printf("| GLPK dual | %u | %.0f | %ld |\n", cores, qps(tGlpkDualAll), disagreements(glpkDualAll));
  std::printf("| CLP dual | %u | %.0f | %ld |\n\n", cores, qps(tClpAll), disagreements(clpAll));
  std::printf("Building the tableaux alone (one core): %.0f questions/s; the host solver's phase one alone on the built "
              "tableaux: %.0f questions/s.\n\n",
              qps(tBuild), qps(tPivots));
  const double pivotBytesPerSecond = movedBytes / tPivots;
  std::printf("Pivot loop: %.2f GB/s moved (host solver's pivot loop, one core) against a triad loop of %.2f GB/s over arrays of the median "
              "tableau size.\n\n",
              pivotBytesPerSecond / 1e9, triad / 1e9);
  const double bestPeer1 = std::max({qps(tGlpkPrimal), qps(tGlpkDual), qps(tClp)});
  const double bestPeerAll = std::max({qps(tGlpkPrimalAll), qps(tGlpkDualAll), qps(tClpAll)});
  std::printf("ratio lp-per-core %.2f\n", qps(tKernel) / bestPeer1);
  std::printf("ratio lp-all-cores %.2f\n", qps(tDevice) / bestPeerAll);
  std::printf("ratio device-over-host %.2f\n", qps(tDevice) / qps(tHost));
  std::printf("ratio bandwidth %.2f\n", pivotBytesPerSecond / triad);
  long total = disagreements(kernel) + disagreements(glpkPrimal) + disagreements(glpkDual) + disagreements(clp) +
               disagreements(deviceAnswers) + disagreements(glpkPrimalAll) + disagreements(glpkDualAll) +
               disagreements(clpAll);
  std::printf("disagreements %ld\n", total);
  std::printf("questions with a disagreement %ld, decided exactly: host right %ld, host wrong %ld (%ld feasible ones "
              "called infeasible, %ld infeasible ones called feasible)\n",
              arbitrated, hostRight, hostWrong, missedFeasible, claimedFeasible);
  return 0;
}
