#include "certificate/CertificateCheck.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "model/Expr.h"
#include "model/LinearTerm.h"
#include "model/Variable.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"

namespace {

using Rational = mpq_class;

// An affine function of the decision vector: coefficients and a constant.
struct Affine {
  std::vector<Rational> a;
  Rational constant = 0;
};

struct Model {
  int n = 0, m = 0, p = 0, H = 0, U = 0, N = 0;
  // Under --all-runs no run rests: outputs are read up to step S, the
  // farthest step an atom reads at its steps 0 .. H (states to S + 1);
  // otherwise S = H and a later step reads as step H, the resting value.
  bool allRuns = false;
  int S = 0;
  std::vector<std::vector<Rational>> A, B, C, D;
  std::vector<std::vector<Affine>> states;  // states[k][i], k = 0 .. H + 1, made as needed

  static std::vector<std::vector<Rational>> exact(const Matrix* M, int rows, int cols) {
    std::vector<std::vector<Rational>> E(static_cast<size_t>(rows), std::vector<Rational>(static_cast<size_t>(cols)));
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) E[static_cast<size_t>(i)][static_cast<size_t>(j)] = M->m(i, j);
    return E;
  }

  Model() {
    const System& s = theSystem;
    n = s.stateLength;
    m = s.inputLength;
    p = s.outputLength;
    H = theHorizon.outputHorizon;
    U = theHorizon.inputHorizon;
    N = n + (U + 1) * m;
    A = exact(s.A, n, n);
    B = exact(s.B, n, m);
    C = exact(s.C, p, n);
    D = exact(s.D, p, m);
    std::vector<Affine> x0(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      x0[static_cast<size_t>(i)].a.assign(static_cast<size_t>(N), 0);
      x0[static_cast<size_t>(i)].a[static_cast<size_t>(i)] = 1;
    }
    states.push_back(std::move(x0));
  }

  int inputColumn(int k, int j) const { return n + std::min(k, U) * m + j; }

  const Affine& state(int k, int i) {
    while (static_cast<int>(states.size()) <= k) {
      const int t = static_cast<int>(states.size()) - 1;
      const std::vector<Affine>& x = states.back();
      std::vector<Affine> next(static_cast<size_t>(n));
      for (int r = 0; r < n; ++r) {
        Affine& e = next[static_cast<size_t>(r)];
        e.a.assign(static_cast<size_t>(N), 0);
        for (int c = 0; c < n; ++c) {
          const Rational& f = A[static_cast<size_t>(r)][static_cast<size_t>(c)];
          if (f == 0) continue;
          for (int j = 0; j < N; ++j) e.a[static_cast<size_t>(j)] += f * x[static_cast<size_t>(c)].a[static_cast<size_t>(j)];
        }
        for (int c = 0; c < m; ++c) e.a[static_cast<size_t>(inputColumn(t, c))] += B[static_cast<size_t>(r)][static_cast<size_t>(c)];
      }
      states.push_back(std::move(next));
    }
    return states[static_cast<size_t>(k)][static_cast<size_t>(i)];
  }

  // Component r of the signal kind at step k (already clamped).
  Affine signal(int kind, int r, int k) {
    Affine e;
    e.a.assign(static_cast<size_t>(N), 0);
    if (kind == KIND_INPUT) {
      e.a[static_cast<size_t>(inputColumn(k, r))] = 1;
    } else if (kind == KIND_STATE) {
      e = state(k, r);
    } else {
      for (int c = 0; c < n; ++c) {
        const Rational& f = C[static_cast<size_t>(r)][static_cast<size_t>(c)];
        if (f == 0) continue;
        const Affine& x = state(k, c);
        for (int j = 0; j < N; ++j) e.a[static_cast<size_t>(j)] += f * x.a[static_cast<size_t>(j)];
      }
      for (int c = 0; c < m; ++c) e.a[static_cast<size_t>(inputColumn(k, c))] += D[static_cast<size_t>(r)][static_cast<size_t>(c)];
    }
    return e;
  }
};

// The step a time argument denotes: its value plus one half, truncated
// toward zero; below 0 reads as 0.
int stepOf(double value) {
  const double t = value + 0.5;
  if (!(t >= 1.0)) return 0;
  if (t >= 1e9) return 1000000000;
  return static_cast<int>(t);
}

void addScaled(Affine& into, const Affine& e, const Rational& f) {
  for (size_t j = 0; j < into.a.size(); ++j) into.a[j] += f * e.a[j];
  into.constant += f * e.constant;
}

// One side of an atom at step k.
Affine side(Model& model, Inequality* atom, LinearTerm* first, int k) {
  Affine e;
  e.a.assign(static_cast<size_t>(model.N), 0);
  atom->stepParameter()->data[0] = k;
  for (LinearTerm* t = first; t; t = t->next) {
    if (!t->variable) {
      e.constant -= Rational(t->constRow->data[0]);  // the row holds the negated constant
      continue;
    }
    const Variable* v = t->variable;
    int s = stepOf(firstElement(t->time->evaluate(atom->scope)));
    const int last = v->kind == KIND_INPUT ? model.U : v->kind == KIND_OUTPUT ? model.S : model.S + 1;
    s = std::min(s, last);
    addScaled(e, model.signal(v->kind, v->offset + t->index, s), Rational(t->coef));
  }
  return e;
}

// A run of --all-runs is unrolled at most this far beyond H (linmc stops
// with an error before).
constexpr int kMaxStepsBeyondH = 100000;

// The farthest step an atom of the description reads a signal at, over the
// atom's steps 0 .. H; at least H.
int farthestReadStep(int H) {
  int farthest = H;
  for (Inequality* a = atomList; a; a = a->next)
    for (LinearTerm* side : {a->lhs, a->rhs})
      for (LinearTerm* t = side; t; t = t->next) {
        if (!t->variable) continue;
        for (int k = 0; k <= H; ++k) {
          a->stepParameter()->data[0] = k;
          farthest = std::max(farthest, stepOf(firstElement(t->time->evaluate(a->scope))));
          if (farthest - H > kMaxStepsBeyondH) return farthest;
        }
      }
  return farthest;
}

enum Relation { REL_EQ, REL_NE, REL_LT, REL_LE, REL_GT, REL_GE };

// A constraint g(z) rel 0, rel one of =, <, <=.
struct Constraint {
  Affine g;
  Relation rel;
};

Inequality* userAtom(const std::string& name) {
  for (Inequality* a = atomList; a; a = a->next)
    if (name == a->name) return a;
  return nullptr;
}

// The relation an atom was written with, read from its stored form: a
// written > or >= is stored as < or <= with the sides exchanged, which is
// the same constraint on lhs - rhs as stored.
Relation storedRelation(const Inequality* a) {
  switch (a->op) {
    case OP_EQ: return REL_EQ;
    case OP_NE: return REL_NE;
    case OP_LT: return REL_LT;
    default: return REL_LE;
  }
}

Relation negated(Relation r) {
  static const Relation flip[] = {REL_NE, REL_EQ, REL_GE, REL_GT, REL_LE, REL_LT};
  return flip[r];
}

// The constraint that the named atom requires at step k: "p" the atom as
// written, "!p" its negation, "<q" and ">q" the halves of a disequality q
// (q itself "p" or "!p").
bool constraintOf(Model& model, const std::string& name, int k, Constraint& out, std::string& why) {
  std::string base = name;
  char half = 0;
  if (!base.empty() && (base[0] == '<' || base[0] == '>')) {
    half = base[0];
    base.erase(0, 1);
  }
  bool negation = false;
  if (!base.empty() && base[0] == '!') {
    negation = true;
    base.erase(0, 1);
  }
  Inequality* a = userAtom(base);
  if (!a) {
    why = "the description has no atom " + base;
    return false;
  }
  Relation rel = storedRelation(a);
  if (negation) rel = negated(rel);
  if ((rel == REL_NE) != (half != 0)) {
    why = "atom " + name + " is not a single constraint";
    return false;
  }
  const int step = std::clamp(k, 0, model.H);
  Affine d = side(model, a, a->lhs, step);
  addScaled(d, side(model, a, a->rhs, step), Rational(-1));
  if (rel == REL_NE) rel = half == '<' ? REL_LT : REL_GT;
  if (rel == REL_GT || rel == REL_GE) {
    for (Rational& c : d.a) c = -c;
    d.constant = -d.constant;
    rel = rel == REL_GT ? REL_LT : REL_LE;
  }
  out = {std::move(d), rel};
  return true;
}

bool readRational(const nlohmann::json& value, Rational& out) {
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  if (text.empty() || text.find_first_not_of("-+0123456789/") != std::string::npos) return false;
  try {
    out = Rational(text);
    out.canonicalize();
  } catch (const std::invalid_argument&) {
    return false;
  }
  return out.get_den() != 0;
}

// Empty when the refutation holds, else what is wrong with it.
std::string checkRefutation(Model& model, const nlohmann::json& r) {
  Affine sum;
  sum.a.assign(static_cast<size_t>(model.N), 0);
  bool strictUsed = false;
  if (!r.is_object() || !r.contains("rows") || !r["rows"].is_array()) return "no rows";
  for (const nlohmann::json& row : r["rows"]) {
    if (!row.is_object() || !row.contains("atom") || !row["atom"].is_string() || !row.contains("step") ||
        !row["step"].is_number_integer() || !row.contains("multiplier"))
      return "a row without atom, step or multiplier";
    Rational y;
    if (!readRational(row["multiplier"], y)) return "a multiplier that is not a rational number";
    Constraint c;
    std::string why;
    if (!constraintOf(model, row["atom"].get<std::string>(), row["step"].get<int>(), c, why)) return why;
    if (c.rel != REL_EQ && y < 0) return "a negative multiplier on the inequality " + row["atom"].get<std::string>();
    if (c.rel == REL_LT && y > 0) strictUsed = true;
    addScaled(sum, c.g, y);
  }
  if (r.contains("rest")) {
    if (model.allRuns) return "rest multipliers, though no run of --all-runs has to rest";
    const nlohmann::json& rest = r["rest"];
    if (!rest.is_array() || static_cast<int>(rest.size()) != model.n) return "the rest multipliers are not one per state";
    for (int i = 0; i < model.n; ++i) {
      Rational y;
      if (!readRational(rest[static_cast<size_t>(i)], y)) return "a rest multiplier that is not a rational number";
      if (y == 0) continue;
      addScaled(sum, model.state(model.H, i), y);
      addScaled(sum, model.state(model.H + 1, i), -y);
    }
  }
  for (const Rational& c : sum.a)
    if (c != 0) return "the multiplied rows do not cancel";
  // sum.g(z) is the constant; each row demands g rel 0, so the sum demands
  // constant <= 0 (< 0 when a strict row has a positive multiplier).
  if (sum.constant > 0 || (sum.constant == 0 && strictUsed)) return "";
  return "the multiplied rows are no contradiction";
}

}  // namespace

CertificateVerdict checkCertificate(const nlohmann::json& certificate) {
  CertificateVerdict verdict;
  if (!certificate.is_object() || !certificate.contains("refutations") || !certificate["refutations"].is_array()) {
    verdict.problems.push_back("the file is no linmc certificate");
    return verdict;
  }
  Model model;
  auto horizon = [&](const char* key, int value) {
    return !certificate.contains(key) || (certificate[key].is_number_integer() && certificate[key].get<int>() == value);
  };
  if (!horizon("outputHorizon", model.H) || !horizon("inputHorizon", model.U)) {
    verdict.problems.push_back("the certificate was made with other horizons than the description's");
    return verdict;
  }
  if (certificate.contains("allRuns")) {
    if (!certificate["allRuns"].is_boolean()) {
      verdict.problems.push_back("the certificate's allRuns is not true or false");
      return verdict;
    }
    model.allRuns = certificate["allRuns"].get<bool>();
  }
  model.S = model.H;
  if (model.allRuns) {
    model.S = farthestReadStep(model.H);
    if (model.S - model.H > kMaxStepsBeyondH) {
      verdict.problems.push_back("an atom reads a signal more than " + std::to_string(kMaxStepsBeyondH) +
                                 " steps after H, which no check unrolls");
      return verdict;
    }
  }
  const nlohmann::json& list = certificate["refutations"];
  verdict.refutations = static_cast<long>(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string problem = checkRefutation(model, list[i]);
    if (problem.empty())
      ++verdict.confirmed;
    else
      verdict.problems.push_back("refutation " + std::to_string(i + 1) + ": " + problem);
  }
  return verdict;
}
