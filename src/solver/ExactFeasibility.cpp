#include "solver/ExactFeasibility.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "logic/Formula.h"
#include "solver/Tableau.h"

namespace {

// The kinds of the dictionary's variables: the unknowns are free; the margin,
// the artificial and the slacks of inequalities are nonnegative; the slack of
// an equality is 0 once it has left the basis.
enum VarKind { FREE, NONNEGATIVE, ZERO };

// basic(r) = rhs[r] + sum over columns c of at[r][c] * nonbasic(c), every
// nonbasic variable at 0; the objective is kept as a row of the same form.
struct Dictionary {
  std::vector<std::vector<mpq_class>> at;
  std::vector<mpq_class> rhs;
  std::vector<int> rowVar, colVar;
  std::vector<VarKind> kind;  // by variable
  std::vector<mpq_class> objective;
  mpq_class objectiveValue;
  long pivots = 0;

  int addVariable(VarKind k) {
    kind.push_back(k);
    return static_cast<int>(kind.size()) - 1;
  }

  void addColumn(int var) {
    colVar.push_back(var);
    for (auto& row : at) row.emplace_back(0);
    objective.emplace_back(0);
  }

  // Exchanges the basic variable of row r with the nonbasic one of column c.
  void pivot(int r, int c) {
    ++pivots;
    std::vector<mpq_class>& pr = at[static_cast<size_t>(r)];
    const mpq_class p = pr[static_cast<size_t>(c)];
    // basic = rhs + p * x_c + sum_k a_k x_k  gives  x_c = (basic - rhs - sum_k a_k x_k) / p.
    const mpq_class inverse = 1 / p;
    rhs[static_cast<size_t>(r)] = -rhs[static_cast<size_t>(r)] * inverse;
    for (size_t k = 0; k < pr.size(); ++k) {
      if (static_cast<int>(k) == c) pr[k] = inverse;
      else if (sgn(pr[k]) != 0) pr[k] = -pr[k] * inverse;
    }
    std::vector<size_t> support;
    for (size_t k = 0; k < pr.size(); ++k)
      if (sgn(pr[k]) != 0) support.push_back(k);
    auto eliminate = [&](std::vector<mpq_class>& row, mpq_class& value) {
      const mpq_class a = row[static_cast<size_t>(c)];
      if (sgn(a) == 0) return;
      row[static_cast<size_t>(c)] = 0;
      value += a * rhs[static_cast<size_t>(r)];
      for (size_t k : support) row[k] += a * pr[k];
    };
    for (size_t i = 0; i < at.size(); ++i)
      if (static_cast<int>(i) != r) eliminate(at[i], rhs[i]);
    eliminate(objective, objectiveValue);
    std::swap(rowVar[static_cast<size_t>(r)], colVar[static_cast<size_t>(c)]);
  }

  bool bounded(int r) const { return kind[static_cast<size_t>(rowVar[static_cast<size_t>(r)])] != FREE; }

  // Whether a column may enter: a free unknown left nonbasic is 0 in every
  // bounded row (the crash pivots each one in while it is not), a zero slack
  // stays 0.
  bool mayEnter(int c) const { return kind[static_cast<size_t>(colVar[static_cast<size_t>(c)])] == NONNEGATIVE; }
};

enum class Outcome { OPTIMAL, UNBOUNDED, OUT_OF_TIME };

using Clock = std::chrono::steady_clock;

// Maximises the objective row by the primal simplex with Bland's rule (the
// entering and the leaving variable of smallest index), which cannot cycle.
Outcome maximise(Dictionary& d, long maxPivots, Clock::time_point deadline) {
  for (;;) {
    if (d.pivots >= maxPivots || Clock::now() > deadline) return Outcome::OUT_OF_TIME;
    int enter = -1;
    for (size_t c = 0; c < d.colVar.size(); ++c)
      if (d.mayEnter(static_cast<int>(c)) && sgn(d.objective[c]) > 0 &&
          (enter < 0 || d.colVar[c] < d.colVar[static_cast<size_t>(enter)]))
        enter = static_cast<int>(c);
    if (enter < 0) return Outcome::OPTIMAL;
    int leave = -1;
    mpq_class best;
    for (size_t r = 0; r < d.at.size(); ++r) {
      const mpq_class& a = d.at[r][static_cast<size_t>(enter)];
      if (!d.bounded(static_cast<int>(r)) || sgn(a) >= 0) continue;
      const mpq_class ratio = d.rhs[r] / -a;
      if (leave < 0 || ratio < best || (ratio == best && d.rowVar[r] < d.rowVar[static_cast<size_t>(leave)])) {
        leave = static_cast<int>(r);
        best = ratio;
      }
    }
    if (leave < 0) return Outcome::UNBOUNDED;
    d.pivot(leave, enter);
  }
}

// The objective row for maximising variable v.
void setObjective(Dictionary& d, int v, int sign) {
  std::fill(d.objective.begin(), d.objective.end(), mpq_class(0));
  d.objectiveValue = 0;
  for (size_t c = 0; c < d.colVar.size(); ++c)
    if (d.colVar[c] == v) d.objective[c] = sign;
  for (size_t r = 0; r < d.rowVar.size(); ++r)
    if (d.rowVar[r] == v) {
      d.objective = d.at[r];
      d.objectiveValue = d.rhs[r];
      if (sign < 0) {
        for (auto& e : d.objective) e = -e;
        d.objectiveValue = -d.objectiveValue;
      }
    }
}

bool holds(int n, const RefutedRow& row, const std::vector<mpq_class>& z) {
  const std::vector<mpq_class>& e = *row.exact;
  mpq_class lhs = 0;
  for (int j = 0; j < n; ++j)
    if (sgn(e[static_cast<size_t>(j + 1)]) != 0) lhs += e[static_cast<size_t>(j + 1)] * z[static_cast<size_t>(j)];
  if (row.op == OP_EQ) return lhs == e[0];
  if (row.op == OP_LT) return lhs < e[0];
  return lhs <= e[0];
}

}  // namespace

ExactPoint exactFeasiblePoint(int n, const std::vector<RefutedRow>& rows, const std::vector<double>& guide,
                              long maxPivots, double maxSeconds) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(maxSeconds));
  ExactPoint point;
  Dictionary d;
  for (int j = 0; j < n; ++j) d.addVariable(FREE);
  const bool strict = std::any_of(rows.begin(), rows.end(), [](const RefutedRow& r) { return r.op == OP_LT; });
  const int margin = strict ? d.addVariable(NONNEGATIVE) : -1;
  // Columns: the unknowns, then the margin.
  d.colVar.resize(static_cast<size_t>(n));
  std::iota(d.colVar.begin(), d.colVar.end(), 0);
  if (strict) d.colVar.push_back(margin);
  d.objective.assign(d.colVar.size(), mpq_class(0));
  // How near the guide is to each row's boundary (its slack relative to the
  // magnitude of the row's terms there), and that magnitude.
  std::vector<double> closeness(rows.size(), 0.0), magnitude(rows.size(), 0.0);
  const bool guided = static_cast<int>(guide.size()) == n;
  for (size_t i = 0; i < rows.size(); ++i) {
    const double* r = rows[i].row;
    double slack = r[0], scale = std::fabs(r[0]), largest = std::fabs(r[0]);
    for (int j = 0; j < n; ++j) {
      largest = std::max(largest, std::fabs(r[j + 1]));
      if (!guided) continue;
      slack -= r[j + 1] * guide[static_cast<size_t>(j)];
      scale += std::fabs(r[j + 1] * guide[static_cast<size_t>(j)]);
    }
    closeness[i] = guided && scale > 0.0 ? std::fabs(slack) / scale : 0.0;
    magnitude[i] = guided && scale > 0.0 ? scale : largest;
  }
  // Row i: s_i = c_i - a_i z (- u_i t) >= 0, or = 0 for an equality. A
  // strict row's margin unit u_i is the power of two of its terms' magnitude
  // at the guide (of its largest entry without one), so that one t is a
  // margin of the same relative size in every strict row: what the check by
  // simulation, relative to each atom's terms, can see.
  // givenRow: the row given whose slack (or negated slack) a variable is.
  std::vector<int> givenRow(static_cast<size_t>(d.kind.size()), -1);
  auto addSlack = [&](VarKind k, int row) {
    const int v = d.addVariable(k);
    givenRow.resize(d.kind.size(), -1);
    givenRow[static_cast<size_t>(v)] = row;
    return v;
  };
  for (const RefutedRow& row : rows) {
    const std::vector<mpq_class>& e = *row.exact;
    std::vector<mpq_class> entries(d.colVar.size());
    for (int j = 0; j < n; ++j) entries[static_cast<size_t>(j)] = -e[static_cast<size_t>(j + 1)];
    if (row.op == OP_LT) {
      // The power of two just above the magnitude (exact: 2 times a power of two).
      const double m = magnitude[d.rhs.size()];
      entries[static_cast<size_t>(n)] = m > 0.0 && std::isfinite(m) ? mpq_class(powerOfTwoBelow(m)) * -2 : mpq_class(-1);
    }
    d.at.push_back(std::move(entries));
    d.rhs.push_back(e[0]);
    d.rowVar.push_back(addSlack(row.op == OP_EQ ? ZERO : NONNEGATIVE, static_cast<int>(d.rhs.size()) - 1));
  }
  if (strict) {  // t <= 1
    std::vector<mpq_class> entries(d.colVar.size());
    entries[static_cast<size_t>(n)] = -1;
    d.at.push_back(std::move(entries));
    d.rhs.push_back(1);
    d.rowVar.push_back(d.addVariable(NONNEGATIVE));
  }

  // The crash: the unknowns enter on the equalities first, then on the rows
  // the guide holds tightest (its smallest slacks relative to the row's
  // terms), so that the start is the guide's vertex or near it.
  std::vector<int> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const bool ea = rows[static_cast<size_t>(a)].op == OP_EQ, eb = rows[static_cast<size_t>(b)].op == OP_EQ;
    if (ea != eb) return ea;
    return closeness[static_cast<size_t>(a)] < closeness[static_cast<size_t>(b)];
  });
  int freeLeft = n;
  for (int r : order) {
    if (freeLeft == 0) break;
    if (Clock::now() > deadline) return point;
    int enter = -1;
    double largest = 0.0;
    for (size_t c = 0; c < d.colVar.size(); ++c) {
      if (d.kind[static_cast<size_t>(d.colVar[c])] != FREE) continue;
      const double a = std::fabs(d.at[static_cast<size_t>(r)][c].get_d());
      if (sgn(d.at[static_cast<size_t>(r)][c]) != 0 && (enter < 0 || a > largest)) {
        enter = static_cast<int>(c);
        largest = a;
      }
    }
    if (enter < 0) continue;
    d.pivot(r, enter);
    --freeLeft;
  }

  // An equality whose slack stayed basic is a combination of the other rows:
  // it holds as two inequalities, or it is 0 = rhs.
  const size_t given = d.at.size();
  for (size_t r = 0; r < given; ++r) {
    if (d.kind[static_cast<size_t>(d.rowVar[r])] != ZERO) continue;
    bool anyFree = false;
    for (size_t c = 0; c < d.colVar.size(); ++c)
      if (d.mayEnter(static_cast<int>(c)) && sgn(d.at[r][c]) != 0) anyFree = true;
    if (!anyFree) {
      if (sgn(d.rhs[r]) != 0) {
        point.kind = ExactPoint::INFEASIBLE;
        point.pivots = d.pivots;
        return point;
      }
      d.kind[static_cast<size_t>(d.rowVar[r])] = FREE;  // redundant: no bound to keep
      continue;
    }
    d.kind[static_cast<size_t>(d.rowVar[r])] = NONNEGATIVE;
    std::vector<mpq_class> negated(d.at[r].size());
    for (size_t c = 0; c < negated.size(); ++c) negated[c] = -d.at[r][c];
    d.at.push_back(std::move(negated));
    d.rhs.push_back(-d.rhs[r]);
    d.rowVar.push_back(addSlack(NONNEGATIVE, givenRow[static_cast<size_t>(d.rowVar[r])]));
  }

  // Phase one: one artificial x0 added to every bounded row enters on the
  // most negative one, which makes every bounded row nonnegative; then x0
  // is driven to 0 or proved to stay above it.
  int worst = -1;
  for (size_t r = 0; r < d.at.size(); ++r)
    if (d.bounded(static_cast<int>(r)) && sgn(d.rhs[r]) < 0 && (worst < 0 || d.rhs[r] < d.rhs[static_cast<size_t>(worst)]))
      worst = static_cast<int>(r);
  if (worst >= 0) {
    const int x0 = d.addVariable(NONNEGATIVE);
    d.addColumn(x0);
    const size_t c0 = d.colVar.size() - 1;
    for (size_t r = 0; r < d.at.size(); ++r)
      if (d.bounded(static_cast<int>(r))) d.at[r][c0] = 1;
    d.objective[c0] = -1;
    d.pivot(worst, static_cast<int>(c0));
    const Outcome o = maximise(d, maxPivots, deadline);
    if (o != Outcome::OPTIMAL) {
      point.pivots = d.pivots;
      return point;
    }
    if (sgn(d.objectiveValue) < 0) {
      // The reduced costs of the slacks are the certificate's multipliers
      // (those of the margin's bound left out: t = 0 is the closure).
      point.kind = ExactPoint::INFEASIBLE;
      point.pivots = d.pivots;
      for (size_t c = 0; c < d.colVar.size(); ++c) {
        const size_t v = static_cast<size_t>(d.colVar[c]);
        if (sgn(d.objective[c]) != 0 && v < givenRow.size() && givenRow[v] >= 0) point.support.push_back(givenRow[v]);
      }
      std::sort(point.support.begin(), point.support.end());
      point.support.erase(std::unique(point.support.begin(), point.support.end()), point.support.end());
      return point;
    }
    // x0 is 0 now and stays 0: basic at 0, it leaves by a pivot that moves
    // nothing; a row of x0 in which no variable may enter keeps it at 0.
    for (size_t r = 0; r < d.at.size(); ++r) {
      if (d.rowVar[r] != x0) continue;
      for (size_t c = 0; c < d.colVar.size(); ++c)
        if (d.mayEnter(static_cast<int>(c)) && sgn(d.at[r][c]) != 0) {
          d.pivot(static_cast<int>(r), static_cast<int>(c));
          break;
        }
    }
    d.kind[static_cast<size_t>(x0)] = ZERO;
  }

  // Phase two for strict rows: the margin as large as it gets (at most 1).
  if (strict) {
    setObjective(d, margin, 1);
    const Outcome o = maximise(d, maxPivots, deadline);
    if (o == Outcome::UNBOUNDED || (o == Outcome::OPTIMAL && sgn(d.objectiveValue) <= 0)) {
      point.kind = o == Outcome::OPTIMAL ? ExactPoint::INFEASIBLE : ExactPoint::GAVE_UP;
      point.pivots = d.pivots;
      return point;
    }
    if (sgn(d.objectiveValue) <= 0) {
      point.pivots = d.pivots;
      return point;
    }
  }

  point.pivots = d.pivots;
  std::vector<mpq_class> z(static_cast<size_t>(n));
  for (size_t r = 0; r < d.rowVar.size(); ++r)
    if (d.rowVar[r] < n) z[static_cast<size_t>(d.rowVar[r])] = d.rhs[r];
  // What is returned is checked against the rows as given.
  for (const RefutedRow& row : rows)
    if (!holds(n, row, z)) return point;
  point.kind = ExactPoint::FOUND;
  point.z = std::move(z);
  return point;
}
