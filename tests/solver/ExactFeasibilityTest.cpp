#include "solver/ExactFeasibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/Formula.h"

namespace {

// Rows (op, c, a...) given exactly; the doubles beside them are the nearest.
struct Rows {
  int n;
  std::vector<int> ops;
  std::vector<std::vector<mpq_class>> exact;
  std::vector<std::vector<double>> doubles;

  Rows& add(int op, std::vector<mpq_class> row) {
    ops.push_back(op);
    doubles.emplace_back();
    for (const mpq_class& v : row) doubles.back().push_back(v.get_d());
    exact.push_back(std::move(row));
    return *this;
  }
  std::vector<RefutedRow> refuted() const {
    std::vector<RefutedRow> list;
    for (size_t i = 0; i < exact.size(); ++i) list.push_back({ops[i], doubles[i].data(), &exact[i]});
    return list;
  }
  bool satisfiedBy(const std::vector<mpq_class>& z) const {
    for (size_t i = 0; i < exact.size(); ++i) {
      mpq_class lhs = 0;
      for (int j = 0; j < n; ++j) lhs += exact[i][static_cast<size_t>(j + 1)] * z[static_cast<size_t>(j)];
      const bool ok = ops[i] == OP_EQ ? lhs == exact[i][0] : ops[i] == OP_LT ? lhs < exact[i][0] : lhs <= exact[i][0];
      if (!ok) return false;
    }
    return true;
  }
};

mpq_class power(mpq_class base, int e) {
  mpq_class p = 1;
  while (e-- > 0) p *= base;
  return p;
}

struct Case {
  std::string name;
  Rows rows;
  std::vector<double> guide;
  ExactPoint::Kind expected;
};

std::vector<Case> cases() {
  const mpq_class tiny = power(mpq_class(1, 5), 46);  // 0.2^46: a long unrolling's decayed start
  return {
      // A start of 1e28 whose trace at step 46 the inputs must balance to
      // within their bounds: the double rows lose it, the exact ones keep it.
      {"wide_range_balance",
       Rows{2, {}, {}, {}}
           .add(OP_EQ, {mpq_class(5, 4), tiny, 1})
           .add(OP_LE, {2, 0, 1})
           .add(OP_LE, {-1, 0, -1})
           .add(OP_LE, {mpq_class("-10000000000000000000000000000"), -1, 0}),
       {1e28, 1.25},
       ExactPoint::FOUND},
      {"bounds_apart", Rows{1, {}, {}, {}}.add(OP_LE, {1, 1}).add(OP_LE, {-2, -1}), {}, ExactPoint::INFEASIBLE},
      // Infeasible only beyond the doubles: z = 1 + 2^-80 exactly against
      // z <= 1, which the doubles read as z = 1; a third row takes no part.
      {"infeasible_beyond_doubles",
       Rows{2, {}, {}, {}}
           .add(OP_EQ, {1 + power(mpq_class(1, 2), 80), 1, 0})
           .add(OP_LE, {1, 1, 0})
           .add(OP_LE, {5, 0, 1}),
       {1.0, 0.0},
       ExactPoint::INFEASIBLE},
      // Strict rows a 2^-60 wide slot apart: the margin is exact.
      {"narrow_strict_slot",
       Rows{1, {}, {}, {}}.add(OP_LT, {1, 1}).add(OP_LT, {-(1 - power(mpq_class(1, 2), 60)), -1}),
       {1.0},
       ExactPoint::FOUND},
      {"strict_against_closed",
       Rows{1, {}, {}, {}}.add(OP_LT, {1, 1}).add(OP_LE, {-1, -1}),
       {1.0},
       ExactPoint::INFEASIBLE},
      {"dependent_equalities",
       Rows{2, {}, {}, {}}.add(OP_EQ, {1, 1, 1}).add(OP_EQ, {2, 2, 2}).add(OP_EQ, {0, 1, -1}),
       {},
       ExactPoint::FOUND},
      {"inconsistent_equalities",
       Rows{2, {}, {}, {}}.add(OP_EQ, {1, 1, 1}).add(OP_EQ, {3, 2, 2}),
       {},
       ExactPoint::INFEASIBLE},
      // A guide far from the solutions only orders the start.
      {"misleading_guide",
       Rows{2, {}, {}, {}}.add(OP_LE, {-3, -1, -1}).add(OP_LE, {4, 1, 1}).add(OP_LE, {0, 1, -1}),
       {-50.0, 50.0},
       ExactPoint::FOUND},
  };
}

TEST(ExactFeasibility, AnswersAndPointsAreExact) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ExactPoint p = exactFeasiblePoint(c.rows.n, c.rows.refuted(), c.guide, 1000, 10.0);
    ASSERT_EQ(p.kind, c.expected);
    if (p.kind == ExactPoint::FOUND) {
      ASSERT_EQ(p.z.size(), static_cast<size_t>(c.rows.n));
      EXPECT_TRUE(c.rows.satisfiedBy(p.z));
    }
    if (!p.support.empty()) {
      // The phase one's support is a certificate's, as an irreducible set.
      const std::vector<RefutedRow> all = c.rows.refuted();
      std::vector<RefutedRow> subset;
      for (int i : p.support) subset.push_back(all[static_cast<size_t>(i)]);
      EXPECT_TRUE(confirmClosureInfeasible(c.rows.n, subset, true));
    }
  }
}

TEST(ExactFeasibility, GivesUpWhenOutOfBudget) {
  // The guide makes z <= 5 tight first, which breaks z <= 2: the repair
  // needs pivots beyond the crash's one.
  Rows rows{1, {}, {}, {}};
  rows.add(OP_LE, {2, 1}).add(OP_LE, {-1, -1}).add(OP_LE, {5, 1});
  EXPECT_EQ(exactFeasiblePoint(1, rows.refuted(), {5.0}, 1, 10.0).kind, ExactPoint::GAVE_UP);
  EXPECT_EQ(exactFeasiblePoint(1, rows.refuted(), {5.0}, 10, -1.0).kind, ExactPoint::GAVE_UP);
  EXPECT_EQ(exactFeasiblePoint(1, rows.refuted(), {5.0}, 10, 10.0).kind, ExactPoint::FOUND);
}

}  // namespace
