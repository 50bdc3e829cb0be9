// The independent certificate check on hand-made refutations: each is
// confirmed exactly when its multiplied rows cancel and add up to a
// contradiction.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "certificate/CertificateCheck.h"
#include "support/Support.h"

namespace {

// x(k+1) = x(k)/2 + u(k)/2, H = 1, U = 0: x(1) = x0/2 + u/2,
// x(2) = x0/4 + 3u/4, so the rest row x(1) - x(2) is x0/4 - u/4.
const char* kModel =
    "system: var x: state, u: input; x = 0.5*x + 0.5*u;\n"
    "specification: output horizon: 1;\n"
    "fix(k): x(0) = 1; stop(k): u(k) = 0; p(k): x(k) <= 1; q(k): x(k) >= 2; n(k): x(k) != 1;\n"
    "[] (fix /\\ stop -> p);\n";

// One multiplied row of a refutation. The multiplier travels as text, so a fraction such as 3/7
// stays exact.
nlohmann::json row(const char* atom, int step, const char* y) { return {{"atom", atom}, {"step", step}, {"multiplier", y}}; }

TEST(CertificateCheck, ConfirmsExactlyTheContradictions) {
  // The certificate carries no model of its own; the parsed one has to be in place before any
  // check.
  ASSERT_EQ(parseText(kModel), 0);
  struct Case {
    const char* what;
    nlohmann::json refutation;
    bool confirmed;
  };
  // Inequalities count as "<= 0" rows: p and q at step 0 give (x0 - 1) + (2 - x0) = 1 <= 0, a
  // contradiction. Equalities take either sign: -(x0 - 1) + u + 4(x0/4 - u/4) = 1, while a rest
  // multiplier of -4 leaves -2 x0 + 2u + 1. For p and !p the sum is 0, which contradicts only
  // because !p is strict. Mixing steps, (x0 - 1) + (2 - x0/2 - u/2) keeps both unknowns.
  const Case cases[] = {
      {"x0 <= 1 and x0 >= 2", {{"rows", {row("p", 0, "1"), row("q", 0, "1")}}}, true},
      {"the same, multipliers scaled", {{"rows", {row("p", 0, "3/7"), row("q", 0, "3/7")}}}, true},
      {"multipliers that do not cancel", {{"rows", {row("p", 0, "1"), row("q", 0, "2")}}}, false},
      {"a negative multiplier on an inequality", {{"rows", {row("p", 0, "-1"), row("q", 0, "-1")}}}, false},
      {"x0 = 1, u = 0 and the rest x0 = u", {{"rows", {row("fix", 0, "-1"), row("stop", 0, "1")}}, {"rest", {"4"}}}, true},
      {"the rest with the wrong sign", {{"rows", {row("fix", 0, "-1"), row("stop", 0, "1")}}, {"rest", {"-4"}}}, false},
      {"no rest: x0 = 1 and u = 0 hold together", {{"rows", {row("fix", 0, "-1"), row("stop", 0, "1")}}}, false},
      {"p and its negation (strict)", {{"rows", {row("p", 1, "1"), row("!p", 1, "1")}}}, true},
      {"a disequality's lower half and its equality", {{"rows", {row("<n", 0, "1"), row("!n", 0, "-1")}}}, true},
      {"x(1) <= 1 and x(1) >= 2 at step 1", {{"rows", {row("p", 1, "1"), row("q", 1, "1")}}}, true},
      {"steps beyond H read as H", {{"rows", {row("p", 7, "1"), row("q", 1, "1")}}}, true},
      {"p at one step, q at another", {{"rows", {row("p", 0, "1"), row("q", 1, "1")}}}, false},
      {"an unknown atom", {{"rows", {row("nope", 0, "1")}}}, false},
      {"a disequality is no single constraint", {{"rows", {row("n", 0, "1")}}}, false},
      {"a multiplier that is no rational", {{"rows", {row("p", 0, "0.5"), row("q", 0, "1")}}}, false},
  };
  for (const Case& c : cases) {
    // Each refutation gets a certificate of its own, so one case cannot affect another's verdict.
    const CertificateVerdict v = checkCertificate({{"refutations", {c.refutation}}});
    EXPECT_EQ(v.ok(), c.confirmed) << c.what << (v.problems.empty() ? "" : ": " + v.problems[0]);
  }
}

TEST(CertificateCheck, RefusesOtherHorizons) {
  ASSERT_EQ(parseText(kModel), 0);
  // With no refutations to fail, the differing output horizon alone has to cause the refusal.
  const CertificateVerdict v = checkCertificate({{"outputHorizon", 2}, {"refutations", nlohmann::json::array()}});
  EXPECT_FALSE(v.ok());
  // The counterpart: matching horizons and an empty list are accepted, so naming horizons is not
  // itself a problem.
  EXPECT_TRUE(checkCertificate({{"outputHorizon", 1}, {"inputHorizon", 0}, {"refutations", nlohmann::json::array()}}).ok());
}

// Under --all-runs an atom reads the run's own value after H: y(4) at H = 3
// is x0 + u0 + u1 + u2 + 2 u3 (u3 held), not the resting x(3).
const char* kAllRunsModel =
    "system: var x: state, u: input, y: output; x = x + u; y = x;\n"
    "specification: input horizon: 3; output horizon: 3;\n"
    "hi(k): u(k) <= 1; rise(k): y(k+1) - y(k) <= 1; fix(k): x(0) = 1; stop(k): u(k) = 0;\n"
    "[] (hi -> rise);\n";

TEST(CertificateCheck, AllRunsRowsReadPastHAndNeverRest) {
  ASSERT_EQ(parseText(kAllRunsModel), 0);
  // At step 3 the strict !rise gives 1 - (y(4) - y(3)) < 0 and hi gives u(3) - 1 <= 0. With y(4) -
  // y(3) = u(3) they add up to 0 < 0. If y(4) is read as y(3), the sum is u(3) < 0, which still
  // holds an unknown and refutes nothing.
  const nlohmann::json risesAtH = {{"rows", {row("!rise", 3, "1"), row("hi", 3, "1")}}};
  const nlohmann::json rests = {{"rows", {row("fix", 0, "1"), row("stop", 0, "1")}}, {"rest", {"1"}}};
  struct Case {
    const char* what;
    bool allRuns;
    nlohmann::json refutation;
    bool confirmed;
  };
  const Case cases[] = {
      {"y(4) - y(3) = u(3) > 1 beside u(3) <= 1", true, risesAtH, true},
      {"the same read as resting: y(4) is y(3), and u(3) is left over", false, risesAtH, false},
      {"rest multipliers under --all-runs", true, rests, false},
  };
  for (const Case& c : cases) {
    // Both horizons match the model, so they give no ground for refusal and the first two cases
    // differ in the allRuns flag alone.
    const CertificateVerdict v = checkCertificate({{"outputHorizon", 3}, {"inputHorizon", 3}, {"allRuns", c.allRuns},
                                                   {"refutations", {c.refutation}}});
    EXPECT_EQ(v.ok(), c.confirmed) << c.what << (v.problems.empty() ? "" : ": " + v.problems[0]);
  }
}

}  // namespace
