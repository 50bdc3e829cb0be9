#include "solver/WarmStart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "logic/Formula.h"
#include "solver/QuestionRows.h"
#include "solver/Refutation.h"
#include "solver/Tableau.h"

namespace {

// A constraint (op, c, a_1 .. a_n): a·z = c or a·z <= c.
struct Row {
  int op;
  std::vector<double> row;
};

// A chain of nested questions over n unknowns: question k holds the rows
// of levels 0 .. k.
struct Chain {
  const char* name;
  int n;
  std::vector<std::vector<Row>> levels;
};

QuestionRows questionOf(const Chain& c, size_t upTo) {
  QuestionRows q;
  q.reset(c.n);
  for (size_t k = 0; k <= upTo; ++k)
    for (const Row& r : c.levels[k]) q.add(r.op, r.row.data());
  return q;
}

// The same rows in a Tableau, decided from scratch (its rules after an
// undecided first try included).
FeasibilityAnswer cold(const QuestionRows& q) {
  Tableau t(q.varCount);
  std::vector<Matrix*> rows;
  for (size_t i = 0; i < q.rows.size(); ++i) {
    Matrix* m = new Matrix(1, q.varCount + 1);
    std::memcpy(m->data, q.rows[i], sizeof(double) * static_cast<size_t>(q.varCount + 1));
    t.addConstraint(q.ops[i], m);
  }
  FeasibilityAnswer a = t.decide();
  t.release();
  return a;
}

// Whether z holds every row of q within a tolerance relative to the row.
bool holds(const QuestionRows& q, const std::vector<double>& z) {
  for (size_t i = 0; i < q.rows.size(); ++i) {
    const double* r = q.rows[i];
    double lhs = 0.0, magnitude = std::fabs(r[0]);
    for (int k = 0; k < q.varCount; ++k) {
      lhs += r[1 + k] * z[static_cast<size_t>(k)];
      magnitude = std::max(magnitude, std::fabs(r[1 + k] * z[static_cast<size_t>(k)]));
    }
    const double tolerance = 1e-7 * std::max(1.0, magnitude);
    if (q.ops[i] == OP_EQ ? std::fabs(lhs - r[0]) > tolerance : lhs - r[0] > tolerance) return false;
  }
  return true;
}

// The rows' closures refuted by an exact Farkas certificate.
bool refutedExactly(const QuestionRows& q) {
  std::vector<std::vector<mpq_class>> exact(q.rows.size());
  std::vector<RefutedRow> rows;
  for (size_t i = 0; i < q.rows.size(); ++i) {
    for (int k = 0; k <= q.varCount; ++k) exact[i].emplace_back(q.rows[i][k]);
    rows.push_back({q.ops[i], q.rows[i], &exact[i]});
  }
  return confirmClosureInfeasible(q.varCount, rows);
}

// Each question of the chain warm from the last one answered feasible (the
// first laid out from scratch): the same kind of answer as from scratch, a
// feasible one's solution holding every row, an infeasible one's rows
// refuted exactly. Returns the answers' kinds, 'F' feasible, 'I' infeasible.
std::string walk(const Chain& c, int* warmSolves) {
  std::string kinds;
  WarmTableau last;
  bool haveLast = false;
  *warmSolves = 0;
  for (size_t k = 0; k < c.levels.size(); ++k) {
    const QuestionRows q = questionOf(c, k);
    const FeasibilityAnswer reference = cold(q);
    WarmTableau kept;
    FeasibilityAnswer a;
    if (haveLast) {
      EXPECT_TRUE(extendsQuestion(last, q)) << c.name << " level " << k;
      a = solveFromAncestor(last, q, &kept);
      ++*warmSolves;
    } else {
      a = solveLaidOut(q, &kept);
    }
    EXPECT_EQ(a.kind, reference.kind) << c.name << " level " << k;
    if (a.feasible()) {
      EXPECT_TRUE(holds(q, a.solution)) << c.name << " level " << k;
      EXPECT_EQ(kept.rows.size(), q.rows.size());
      last = std::move(kept);
      haveLast = true;
      kinds += 'F';
    } else {
      EXPECT_EQ(a.kind, FeasibilityAnswer::INFEASIBLE) << c.name << " level " << k;
      EXPECT_TRUE(kept.matrix.empty()) << "an infeasible question keeps no tableau";
      EXPECT_TRUE(refutedExactly(q)) << c.name << " level " << k << ": no exact Farkas certificate";
      kinds += 'I';
    }
  }
  return kinds;
}

// x(k+1) = 0.9 x(k) + 0.1 u(k) written over z = (x0, u0, u1, ...): the
// condensed rows of an unrolled plant, as the search asks them step by step.
Chain tankChain(int steps, double bound) {
  Chain c{"tank", 1 + steps, {}};
  const int n = c.n;
  auto row = [&](int op, double rhs) {
    Row r{op, std::vector<double>(static_cast<size_t>(n) + 1, 0.0)};
    r.row[0] = rhs;
    return r;
  };
  // Level 0: 0.6 <= x0 <= 1.2.
  Row lo = row(OP_LE, -0.6), hi = row(OP_LE, 1.2);
  lo.row[1] = -1.0;
  hi.row[1] = 1.0;
  c.levels.push_back({lo, hi});
  std::vector<double> x(static_cast<size_t>(n), 0.0);  // x(k) as a row over z
  x[0] = 1.0;
  for (int k = 0; k < steps; ++k) {
    // 0.8 <= u(k) <= 1 and x(k+1) <= bound.
    Row umin = row(OP_LE, -0.8), umax = row(OP_LE, 1.0), safe = row(OP_LE, bound);
    umin.row[2 + k] = -1.0;
    umax.row[2 + k] = 1.0;
    for (double& v : x) v *= 0.9;
    x[static_cast<size_t>(1 + k)] += 0.1;
    for (int j = 0; j < n; ++j) safe.row[1 + j] = x[static_cast<size_t>(j)];
    c.levels.push_back({umin, umax, safe});
  }
  return c;
}

TEST(WarmStart, NestedQuestionsGetTheAnswersOfAFreshLayout) {
  auto r = [](int op, std::vector<double> v) { return Row{op, std::move(v)}; };
  const std::vector<std::pair<Chain, std::string>> table = {
      // A box, a cut through it, an equality, then a bound that leaves nothing.
      {{"box",
        2,
        {{r(OP_LE, {1, 1, 0}), r(OP_LE, {0, -1, 0}), r(OP_LE, {1, 0, 1}), r(OP_LE, {0, 0, -1})},
         {r(OP_LE, {-1.5, -1, -1})},
         {r(OP_EQ, {0.25, 1, -1})},
         {r(OP_LE, {0.5, 1, 0})}}},
       "FFFI"},
      // Negative right-hand sides (each enters with an artificial), an
      // equality repeated (its second copy redundant, its artificial basic
      // at zero from then on), then rows that stay feasible.
      {{"artificials",
        3,
        {{r(OP_LE, {-1, -1, 0, 0}), r(OP_LE, {-2, 0, -1, 0}), r(OP_EQ, {6, 1, 1, 1})},
         {r(OP_EQ, {6, 1, 1, 1}), r(OP_LE, {-0.5, 0, 0, -1})},
         {r(OP_LE, {4, 1, 1, 0}), r(OP_LE, {-3, -1, -1, -1})},
         {r(OP_LE, {2.5, 0, 0, 1})}}},
       "FFFF"},
      // An infeasible level whose rows a later one never sees: the walk
      // goes on from the last feasible tableau.
      {{"unbounded above",
        2,
        {{r(OP_LE, {0, -1, 0})},
         {r(OP_LE, {-10, 0, -1}), r(OP_LE, {-5, -1, 1})},
         {r(OP_LE, {3, 1, 0})}}},
       "FFI"},
      // The tank's condensed rows: the level stays below 1.25 (every step
      // feasible), and cannot stay below 0.7 past step 6 from at least 0.6
      // with an inflow of at least 0.8.
      {tankChain(24, 1.25), std::string(25, 'F')},
      {tankChain(12, 0.7), "FFFFFFFIIIIII"},
  };
  for (const auto& [chain, expected] : table) {
    int warm = 0;
    EXPECT_EQ(walk(chain, &warm), expected) << chain.name;
    EXPECT_GT(warm, 0) << chain.name;
  }
}

TEST(WarmStart, SeededNestedQuestionsAgreeWithAFreshLayout) {
  // Random nested questions over small integers: bounds, sums and
  // equalities, each level a few rows, some levels infeasible.
  std::mt19937 g(7);
  std::uniform_int_distribution<int> coefficient(-3, 3), constant(-6, 8), opOf(0, 5);
  int infeasible = 0, warm = 0;
  for (int c = 0; c < 60; ++c) {
    Chain chain{"seeded", 4, {}};
    for (int level = 0; level < 6; ++level) {
      std::vector<Row> rows;
      const int count = level == 0 ? 6 : 2;
      for (int i = 0; i < count; ++i) {
        Row row{opOf(g) == 0 ? OP_EQ : OP_LE, std::vector<double>(5, 0.0)};
        row.row[0] = constant(g);
        for (int k = 1; k <= 4; ++k) row.row[static_cast<size_t>(k)] = coefficient(g);
        rows.push_back(row);
      }
      chain.levels.push_back(rows);
    }
    int w = 0;
    const std::string kinds = walk(chain, &w);
    warm += w;
    infeasible += static_cast<int>(std::count(kinds.begin(), kinds.end(), 'I'));
  }
  EXPECT_GT(infeasible, 20);
  EXPECT_GT(warm, 100);
}

TEST(WarmStart, AQuestionLaidOutFromScratchIsTheTableausFirstTry) {
  // Bit for bit: the same layout and the same pivots as Tableau (and the device).
  const Chain c = tankChain(20, 1.25);
  const QuestionRows q = questionOf(c, c.levels.size() - 1);
  const FeasibilityAnswer reference = cold(q);
  const FeasibilityAnswer a = solveLaidOut(q, nullptr);
  ASSERT_TRUE(reference.feasible());
  ASSERT_TRUE(a.feasible());
  EXPECT_EQ(a.pivots, reference.pivots);
  ASSERT_EQ(a.solution.size(), reference.solution.size());
  EXPECT_EQ(std::memcmp(a.solution.data(), reference.solution.data(), sizeof(double) * a.solution.size()), 0);
}

TEST(WarmStart, AQuestionOnOtherRowsIsNoExtension) {
  const Chain c = tankChain(4, 1.25);
  WarmTableau kept;
  ASSERT_TRUE(solveLaidOut(questionOf(c, 2), &kept).feasible());
  EXPECT_TRUE(extendsQuestion(kept, questionOf(c, 2)));
  EXPECT_TRUE(extendsQuestion(kept, questionOf(c, 4)));
  EXPECT_FALSE(extendsQuestion(kept, questionOf(c, 1)));
  Chain other = c;
  other.levels[1][0].row[0] = -0.7;  // the same shape, another row
  QuestionRows q = questionOf(c, 3);
  q.rows[3] = other.levels[1][0].row.data();
  EXPECT_FALSE(extendsQuestion(kept, q));
}

TEST(WarmStart, TheCacheKeepsTheMostRecentWithinItsBudget) {
  static std::vector<void*> released;
  released.clear();
  const Chain c = tankChain(6, 1.25);
  WarmTableau one;
  ASSERT_TRUE(solveLaidOut(questionOf(c, 6), &one).feasible());
  const std::size_t size = one.bytes();
  WarmTableauCache cache(2 * size + size / 2, [](void* key) { released.push_back(key); });
  int keys[4];
  for (int& k : keys) {
    WarmTableau t;
    ASSERT_TRUE(solveLaidOut(questionOf(c, 6), &t).feasible());
    cache.insert(&k, std::move(t));
    if (&k == &keys[1]) {
      EXPECT_NE(cache.find(&keys[0]), nullptr);  // keys[0] now the most recent
    }
  }
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(released, (std::vector<void*>{&keys[1], &keys[0]}));
  EXPECT_NE(cache.find(&keys[3]), nullptr);
  EXPECT_EQ(cache.find(&keys[0]), nullptr);
  cache.clear();
  EXPECT_EQ(released.size(), 4u);
  EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
