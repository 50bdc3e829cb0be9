// The specification-pattern catalogue (Patterns.h) on every plant and horizon:
// time to verdict, peak memory and the verdict of linmc, or the limit message
// (or time-out) that ended it. Prints a Markdown table per plant and the
// lines `ratio patterns-slowest-seconds VALUE` and `ratio patterns-unanswered
// COUNT`. A case that is not answered within the time limit counts as
// unanswered.
//
//   pattern_bench [H ...]                           (default H: 8 16 24 32 40)
//   pattern_bench --case PLANT PATTERN SCOPE H      (prints the description)
//   pattern_bench --random N [SEED]                 (random formulas, below)
// Then the path-search families (Patterns.h), verdict and time.
//
// --random: N seeded random formulas of 10 to 30 operators (Patterns.h) on a
// small plant, each checked once; counts the verdicts and every limit
// message, and ends with `ratio loop-limit-messages COUNT` (the messages of
// the loop search: the accepting-cycle steps or the atom sets tested).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Patterns.h"

namespace {

constexpr int kTimeLimitSeconds = 60;

struct Run {
  double seconds = 0;
  double megabytes = 0;
  std::string outcome;  // "T", "F", the first line of the error, or "time-out"
};

Run runLinmc(const std::string& text) {
  char inPath[] = "/tmp/linmc-patterns-XXXXXX";
  const int inFd = mkstemp(inPath);
  if (write(inFd, text.data(), text.size()) < 0) std::perror("write");
  close(inFd);
  char outPath[] = "/tmp/linmc-patterns-out-XXXXXX";
  close(mkstemp(outPath));
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inPath, O_RDONLY), out = open(outPath, O_WRONLY | O_TRUNC);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    alarm(kTimeLimitSeconds);  // survives exec: the run ends with SIGALRM
    execl(LINMC_BINARY, LINMC_BINARY, "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::ifstream result(outPath);
  std::string all((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    r.outcome = "time-out";
  else if (WIFSIGNALED(status))
    r.outcome = "signal " + std::to_string(WTERMSIG(status));
  else if (all.find("result: T\n") != std::string::npos)
    r.outcome = "T";
  else if (all.find("result: F\n") != std::string::npos)
    r.outcome = "F";
  else {
    const size_t at = all.find("Error");
    r.outcome = at == std::string::npos ? "no verdict" : all.substr(at, all.find('\n', at) - at);
  }
  unlink(inPath);
  unlink(outPath);
  return r;
}

// The outcome of each random formula; the loop search's limit messages are
// counted apart.
int randomFormulas(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::map<std::string, int> outcomes;
  int loopLimits = 0;
  double slowest = 0;
  for (int k = 0; k < count; ++k) {
    const std::string formula = bench::randomFormula(rng, 10 + k % 21);
    const Run r = runLinmc(bench::randomFormulaCase(formula));
    ++outcomes[r.outcome];
    slowest = std::max(slowest, r.seconds);
    const bool loopLimit = r.outcome.find("accepting cycles takes more than") != std::string::npos ||
                           r.outcome.find("loop search tests more than") != std::string::npos;
    if (loopLimit) ++loopLimits;
    if (loopLimit || r.outcome == "no verdict" || r.outcome == "time-out" || r.outcome.rfind("signal", 0) == 0)
      std::printf("- %s: %s\n", r.outcome.c_str(), formula.c_str());
    std::fflush(stdout);
  }
  std::printf("## Random formulas (%d of 10 to 30 operators, seed %u)\n\n| outcome | formulas |\n|---|---|\n", count, seed);
  for (const auto& [outcome, n] : outcomes) std::printf("| %s | %d |\n", outcome.c_str(), n);
  std::printf("\nslowest %.2f s\n\nratio loop-limit-messages %d\n", slowest, loopLimits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> horizons;
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--random") == 0)
    return randomFormulas(std::atoi(argv[2]), argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u);
  if (argc == 6 && std::strcmp(argv[1], "--case") == 0) {
    for (const bench::PatternCase& c : bench::patternCases({std::atoi(argv[5])}))
      if (c.plant == argv[2] && c.pattern == argv[3] && c.scope == argv[4]) std::fputs(c.text.c_str(), stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) horizons.push_back(std::atoi(argv[i]));
  if (horizons.empty()) horizons = {8, 16, 24, 32, 40};

  std::printf("## Specification patterns\n\n");
  std::printf("Each cell: verdict and seconds at H =");
  for (int H : horizons) std::printf(" %d", H);
  std::printf(" (time limit %d s; a limit message or time-out is marked `!`).\n", kTimeLimitSeconds);
  std::string currentPlant;
  double slowest = 0;
  std::string slowestCase;
  int unanswered = 0, cases = 0;
  double peakMegabytes = 0;
  std::string row;
  std::string rowKey;
  std::vector<std::string> failures;
  auto flushRow = [&] {
    if (!rowKey.empty()) std::printf("| %s |%s\n", rowKey.c_str(), row.c_str());
    row.clear();
  };
  for (const bench::PatternCase& c : bench::patternCases(horizons)) {
    if (c.plant != currentPlant) {
      flushRow();
      rowKey.clear();
      currentPlant = c.plant;
      std::printf("\n### %s\n\n| pattern, scope |", c.plant.c_str());
      for (int H : horizons) std::printf(" H = %d |", H);
      std::printf("\n|---|");
      for (size_t i = 0; i < horizons.size(); ++i) std::printf("---|");
      std::printf("\n");
    }
    const std::string key = c.pattern + ", " + c.scope;
    if (key != rowKey) {
      flushRow();
      rowKey = key;
    }
    const Run r = runLinmc(c.text);
    ++cases;
    peakMegabytes = std::max(peakMegabytes, r.megabytes);
    const bool answered = r.outcome == "T" || r.outcome == "F";
    char cell[64];
    std::snprintf(cell, sizeof cell, " %s %.2f |", answered ? r.outcome.c_str() : "!", r.seconds);
    row += cell;
    const std::string name = c.plant + " " + c.pattern + " " + c.scope + " H=" + std::to_string(c.H);
    if (!answered) {
      ++unanswered;
      failures.push_back(name + ": " + r.outcome);
    } else if (r.seconds > slowest) {
      slowest = r.seconds;
      slowestCase = name;
    }
    std::fflush(stdout);
  }
  flushRow();
  std::printf("\n%d cases, %d answered; slowest answered: %s, %.2f s; peak memory %.0f MB\n", cases, cases - unanswered,
              slowestCase.c_str(), slowest, peakMegabytes);
  for (const std::string& f : failures) std::printf("- not answered: %s\n", f.c_str());
  std::printf("\n### Path-search families\n\n| family | H | verdict | seconds | MB |\n|---|---|---|---|---|\n");
  for (const bench::PatternCase& c : bench::searchFamilies()) {
    const Run r = runLinmc(c.text);
    std::printf("| %s | %d | %s | %.2f | %.0f |\n", c.plant.c_str(), c.H, r.outcome.c_str(), r.seconds, r.megabytes);
    std::fflush(stdout);
  }
  std::printf("\nratio patterns-slowest-seconds %.2f\nratio patterns-unanswered %d\n", slowest, unanswered);
  return 0;
}
