// End to end: time to verdict and peak memory of linmc and of the SMT
// encoding of the differential tests (z3), on the scaled families.
// Prints a Markdown table and `ratio e2e-h40 VALUE`; writes one SVG plot of
// time against H per family into the given folder.
//
//   e2e_bench OUTPUT-FOLDER [H ...]
#include <fcntl.h>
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
#include <string>
#include <vector>

#include "Families.h"
#include "Plot.h"
#include "language/Parser.h"
#include "oracle/SmtEncoding.h"

namespace {

struct Measure {
  double seconds = 0;
  double megabytes = 0;
  std::string verdict;  // "T", "F", or "-" when it did not finish
};

constexpr int kTimeLimit = 300;

Formula* spec = nullptr;
void keep(Formula* f) { spec = f; }

// Runs body in a child process; its exit status 10 means T, 11 means F.
Measure inChild(const std::function<int()>& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    alarm(kTimeLimit);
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

Measure runLinmc(const std::string& text) {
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

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  std::vector<int> horizons;
  for (int i = 2; i < argc; ++i) horizons.push_back(std::atoi(argv[i]));
  if (horizons.empty()) horizons = {10, 20, 40, 60};

  std::printf("## End to end\n\n");
  std::printf("| family | H | linmc s | linmc MB | verdict | SMT s | SMT MB | verdict |\n|---|---|---|---|---|---|---|---|\n");
  std::map<std::string, std::vector<bench::Line>> plots;
  std::map<std::string, std::pair<double, double>> atForty;  // family -> (linmc, smt) seconds at H = 40
  for (const bench::Model& model : bench::families(horizons)) {
    const Measure l = runLinmc(model.text);
    const Measure z = runSmt(model.text);
    std::printf("| %s | %d | %.3f | %.1f | %s | %.3f | %.1f | %s |\n", model.family.c_str(), model.H, l.seconds, l.megabytes,
                l.verdict.c_str(), z.seconds, z.megabytes, z.verdict.c_str());
    std::fflush(stdout);
    auto& lines = plots[model.family];
    if (lines.empty()) lines = {{"linmc", "#1f5fbf", {}}, {"SMT (z3)", "#d9534f", {}}};
    lines[0].points.push_back({static_cast<double>(model.H), l.seconds});
    lines[1].points.push_back({static_cast<double>(model.H), z.seconds});
    if (model.H == 40) atForty[model.family] = {l.seconds, z.seconds};
  }
  for (const auto& [family, lines] : plots) {
    std::ofstream svg(folder + "/e2e-" + family + ".svg");
    svg << bench::lineChart("time to verdict: " + family, "output horizon H", "seconds", lines);
  }
  std::vector<double> ratios;
  for (const auto& [family, t] : atForty) ratios.push_back(t.second / std::max(t.first, 1e-3));
  std::sort(ratios.begin(), ratios.end());
  std::printf("\n");
  if (!ratios.empty()) std::printf("ratio e2e-h40 %.2f\n", ratios[ratios.size() / 2]);
  return 0;
}
