// Every verdict T of the examples and the end-to-end cases comes with a
// certificate that the independent checker confirms; so does every T of
// --all-runs, on the cases of tests/e2e/all_runs and on the examples.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/Support.h"

extern char** environ;

namespace {

// Empty when a T's certificate is confirmed (or the case is no T), else why
// not; refutations counts what the certificate held.
// options go before the description (--all-runs).
std::string certified(const std::filesystem::path& description, const std::string& certificate, long* refutations,
                      const std::string& options = "") {
  int status = 0;
  const std::string out =
      runCommand("timeout -s KILL 60 " + std::string(LINMC_BINARY) + " -q " + options + "--certificate " + certificate + " " +
              description.string() + " 2>/dev/null",
          &status);
  if (out.find("result: T\n") == std::string::npos) return "";
  const std::string check =
      runCommand(std::string(LINMC_CHECK_CERTIFICATE_BINARY) + " " + description.string() + " " + certificate + " 2>&1", &status);
  std::remove(certificate.c_str());
  *refutations = std::atol(check.c_str());
  return status == 0 ? "" : check;
}

TEST(CertificateCorpus, EveryTIsCertified) {
  LINMC_REQUIRE_DEVICE();
  // Cases run with options of their own, or by the replay, keep to their table.
  const std::vector<std::filesystem::path> cases = plainCorpusCases({LINMC_E2E_DIR, LINMC_EXAMPLES_DIR});
  ASSERT_GT(cases.size(), 50u);
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency() / 2);
  std::vector<std::string> problems(cases.size());
  std::vector<long> refutations(cases.size(), 0);
  std::vector<std::future<void>> running;
  for (unsigned w = 0; w < workers; ++w)
    running.push_back(std::async(std::launch::async, [&, w] {
      for (size_t i = w; i < cases.size(); i += workers)
        problems[i] = certified(cases[i], "/tmp/linmc-certificate-" + std::to_string(getpid()) + "-" + std::to_string(i),
                                &refutations[i]);
    }));
  for (auto& r : running) r.get();
  long total = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(problems[i], "") << cases[i];
    total += refutations[i];
  }
  EXPECT_GT(total, 100);  // the certificates are not empty
}

// The description a case of tests/e2e/all_runs checks: its own, or the one
// its arguments name (an example).
std::filesystem::path allRunsDescription(const std::filesystem::path& lmc) {
  std::filesystem::path args = lmc;
  std::FILE* f = std::fopen(args.replace_extension(".args").c_str(), "r");
  std::filesystem::path named = lmc;
  if (!f) return named;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::string a(line);
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r')) a.pop_back();
    if (a.rfind("@SOURCE@/", 0) == 0) named = std::string(LINMC_SOURCE_DIR) + a.substr(8);
  }
  std::fclose(f);
  return named;
}

TEST(CertificateCorpus, EveryAllRunsTIsCertified) {
  LINMC_REQUIRE_DEVICE();
  std::vector<std::filesystem::path> cases;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(LINMC_E2E_DIR) + "/all_runs"))
    if (entry.path().extension() == ".lmc") cases.push_back(allRunsDescription(entry.path()));
  for (const auto& entry : std::filesystem::directory_iterator(LINMC_EXAMPLES_DIR))
    if (entry.path().extension() == ".lmc") cases.push_back(entry.path());
  ASSERT_GT(cases.size(), 20u);
  long total = 0, certifiedTs = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    long refutations = -1;
    const std::string certificate = "/tmp/linmc-certificate-all-runs-" + std::to_string(getpid()) + "-" + std::to_string(i);
    EXPECT_EQ(certified(cases[i], certificate, &refutations, "--all-runs "), "") << cases[i];
    std::remove(certificate.c_str());
    if (refutations >= 0) {
      ++certifiedTs;
      total += refutations;
    }
  }
  EXPECT_GE(certifiedTs, 5);  // T under --all-runs: release_throughout, not_next_at_end, ... and examples
  EXPECT_GT(total, 10);
}

}  // namespace
