#include "system/ExactRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/Support.h"
#include "system/Unrolling.h"

#include "system/Nearest.h"

namespace {

using exact_test::bitsOf;
using exact_test::isNearest;
using exact_test::kInf;
using exact_test::power2;

void prepare(const std::string& text) {
  ASSERT_EQ(parseText(text), 0);
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
}


// Every entry of the double row is the rounding of the exact one.
void expectRounded(const ExactRow& exact, const Matrix* row, const std::string& what) {
  ASSERT_EQ(static_cast<int>(exact.size()), row->cols) << what;
  for (int j = 0; j < row->cols; ++j)
    EXPECT_TRUE(isNearest(exact[static_cast<size_t>(j)], row->data[j]))
        << what << " column " << j << ": " << row->data[j] << " for " << exact[static_cast<size_t>(j)].get_str();
}

using Row = std::vector<mpq_class>;

Row operator+(Row a, const Row& b) {
  for (size_t j = 0; j < a.size(); ++j) a[j] += b[j];
  return a;
}

Row times(const mpq_class& c, Row a) {
  for (mpq_class& v : a) v *= c;
  return a;
}

std::string literal(std::mt19937& rng, int rows, int cols) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> kind(0, 3), eighths(-12, 12);
  std::string s = "[";
  char buf[40];
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      // Full mantissas, short dyadics (whose sums cancel exactly) and zeros.
      const int k = kind(rng);
      if (k <= 1) std::snprintf(buf, sizeof buf, "%.17g", unit(rng));
      else if (k == 2) std::snprintf(buf, sizeof buf, "%g", eighths(rng) / 8.0);
      else std::snprintf(buf, sizeof buf, "0");
      s += std::string(buf) + (j + 1 < cols ? ", " : i + 1 < rows ? "; " : "");
    }
  return s + "]";
}

// The exact rows against a direct simulation in rationals of the affine
// trajectory, for the states (up to H + 1), outputs, inputs, an atom mixing
// them with constants and time shifts, and the rest rows; and every double row
// against the rounding of its exact row.
TEST(ExactRows, AgreeWithARationalSimulation) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> size(1, 3), inputs(0, 2);
  const int horizons[][2] = {{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {4, 4}, {5, 7}, {6, 3}};
  for (int trial = 0; trial < 44; ++trial) {
    const int H = horizons[trial % 11][0], U = horizons[trial % 11][1];
    const int n = size(rng), m = inputs(rng), p = size(rng) % 2 + 1;
    std::string sys = "var x[" + std::to_string(n) + "]: state, y[" + std::to_string(p) + "]: output";
    if (m) sys += ", u[" + std::to_string(m) + "]: input";
    sys += ";\nx = " + literal(rng, n, n) + "*x" + (m ? " + " + literal(rng, n, m) + "*u" : std::string()) + ";\n";
    sys += "y = " + literal(rng, p, n) + "*x" + (m ? " + " + literal(rng, p, m) + "*u" : std::string()) + ";";
    std::string spec = "input horizon: " + std::to_string(U) + "; output horizon: " + std::to_string(H) + ";\n";
    for (int i = 0; i < n; ++i) {
      spec += "sx" + std::to_string(i) + "(k): x[" + std::to_string(i) + "](k) <= 0;\n";
      spec += "sn" + std::to_string(i) + "(k): x[" + std::to_string(i) + "](k + 1) <= 0;\n";
    }
    for (int i = 0; i < p; ++i) spec += "sy" + std::to_string(i) + "(k): y[" + std::to_string(i) + "](k) <= 0;\n";
    for (int i = 0; i < m; ++i) spec += "su" + std::to_string(i) + "(k): u[" + std::to_string(i) + "](k) <= 0;\n";
    const std::string last = std::to_string(n - 1);
    spec += "mix(k): 0.3*x[0](k) - 1.7*y[0](k - 1) + 2.5 <= 0.1 - x[" + last + "](k + 1)" +
            (m ? std::string(" + 3*u[0](k + 2)") : std::string()) + ";\nsx0;";
    prepare(describe(sys, spec));
    const System& s = theSystem;
    const int N = decisionLength();
    ASSERT_EQ(N, n + (U + 1) * m);

    auto unit = [&](int column) {
      Row r(static_cast<size_t>(1 + N));
      r[static_cast<size_t>(column)] = 1;
      return r;
    };
    auto input = [&](int k, int j) { return unit(1 + n + std::min(k, U) * m + j); };
    std::vector<std::vector<Row>> X(static_cast<size_t>(H + 2)), Y(static_cast<size_t>(H + 1));
    for (int i = 0; i < n; ++i) X[0].push_back(unit(1 + i));
    for (int k = 0; k <= H + 1; ++k) {
      auto affine = [&](const Matrix* F, const Matrix* G, int i) {
        Row r(static_cast<size_t>(1 + N));
        for (int j = 0; j < n; ++j) r = r + times(mpq_class(F->m(i, j)), X[static_cast<size_t>(k)][static_cast<size_t>(j)]);
        for (int j = 0; j < m; ++j) r = r + times(mpq_class(G->m(i, j)), input(k, j));
        return r;
      };
      if (k <= H)
        for (int i = 0; i < p; ++i) Y[static_cast<size_t>(k)].push_back(affine(s.C, s.D, i));
      if (k <= H)
        for (int i = 0; i < n; ++i) X[static_cast<size_t>(k + 1)].push_back(affine(s.A, s.B, i));
    }

    const std::string where = "trial " + std::to_string(trial) + " H " + std::to_string(H) + " U " + std::to_string(U);
    auto check = [&](const char* prefix, int i, int k, const Row& expected) {
      Inequality* a = findAtom((prefix + std::to_string(i)).c_str());
      const std::string what = where + " " + prefix + std::to_string(i) + " at " + std::to_string(k);
      const ExactRow exact = exactAtomRow(a, k);
      EXPECT_EQ(exact, expected) << what;
      expectRounded(exact, atomRow(a, k), what);
    };
    for (int k = 0; k <= H + 1; ++k) {
      const size_t kc = static_cast<size_t>(std::min(k, H));
      for (int i = 0; i < n; ++i) {
        check("sx", i, k, X[kc][static_cast<size_t>(i)]);  // atoms clamp to H
        check("sn", i, k, X[kc + 1][static_cast<size_t>(i)]);
      }
      for (int i = 0; i < p; ++i) check("sy", i, k, Y[kc][static_cast<size_t>(i)]);
      for (int i = 0; i < m; ++i) check("su", i, k, input(static_cast<int>(kc), i));
      Row mix = times(mpq_class(0.3), X[kc][0]) + times(mpq_class(-1.7), Y[kc > 0 ? kc - 1 : 0][0]) +
                X[kc + 1][static_cast<size_t>(n - 1)];
      if (m) mix = mix + times(-3, input(static_cast<int>(kc) + 2, 0));
      mix[0] = -(mpq_class(2.5) - mpq_class(0.1));
      const std::string what = where + " mix at " + std::to_string(k);
      const ExactRow exact = exactAtomRow(findAtom("mix"), k);
      EXPECT_EQ(exact, mix) << what;
      expectRounded(exact, atomRow(findAtom("mix"), k), what);
    }
    const std::vector<ExactRow>& rest = exactStationaryRows();
    ASSERT_EQ(static_cast<int>(rest.size()), n) << where;
    for (int i = 0; i < n; ++i) {
      const Row expected = X[static_cast<size_t>(H)][static_cast<size_t>(i)] +
                           times(-1, X[static_cast<size_t>(H + 1)][static_cast<size_t>(i)]);
      EXPECT_EQ(rest[static_cast<size_t>(i)], expected) << where << " rest " << i;
      expectRounded(rest[static_cast<size_t>(i)], theHorizon.stationaryRows[i], where + " rest " + std::to_string(i));
    }
  }
}

// x(H) - x(H+1) for x = x/2 + u/2 is 2^-(H+1) (x(0) - u): its coefficients
// are far below the ones of x(H) and x(H+1) (near 1 - 2^-H), and the
// difference of the rounded rows would lose the input's.
TEST(ExactRows, RestRowKeepsTheInputPastTheDoublePrecision) {
  for (int H : {52, 53, 54, 56, 300}) {
    prepare(describe("var x: state, u: input;\nx = 0.5*x + 0.5*u;",
                     "output horizon: " + std::to_string(H) + "; s(k): x(k) <= 0.5; s;"));
    const double c = std::ldexp(1.0, -(H + 1));
    ASSERT_EQ(theHorizon.stationaryCount, 1);
    const Matrix* row = theHorizon.stationaryRows[0];
    EXPECT_EQ(std::vector<double>(row->data, row->data + 3), (std::vector<double>{0, c, -c})) << H;
    EXPECT_EQ(exactStationaryRows()[0], (ExactRow{0, mpq_class(c), -mpq_class(c)})) << H;
  }
}

// An atom whose one variable term has a power of two for coefficient has its
// row scaled from the variable's rounded row; that must give the bits of the
// exact row's rounding (which the same atom with a second, zero term gets),
// also where the scaled or the exact entries leave the normal range.
TEST(ExactRows, ScaledRowsAreTheRoundingOfTheExactRows) {
  // Powers of two as products (the language has no exponent notation).
  const std::string powers =
      "const c1 = 0.5, c10 = 0.0009765625, c20 = c10*c10, c40 = c20*c20, c80 = c40*c40, c160 = c80*c80,"
      " c320 = c160*c160, c640 = c320*c320, m60 = c40*c20, m660 = c640*c20, m1000 = c640*c320*c40,"
      " m1046 = m1000*c40*c1*c1*c1*c1*c1*c1, m1060 = m1000*m60, m1073 = m1060*c10*c1*c1*c1, p1000 = 1/m1000,"
      " a = 1 + c10*c20;\n";
  const char* coefficients[] = {"1", "-1", "0.5", "-4", "m1000", "p1000", "m1046", "m1060", "-m1073", "3", "0.1"};
  const std::string systems[] = {
      // x[1] has subnormal coefficients that are not exact.
      powers + "var x[2]: state, u: input;\nx = [0.9, 0.1; m1073, 0.3]*x + [1; m660]*u;",
      powers + "var x[2]: state, u: input;\nx = [0.1, 0; 0, 3]*x + [0.7; 0.2]*u;",
      // x[0](2) = a^2 x[0](0) = (1 + 2^-29 + 2^-60) x[0](0), which m1046 brings
      // just past a tie of the subnormal grid that its rounding sits on.
      powers + "var x[2]: state, u: input;\nx = [a, 0; 0, 0.5]*x + [0.25; 1]*u;",
  };
  for (const std::string& sys : systems)
    for (const char* c : coefficients) {
      const std::string pc = c;
      prepare(describe(sys, "input horizon: 2; output horizon: 4;\n"
                            "f(k): " + pc + "*x[0](k) <= 3 + m60;\n"
                            "g(k): " + pc + "*x[0](k) + 0*x[1](k) <= 3 + m60;\n"
                            "h(k): 7 <= " + pc + "*x[1](k + 1) + 1;\n"
                            "i(k): 7 <= " + pc + "*x[1](k + 1) + 0*x[0](k) + 1;\nf;"));
      for (int k = 0; k <= 4; ++k) {
        for (const auto& [fastName, generalName] : {std::pair{"f", "g"}, std::pair{"h", "i"}}) {
          Inequality* fast = findAtom(fastName);
          Inequality* general = findAtom(generalName);
          const Matrix* a = atomRow(fast, k);
          const Matrix* b = atomRow(general, k);
          ASSERT_EQ(a->cols, b->cols);
          EXPECT_EQ(std::memcmp(a->data, b->data, sizeof(double) * a->cols), 0) << sys << " " << c << " " << fastName << " " << k;
          EXPECT_EQ(exactAtomRow(fast, k), exactAtomRow(general, k));
          expectRounded(exactAtomRow(fast, k), a, std::string(c) + " " + fastName);
        }
      }
    }
}

}  // namespace
