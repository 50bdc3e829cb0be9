// Cross-checks the host simplex against GLPK on seeded random constraint sets
// of the shapes the checker builds: free unknowns, equalities, and
// inequalities with constants of both signs (strict ones as their closures).
#include <glpk.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "logic/Formula.h"
#include "solver/Tableau.h"

namespace {

// One relation a_1*x_1 + .. + a_n*x_n op c. With the constant in slot 0, row[j] lines up with
// GLPK's 1-based column j.
struct Constraint {
  int op;
  std::vector<double> row;  // c, a_1 .. a_n
};

bool glpkFeasible(int n, const std::vector<Constraint>& cs) {
  glp_prob* lp = glp_create_prob();
  glp_add_cols(lp, n);
  for (int j = 1; j <= n; ++j) glp_set_col_bnds(lp, j, GLP_FR, 0.0, 0.0);
  // GLPK rejects a request for zero rows, so an empty set adds none and stays feasible.
  if (!cs.empty()) glp_add_rows(lp, static_cast<int>(cs.size()));
  // GLPK reads these arrays from index 1: slot 0 is filler, and the element count passed below is
  // the size minus one.
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0.0};
  for (size_t i = 0; i < cs.size(); ++i) {
    const double c = cs[i].row[0];
    const int r = static_cast<int>(i) + 1;
    if (cs[i].op == OP_EQ)
      glp_set_row_bnds(lp, r, GLP_FX, c, c);
    else
      glp_set_row_bnds(lp, r, GLP_UP, 0.0, c);
    for (int j = 1; j <= n; ++j)
      if (cs[i].row[j] != 0.0) {
        ia.push_back(r);
        ja.push_back(j);
        ar.push_back(cs[i].row[j]);
      }
  }
  glp_load_matrix(lp, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  // Without the presolver the outcome lands in the status read below; the presolver can report
  // infeasibility through the return value instead.
  parm.presolve = GLP_OFF;
  glp_simplex(lp, &parm);
  const int status = glp_get_status(lp);
  glp_delete_prob(lp);
  // No objective is set, so every feasible point is already optimal.
  return status == GLP_OPT || status == GLP_FEAS;
}

bool hostFeasible(int n, const std::vector<Constraint>& cs) {
  Tableau t(n);
  for (const Constraint& c : cs) {
    Matrix* m = new Matrix(1, n + 1);
    std::copy(c.row.begin(), c.row.end(), m->data);
    t.addConstraint(c.op, m);
  }
  // The answer is taken before the tableau is released and the matrices are swept.
  const bool feasible = t.isFeasible();
  t.release();
  sweepMatrices();
  return feasible;
}

TEST(GlpkCrossCheck, RandomConstraintSetsAgree) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> vars(1, 6), count(0, 9), coef(-3, 3), constant(-6, 6), op(0, 5), zero(0, 2);
  int feasible = 0, trials = 4000;
  for (int trial = 0; trial < trials; ++trial) {
    const int n = vars(rng);
    std::vector<Constraint> cs(count(rng));
    for (Constraint& c : cs) {
      const int o = op(rng);
      // Draw 0 gives an equality, 1, 3 and 5 give <=, and 2 and 4 give <, so about one relation in
      // six is an equality.
      c.op = o == 0 ? OP_EQ : o % 2 ? OP_LE : OP_LT;
      c.row.assign(n + 1, 0.0);
      c.row[0] = constant(rng);
      // A third of the coefficients are forced to zero and coef can draw 0 as well, so about 3/7
      // of them vanish.
      for (int j = 1; j <= n; ++j) c.row[j] = zero(rng) == 0 ? 0.0 : coef(rng);
    }
    const bool host = hostFeasible(n, cs);
    feasible += host;
    ASSERT_EQ(host, glpkFeasible(n, cs)) << "trial " << trial;
  }
  // Both answers must be well represented for the comparison to mean much.
  EXPECT_GT(feasible, trials / 5);
  // With 4000 trials the feasible count must lie strictly between 800 and 3200.
  EXPECT_LT(feasible, trials * 4 / 5);
}

}  // namespace
