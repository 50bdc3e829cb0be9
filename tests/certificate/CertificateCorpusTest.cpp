// Every verdict T of the examples and the end-to-end cases comes with a
// certificate that the independent checker confirms.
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

std::string run(const std::string& command, int* status) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = pclose(p);
  return out;
}

void clearSwitches() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LINMC_", 6) == 0) names.emplace_back(*e, std::strchr(*e, '=') - *e);
  for (const std::string& n : names) unsetenv(n.c_str());
}

// Empty when a T's certificate is confirmed (or the case is no T), else why
// not; refutations counts what the certificate held.
std::string certified(const std::filesystem::path& description, const std::string& certificate, long* refutations) {
  int status = 0;
  const std::string out =
      run("timeout -s KILL 60 " + std::string(LINMC_BINARY) + " -q --certificate " + certificate + " " + description.string() +
              " 2>/dev/null",
          &status);
  if (out.find("result: T\n") == std::string::npos) return "";
  const std::string check =
      run(std::string(LINMC_CHECK_CERTIFICATE_BINARY) + " " + description.string() + " " + certificate + " 2>&1", &status);
  std::remove(certificate.c_str());
  *refutations = std::atol(check.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : check;
}

TEST(CertificateCorpus, EveryTIsCertified) {
  LINMC_REQUIRE_DEVICE();
  clearSwitches();
  std::vector<std::filesystem::path> cases;
  for (const char* directory : {LINMC_E2E_DIR, LINMC_EXAMPLES_DIR})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      const std::filesystem::path& path = entry.path();
      if (path.extension() != ".lmc") continue;
      // Cases run with options of their own, or by the replay, keep to their table.
      std::filesystem::path args = path;
      if (std::filesystem::exists(args.replace_extension(".args"))) continue;
      if (path.string().find("/replay-options/") != std::string::npos) continue;
      cases.push_back(path);
    }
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

}  // namespace
