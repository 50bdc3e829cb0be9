#include "solver/Tableau.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "logic/Formula.h"
#include "support/Support.h"

namespace {

Matrix* row(std::initializer_list<double> v) {
  Matrix* m = new Matrix(1, static_cast<int>(v.size()));
  int k = 0;
  for (double x : v) m->data[k++] = x;
  return m;
}

std::vector<double> rowOf(const Tableau& t, int i) {
  const double* r = t.matrix->data + static_cast<long>(i) * t.cols();
  return std::vector<double>(r, r + t.cols());
}

// Equilibration written as separate passes (row scan, row scaling, column
// scan, column scaling, the final row scaling), the straightforward form of
// what equilibrate does in fewer sweeps: the two must give the same bits.
void equilibrateByPasses(double* a, double* rhs, int m, int n, double* columnScale) {
  auto reciprocalIsExact = [](double s) { return s >= 0x1p-1020 && s <= 0x1p1020; };
  auto geometricScale = [](double largest, double smallest) {
    if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
    const double mean = std::sqrt(largest) * std::sqrt(smallest);
    return rowScale(&mean, 1);
  };
  auto scaleRow = [&](int r, double scale) {
    if (scale == 1.0) return false;
    double* ar = a + static_cast<long>(r) * n;
    for (int k = 0; k < n; ++k)
      if (ar[k] != 0.0) ar[k] = reciprocalIsExact(scale) ? ar[k] * (1.0 / scale) : ar[k] / scale;
    rhs[r] = reciprocalIsExact(scale) ? rhs[r] * (1.0 / scale) : rhs[r] / scale;
    return true;
  };
  std::vector<double> largest(n), smallest(n), scale(n);
  for (int pass = 0; pass < 4; ++pass) {
    bool changed = false;
    // A coefficient below 2^-64 of its row's largest takes no part in the scales.
    auto rowHigh = [&](int r) {
      double high = 0.0;
      for (int k = 0; k < n; ++k) high = std::max(high, std::fabs(a[static_cast<long>(r) * n + k]));
      return high;
    };
    for (int r = 0; r < m; ++r) {
      const double high = rowHigh(r);
      double low = HUGE_VAL;
      for (int k = 0; k < n; ++k) {
        const double v = std::fabs(a[static_cast<long>(r) * n + k]);
        if (v > 0.0 && v >= high * 0x1p-64) low = std::min(low, v);
      }
      changed = scaleRow(r, geometricScale(high, low)) || changed;
    }
    std::fill(largest.begin(), largest.end(), 0.0);
    std::fill(smallest.begin(), smallest.end(), HUGE_VAL);
    for (int r = 0; r < m; ++r) {
      const double floor = rowHigh(r) * 0x1p-64;
      for (int k = 0; k < n; ++k) {
        const double v = std::fabs(a[static_cast<long>(r) * n + k]);
        if (v > 0.0) largest[k] = std::max(largest[k], v);
        if (v > 0.0 && v >= floor) smallest[k] = std::min(smallest[k], v);
      }
    }
    bool columns = false, exact = true;
    for (int k = 0; k < n; ++k) {
      scale[k] = geometricScale(largest[k], smallest[k] == HUGE_VAL ? largest[k] : smallest[k]);
      columns = columns || scale[k] != 1.0;
      columnScale[k] *= scale[k];
      exact = exact && reciprocalIsExact(scale[k]);
    }
    for (int r = 0; r < m; ++r)
      for (int k = 0; k < n; ++k) {
        double& x = a[static_cast<long>(r) * n + k];
        if (exact) x *= 1.0 / scale[k];
        else if (x != 0.0 && scale[k] != 1.0) x /= scale[k];
      }
    if (!changed && !columns) break;
  }
  for (int r = 0; r < m; ++r) scaleRow(r, rowScale(a + static_cast<long>(r) * n, n));
}

bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), 8 * x.size()) == 0);
}

TEST(Tableau, EquilibrationGivesTheBitsOfSeparatePasses) {
  // Coefficients over a wide range of exponents, with zeros of both signs,
  // subnormals and magnitudes whose scales have no exact reciprocal.
  std::mt19937 random(17);
  for (int trial = 0; trial < 400; ++trial) {
    const int m = static_cast<int>(random() % 12), n = static_cast<int>(random() % 12);
    const int spread = trial % 4 == 3 ? 1070 : 40;
    std::vector<double> a(static_cast<size_t>(m) * n), rhs(m);
    auto draw = [&] {
      switch (random() % 8) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return std::ldexp(static_cast<double>(random() % 1000) + 1, -1074 + static_cast<int>(random() % 40));
        default: {
          const double v = std::ldexp(1.0 + (random() % 1000000) / 1e6, static_cast<int>(random() % (2 * spread)) - spread);
          return random() % 2 ? v : -v;
        }
      }
    };
    for (double& x : a) x = draw();
    for (double& x : rhs) x = draw();
    std::vector<double> a2 = a, rhs2 = rhs, scale(n, 1.0), scale2(n, 1.0);
    equilibrate(a.data(), rhs.data(), m, n, scale.data());
    equilibrateByPasses(a2.data(), rhs2.data(), m, n, scale2.data());
    ASSERT_TRUE(sameBits(a, a2)) << "trial " << trial;
    ASSERT_TRUE(sameBits(rhs, rhs2)) << "trial " << trial;
    ASSERT_TRUE(sameBits(scale, scale2)) << "trial " << trial;
  }
}

TEST(Tableau, LayoutOfEqualitiesAndBothSignsOfInequalities) {
  // Added in this order; rows come out newest first.
  Tableau t(2);
  t.addConstraint(OP_EQ, row({3, 1, -2}));   // x0 - 2 x1 = 3
  t.addConstraint(OP_LE, row({0, 1, 1}));    // x0 + x1 <= 0: slack starts basic
  t.addConstraint(OP_LT, row({-4, 2, 0}));   // 2 x0 < -4: negated, slack -1, artificial
  EXPECT_EQ(t.eqCount, 1);
  EXPECT_EQ(t.ineqCount, 2);
  EXPECT_EQ(t.slackCount, 2);
  EXPECT_EQ(t.artificialCount, 2);
  t.build();
  ASSERT_EQ(t.rows(), 4);
  ASSERT_EQ(t.cols(), 9);  // rhs, 2 x (neg, pos), 2 slacks, 2 artificials
  // Each row divided by the power of two of its largest coefficient (2, 1, 2).
  EXPECT_EQ(rowOf(t, 0), (std::vector<double>{2, 1, -1, 0, 0, -1, 0, 1, 0}));
  EXPECT_EQ(rowOf(t, 1), (std::vector<double>{0, -1, 1, -1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(rowOf(t, 2), (std::vector<double>{1.5, -0.5, 0.5, 1, -1, 0, 0, 0, 1}));
  EXPECT_EQ(rowOf(t, 3), std::vector<double>(9, 0.0));
  EXPECT_EQ((std::vector<int>{t.basis[0], t.basis[1], t.basis[2]}), (std::vector<int>{7, 6, 8}));
  EXPECT_EQ(std::vector<double>(t.phase1Cost, t.phase1Cost + 9), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(t.matrix->refCount, 1);
  Matrix* m = t.matrix;
  t.release();
  EXPECT_EQ(m->refCount, 0);
}

TEST(Tableau, ReleaseUndoesTheCounts) {
  Matrix* r = row({-1, 1});
  r->pin();
  Tableau t(1);
  t.addConstraint(OP_LE, r);
  t.addConstraint(OP_EQ, r);
  EXPECT_EQ(r->refCount, 3);
  EXPECT_TRUE(t.isFeasible());
  EXPECT_EQ(t.basis, nullptr);
  EXPECT_EQ(t.phase1Cost, nullptr);
  t.release();
  EXPECT_EQ(r->refCount, 1);
  EXPECT_EQ(t.eqCount + t.ineqCount + t.slackCount + t.artificialCount, 0);
}

TEST(Tableau, Verdicts) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::vector<double>>> rows;
    bool feasible;
  } cases[] = {
      {"no constraints", {}, true},
      {"x = 3 and x <= 2", {{OP_EQ, {3, 1}}, {OP_LE, {2, 1}}}, false},
      {"x = 3 and x <= 3", {{OP_EQ, {3, 1}}, {OP_LE, {3, 1}}}, true},
      {"x < 0 and -x < 0 (closures meet at 0)", {{OP_LT, {0, 1}}, {OP_LT, {0, -1}}}, true},
      {"x + y = 1, x - y = 3, y >= 0", {{OP_EQ, {1, 1, 1}}, {OP_EQ, {3, 1, -1}}, {OP_LE, {0, 0, -1}}}, false},
      {"x + y = 1, x - y = 3, y <= 0", {{OP_EQ, {1, 1, 1}}, {OP_EQ, {3, 1, -1}}, {OP_LE, {0, 0, 1}}}, true},
      {"-x <= -5, x <= 4", {{OP_LE, {-5, -1}}, {OP_LE, {4, 1}}}, false},
      {"0 = 1", {{OP_EQ, {1, 0}}}, false},
  };
  for (const Case& c : cases) {
    Tableau t(c.rows.empty() ? 1 : static_cast<int>(c.rows[0].second.size()) - 1);
    for (auto& [op, r] : c.rows) {
      Matrix* m = new Matrix(1, static_cast<int>(r.size()));
      std::copy(r.begin(), r.end(), m->data);
      t.addConstraint(op, m);
    }
    EXPECT_EQ(t.isFeasible(), c.feasible) << c.what;
    t.release();
  }
}

TEST(Tableau, EmptyListGivesAnObjectiveRowOfZeros) {
  Tableau t(3);
  t.build();
  EXPECT_EQ(t.rows(), 1);
  EXPECT_EQ(t.cols(), 7);
  EXPECT_EQ(t.lpSolve(t.phase1Cost), 0);
  EXPECT_EQ(rowOf(t, 0), std::vector<double>(7, 0.0));
  t.release();
}

// simplexIterate on hand-made tableaux (objective row last, already formed).
struct Raw {
  std::vector<double> M;
  std::vector<int> basis;
  int cols;
  int solve(long done = 0) {
    return simplexIterate(M.data(), static_cast<int>(M.size()) / cols, cols, basis.data(), done, "Tableau::lpSolve", 303);
  }
};

TEST(Simplex, TiesAndThresholds) {
  // Columns 1 and 2 tie at -2: column 1 enters. Rows 0 and 1 tie at ratio 1: row 0 leaves.
  Raw ties{{1, 1, 1, 1, 0,  //
            2, 2, 0, 0, 1,  //
            0, -2, -2, 0, 0},
           {3, 4},
           5};
  Outcome o = runIsolated([&] {
    ties.solve();
    std::printf("%d %d\n", ties.basis[0], ties.basis[1]);
  });
  EXPECT_EQ(o.out, "1 4\n");

  // An entry of exactly -1e-8 does not enter.
  Raw flat{{1, 1, 1, 0, -1e-8, 0}, {2}, 3};
  EXPECT_EQ(flat.solve(), 0);
  EXPECT_EQ(flat.basis[0], 2);

  // A column entry of exactly 1e-8 takes no part in the ratio test: unbounded.
  Raw thin{{1, 1e-8, 1, 0, -1, 0}, {2}, 3};
  o = runIsolated([&] { std::exit(thin.solve()); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "TODO: lpSolve:Unbounded!\n");

  // A basic column with a negative objective entry is reported and passed over.
  Raw basic{{1, 1, 0, 0, -1, -0.5}, {1}, 3};
  o = runIsolated([&] { std::exit(basic.solve()); });
  EXPECT_EQ(o.out, "Tableau::lpSolve(303): negative basic cost -1.000000\n"
                   "TODO: lpSolve:Unbounded!\n");

  // ... but only when it is below the least entry met before it: basic
  // column 2 (-1) comes after column 1 (-2) and is not reported; column 3
  // (-3) enters.
  Raw later{{1, 1, 1, 1, 0,  //
             0, -2, -1, -3, 0},
            {2},
            5};
  o = runIsolated([&] {
    later.solve();
    std::printf("%d\n", later.basis[0]);
  });
  EXPECT_EQ(o.out, "3\n");
}

TEST(Simplex, OptimumToleranceIsStrictAndRelativeToTheLargestRightHandSide) {
  Tableau t(1);
  t.addConstraint(OP_EQ, row({1e-8, 1}));  // solvable: optimum 0
  EXPECT_TRUE(t.isFeasible());
  t.release();
  // 0 x = 1e-8 alone leaves the artificial at 1e-8, which is not below 1e-8.
  Tableau alone(1);
  alone.addConstraint(OP_EQ, row({1e-8, 0}));
  EXPECT_FALSE(alone.isFeasible());
  alone.release();
  // Beside x = 1 (scale 1), 0 x = 1.5e-8 is beyond the tolerance and
  // 0 x = 0.5e-8 within it.
  for (const auto& [c, feasible] : {std::pair{1.5e-8, false}, std::pair{0.5e-8, true}}) {
    Tableau u(2);
    u.addConstraint(OP_EQ, row({1, 1, 0}));
    u.addConstraint(OP_EQ, row({c, 0, 0}));
    EXPECT_EQ(u.isFeasible(), feasible) << c;
    u.release();
  }
  // Alone, 0 x = 0.99e-8 is the whole question's scale: infeasible, as a
  // plant written in small units must be judged by its own magnitudes.
  Tableau v(1);
  v.addConstraint(OP_EQ, row({0.99e-8, 0}));
  EXPECT_FALSE(v.isFeasible());
  v.release();
  // x = 1e-7 and x <= 0.99e-7: infeasible by 1 %, not feasible within an
  // absolute 1e-8.
  Tableau w(1);
  w.addConstraint(OP_EQ, row({1e-7, 1}));
  w.addConstraint(OP_LE, row({0.99e-7, 1}));
  EXPECT_FALSE(w.isFeasible());
  w.release();
}

// Beale's example cycles under the most-negative-entry rule with lowest-index
// ties; the switch to Bland's rule after 2000 pivots ends it.
TEST(Simplex, CyclingEndsUnderBlandsRule) {
  // min -3/4 x4 + 20 x5 - 1/2 x6 + 6 x7 with slacks x1..x3 basic (columns 1..7 = x1..x7).
  Raw beale{{0, 1, 0, 0, 0.25, -8, -1, 9,  //
             0, 0, 1, 0, 0.5, -12, -0.5, 3,  //
             1, 0, 0, 1, 0, 0, 1, 0,  //
             0, 0, 0, 0, -0.75, 20, -0.5, 6},
            {1, 2, 3},
            8};
  EXPECT_EQ(beale.solve(), 0);
  EXPECT_NEAR(beale.M[3 * 8], 1.25, 1e-12);  // minus the optimum -5/4
}

}  // namespace
