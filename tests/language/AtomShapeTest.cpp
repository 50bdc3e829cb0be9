// An atom compares numbers: a matrix where a side needs one number (a
// constant, a coefficient, an index) is an error that names the atom and the
// shape, not its first element read silently; one element of a matrix, or a
// 1 x 1 result, is a number.
#include <gtest/gtest.h>

#include "support/Support.h"

namespace {

const char* kSystem = "const B = [8; 9], C = [1, 2], s = [3];\nvar x[2]: state, y: output;\nx = x;\ny = C*x;";

TEST(AtomShape, AMatrixOnASideIsAnErrorNamingTheAtomAndTheShape) {
  const std::string pick = " (an atom compares numbers: pick one element with an index, as B[1]).\n";
  struct Case {
    const char* atom;
    std::string message;  // empty: accepted
  } cases[] = {
      {"p(k): y(k) <= B;", "Error: a constant of atom p is a 2 x 1 matrix, not a number" + pick},
      {"p(k): B - 1 >= y(k);", "Error: a constant of atom p is a 2 x 1 matrix, not a number" + pick},
      {"p(k): y(k) + C <= 1;", "Error: a constant of atom p is a 1 x 2 matrix, not a number" + pick},
      {"p(k): C*x[0](k) <= 1;", "Error: the coefficient of x in atom p is a 1 x 2 matrix, not a number" + pick},
      {"p(k): x[C](k) <= 1;", "Error: the index of x in atom p is a 1 x 2 matrix, not a number.\n"},
      // the first in source order
      {"p(k): 2*y(k) + B*x[0](k) <= C;",
       "Error: the coefficient of x in atom p is a 2 x 1 matrix, not a number" + pick},
      {"p(k): y(k) <= B[1];", ""},
      {"p(k): y(k) <= C*B;", ""},  // 1 x 2 times 2 x 1
      {"p(k): s*x[s - 2](k) <= B[1][0] + s;", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = parseIsolated(describe(kSystem, std::string("output horizon: 1; ") + c.atom + " p;"));
    EXPECT_EQ(o.status, c.message.empty() ? 0 : 1) << c.atom;
    EXPECT_EQ(messageOnly(o.err), c.message) << c.atom;
  }
}

}  // namespace
