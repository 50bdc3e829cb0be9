#include "solver/Refutation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "logic/Formula.h"
#include "solver/Tableau.h"

namespace {

// Constraints given as (op, c, a...) with the exact rows the doubles read
// exactly, unless a row's exact entries are given apart.
struct System {
  int n;
  std::vector<int> ops;
  std::vector<std::vector<double>> rows;
  std::vector<std::vector<mpq_class>> exact;

  explicit System(int unknowns) : n(unknowns) {}
  System& add(int op, std::initializer_list<double> row) {
    ops.push_back(op);
    rows.emplace_back(row);
    exact.emplace_back();
    for (double v : rows.back()) exact.back().emplace_back(v);
    return *this;
  }
  // The last row's exact entries (the doubles stay the guide).
  System& exactly(std::initializer_list<mpq_class> row) {
    exact.back().assign(row.begin(), row.end());
    return *this;
  }
  std::vector<RefutedRow> refuted() const {
    std::vector<RefutedRow> list;
    for (size_t i = 0; i < rows.size(); ++i) list.push_back({ops[i], rows[i].data(), &exact[i]});
    return list;
  }
  // What the host solver says of the double rows.
  FeasibilityAnswer::Kind onHost() const {
    Tableau t(n);
    for (size_t i = rows.size(); i-- > 0;) {
      Matrix* m = new Matrix(1, n + 1);
      std::copy(rows[i].begin(), rows[i].end(), m->data);
      t.addConstraint(ops[i], m);
    }
    const FeasibilityAnswer::Kind kind = t.decide().kind;
    t.release();
    return kind;
  }
};

struct Case {
  std::string name;
  System system;
  bool closureInfeasible;  // what confirmClosureInfeasible must say
  bool infeasible;         // what confirmStrictlyInfeasible must say
};

mpq_class q(const char* text) { return mpq_class(text); }

std::vector<Case> cases() {
  std::vector<Case> list;
  // x <= 1, x >= 2.
  list.push_back({"bounds apart", System(1).add(OP_LE, {1, 1}).add(OP_LE, {-2, -1}), true, true});
  // x < 1, x >= 1: the closures meet at 1, the rows do not.
  list.push_back({"strict against its closure", System(1).add(OP_LT, {1, 1}).add(OP_LE, {-1, -1}), false, true});
  list.push_back({"strict with room", System(1).add(OP_LT, {1, 1}).add(OP_LE, {0, -1}), false, false});
  // x + y = 1, x - y = 0, x <= 0.4: x = 0.5 is forced.
  list.push_back({"equalities force a point",
                  System(2).add(OP_EQ, {1, 1, 1}).add(OP_EQ, {0, 1, -1}).add(OP_LE, {0.4, 1, 0}), true, true});
  list.push_back({"equalities met", System(2).add(OP_EQ, {1, 1, 1}).add(OP_EQ, {0, 1, -1}).add(OP_LE, {0.5, 1, 0}),
                  false, false});
  // An equality's multiplier is negative in the certificate: -x = -3 with x <= 2.
  list.push_back({"negative multiplier on an equality", System(1).add(OP_EQ, {-3, -1}).add(OP_LE, {2, 1}), true, true});
  // The doubles say x >= 1 + 2^-20 and x <= 1 (infeasible); exactly x <= 1 + 2^-19.
  list.push_back({"doubles infeasible, exact rows feasible",
                  System(1).add(OP_LE, {1, 1}).exactly({q("524289/524288"), 1}).add(OP_LE, {-(1 + 0x1p-20), -1}), false,
                  false});
  // The doubles round 1/3 up and its negation down: both hold at 1/3 exactly.
  list.push_back({"rounded thirds",
                  System(1).add(OP_LE, {1.0 / 3 - 1e-7, 1}).exactly({q("1/3"), 1}).add(OP_LE, {-1.0 / 3, -1})
                      .exactly({q("-1/3"), -1}),
                  false, false});
  // Rows the certificate does not need, and a null space of two dimensions.
  list.push_back({"redundant rows",
                  System(2).add(OP_LE, {5, 0, 1}).add(OP_LE, {0, 1, 0}).add(OP_LE, {0, 1, 0}).add(OP_LE, {-1, -1, 0})
                      .add(OP_LE, {7, 1, 1}),
                  true, true});
  // A row without coefficients that no z satisfies: 0 <= -1.
  list.push_back({"empty row", System(2).add(OP_LE, {3, 1, 1}).add(OP_LE, {-1, 0, 0}), true, true});
  // x + 1e-10 w >= 2 with x <= 1 and -1 <= w <= 1: a coefficient below the
  // float solver's thresholds, which its duals pass over.
  list.push_back({"coefficient below the thresholds",
                  System(2).add(OP_LE, {-2, -1, -1e-10}).add(OP_LE, {1, 1, 0}).add(OP_LE, {1, 0, 1}).add(OP_LE, {1, 0, -1}),
                  true, true});
  // Three strict rows around a point (x < 0, y < 0, x + y > 0).
  list.push_back({"strict triangle", System(2).add(OP_LT, {0, 1, 0}).add(OP_LT, {0, 0, 1}).add(OP_LT, {0, -1, -1}),
                  false, true});
  return list;
}

TEST(Refutation, ConfirmsExactlyWhatHasNoSolution) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<RefutedRow> rows = c.system.refuted();
    EXPECT_EQ(confirmClosureInfeasible(c.system.n, rows), c.closureInfeasible);
    EXPECT_EQ(confirmClosureInfeasible(c.system.n, rows, true), c.closureInfeasible);
    EXPECT_EQ(confirmStrictlyInfeasible(c.system.n, rows), c.infeasible);
  }
}

TEST(Refutation, TheHostSolverAloneWouldRefuteTheFeasibleCases) {
  // The cases that the exact rows leave feasible are infeasible to the host
  // solver on the doubles: what the confirmation is for.
  for (const Case& c : cases()) {
    if (c.name != "doubles infeasible, exact rows feasible" && c.name != "rounded thirds") continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.system.onHost(), FeasibilityAnswer::INFEASIBLE);
    EXPECT_FALSE(confirmClosureInfeasible(c.system.n, c.system.refuted()));
  }
}

TEST(Refutation, AnUnrolledRunThatOvershoots) {
  // x(k+1) = 0.95 x(k) + 0.05 u(k), x(0) = 1, 1 <= u <= 2: x(30) is at
  // most 2 - 0.95^30, about 1.785. The rows are the unrolled ones over
  // z = (x(0), u(0) .. u(K-1)), exact as rationals of the doubles.
  const int K = 30, n = K + 1;
  for (double bound : {1.78, 1.79}) {
    SCOPED_TRACE(bound);
    System s(n);
    std::vector<double> row(static_cast<size_t>(n) + 1, 0.0);
    row[0] = 1;
    row[1] = 1;
    s.ops.push_back(OP_EQ);
    s.rows.push_back(row);
    for (int k = 0; k < K; ++k) {
      std::vector<double> up(static_cast<size_t>(n) + 1, 0.0), down(up);
      up[0] = 2, up[static_cast<size_t>(2 + k)] = 1;
      down[0] = -1, down[static_cast<size_t>(2 + k)] = -1;
      s.ops.push_back(OP_LE);
      s.rows.push_back(up);
      s.ops.push_back(OP_LE);
      s.rows.push_back(down);
    }
    // -x(K) <= -bound, x(K) = 0.95^K x(0) + sum 0.05 * 0.95^(K-1-i) u(i),
    // the coefficients exact products of the doubles.
    std::vector<mpq_class> exact(static_cast<size_t>(n) + 1);
    exact[0] = -bound;
    mpq_class power = 1;
    for (int i = K - 1; i >= 0; --i) {
      exact[static_cast<size_t>(2 + i)] = -mpq_class(0.05) * power;
      power *= mpq_class(0.95);
    }
    exact[1] = -power;
    std::vector<double> guide(static_cast<size_t>(n) + 1);
    for (size_t j = 0; j < guide.size(); ++j) guide[j] = exact[j].get_d();
    s.ops.push_back(OP_LE);
    s.rows.push_back(guide);
    for (const std::vector<double>& r : s.rows) {
      s.exact.emplace_back();
      for (double v : r) s.exact.back().emplace_back(v);
    }
    s.exact.back() = exact;
    // The largest x(K), at u = 2 throughout, evaluated exactly: the
    // confirmation must agree with it.
    mpq_class best = -exact[1];
    for (int i = 0; i < K; ++i) best += -exact[static_cast<size_t>(2 + i)] * 2;
    const bool reachable = best >= mpq_class(bound);
    EXPECT_EQ(reachable, bound < 1.785);
    EXPECT_EQ(confirmClosureInfeasible(n, s.refuted()), !reachable);
  }
}

}  // namespace
