/*
 * Checks the matrix rows that express states, outputs, inputs and atoms at a given step as affine
 * functions of the decision vector, which is the initial state followed by the inputs u(0) to
 * u(U). Each test parses a description through prepare, which leaves its results in global state,
 * and then reads rows from there. Some tests compare them with numbers worked out by hand, some
 * load them into a Tableau to count artificials, and the last evaluates them against a simulated
 * trajectory.
 */
#include "system/Unrolling.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "solver/Tableau.h"
#include "support/Support.h"

namespace {

// Parses the description and prepares its unrolling as a check would.
void prepare(const std::string& text) {
  // ASSERT_EQ returns without a value, so this helper must be void; after a failed parse it skips
  // the three steps below, which work on the parsed description.
  ASSERT_EQ(parseText(text), 0);
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
}

std::vector<double> elems(const Matrix* m) { return std::vector<double>(m->data, m->data + m->rows * m->cols); }

const char* kSystem =
    "const A = [0.5, 0.25; -0.125, 1.5], B = [1; 3], C = [2, 7], D = [5];\n"
    "var x[2]: state, u: input, y: output;\nx = A*x + B*u;\ny = C*x + D*u;";

// Steps past the last distinct one share its row: here x stops at H + 1 = 4, y at H = 3 and u at U
// = 2. Comparing pointers shows that the same matrix comes back, not an equal copy.
TEST(Unrolling, ClampedStepsAndHeldInputs) {
  prepare(describe(kSystem, "input horizon: 2; output horizon: 3; p(k): y(k) < 1; p;"));
  Variable* x = findVariable("x");
  Variable* y = findVariable("y");
  Variable* u = findVariable("u");
  EXPECT_EQ(variableRow(x, 0, 7), variableRow(x, 0, 4));
  EXPECT_EQ(variableRow(y, 0, 7), variableRow(y, 0, 3));
  EXPECT_EQ(variableRow(u, 0, 5), variableRow(u, 0, 2));
  // Row width 1 + n + (U + 1) m; u(2) is column 1 + 2 + 2.
  EXPECT_EQ(elems(variableRow(u, 0, 5)), (std::vector<double>{0, 0, 0, 0, 0, 1}));
  // Handing out a row leaves its count at one, and the tests do not release the rows they fetch.
  EXPECT_EQ(variableRow(x, 1, 0)->refCount, 1);
}

TEST(Unrolling, StateAfterTheInputHorizon) {
  // H = 1, U = 0: x(2) takes its x(0) columns from A^2, and A B and B both
  // fall into the block of u(0).
  prepare(describe(kSystem, "output horizon: 1; p(k): y(k) < 1; p;"));
  // A^2 = [0.21875, 0.5; -0.25, 2.21875], A B = [1.25; 4.375].
  Matrix* row = variableRow(findVariable("x"), 0, 2);
  // The system's entries are short sums of powers of two, so the products are exact in double and
  // plain equality holds.
  EXPECT_EQ(elems(row), (std::vector<double>{0, 0.21875, 0.5, 1.25 + 1.0}));
  EXPECT_EQ(elems(variableRow(findVariable("x"), 1, 2)), (std::vector<double>{0, -0.25, 2.21875, 4.375 + 3.0}));
  // y(1) = C x(1) + D u(0): C A = [0.125, 11], C B + D = 23 + 5.
  EXPECT_EQ(elems(variableRow(findVariable("y"), 0, 1)), (std::vector<double>{0, 0.125, 11, 28}));
}

TEST(Unrolling, AtomRowsCarryTheNegatedConstant) {
  const char* scalar = "var x: state;\nx = x;";
  struct Case {
    const char* atom;
    std::vector<double> row;
    // An artificial is expected where column 0 is negative or the atom is an equality. 7 <= x(t) -
    // 5 turns into -x + 12 <= 0, so column 0 is -12 and one is needed; x(t) + 5 <= 7 has 2 there
    // and needs none.
    int artificials;
  } cases[] = {
      {"p(t): x(t) + 5 <= 7;", {2, 1}, 0},    // x(0) - 2 <= 0
      {"p(t): x(t) - 5 <= 7;", {12, 1}, 0},   // x(0) - 12 <= 0
      {"p(t): 7 <= x(t) - 5;", {-12, -1}, 1},
      {"p(t): x(t - 1) = 3;", {3, 1}, 1},      // t - 1 at step 0 reads step 0
      {"p(t): x(t - 2) <= 0;", {0, 1}, 0},     // so does a step below -1
      {"p(t): x(t) - 0 <= 0;", {0, 1}, 0},     // column 0 is zero: no artificial
  };
  for (const Case& c : cases) {
    prepare(describe(scalar, std::string("output horizon: 2; ") + c.atom + " p;"));
    Inequality* p = findAtom("p");
    Matrix* row = atomRow(p, 0);
    EXPECT_EQ(elems(row), c.row) << c.atom;
    EXPECT_EQ(atomRow(p, 0), row) << c.atom;  // cached per step
    // Under x = x the entries are the same at every step, so only the pointers can show that step
    // 9 falls back to the last one, H = 2.
    EXPECT_EQ(atomRow(p, 9), atomRow(p, 2)) << c.atom;
    Tableau t(decisionLength());
    t.addRow(p, 0);
    EXPECT_EQ(t.artificialCount, c.artificials) << c.atom;
    t.release();
  }
}

TEST(Unrolling, StationaryRows) {
  prepare(describe("var v: state, x[2]: state;\nx = [1, 1; 0, 1]*x;\nv = 2*v;", "output horizon: 1; p(k): x(k) < 1; p;"));
  // The state list runs newest first: x's elements, then v.
  ASSERT_EQ(theHorizon.stationaryCount, 3);
  // Column 0 is the constant; then v, x0 and x1 follow in order of declaration. With x0(1) = x0 +
  // x1 and x0(2) = x0 + 2 x1, the difference leaves -1 in the column of x1.
  EXPECT_EQ(elems(theHorizon.stationaryRows[0]), (std::vector<double>{0, 0, 0, -1}));  // x0(1) - x0(2) = -x1(0)
  EXPECT_EQ(elems(theHorizon.stationaryRows[1]), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(elems(theHorizon.stationaryRows[2]), (std::vector<double>{0, -2, 0, 0}));  // v(1) - v(2) = 2v - 4v
  Tableau t(decisionLength());
  t.addStationary();
  EXPECT_EQ(t.eqCount, 3);
  // The all-zero row of x1 counts as well: each of the three equalities takes its own artificial.
  EXPECT_EQ(t.artificialCount, 3);
  t.release();
}

// The affine value of every row equals the simulated trajectory.
TEST(Unrolling, RowsAgreeWithSimulation) {
  // The fixed seed makes a failing trial number repeatable.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  std::uniform_int_distribution<int> small(0, 3);
  for (int trial = 0; trial < 60; ++trial) {
    // m may be 0, which leaves u out of the text altogether. U is drawn apart from H, so it may
    // lie below or above it.
    const int n = 1 + small(rng), m = small(rng), p = 1 + small(rng) % 2;
    const int H = small(rng) * 2, U = small(rng) * 2;
    auto literal = [&](int r, int c) {
      std::string s = "[";
      for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) s += std::to_string(coef(rng)) + (j + 1 < c ? ", " : i + 1 < r ? "; " : "");
      return s + "]";
    };
    std::string sys = "var x[" + std::to_string(n) + "]: state, y[" + std::to_string(p) + "]: output";
    if (m) sys += ", u[" + std::to_string(m) + "]: input";
    sys += ";\nx = " + literal(n, n) + "*x" + (m ? " + " + literal(n, m) + "*u" : std::string()) + ";\n";
    sys += "y = " + literal(p, n) + "*x" + (m ? " + " + literal(p, m) + "*u" : std::string()) + ";";
    prepare(describe(sys, "input horizon: " + std::to_string(U) + "; output horizon: " + std::to_string(H) +
                              "; q(k): y(k) < 1; q;"));
    // std::to_string keeps six decimals, so the simulation takes its coefficients from the parsed
    // matrices, not from the drawn numbers.
    const System& s = theSystem;
    const int N = decisionLength();
    std::vector<double> z(N);
    for (double& v : z) v = coef(rng);
    auto value = [&](const Matrix* row) {
      // Column 0 stores the constant negated, hence the minus.
      double sum = -row->data[0];
      for (int j = 0; j < N; ++j) sum += row->data[1 + j] * z[j];
      return sum;
    };
    std::vector<double> xs(z.begin(), z.begin() + n);
    for (int k = 0; k <= H + 1; ++k) {
      std::vector<double> u(m);
      // Steps past U reuse the last input: with U = 2, step 4 reads the entries from n + 2m on.
      for (int j = 0; j < m; ++j) u[j] = z[n + std::min(k, U) * m + j];
      for (int i = 0; i < n; ++i) EXPECT_NEAR(value(variableRow(findVariable("x"), i, k)), xs[i], 1e-9) << trial;
      // An input row picks out one entry of z, so its value is exact, while states and outputs
      // gather rounding and get a tolerance.
      for (int j = 0; j < m; ++j) EXPECT_EQ(value(variableRow(findVariable("u"), j, k)), u[j]) << trial;
      if (k <= H)
        for (int i = 0; i < p; ++i) {
          double yi = 0;
          for (int j = 0; j < n; ++j) yi += s.C->m(i, j) * xs[j];
          for (int j = 0; j < m; ++j) yi += s.D->m(i, j) * u[j];
          EXPECT_NEAR(value(variableRow(findVariable("y"), i, k)), yi, 1e-9) << trial;
        }
      // Each new component needs the whole old state, so the update goes into a second vector, and
      // xs changes only after the outputs of step k are compared.
      std::vector<double> next(n, 0.0);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) next[i] += s.A->m(i, j) * xs[j];
        for (int j = 0; j < m; ++j) next[i] += s.B->m(i, j) * u[j];
      }
      xs = next;
    }
  }
}

}  // namespace
