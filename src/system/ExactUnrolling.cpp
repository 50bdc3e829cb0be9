#include "system/ExactUnrolling.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "model/Expr.h"
#include "model/LinearTerm.h"
#include "system/Horizon.h"
#include "system/System.h"
#include "system/Unrolling.h"

namespace {

// A chain of products, each built from the one before it. A deque keeps the
// segments' pointers valid while the chain grows.
struct Chain {
  std::deque<ExactMatrix> items;
  void reset() { std::deque<ExactMatrix>().swap(items); }
};

struct Exact {
  ExactMatrix A, B, C, D, inputIdentity;
  int n = 0, m = 0, p = 0, H = 0, U = 0;
  int S = 0;  // the signal horizon: outputs up to S, states up to S + 1
  Chain power;       // A^k, k = 0 .. S + 1
  Chain powerB;      // A^k B, k = 0 .. H
  Chain held;        // S(t) = sum_{i<t} A^i B, t = 0 .. S + 1
  Chain cPower;      // C A^k, k = 0 .. H
  Chain cPowerB;     // C A^k B, k = 0 .. H - 1
  Chain cHeld;       // C S(t) + D, t = 0 .. H
  std::vector<std::pair<Variable*, int>> states;  // the state components in the rest rows' order
  DyadicRow scratch;
  std::vector<Segment> segments;
};

Exact exact;

// out = a b, skipping the zero entries of a (the system matrices are often sparse).
void multiply(const ExactMatrix& a, const ExactMatrix& b, ExactMatrix& out) {
  out = ExactMatrix(a.rows, b.cols);
  for (int i = 0; i < a.rows; ++i)
    for (int k = 0; k < a.cols; ++k) {
      const Dyadic& f = a.at(i, k);
      if (f.isZero()) continue;
      for (int j = 0; j < b.cols; ++j) out.at(i, j).addProduct(f, b.at(k, j));
    }
}

// out = a + b
void sum(const ExactMatrix& a, const ExactMatrix& b, ExactMatrix& out) {
  out = a;
  for (size_t i = 0; i < out.data.size(); ++i) out.data[i].add(b.data[i]);
}

ExactMatrix identity(int n) {
  ExactMatrix I(n, n);
  for (int i = 0; i < n; ++i) I.at(i, i).assign(1.0);
  return I;
}

// Gives every mantissa of M just the room it needs: the sums leave room
// from their shifts, and the products are kept for the whole run.
void shrink(ExactMatrix& M) {
  for (Dyadic& d : M.data) {
    mpz_ptr m = d.m.get_mpz_t();
    const mp_bitcnt_t bits = mpz_sgn(m) ? mpz_sizeinbase(m, 2) : 1;
    if (static_cast<mp_bitcnt_t>(m->_mp_alloc) * GMP_NUMB_BITS >= bits + 2 * GMP_NUMB_BITS) mpz_realloc2(m, bits);
  }
}

// Extends the chain up to index k with next(k) building item k from k - 1.
template <class Next>
const ExactMatrix& grow(Chain& chain, int k, Next next) {
  while (static_cast<int>(chain.items.size()) <= k) {
    const int i = static_cast<int>(chain.items.size());
    chain.items.emplace_back();
    next(i, chain.items.back());
    shrink(chain.items.back());
  }
  return chain.items[static_cast<size_t>(k)];
}

const ExactMatrix& power(int k) {
  return grow(exact.power, k, [](int i, ExactMatrix& out) {
    if (i == 0) out = identity(exact.n);
    else multiply(exact.A, exact.power.items[static_cast<size_t>(i - 1)], out);
  });
}

const ExactMatrix& powerB(int k) {
  return grow(exact.powerB, k, [](int i, ExactMatrix& out) {
    if (i == 0) out = exact.B;
    else multiply(exact.A, exact.powerB.items[static_cast<size_t>(i - 1)], out);
  });
}

const ExactMatrix& held(int t) {
  if (t > 0) powerB(t - 1);
  return grow(exact.held, t, [](int i, ExactMatrix& out) {
    if (i == 0) out = ExactMatrix(exact.n, exact.m);
    else sum(exact.held.items[static_cast<size_t>(i - 1)], exact.powerB.items[static_cast<size_t>(i - 1)], out);
  });
}

const ExactMatrix& cPower(int k) {
  power(k);
  return grow(exact.cPower, k, [](int i, ExactMatrix& out) {
    multiply(exact.C, exact.power.items[static_cast<size_t>(i)], out);
  });
}

const ExactMatrix& cPowerB(int k) {
  powerB(k);
  return grow(exact.cPowerB, k, [](int i, ExactMatrix& out) {
    multiply(exact.C, exact.powerB.items[static_cast<size_t>(i)], out);
  });
}

const ExactMatrix& cHeld(int t) {
  if (t > 0) cPowerB(t - 1);
  return grow(exact.cHeld, t, [](int i, ExactMatrix& out) {
    if (i == 0) out = exact.D;
    else sum(exact.cHeld.items[static_cast<size_t>(i - 1)], exact.cPowerB.items[static_cast<size_t>(i - 1)], out);
  });
}

}  // namespace

ExactMatrix::ExactMatrix(const Matrix* m) : ExactMatrix(m->rows, m->cols) {
  for (size_t i = 0; i < data.size(); ++i) data[i].assign(m->data[i]);
}

void resetExactUnrolling() {
  const System& s = theSystem;
  Exact& x = exact;
  x.n = s.stateLength;
  x.m = s.inputLength;
  x.p = s.outputLength;
  x.H = theHorizon.outputHorizon;
  x.U = theHorizon.inputHorizon;
  x.S = theHorizon.signalHorizon;
  x.A = ExactMatrix(s.A);
  x.B = ExactMatrix(s.B);
  x.C = ExactMatrix(s.C);
  x.D = ExactMatrix(s.D);
  x.inputIdentity = identity(x.m);
  x.power.reset();
  x.powerB.reset();
  x.held.reset();
  x.cPower.reset();
  x.cPowerB.reset();
  x.cHeld.reset();
  x.states.clear();
  for (Variable* v = s.variables[KIND_STATE]; v; v = v->next)
    for (int e = 0; e < v->length; ++e) x.states.emplace_back(v, e);
  x.scratch.clear();
  x.scratch.shrink_to_fit();
  x.segments.clear();
}

void variableSegments(Variable* v, int e, int k, std::vector<Segment>& out) {
  const Exact& x = exact;
  const int r = v->offset + e;
  auto block = [&](int b) { return 1 + x.n + b * x.m; };
  out.clear();
  if (v->kind == KIND_INPUT) {
    out.push_back({block(std::clamp(k, 0, x.U)), &x.inputIdentity, r});
    return;
  }
  const bool state = v->kind == KIND_STATE;
  k = std::clamp(k, 0, state ? x.S + 1 : x.S);
  const int inputs = std::min(k, x.U);
  out.push_back({1, state ? &power(k) : &cPower(k), r});
  if (x.m == 0) return;
  for (int j = 0; j < inputs; ++j) out.push_back({block(j), state ? &powerB(k - 1 - j) : &cPowerB(k - 1 - j), r});
  // The held block: S(k - U) for a state once k > U, C S(k - U) + D for an
  // output (D alone up to U).
  const int t = std::max(k - x.U, 0);
  if (state) {
    if (t > 0) out.push_back({block(inputs), &held(t), r});
  } else {
    out.push_back({block(inputs), &cHeld(t), r});
  }
}

void addSegments(DyadicRow& row, const Dyadic& coef, const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (s.M->cols == 0) continue;  // a block of no columns (a system without states)
    const Dyadic* src = &s.M->data[static_cast<size_t>(s.r) * s.M->cols];
    Dyadic* dst = row.data() + s.first;
    for (int j = 0; j < s.M->cols; ++j) dst[j].addProduct(coef, src[j]);
  }
}

void addSegments(DyadicRow& row, const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (s.M->cols == 0) continue;  // a block of no columns (a system without states)
    const Dyadic* src = &s.M->data[static_cast<size_t>(s.r) * s.M->cols];
    Dyadic* dst = row.data() + s.first;
    for (int j = 0; j < s.M->cols; ++j) dst[j].add(src[j]);
  }
}

void subSegments(DyadicRow& row, const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (s.M->cols == 0) continue;  // a block of no columns (a system without states)
    const Dyadic* src = &s.M->data[static_cast<size_t>(s.r) * s.M->cols];
    Dyadic* dst = row.data() + s.first;
    for (int j = 0; j < s.M->cols; ++j) dst[j].sub(src[j]);
  }
}

namespace {

// The scratch row, zero and 1 + N wide.
DyadicRow& clearedScratch() {
  DyadicRow& row = exact.scratch;
  row.resize(static_cast<size_t>(1 + decisionLength()));
  for (Dyadic& d : row) d.setZero();
  return row;
}

}  // namespace

const DyadicRow& exactAtomDyadicRow(Inequality* a, int k) {
  k = std::clamp(k, 0, exact.H);
  DyadicRow& row = clearedScratch();
  a->stepParameter()->data[0] = k;
  Dyadic coef;
  for (int side = 0; side < 2; ++side)
    for (LinearTerm* t = side == 0 ? a->lhs : a->rhs; t; t = t->next) {
      if (t->variable) {
        const int step = stepOf(firstElement(t->time->evaluate(a->scope)));
        variableSegments(t->variable, t->index, step, exact.segments);
        coef.assign(side == 0 ? t->coef : -t->coef);
        addSegments(row, coef, exact.segments);
      } else {
        coef.assign(t->constRow->data[0]);
        if (side == 0) row[0].add(coef);
        else row[0].sub(coef);
      }
    }
  return row;
}

const DyadicRow& exactRestDyadicRow(int i) {
  DyadicRow& row = clearedScratch();
  const auto [v, e] = exact.states[static_cast<size_t>(i)];
  variableSegments(v, e, exact.H, exact.segments);
  addSegments(row, exact.segments);
  variableSegments(v, e, exact.H + 1, exact.segments);
  subSegments(row, exact.segments);
  return row;
}
