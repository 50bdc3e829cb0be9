// A certificate of a run made with --horizon and --input-horizon names those
// horizons; linmc-check-certificate confirms it with the same options and
// refuses it against the description's own horizons (or only one of them).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/Support.h"

extern char** environ;

namespace {

TEST(CertificateHorizons, ConfirmedWithTheRunsHorizonsOnly) {
  LINMC_REQUIRE_DEVICE();
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LINMC_", 6) == 0) names.emplace_back(*e, std::strchr(*e, '=') - *e);
  for (const std::string& n : names) unsetenv(n.c_str());
  const std::string description = std::string(LINMC_EXAMPLES_DIR) + "/double_integrator_reach.lmc";
  const std::string certificate = "/tmp/linmc-certificate-horizons-" + std::to_string(getpid());
  int status = 0;
  // The cart cannot reach 0.8 m and rest within 6 steps: T, with refutations.
  const std::string out = runCommand(std::string(LINMC_BINARY) + " -q --horizon 6 --input-horizon 4 --certificate " + certificate +
                                  " " + description + " 2>/dev/null",
                              &status);
  ASSERT_NE(out.find("result: T\n"), std::string::npos) << out;
  struct Check {
    const char* options;
    int status;
  };
  for (const Check& c : {Check{"--horizon 6 --input-horizon 4", 0}, Check{"--input-horizon 4 --horizon 6", 0},
                         Check{"", 1}, Check{"--horizon 6", 1}, Check{"--horizon 6 --input-horizon 5", 1}}) {
    const std::string check = runCommand(std::string(LINMC_CHECK_CERTIFICATE_BINARY) + " " + c.options + " " + description +
                                      " " + certificate + " 2>&1",
                                  &status);
    EXPECT_EQ(status, c.status) << c.options << ": " << check;
    if (c.status == 0) {
      EXPECT_EQ(check.find(" 0 of "), std::string::npos) << check;
    } else {
      EXPECT_NE(check.find("other horizons than the description's"), std::string::npos) << check;
    }
  }
  std::remove(certificate.c_str());
}

}  // namespace
