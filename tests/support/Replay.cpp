/*
 * Turns the text of a printed counterexample back into decision vectors and checks such a vector
 * by plain simulation with the parsed A, B, C and D. Both halves share one layout, the n initial
 * state values followed by U + 1 blocks of m inputs, and both read theSystem and theHorizon, so
 * the model must still be the one the output came from. confirmCounterexample fills a Run with the
 * trajectory, then truth evaluates the negated formula over it.
 */
#include "support/Replay.h"

#include <cmath>
#include <map>
#include <sstream>

#include "language/LinearTerm.h"
#include "logic/Formula.h"
#include "support/Support.h"
#include "system/Horizon.h"
#include "system/System.h"

std::vector<std::vector<double>> parseCounterexamples(const std::string& output) {
  std::vector<std::vector<double>> blocks;
  const int n = theSystem.stateLength, m = theSystem.inputLength, U = theHorizon.inputHorizon;
  std::istringstream lines(output);
  std::string line;
  auto values = [](const std::string& l) {
    std::vector<double> v;
    std::istringstream s(l.substr(l.find("=") + 1));
    s.ignore(l.size(), '[');
    for (std::string word; s >> word && word[0] != ']';) v.push_back(std::stod(word));
    return v;
  };
  while (std::getline(lines, line)) {
    size_t at = line.find("state=   [");
    if (at == std::string::npos) continue;
    std::vector<double> z(n + (U + 1) * m, 0.0);
    std::vector<double> x = values(line.substr(at));
    for (int j = 0; j < n && j < static_cast<int>(x.size()); ++j) z[j] = x[j];
    // Each input element has a line of its own with its values over time, while z groups the
    // inputs by step. With n = 2 and m = 2, element 1 at step 1 goes to z[2 + 1 * 2 + 1] = z[5].
    // Values that are not printed stay 0.
    for (int j = 0; j < m && std::getline(lines, line); ++j) {
      std::vector<double> u = values(line);
      for (int k = 0; k <= U && k < static_cast<int>(u.size()); ++k) z[n + k * m + j] = u[k];
    }
    blocks.push_back(z);
  }
  return blocks;
}

namespace {

struct Run {
  int H, U;
  std::vector<std::vector<double>> x, u, y;  // x: 0 .. H+1, u: 0 .. U, y: 0 .. H

  double signal(const Variable* v, int element, int step) const {
    const int r = v->offset + element;
    if (step < 0) step = 0;
    if (v->kind == KIND_INPUT) return u[std::min(step, U)][r];
    if (v->kind == KIND_STATE) return x[std::min(step, H + 1)][r];
    return y[std::min(step, H)][r];
  }

  double side(const LinearTerm* t, Binding* scope) const {
    double sum = 0.0;
    for (; t; t = t->next) {
      if (!t->variable) {
        sum += -t->coef;  // a constant term c holds coef -c
        continue;
      }
      // Adding 0.5 before the truncation rounds to the nearest step, so 1.9999999 still reads step
      // 2; a negative time reads step 0.
      const double when = t->time->evaluate(scope)->data[0] + 0.5;
      sum += t->coef * signal(t->variable, t->index, when < 0 ? 0 : static_cast<int>(when));
    }
    return sum;
  }

  bool holds(Inequality* a, int k, double tolerance) const {
    // The time expressions are evaluated through the atom's scope, so the step has to be stored in
    // its parameter before either side is summed.
    a->stepParameter()->data[0] = std::min(k, H);
    const double d = side(a->lhs, a->scope) - side(a->rhs, a->scope);
    return a->op == OP_EQ ? std::fabs(d) <= tolerance : d <= tolerance;
  }
};

// Truth of f at every step 0 .. H of the word whose last letter repeats.
std::vector<bool> truth(const Formula* f, const Run& run, double tol, std::map<const Formula*, std::vector<bool>>& memo) {
  auto found = memo.find(f);
  if (found != memo.end()) return found->second;
  const int H = run.H;
  std::vector<bool> t(H + 1);
  std::vector<bool> a, b;
  if (f->left && f->kind != KIND_ATOM) a = truth(f->leftFormula(), run, tol, memo);
  if (f->right) b = truth(f->right, run, tol, memo);
  // Runs backwards because until and release at k read their own value at k + 1. With H = 2, a = 1
  // 1 0 and b = 0 0 1, until gives t[2] = 1 from b, then t[1] = t[0] = 1.
  for (int k = H; k >= 0; --k) {
    const int next = k < H ? k + 1 : H;
    switch (f->kind) {
      case KIND_ATOM: t[k] = run.holds(f->atomOf(), k, tol); break;
      case KIND_TRUE: t[k] = true; break;
      case KIND_FALSE: t[k] = false; break;
      case KIND_AND: t[k] = a[k] && b[k]; break;
      case KIND_OR: t[k] = a[k] || b[k]; break;
      case KIND_NEXT: t[k] = a[next]; break;
      // On the repeated last letter an until holds when its right side does,
      // and so does a release.
      case KIND_UNTIL: t[k] = b[k] || (k < H && a[k] && t[next]); break;
      case KIND_RELEASE: t[k] = b[k] && (k == H || a[k] || t[next]); break;
      default: t[k] = false;
    }
  }
  memo[f] = t;
  return t;
}

}  // namespace

std::string confirmCounterexample(const std::vector<double>& z, double tolerance) {
  const System& s = theSystem;
  const int n = s.stateLength, m = s.inputLength, p = s.outputLength;
  Run run{theHorizon.outputHorizon, theHorizon.inputHorizon, {}, {}, {}};
  for (int k = 0; k <= run.U; ++k) run.u.emplace_back(z.begin() + n + k * m, z.begin() + n + (k + 1) * m);
  run.x.emplace_back(z.begin(), z.begin() + n);
  for (int k = 0; k <= run.H + 1; ++k) {
    // xk refers into run.x, which push_back may reallocate, so the push comes after the last use
    // of xk.
    const std::vector<double>& xk = run.x[k];
    const std::vector<double>& uk = run.u[std::min(k, run.U)];
    std::vector<double> yk(p, 0.0), next(n, 0.0);
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < n; ++j) yk[i] += s.C->m(i, j) * xk[j];
      for (int j = 0; j < m; ++j) yk[i] += s.D->m(i, j) * uk[j];
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) next[i] += s.A->m(i, j) * xk[j];
      for (int j = 0; j < m; ++j) next[i] += s.B->m(i, j) * uk[j];
    }
    if (k <= run.H) run.y.push_back(yk);
    if (k <= run.H) run.x.push_back(next);
  }
  // Checked before the formula: truth lets step H repeat forever, which fits the run only if the
  // state no longer moves there.
  for (int i = 0; i < n; ++i)
    if (std::fabs(run.x[run.H + 1][i] - run.x[run.H][i]) > tolerance)
      return "state " + std::to_string(i) + " does not rest at step " + std::to_string(run.H);
  std::map<const Formula*, std::vector<bool>> memo;
  if (!truth(parsedSpec->neg(), run, tolerance, memo)[0]) return "the word satisfies the specification";
  return "";
}
