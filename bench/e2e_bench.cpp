// End to end: time to verdict and peak memory of linmc and of the SMT
// encoding of the differential tests (z3, with decimal literals), on the
// scaled families answered F and T; the on/off tank cascade at H = 10 to 16;
// the cascade again with the path reductions off (every step asked: the back
// end's figures, medians of three runs), on all cores, and at H = 14 on 1, 2,
// 4, 8 and all cores; linmc's peak memory against H for the double
// integrator; --all-runs and the warning of a run that does not rest against
// the default. Prints Markdown tables and the `ratio NAME VALUE` lines; writes
// one SVG plot of time against H per family into the given folder.
//
//   e2e_bench OUTPUT-FOLDER [--quick] [--confirmation-only | --warning-only | --warm-start-only | --learning-only] [H ...]
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "Families.h"
#include "Plot.h"
#include "language/Parser.h"
#include "oracle/IntegratorFamily.h"
#include "oracle/SmtEncoding.h"

namespace {

struct Measure {
  double seconds = 0;
  double megabytes = 0;
  std::string verdict;  // "T", "F", or "-" when it did not finish
};

// Seconds a run may take (60 with --quick); one that takes longer counts as
// taking the limit, its verdict "-".
int timeLimit = 300;

// The test suite's verdict cases timed for the cost of exact confirmation:
// the long-horizon plants of the hard differential family's reproducers.
const char* const kVerdictCases[] = {"confirmed_conflicts_supply", "exact_rows_rest_h54", "exact_rows_settled_input",
                                     "full_precision_two_mass_chain", "full_precision_settled_offset",
                                     "scaling_negligible_coefficients_rest", "scaling_spread_right_hand_sides",
                                     "pump_stays_below_its_bound", "pump_exceeds_a_low_bound", "units_small_claim_holds"};

Formula* spec = nullptr;
void keep(Formula* f) { spec = f; }

// Runs body in a child process; its exit status 10 means T, 11 means F.
Measure inChild(const std::function<int()>& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    alarm(timeLimit);
    _exit(body());
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.megabytes = usage.ru_maxrss / 1024.0;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.verdict = code == 10 ? "T" : code == 11 ? "F" : "-";
  return m;
}

// linmc on the description, on the first `cores` cores (0: all); with
// backEnd, the path search's reductions and relaxation off, so that every
// path step is asked about (the former search: what the back end is measured
// on); with allRuns, under --all-runs; with noProbe, without the look for a
// run that does not rest after a T (LINMC_FINITE_RUN_PROBE=off); with
// warmStart, under LINMC_WARM_START=on.
Measure runLinmc(const std::string& text, int cores = 0, bool backEnd = false, bool allRuns = false,
                 bool noProbe = false, bool warmStart = false) {
  char path[] = "/tmp/linmc-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (write(fd, text.data(), text.size()) < 0) std::perror("write");
  close(fd);
  char outPath[] = "/tmp/linmc-bench-out-XXXXXX";
  const int outFd = mkstemp(outPath);
  close(outFd);
  Measure m = inChild([&] {
    pid_t pid = fork();
    if (pid == 0) {
      const int in = open(path, O_RDONLY), out = open(outPath, O_WRONLY | O_TRUNC), null = open("/dev/null", O_WRONLY);
      dup2(in, 0), dup2(out, 1), dup2(null, 2);
      alarm(timeLimit);  // survives exec: a run past the limit ends with SIGALRM instead of going on alone
      if (noProbe) setenv("LINMC_FINITE_RUN_PROBE", "off", 1);
      if (warmStart)
        setenv("LINMC_WARM_START", "on", 1);
      else
        unsetenv("LINMC_WARM_START");
      if (backEnd) {
        setenv("LINMC_PATH_REDUCTIONS", "off", 1);
        setenv("LINMC_RELAXATION", "off", 1);
      }
      if (cores > 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);  // the stand-in takes one worker per allowed core
      }
      if (allRuns)
        execl(LINMC_BINARY, LINMC_BINARY, "--all-runs", static_cast<char*>(nullptr));
      else
        execl(LINMC_BINARY, LINMC_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream result(outPath);
    std::string all((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    return all.find("result: T\n") != std::string::npos ? 10 : all.find("result: F\n") != std::string::npos ? 11 : 1;
  });
  // The child above only waits: count the checker's own peak memory.
  unlink(path);
  unlink(outPath);
  return m;
}

Measure runSmt(const std::string& text) {
  return inChild([&] {
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    resetModel();
    parseDescription(in, keep);
    return smt::loosenedCandidateExists(spec, smt::kMargin) ? 11 : 10;
  });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// linmc's back-end figures are a few tenths of a second on all cores, where
// one run's time moves with what else the machine does: the median of three
// runs (time and memory each), the same for every horizon and core count. A
// run that did not finish counts as the limit; its verdict then shows "-".
constexpr int kBackEndRuns = 3;
// Runs of each side for the warning's cost, which is near the noise of one run.
constexpr int kProbeRuns = 11;
Measure medianRun(const std::string& text, int cores) {
  std::vector<double> seconds, megabytes;
  std::string verdict;
  for (int i = 0; i < kBackEndRuns; ++i) {
    const Measure m = runLinmc(text, cores, true);
    seconds.push_back(m.verdict == "-" ? timeLimit : m.seconds);
    megabytes.push_back(m.megabytes);
    if (verdict.empty() || m.verdict == "-") verdict = m.verdict;
  }
  return {median(seconds), median(megabytes), verdict};
}

// linmc --json on the description: the check's own seconds and, of them,
// those it spent confirming refutations exactly.
struct Confirming {
  double seconds = 0, confirming = 0;
  std::string verdict;
};
double jsonNumber(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\": ");
  return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + key.size() + 4, nullptr);
}
Confirming runConfirming(const std::string& text) {
  char path[] = "/tmp/linmc-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (write(fd, text.data(), text.size()) < 0) std::perror("write");
  close(fd);
  const std::string command = std::string(LINMC_BINARY) + " --json " + path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  unlink(path);
  Confirming c;
  c.seconds = jsonNumber(out, "seconds");
  c.confirming = jsonNumber(out, "confirmationSeconds");
  const size_t v = out.find("\"verdict\": \"");
  c.verdict = v == std::string::npos ? "-" : out.substr(v + 12, 1);
  return c;
}

// What the path reductions cost where they prune nothing: each family's
// cases with the reductions on (the default) and off (every prefix asked),
// medians of three runs; a family's regret is its time with them on over
// the time of the better setting of each case. Prints the table and the
// lines `ratio learning-regret` (the worst family's) and `ratio
// integrator-slowest-seconds` (the seeded integrator family, reductions on).
void learningRegret(bool quick) {
  struct Family {
    std::string name;
    std::vector<std::string> texts;
  };
  auto tank = [](int H) {
    // Two tanks from rest, inflow in [0, 1]: the lower one stays below 1.5 (T).
    const std::string h = std::to_string(H);
    return "system:\n  var h[2] : state, q : input, y : output;\n  h = [0.9, 0; 0.1, 0.95]*h + [0.1; 0]*q;\n"
           "  y = [0, 1]*h;\nspecification:\n  input horizon : " + h + ";\n  output horizon : " + h + ";\n"
           "  qmax(k) : q(k) <= 1;\n  qmin(k) : q(k) >= 0;\n  h1_0(k) : h[0](0) = 0;\n  h2_0(k) : h[1](0) = 0;\n"
           "  s(k) : y(k) <= 1.5;\n  (h1_0 /\\ h2_0 /\\ [] qmax /\\ [] qmin) -> [] s;\n";
  };
  auto massSpring = [](int H) {
    // A mass on a spring from rest, force in [-1, 1]: it stays within 2 (T).
    const std::string h = std::to_string(H);
    return "system:\n  var x[2] : state, f : input;\n  x = [0.98, 0.1; -0.3, 0.9]*x + [0; 0.1]*f;\n"
           "specification:\n  input horizon : " + h + ";\n  output horizon : " + h + ";\n"
           "  fmax(k) : f(k) <= 1;\n  fmin(k) : f(k) >= -1;\n  x_0(k) : x[0](0) = 0;\n  v_0(k) : x[1](0) = 0;\n"
           "  p(k) : x[0](k) <= 2;\n  (x_0 /\\ v_0 /\\ [] (fmax /\\ fmin)) -> [] p;\n";
  };
  std::vector<Family> families{{"tank", {tank(40), tank(80), tank(160)}},
                               {"mass-spring", {massSpring(16), massSpring(40)}},
                               {"onoff", {bench::onOff(10), bench::onOff(12)}}};
  Family integrators{"integrator", {integrator::reported().text}};
  for (int i = 0; i < (quick ? 4 : 12); ++i) integrators.texts.push_back(integrator::generate(1, i).text);
  families.push_back(integrators);
  for (const bench::Model& model : bench::families({20})) {
    if (families.back().name != model.family) families.push_back({model.family, {}});
    families.back().texts.push_back(model.text);
  }
  auto median3 = [](const std::string& text, bool off) {
    std::vector<double> seconds;
    std::string verdict;
    for (int i = 0; i < 3; ++i) {
      const Measure m = runLinmc(text, 0, off);
      seconds.push_back(m.verdict == "-" ? timeLimit : m.seconds);
      if (verdict.empty() || m.verdict == "-") verdict = m.verdict;
    }
    return Measure{median(seconds), 0.0, verdict};
  };
  std::printf("\n## Learning regret (path reductions on and off, medians of 3 runs; at most %d s a run)\n\n"
              "| family | cases | on s | off s | better s | regret | verdicts on (/off where they differ) |\n"
              "|---|---|---|---|---|---|---|\n",
              timeLimit);
  double worst = 0, slowestIntegrator = 0;
  for (const Family& f : families) {
    double on = 0, off = 0, better = 0;
    std::string verdicts;
    for (const std::string& text : f.texts) {
      const Measure a = median3(text, false), b = median3(text, true);
      on += a.seconds;
      off += b.seconds;
      better += std::min(a.seconds, b.seconds);
      verdicts += a.verdict == b.verdict ? a.verdict : a.verdict + "/" + b.verdict;
      if (f.name == "integrator") slowestIntegrator = std::max(slowestIntegrator, a.seconds);
    }
    const double regret = on / std::max(better, 1e-3);
    worst = std::max(worst, regret);
    std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.2f | %s |\n", f.name.c_str(), f.texts.size(), on, off, better,
                regret, verdicts.c_str());
    std::fflush(stdout);
  }
  std::printf("\nratio learning-regret %.2f\n", worst);
  std::printf("ratio integrator-slowest-seconds %.3f\n", slowestIntegrator);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The look after a default T for a run that does not rest and breaks the
// claim (the warning's one host solve) against the default without it, on
// the families at H = 40; the fastest of kProbeRuns runs of each, taken in
// turn (the look is one host solve, well below the spread of single runs on
// a busy machine, which the fastest run leaves out best). Returns the median
// ratio over the families answered T, the only ones it runs on.
double warningOverheadTable() {
  std::printf("\n## The warning of a run that does not rest (the families at H = 40, the fastest of %d runs)\n\n"
              "| family | verdict | with the look s | without s | ratio |\n|---|---|---|---|---|\n",
              kProbeRuns);
  std::vector<double> ratios;
  for (const bench::Model& model : bench::families({40})) {
    std::vector<double> with, without;
    std::string verdict;
    for (int i = 0; i < kProbeRuns; ++i) {
      const Measure w = runLinmc(model.text);
      const Measure o = runLinmc(model.text, 0, false, false, true);
      with.push_back(w.seconds);
      without.push_back(o.seconds);
      verdict = w.verdict;
    }
    const double w = *std::min_element(with.begin(), with.end());
    const double o = *std::min_element(without.begin(), without.end());
    const double r = w / std::max(o, 1e-3);
    if (verdict == "T") ratios.push_back(r);
    std::printf("| %s | %s | %.4f | %.4f | %.3f |\n", model.family.c_str(), verdict.c_str(), w, o, r);
    std::fflush(stdout);
  }
  return median(ratios);
}

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  bool quick = false, confirmationOnly = false, warningOnly = false, warmStartOnly = false, learningOnly = false;
  std::vector<int> horizons;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--quick")
      quick = true;
    else if (std::string(argv[i]) == "--confirmation-only")
      confirmationOnly = true;
    else if (std::string(argv[i]) == "--warning-only")
      warningOnly = true;
    else if (std::string(argv[i]) == "--warm-start-only")
      warmStartOnly = true;
    else if (std::string(argv[i]) == "--learning-only")
      learningOnly = true;
    else
      horizons.push_back(std::atoi(argv[i]));
  }
  if (horizons.empty()) horizons = {10, 20, 40, 80};
  if (quick) timeLimit = 60;
  smt::decimalLiterals = true;
  if (learningOnly) {
    timeLimit = 30;
    learningRegret(quick);
    return 0;
  }
  if (warningOnly) {
    const double r = warningOverheadTable();
    std::printf("\nratio warning-overhead %.3f\n", r);
    return 0;
  }

  std::map<std::string, std::vector<bench::Line>> plots;
  std::map<int, std::vector<double>> speedups;  // H -> SMT time over linmc time, one per family
  double onoff14 = 0, one = 0, atAll = 0;
  std::map<int, double> megabytes;
  std::vector<double> allRunsRatios;
  double warningOverhead = 0;

  // The warm start (LINMC_WARM_START=on: questions on the host, each from
  // its asked ancestor's final basis) against the default, on the chain
  // models: two tanks in series at H = 80, 160, 320 (the ratio) and from
  // rest at H = 400.
  if (!confirmationOnly)
    std::printf("## Warm start (LINMC_WARM_START=on against the default)\n\n"
              "| case | H | default s | verdict | warm s | verdict | ratio |\n|---|---|---|---|---|---|---|\n");
  std::vector<double> warmRatios;
  auto warmRow = [&](const char* name, int H, const std::string& text, bool inRatio) {
    const Measure cold = runLinmc(text), warm = runLinmc(text, 0, false, false, false, true);
    const double r = cold.seconds / std::max(warm.seconds, 1e-3);
    if (inRatio) warmRatios.push_back(r);
    std::printf("| %s | %d | %.3f | %s | %.3f | %s | %.2f |\n", name, H, cold.seconds, cold.verdict.c_str(), warm.seconds,
                warm.verdict.c_str(), r);
    std::fflush(stdout);
  };
  if (!confirmationOnly) {
    for (int H : quick ? std::vector<int>{80, 160} : std::vector<int>{80, 160, 320})
      warmRow("two tanks, safety", H, bench::twoTankSafety(H), true);
    if (!quick) warmRow("two tanks from rest", 400, bench::tankFromRest(400), false);
    std::printf("\n");
  }
  if (warmStartOnly) {
    std::printf("ratio warm-start-speedup %.2f\n", median(warmRatios));
    return 0;
  }

  if (!confirmationOnly) {
  std::printf("## End to end\n\n");
  std::printf("| family | H | linmc s | linmc MB | verdict | SMT s | SMT MB | verdict |\n|---|---|---|---|---|---|---|---|\n");
  auto row = [&](const bench::Model& model) {
    const Measure l = runLinmc(model.text);
    const Measure z = runSmt(model.text);
    std::printf("| %s | %d | %.3f | %.1f | %s | %.3f | %.1f | %s |\n", model.family.c_str(), model.H, l.seconds, l.megabytes,
                l.verdict.c_str(), z.seconds, z.megabytes, z.verdict.c_str());
    std::fflush(stdout);
    auto& lines = plots[model.family];
    if (lines.empty()) lines = {{"linmc", "#1f5fbf", {}}, {"SMT (z3, decimal literals)", "#d9534f", {}}};
    lines[0].points.push_back({static_cast<double>(model.H), l.seconds});
    lines[1].points.push_back({static_cast<double>(model.H), z.seconds});
    return l;
  };
  for (const bench::Model& model : bench::families(horizons)) row(model);
  // SMT over linmc per family at each H (the plots hold both times).
  for (const auto& [family, lines] : plots)
    for (size_t k = 0; k < lines[0].points.size(); ++k)
      speedups[static_cast<int>(lines[0].points[k].first)].push_back(lines[1].points[k].second /
                                                                      std::max(lines[0].points[k].second, 1e-3));

  // The on/off cascade: every path step feasible, questions doubling with H
  // (with the path reductions off; the default search in the family table).
  for (int H : quick ? std::vector<int>{10, 12, 14} : std::vector<int>{10, 12, 14, 16}) row({"onoff", 2, H, bench::onOff(H)});
  std::printf("\n## Back end (on/off cascade, path reductions and relaxation off: every path step asked; the fastest of %d runs)\n\n"
              "| H | linmc s | linmc MB | verdict |\n|---|---|---|---|\n",
              kBackEndRuns);
  for (int H : quick ? std::vector<int>{10, 12, 14} : std::vector<int>{10, 12, 14, 16}) {
    const Measure l = medianRun(bench::onOff(H), 0);
    std::printf("| %d | %.3f | %.1f | %s |\n", H, l.seconds, l.megabytes, l.verdict.c_str());
    std::fflush(stdout);
    if (H == 14) onoff14 = l.seconds;
  }

  // Scaling: the cascade at H = 14 on the first 1, 2, 4, 8 and all cores,
  // reductions off.
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("\n## Scaling (on/off cascade, H = 14, path reductions and relaxation off; the fastest of %d runs)\n\n"
              "| cores | linmc s | speed-up |\n|---|---|---|\n",
              kBackEndRuns);
  for (int cores : {1, 2, 4, 8, all}) {
    if (cores > all) continue;
    const Measure l = medianRun(bench::onOff(14), cores);
    if (cores == 1) one = l.seconds;
    if (cores == all) atAll = l.seconds;
    std::printf("| %d | %.3f | %.2f |\n", cores, l.seconds, one / std::max(l.seconds, 1e-3));
    std::fflush(stdout);
  }

  // Peak memory against H: the double integrator (reach-avoid).
  std::printf("\n## Peak memory (double integrator, reach-avoid)\n\n| H | linmc s | linmc MB | verdict |\n|---|---|---|---|\n");
  for (int H : {40, 80, 160, 320}) {
    const Measure l = runLinmc(bench::reachAvoid(H));
    megabytes[H] = l.megabytes;
    std::printf("| %d | %.3f | %.1f | %s |\n", H, l.seconds, l.megabytes, l.verdict.c_str());
    std::fflush(stdout);
  }

  // --all-runs against the default on the families at H = 40: no rest rows
  // and no loop search, closings on the nodes that end a run.
  std::printf("\n## --all-runs (the families at H = 40)\n\n"
              "| family | default s | verdict | --all-runs s | verdict | ratio |\n|---|---|---|---|---|---|\n");
  for (const bench::Model& model : bench::families({40})) {
    const Measure d = runLinmc(model.text);
    const Measure a = runLinmc(model.text, 0, false, true);
    const double r = a.seconds / std::max(d.seconds, 1e-3);
    allRunsRatios.push_back(r);
    std::printf("| %s | %.3f | %s | %.3f | %s | %.2f |\n", model.family.c_str(), d.seconds, d.verdict.c_str(), a.seconds,
                a.verdict.c_str(), r);
    std::fflush(stdout);
  }

  warningOverhead = warningOverheadTable();

  }

  // What exact confirmation costs: the check's time over its time less the
  // seconds spent confirming, on the families at H = 40 and 80 and on the
  // verdict cases of the test suite (long-horizon plants, fixed starts,
  // units far from 1, thresholds near the critical value). Confirmation is
  // on the checking thread's path, so the difference is what the check
  // would take without it, the search being the same.
  std::printf("\n## Exact confirmation (the check's seconds, of them confirming)\n\n"
              "| case | verdict | seconds | confirming | ratio |\n|---|---|---|---|---|\n");
  std::vector<double> certifyRatios;
  double allSeconds = 0, allConfirming = 0;
  auto confirmingRow = [&](const std::string& name, const std::string& text) {
    const Confirming c = runConfirming(text);
    const double r = c.seconds / std::max(c.seconds - c.confirming, 1e-3);
    certifyRatios.push_back(r);
    allSeconds += c.seconds;
    allConfirming += c.confirming;
    std::printf("| %s | %s | %.3f | %.3f | %.2f |\n", name.c_str(), c.verdict.c_str(), c.seconds, c.confirming, r);
    std::fflush(stdout);
  };
  for (const bench::Model& model : bench::families({40, 80}))
    confirmingRow(model.family + " H = " + std::to_string(model.H), model.text);
  for (const char* name : kVerdictCases) confirmingRow(name, fileText(std::string(LINMC_VERDICT_CASES) + "/" + name + ".lmc"));
  std::printf("| all | | %.3f | %.3f | %.2f |\n", allSeconds, allConfirming,
              allSeconds / std::max(allSeconds - allConfirming, 1e-3));

  for (const auto& [family, lines] : plots) {
    std::ofstream svg(folder + "/e2e-" + family + ".svg");
    svg << bench::lineChart("time to verdict: " + family, "output horizon H", "seconds", lines);
  }
  std::printf("\n");
  if (confirmationOnly) {
    std::printf("ratio certify-overhead %.2f\n", median(certifyRatios));
    return 0;
  }
  for (int H : {40, 80})
    if (!speedups[H].empty()) std::printf("ratio e2e-h%d %.2f\n", H, median(speedups[H]));
  std::printf("ratio onoff-h14-seconds %.3f\n", onoff14);
  std::printf("ratio scaling-15 %.2f\n", one / std::max(atAll, 1e-3));
  std::printf("ratio mem-h160-mb %.0f\n", megabytes[160]);
  std::printf("ratio mem-h320-mb %.0f\n", megabytes[320]);
  std::printf("ratio all-runs-overhead %.2f\n", median(allRunsRatios));
  std::printf("ratio warning-overhead %.3f\n", warningOverhead);
  std::printf("ratio certify-overhead %.2f\n", median(certifyRatios));
  std::printf("ratio warm-start-speedup %.2f\n", median(warmRatios));
  timeLimit = 30;
  learningRegret(quick);
  return 0;
}
