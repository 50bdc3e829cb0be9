// An SMT encoding (z3) of what a verdict of linmc means, built from the parsed
// model alone (matrices, atom term lists, the formula), nothing of the
// checker's graph or simplex. Shared by the differential tests and the
// end-to-end benchmark.
//
// A candidate is a decision vector whose trajectory rests: x(H+1) = x(H);
// its word is w(0) .. w(H) followed by w(H) forever. Relations are read as
// written (strict ones strict), tightened or loosened by a margin relative to
// each atom's coefficients: linmc decides up to such a tolerance.
//
// Under --all-runs (theHorizon.allRuns) every trajectory is a candidate, no
// rest asked for, its word is w(0) .. w(H) alone, read with the semantics of
// finite words (a written next false at step H, the dual of one true), and
// the signals go on as far as the atoms read them.
#pragma once

#include <z3++.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "replay/Replay.h"
#include "model/LinearTerm.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"
#include "system/Unrolling.h"

namespace smt {


// When set, every coefficient is written as the shortest decimal that reads
// back as the same double (0.1, as a person writes it) instead of its exact
// binary fraction: what the benchmark's SMT peer gets.
inline bool decimalLiterals = false;

// The exact rational value of a double (or its decimal, see decimalLiterals).
inline z3::expr exactly(z3::context& c, double v) {
  if (v == 0.0) return c.real_val(0);
  if (decimalLiterals) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed).ptr;
    *end = '\0';
    return c.real_val(text);
  }
  int e = 0;
  const double f = std::frexp(v, &e);
  long long mantissa = static_cast<long long>(std::ldexp(f, 53));
  int power = e - 53;
  while (mantissa % 2 == 0 && power < 0) mantissa /= 2, ++power;
  z3::expr r = c.real_val(static_cast<int64_t>(mantissa));
  for (; power > 0; power -= std::min(power, 62)) r = r * c.real_val(static_cast<int64_t>(1LL << std::min(power, 62)));
  for (; power < 0; power += std::min(-power, 62)) r = r / c.real_val(static_cast<int64_t>(1LL << std::min(-power, 62)));
  return r.simplify();
}

struct Encoding {
  z3::context& c;
  int H, U;
  int S;  // the last output step (H, or under --all-runs the farthest an atom reads)
  std::vector<std::vector<z3::expr>> x, u, y;  // x: 0 .. S+1, u: 0 .. U, y: 0 .. S
  z3::expr_vector unknowns;

  RoundingBounds rounding = roundingBounds();

  // A threshold left open: every constant term of magnitude `sentinel`
  // reads as theta instead (with the term's sign), so that an optimisation
  // over theta finds the critical value of that threshold.
  std::optional<z3::expr> theta;
  double sentinel = 0.0;

  explicit Encoding(z3::context& ctx)
      : c(ctx), H(theHorizon.outputHorizon), U(theHorizon.inputHorizon),
        S(theHorizon.allRuns ? std::max(H, farthestReadStep()) : H), unknowns(ctx) {
    const System& s = theSystem;
    const int n = s.stateLength, m = s.inputLength, p = s.outputLength;
    std::vector<z3::expr> x0;
    for (int i = 0; i < n; ++i) x0.push_back(fresh("x0_" + std::to_string(i)));
    x.push_back(x0);
    for (int k = 0; k <= U; ++k) {
      std::vector<z3::expr> uk;
      for (int j = 0; j < m; ++j) uk.push_back(fresh("u" + std::to_string(k) + "_" + std::to_string(j)));
      u.push_back(uk);
    }
    for (int k = 0; k <= S; ++k) {
      const auto& uk = u[std::min(k, U)];
      std::vector<z3::expr> next, yk;
      for (int i = 0; i < n; ++i) {
        z3::expr sum = c.real_val(0);
        for (int j = 0; j < n; ++j) sum = sum + exactly(c, s.A->m(i, j)) * x[k][j];
        for (int j = 0; j < m; ++j) sum = sum + exactly(c, s.B->m(i, j)) * uk[j];
        next.push_back(sum);
      }
      for (int i = 0; i < p; ++i) {
        z3::expr sum = c.real_val(0);
        for (int j = 0; j < n; ++j) sum = sum + exactly(c, s.C->m(i, j)) * x[k][j];
        for (int j = 0; j < m; ++j) sum = sum + exactly(c, s.D->m(i, j)) * uk[j];
        yk.push_back(sum);
      }
      x.push_back(next);
      y.push_back(yk);
    }
  }

  z3::expr fresh(const std::string& name) {
    z3::expr v = c.real_const(name.c_str());
    unknowns.push_back(v);
    return v;
  }

  // x(H+1) = x(H); with slack > 0 each component within slack times the
  // magnitudes that make up its step (|x_i(H)| and the terms of x_i(H+1)),
  // plus the error of printed values (the replay's allowance).
  z3::expr rests(double slack = 0.0) {
    const System& s = theSystem;
    const int n = s.stateLength, m = s.inputLength;
    z3::expr all = c.bool_val(true);
    const auto& uH = u[std::min(H, U)];
    // What the printing of a counterexample to six decimals can make of the rest.
    for (int i = 0; i < n; ++i) {
      z3::expr d = x[H + 1][i] - x[H][i];
      if (slack == 0.0) {
        all = all && d == 0;
        continue;
      }
      z3::expr magnitude = abs(x[H][i]);
      for (int j = 0; j < n; ++j) magnitude = magnitude + abs(exactly(c, s.A->m(i, j)) * x[H][j]);
      for (int j = 0; j < m; ++j) magnitude = magnitude + abs(exactly(c, s.B->m(i, j)) * uH[j]);
      all = all && abs(d) <= exactly(c, slack) * magnitude + exactly(c, rounding.rest(i));
    }
    return all;
  }

  static z3::expr abs(const z3::expr& v) { return z3::ite(v >= 0, v, -v); }

  // Signals read as the checker reads them: inputs held after U, states up to
  // H + 1, outputs up to H.
  z3::expr signal(const Variable* v, int element, int step) {
    const int r = v->offset + element;
    step = std::max(step, 0);
    if (v->kind == KIND_INPUT) return u[std::min(step, U)][r];
    if (v->kind == KIND_STATE) return x[std::min(step, S + 1)][r];
    return y[std::min(step, S)][r];
  }

  z3::expr side(const LinearTerm* t, Binding* scope) {
    z3::expr sum = c.real_val(0);
    for (; t; t = t->next) {
      if (!t->variable) {
        if (theta && std::fabs(t->coef) == sentinel)
          sum = t->coef > 0 ? sum - *theta : sum + *theta;
        else
          sum = sum - exactly(c, t->coef);
        continue;
      }
      const double when = t->time->evaluate(scope)->data[0] + 0.5;
      sum = sum + exactly(c, t->coef) * signal(t->variable, t->index, when >= 1 ? static_cast<int>(when) : 0);
    }
    return sum;
  }

  z3::expr difference(Inequality* a, int k) {
    a->stepParameter()->data[0] = std::min(k, H);
    return side(a->lhs, a->scope) - side(a->rhs, a->scope);
  }

  // The sum of the magnitudes of the atom's variable coefficients.
  static double scaleOf(const Inequality* a) {
    double scale = 0.0;
    for (const LinearTerm* t : {a->lhs, a->rhs})
      for (; t; t = t->next)
        if (t->variable) scale += std::fabs(t->coef);
    return scale;
  }

  // Strict relations met by a margin of delta times the atom's scale and the
  // magnitudes of its terms, the others exactly.
  z3::expr tightenedRelation(Inequality* a, int k, double delta) {
    z3::expr d = difference(a, k);
    const z3::expr margin = exactly(c, delta * scaleOf(a)) + exactly(c, delta) * magnitude(a, k);
    switch (a->op) {
      case OP_EQ: return d == 0;
      case OP_NE: return d <= -margin || d >= margin;
      case OP_LT: return d <= -margin;
      default: return d <= 0;
    }
  }

  // The sum of the magnitudes of the atom's terms at step k.
  z3::expr magnitude(Inequality* a, int k) {
    a->stepParameter()->data[0] = std::min(k, H);
    z3::expr sum = c.real_val(0);
    for (const LinearTerm* t : {a->lhs, a->rhs})
      for (; t; t = t->next) {
        if (!t->variable) {
          sum = sum + (theta && std::fabs(t->coef) == sentinel ? abs(*theta) : exactly(c, std::fabs(t->coef)));
          continue;
        }
        const double when = t->time->evaluate(a->scope)->data[0] + 0.5;
        sum = sum + abs(exactly(c, t->coef) * signal(t->variable, t->index, when >= 1 ? static_cast<int>(when) : 0));
      }
    return sum;
  }

  // Every relation met within delta times its scale and the magnitudes of its
  // terms, plus what six printed decimals can change (the replay's allowance).
  z3::expr loosenedRelation(Inequality* a, int k, double delta) {
    z3::expr d = difference(a, k);
    const z3::expr slack = exactly(c, delta * scaleOf(a) + rounding.atom(a, k)) + exactly(c, delta) * magnitude(a, k);
    switch (a->op) {
      case OP_EQ: return d <= slack && -d <= slack;
      case OP_NE: return c.bool_val(true);
      default: return d <= slack;
    }
  }

  // The formula at step k of the word whose letter H repeats; atoms by `atom`.
  template <class Atom>
  z3::expr holds(const Formula* f, int k, Atom& atom, std::map<std::pair<const Formula*, int>, z3::expr>& memo) {
    auto key = std::make_pair(f, k);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    z3::expr r = c.bool_val(false);
    const Formula* a = f->kind == KIND_ATOM ? nullptr : f->leftFormula();
    const Formula* b = f->right;
    switch (f->kind) {
      case KIND_ATOM: r = atom(f->atomOf(), k); break;
      case KIND_TRUE: r = c.bool_val(true); break;
      case KIND_FALSE: r = c.bool_val(false); break;
      case KIND_NOT: r = !holds(a, k, atom, memo); break;
      case KIND_AND: r = holds(a, k, atom, memo) && holds(b, k, atom, memo); break;
      case KIND_OR: r = holds(a, k, atom, memo) || holds(b, k, atom, memo); break;
      case KIND_NEXT:
        r = theHorizon.allRuns && k == H ? c.bool_val(f->weakNext) : holds(a, std::min(k + 1, H), atom, memo);
        break;
      case KIND_UNTIL:
        r = k == H ? holds(b, H, atom, memo)
                   : holds(b, k, atom, memo) || (holds(a, k, atom, memo) && holds(f, k + 1, atom, memo));
        break;
      case KIND_RELEASE:
        r = k == H ? holds(b, H, atom, memo)
                   : holds(b, k, atom, memo) && (holds(a, k, atom, memo) || holds(f, k + 1, atom, memo));
        break;
    }
    memo.emplace(key, r);
    return r;
  }
};

// The margin by which the differential suite tightens and loosens relations:
// above the replay's tolerance (1e-4, which linmc's self-check uses), so that
// what the replay accepts is loosened-feasible and a tightened candidate keeps
// its margin through six printed decimals.
constexpr double kMargin = 1e-3;

// Some candidate that rests exactly and whose word satisfies not-phi with
// every strict relation met by a margin of delta (relative): linmc must then
// answer F.
inline bool tightenedCandidateExists(Formula* spec, double delta) {
  z3::context c;
  Encoding e(c);
  z3::solver s(c);
  if (!theHorizon.allRuns) s.add(e.rests());
  std::map<std::pair<const Formula*, int>, z3::expr> memo;
  auto tightened = [&](Inequality* a, int k) { return e.tightenedRelation(a, k, delta); };
  s.add(e.holds(spec->neg(), 0, tightened, memo));
  return s.check() == z3::sat;
}

// Some candidate that rests within delta and whose word satisfies not-phi
// with every relation met within delta (relative): unless one exists, linmc
// must answer T.
// With a limit in milliseconds (0: none), a question z3 cannot answer in
// time counts as having a candidate (either answer then allowed).
inline bool loosenedCandidateExists(Formula* spec, double delta, unsigned milliseconds = 0) {
  z3::context c;
  Encoding e(c);
  z3::solver s(c);
  if (milliseconds) {
    z3::params limit(c);
    limit.set("timeout", milliseconds);
    s.set(limit);
  }
  if (!theHorizon.allRuns) s.add(e.rests(delta));
  std::map<std::pair<const Formula*, int>, z3::expr> memo;
  auto loosened = [&](Inequality* a, int k) { return e.loosenedRelation(a, k, delta); };
  s.add(e.holds(spec->neg(), 0, loosened, memo));
  return s.check() != z3::unsat;
}

}  // namespace smt
