/*
 * Parses small system descriptions and compares the outcome with tables of expected results. Good
 * descriptions go through parseText, which fills the global theSystem, whose matrices A, B, C and
 * D are then read back entry by entry. Bad ones go through parseIsolated, and their status and
 * error text are compared instead. theSystem is shared between the cases, so its matrices must be
 * read before the next parse.
 */
#include "system/System.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Support.h"

namespace {

// Copies the entries out row by row; a matrix with no rows or no columns gives an empty vector,
// which is what {} stands for in the table below.
std::vector<double> elems(const Matrix* m) { return std::vector<double>(m->data, m->data + m->rows * m->cols); }

// The systems in both tables declare x, so this one specification fits them.
const char* kSpec = "output horizon: 1; p(k): x(k) < 1; p;";

TEST(System, EquationsFillTheirBlocks) {
  struct Case {
    const char* system;
    // Entries run row by row, with states in order of declaration. For x = [0, 2; 3, 0]*v and v =
    // 3*x the rows of x are 0 0 0 2 and 0 0 3 0, and the factor 3 becomes 3 times the identity in
    // the rows of v: 3 0 0 0 and 0 3 0 0.
    std::vector<double> A, B, C, D;
  } cases[] = {
      {"var x[2]: state;\nx = x;", {1, 0, 0, 1}, {}, {}, {}},
      {"var x[2]: state;\nx = -1*x;", {-1, 0, 0, -1}, {}, {}, {}},
      {"var x[2]: state, v[2]: state;\nx = [0, 2; 3, 0]*v;\nv = 3*x;", {0, 0, 0, 2, 0, 0, 3, 0, 3, 0, 0, 0, 0, 3, 0, 0}, {}, {}, {}},
      {"const A = [1, 0.1; 0, 1], B = [0; 0.1];\nvar x[2]: state, u: input, y: output;\nx = A*x + B*u;\ny = [1, 0]*x;",
       {1, 0.1, 0, 1}, {0, 0.1}, {1, 0}, {0}},
      {"var y: output, u: input, x: state;\nx = 2*u;\ny = 3*x - u;", {0}, {2}, {3}, {-1}},
      // Offsets place each variable's block: v follows x in the state vector.
      {"var x: state, v: state, w: input, u: input;\nx = v + 5*u;\nv = 7*w;", {0, 1, 0, 0}, {0, 5, 7, 0}, {}, {}},
      // An all-zero block over zeros is no duplicate, nor is a later block over it.
      {"var x: state;\nx = 0*x + 4*x;", {4}, {}, {}, {}},
      // Outputs declared before states leave the state offsets alone.
      {"var y[2]: output, x: state;\nx = x;\ny = [1; 2]*x;", {1}, {}, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseText(describe(c.system, kSpec)), 0) << c.system;
    EXPECT_EQ(elems(theSystem.A), c.A) << c.system;
    EXPECT_EQ(elems(theSystem.B), c.B) << c.system;
    EXPECT_EQ(elems(theSystem.C), c.C) << c.system;
    EXPECT_EQ(elems(theSystem.D), c.D) << c.system;
    // One reference must be left on the matrix after parsing. D has to exist even where a system
    // has no inputs or outputs, as its count is read too.
    EXPECT_EQ(theSystem.A->refCount, 1);
    EXPECT_EQ(theSystem.D->refCount, 1);
  }
}

TEST(System, EquationErrors) {
  struct Case {
    const char* system;
    // The text left by messageOnly must match in full, which also fixes what is reported first: q
    // before z in q*z, and the non-finite n before the repeated x in n*x + x. Overlap is judged by
    // block, so x - [0, 2; 3, 0]*x is a duplicate although no nonzero entries meet.
    const char* message;
  } cases[] = {
      {"var x: state, u: input;\nu = x;", "Error: input variable u cannot be at LHS of system equations\n"},
      {"var x: state, y: output;\nx = y;", "Error: output variable y cannot be at RHS of system equations\n"},
      {"var x: state;\nz = x;", "Error: unknown variable z.\n"},
      {"var x: state;\nx = 2*z;", "Error: unknown variable z.\n"},
      {"var x: state;\nx = q*z;", "Error: unknown variable q.\n"},
      {"var x[2]: state;\nx = [1, 2]*x;",
       "Error: matrix dimension does not agree with variable length.\n"
       "  in the equation of x, the coefficient of x is 1 x 2; it must be 2 x 2 (x has 2 elements).\n"},
      {"var x[2]: state, u[3]: input;\nx = 2*u;",
       "Error: matrix dimension does not agree with variable length.\n"
       "  in the equation of x, the coefficient of u is a number; it must be a 2 x 3 matrix (x has 2 elements, u has "
       "3; a number stands for a matrix only between variables of the same length).\n"},
      {"var x[2]: state;\nx = x - [0, 2; 3, 0]*x;", "Error: duplicated system matrix setting.\n"},
      {"var x[2]: state, u: input;\nx = u;",
       "Error: matrix dimension does not agree with variable length.\n"
       "  in the equation of x, u has no coefficient; it needs a 2 x 1 matrix (x has 2 elements, u has 1; a "
       "variable without a coefficient needs one of the same length).\n"},
      {"var x: state, y[2]: output;\nx = x;\ny = [1, 0; 0, 1; 1, 1]*x;",
       "Error: matrix dimension does not agree with variable length.\n"
       "  in the equation of y, the coefficient of x is 3 x 2; it must be 2 x 1 (y has 2 elements, x has "
       "1).\n"},
      {"var x: state;\nx = x + 2*x;", "Error: duplicated system matrix setting.\n"},
      {"var x: state;\nx = x;\nx = x;", "Error: duplicated system matrix setting.\n"},
      {"const n = 0/0;\nvar x: state;\nx = n*x + x;", "Error: a coefficient of the equation of x is not a finite number.\n"},
      {"const n = 1/0;\nvar x: state;\nx = n*x;", "Error: a coefficient of the equation of x is not a finite number.\n"},
  };
  for (const Case& c : cases) {
    Outcome o = parseIsolated(describe(c.system, kSpec));
    EXPECT_EQ(o.status, 1) << c.system;
    EXPECT_EQ(messageOnly(o.err), c.message) << c.system;
  }
}

}  // namespace
