// The confirmation keeps the cores of the refutations it confirmed: a later
// question that holds a core's atoms is refuted by it without a certificate
// of its own, but a core confirmed with strict rows strict refutes no
// question read on the closures.
#include "search/Confirmation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logic/Formula.h"
#include "replay/Replay.h"
#include "support/Support.h"
#include "system/ExactRows.h"
#include "system/Unrolling.h"

namespace {

Inequality* atomNamed(const char* name) {
  for (Inequality* a : specificationAtoms(parsedSpec))
    if (std::strcmp(a->name, name) == 0) return a;
  return nullptr;
}

TEST(Confirmation, CoresRefuteWhatHoldsThem) {
  ASSERT_EQ(parseText(describe("var x: state, u: input;\nx = 0.5*x + u;",
                               "input horizon: 2; output horizon: 2;\nlo(k): u(k) >= 1;\nhi(k): u(k) <= 0;\n"
                               "below(k): x(0) < 1;\nfrom(k): x(0) >= 1;\ns(k): x(k) <= 5;\n"
                               "[] (lo /\\ hi /\\ below /\\ from) -> [] s;")),
            0);
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
  resetConfirmation();
  Inequality *lo = atomNamed("lo"), *hi = atomNamed("hi"), *below = atomNamed("below"), *from = atomNamed("from"),
             *s = atomNamed("s");
  ASSERT_TRUE(lo && hi && below && from && s);

  ASSERT_TRUE(confirmAtomsInfeasible({{lo, 0}, {hi, 0}}, false));
  const long attempts = refutationStats().attempts;
  // Held by a larger question, in another order, read strictly or not.
  EXPECT_TRUE(confirmAtomsInfeasible({{s, 1}, {hi, 0}, {lo, 0}}, false));
  EXPECT_TRUE(confirmAtomsStrictlyInfeasible({{hi, 0}, {s, 2}, {lo, 0}}));
  EXPECT_EQ(refutationStats().attempts, attempts);
  // Atoms at other steps are other rows.
  EXPECT_FALSE(confirmAtomsInfeasible({{lo, 1}, {hi, 0}}, false));

  // x(0) < 1 against x(0) >= 1: no solution, but the closures meet at 1.
  ASSERT_TRUE(confirmAtomsStrictlyInfeasible({{below, 0}, {from, 0}}));
  EXPECT_FALSE(confirmAtomsInfeasible({{below, 0}, {from, 0}, {s, 1}}, false));

  // A new check keeps no core.
  resetConfirmation();
  const long before = refutationStats().attempts;
  EXPECT_TRUE(confirmAtomsInfeasible({{s, 1}, {hi, 0}, {lo, 0}}, false));
  EXPECT_GT(refutationStats().attempts, before);
}

}  // namespace
