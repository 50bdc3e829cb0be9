// One claim, its atom written with every coefficient scaled by 1e-12 ... 1e16:
// the verdict is the same at every scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/Support.h"

namespace {

TEST(Scale, OneVerdictAtEveryScale) {
  LINMC_REQUIRE_DEVICE();
  // The integrator from 0 with |u| <= 1 reaches 3 at step 3 and never more.
  const std::string system = "var x: state, u: input;\nx = x + u;";
  const std::string around =
      "input horizon: 3; output horizon: 4;\ninit(k): x(0) = 0; ub(k): u(k) <= 1; lb(k): u(k) >= -1;\n";
  struct Claim {
    const char* atom;  // %s stands for the scale
    const char* verdict;
  } claims[] = {
      {"%s*x(k) <= %s*3", "T"},    // met with equality at step 3
      {"%s*x(k) < %s*3", "F"},     // x = 3 violates it
      {"%s*x(k) <= %s*2.5", "F"},  // exceeded by half a unit
      {"%s*x(k) >= -%s*3", "T"},
      {"%s*x(k) != %s*3.5", "T"},  // never reached
  };
  const char* scales[] = {"0.000000000001", "0.000001", "1", "1000000", "1000000000000", "10000000000000000"};
  for (const Claim& c : claims)
    for (const char* s : scales) {
      char atom[256];
      std::snprintf(atom, sizeof atom, c.atom, s, s);
      const std::string spec = around + "safe(k): " + atom + ";\n(init /\\ [] (ub /\\ lb)) -> [] safe;";
      EXPECT_EQ(linmcVerdict(describe(system, spec)), c.verdict) << atom;
    }
}

}  // namespace
