// An SMT encoding (z3) of what a verdict of linmc means, built from the parsed
// model alone (matrices, atom term lists, the formula), nothing of the
// checker's graph or simplex. Shared by the differential tests and the
// end-to-end benchmark.
//
// A candidate is a decision vector whose trajectory rests: x(H+1) = x(H);
// its word is w(0) .. w(H) followed by w(H) forever.
#pragma once

#include <z3++.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "language/LinearTerm.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"

namespace smt {


// The exact rational value of a double.
inline z3::expr exactly(z3::context& c, double v) {
  if (v == 0.0) return c.real_val(0);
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
  std::vector<std::vector<z3::expr>> x, u, y;  // x: 0 .. H+1, u: 0 .. U, y: 0 .. H
  z3::expr_vector unknowns;

  explicit Encoding(z3::context& ctx) : c(ctx), H(theHorizon.outputHorizon), U(theHorizon.inputHorizon), unknowns(ctx) {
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
    for (int k = 0; k <= H; ++k) {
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

  // x(H+1) = x(H), or within `slack` in every component.
  z3::expr rests(double slack = 0.0) {
    z3::expr all = c.bool_val(true);
    // slack in millionths, exactly
    const z3::expr eps = c.real_val(static_cast<int64_t>(std::llround(slack * 1e6))) / c.real_val(1000000);
    for (size_t i = 0; i < x[H].size(); ++i) {
      z3::expr d = x[H + 1][i] - x[H][i];
      all = all && (slack == 0.0 ? d == 0 : (d <= eps && -d <= eps));
    }
    return all;
  }

  // Signals read as the checker reads them: inputs held after U, states up to
  // H + 1, outputs up to H.
  z3::expr signal(const Variable* v, int element, int step) {
    const int r = v->offset + element;
    step = std::max(step, 0);
    if (v->kind == KIND_INPUT) return u[std::min(step, U)][r];
    if (v->kind == KIND_STATE) return x[std::min(step, H + 1)][r];
    return y[std::min(step, H)][r];
  }

  z3::expr side(const LinearTerm* t, Binding* scope) {
    z3::expr sum = c.real_val(0);
    for (; t; t = t->next) {
      if (!t->variable) {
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

  z3::expr exactRelation(Inequality* a, int k) {
    z3::expr d = difference(a, k);
    switch (a->op) {
      case OP_EQ: return d == 0;
      case OP_NE: return d != 0;
      case OP_LT: return d < 0;
      default: return d <= 0;
    }
  }

  z3::expr closedRelation(Inequality* a, int k) {
    z3::expr d = difference(a, k);
    if (a->op == OP_EQ) return d == 0;
    if (a->op == OP_NE) return c.bool_val(true);
    return d <= 0;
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
      case KIND_NEXT: r = holds(a, std::min(k + 1, H), atom, memo); break;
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

inline void atomsOf(const Formula* f, std::set<Inequality*>& out) {
  if (f->kind == KIND_ATOM) {
    out.insert(f->atomOf());
  } else if (f->kind != KIND_TRUE && f->kind != KIND_FALSE) {
    atomsOf(f->leftFormula(), out);
    if (f->right) atomsOf(f->right, out);
  }
}

inline bool exactCandidateExists(Formula* spec) {
  z3::context c;
  Encoding e(c);
  z3::solver s(c);
  s.add(e.rests());
  std::map<std::pair<const Formula*, int>, z3::expr> memo;
  auto exact = [&](Inequality* a, int k) { return e.exactRelation(a, k); };
  s.add(!e.holds(spec, 0, exact, memo));
  if (e.H >= 1) {
    std::set<Inequality*> atoms;
    atomsOf(spec, atoms);
    for (Inequality* a : atoms) s.add(e.exactRelation(a, e.H - 1) == e.exactRelation(a, e.H));
  }
  return s.check() == z3::sat;
}

// With restSlack > 0 the run need only rest within that much: linmc decides
// with floating-point tolerances, so a system whose fast modes die out to
// 1e-9 by step H may rest for linmc and not exactly; such cases allow both answers.
inline bool relaxedCandidateExists(Formula* spec, double restSlack = 0.0) {
  z3::context c;
  Encoding e(c);
  z3::solver s(c);
  s.add(e.rests(restSlack));
  Formula* negated = spec->neg();
  std::set<Inequality*> atoms;
  atomsOf(negated, atoms);
  std::map<std::pair<Inequality*, int>, z3::expr> truthOf;
  auto taken = [&](Inequality* a, int k) {
    auto key = std::make_pair(a, k);
    auto it = truthOf.find(key);
    if (it != truthOf.end()) return it->second;
    z3::expr t = c.bool_const((std::string("t_") + a->name + "_" + std::to_string(k)).c_str());
    truthOf.emplace(key, t);
    return t;
  };
  for (Inequality* a : atoms)
    for (int k = 0; k <= e.H; ++k) {
      s.add(z3::implies(taken(a, k), e.closedRelation(a, k)));
      if (atoms.count(a->negation)) s.add(!(taken(a, k) && taken(a->negation, k)));
    }
  std::map<std::pair<const Formula*, int>, z3::expr> memo;
  s.add(e.holds(negated, 0, taken, memo));
  return s.check() == z3::sat;
}


}  // namespace smt
