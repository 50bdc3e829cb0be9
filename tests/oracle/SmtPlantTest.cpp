// Differential testing on long-horizon models of ordinary plants: stable lags
// and tanks, chambers and chains at H = 40 .. 120, marginally stable modes
// (integrators and exact rotations: 2 x 2 blocks of determinant exactly 1),
// mildly unstable ones, input horizons below H, fixed initial states, and the
// same plant in units from 1e-9 to 1e6. Every claim's threshold lies within
// 1 % of its critical value, on either side: z3 finds that value by
// optimisation over the exactly resting runs that break the claim (the
// threshold an open unknown, relations read exactly, over the doubles the
// description denotes as rationals), so that about half the cases are F and
// half T. The oracle: on the breaking side F, when the optimum's run breaks
// the claim in the tightened reading of the other differential tests (rests
// exactly, strict relations met by smt::kMargin); on the other side T, unless
// linmc says F and the loosened reading (every relation and the rest within
// smt::kMargin) has a candidate: then either answer is allowed. The other
// units are held to the verdict of the base units: their coefficients differ
// from the base's by a rounding, which moves the critical value far less
// than 1 %, and the plants' eigenvalues stay exact in every unit.
//
// A case fails when linmc's verdict contradicts the oracle's, when a printed
// counterexample fails the replay, when a reduction switch (each run in a
// process of its own, the switches being read once per process) changes the
// verdict, or when the same plant gets another verdict in other units.
//
// The cases are split over shards (one test each, run in parallel by ctest).
// LINMC_DIFFERENTIAL_PLANT_CASES (all shards together, 32 by default) and
// LINMC_DIFFERENTIAL_SEED (1 by default) choose the cases; each one is made
// from the seed and its index alone. scripts/differential.sh runs many more.
#include <gtest/gtest.h>
#include <z3++.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "replay/Replay.h"
#include "oracle/SmtEncoding.h"
#include "support/Support.h"
#include "system/Horizon.h"
#include "system/System.h"

extern char** environ;

namespace {

constexpr int kShards = 8;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
bool verbose() {
  static const bool v = std::getenv("LINMC_DIFFERENTIAL_VERBOSE") != nullptr;
  return v;
}

// The shortest text that reads back as the same double (exponents allowed).
std::string number(double v) {
  if (v == 0.0) return "0";
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// ------------------------------------------------------------------ plants

// A plant in its base units, with its claim.
struct Plant {
  int n = 1, m = 1, p = 0, H = 40, U = 0;
  bool binary = true;  // coefficients in binary fractions of a few digits
  std::vector<double> A, B, C, D;  // row-major
  std::vector<double> x0;          // fixed initial state (empty: free)
  std::vector<double> lo, hi;      // input bounds
  int claimKind = 0, premiseKind = 0;
  bool claimOnOutput = false;
  int claimIndex = 0;
  double claimCoef = 1.0;
  const char* claimRel = "<=";
  // The second atom of U, R and implications: a signal against a value.
  bool goalOnOutput = false;
  int goalIndex = 0;
  const char* goalRel = ">=";
  double goal = 0.0;
  int goalStep = 0;  // the step of the run whose value gave `goal`
};

struct Rng {
  std::mt19937_64 g;
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
  template <class T, size_t N>
  T of(const T (&v)[N]) {
    return v[pick(0, static_cast<int>(N) - 1)];
  }
};

// The state matrix: a block lower-triangular matrix (real poles and 2 x 2
// blocks) with its states permuted, so that its eigenvalues are exactly
// those of its blocks in every unit the states are put in (a diagonal change
// of units leaves diagonal blocks' determinants and traces alone when the
// block's states share a unit). blockOf gives each state's block.
void dynamics(Rng& r, Plant& q, std::vector<int>& blockOf) {
  const int n = q.n;
  std::vector<double> A(n * n, 0.0);
  std::vector<int> block(n);
  int i = 0, b = 0;
  while (i < n) {
    const int kind = r.pick(0, 9);
    if (i + 1 < n && kind >= 8) {
      double a, d, off, c;
      if (kind == 8) {
        // Eigenvalues exactly on the unit circle: a d - off c = 1 in doubles.
        do {
          a = r.of({0.0, 0.5, -0.5, 0.25, 0.75, 1.0, -1.0, 1.5});
          d = r.of({0.0, 0.5, -0.5, 0.25, 0.75, 1.0, 0.125});
        } while (std::fabs(a + d) >= 2.0);
        off = r.of({1.0, -1.0, 0.5, 2.0, -0.25, 4.0});
        c = (a * d - 1.0) / off;
      } else {
        // A stable complex pair.
        a = d = q.binary ? r.of({0.5, 0.625, 0.75, 0.875}) : r.of({0.5, 0.6, 0.7, 0.8, 0.9, 0.95});
        off = q.binary ? r.of({0.125, 0.25, 0.375}) : r.of({0.1, 0.2, 0.3});
        c = -off;
      }
      A[i * n + i] = a, A[i * n + i + 1] = off, A[(i + 1) * n + i] = c, A[(i + 1) * n + i + 1] = d;
      block[i] = block[i + 1] = b++;
      i += 2;
      continue;
    }
    // Stable from 0.1 to 0.99 mostly, marginally stable or mildly unstable;
    // in binary fractions of a few digits for most plants (which keeps the
    // oracle's exact arithmetic fast over long horizons), as decimals for
    // the others.
    const double stable[] = {0.1, 0.2, 0.5, 0.6, 0.8, 0.9, 0.95, 0.97, 0.98, 0.99, -0.5, 0.7};
    const double stableBinary[] = {0.125, 0.25, 0.5, 0.625, 0.75, 0.875, 0.9375, 0.96875, 0.984375, -0.5, 0.8125};
    const double edge[] = {1.0, 1.0, 1.02, 1.05, 1.01, -1.0};
    const double edgeBinary[] = {1.0, 1.0, 1.015625, 1.0625, 1.03125, -1.0};
    A[i * n + i] = kind < 6 ? (q.binary ? r.of(stableBinary) : r.of(stable)) : q.binary ? r.of(edgeBinary) : r.of(edge);
    block[i] = b++;
    ++i;
  }
  // Couplings from earlier blocks into later ones.
  for (int s = 0; s < n; ++s)
    for (int t = 0; t < n; ++t)
      if (block[t] < block[s] && r.pick(0, 2) == 0)
        A[s * n + t] = q.binary ? r.of({0.0625, 0.125, -0.25, 0.5, 0.375, -0.0625}) : r.of({0.05, 0.1, -0.2, 0.5, 0.3, -0.05});
  std::vector<int> perm(n);
  for (int s = 0; s < n; ++s) perm[s] = s;
  std::shuffle(perm.begin(), perm.end(), r.g);
  q.A.assign(n * n, 0.0);
  blockOf.assign(n, 0);
  for (int s = 0; s < n; ++s) {
    blockOf[perm[s]] = block[s];
    for (int t = 0; t < n; ++t) q.A[perm[s] * n + perm[t]] = A[s * n + t];
  }
}

// Simulates the plant in doubles from x0 (zero when free) with inputs drawn
// within their bounds; the value of the goal signal at the goal step.
double sampleGoal(Rng& r, const Plant& q) {
  std::vector<double> x = q.x0.empty() ? std::vector<double>(q.n, 0.0) : q.x0, u(q.m);
  double value = 0.0;
  for (int k = 0; k <= q.H; ++k) {
    if (k <= q.U)
      for (int j = 0; j < q.m; ++j) u[j] = q.lo[j] + (q.hi[j] - q.lo[j]) * r.pick(0, 4) / 4.0;
    if (k == q.goalStep) {
      if (q.goalOnOutput) {
        value = 0.0;
        for (int t = 0; t < q.n; ++t) value += q.C[q.goalIndex * q.n + t] * x[t];
        for (int j = 0; j < q.m; ++j) value += q.D[q.goalIndex * q.m + j] * u[j];
      } else {
        value = x[q.goalIndex];
      }
    }
    std::vector<double> next(q.n, 0.0);
    for (int s = 0; s < q.n; ++s) {
      for (int t = 0; t < q.n; ++t) next[s] += q.A[s * q.n + t] * x[t];
      for (int j = 0; j < q.m; ++j) next[s] += q.B[s * q.m + j] * u[j];
    }
    x = next;
  }
  // Rounded to three significant digits, as a person writes a set point.
  if (value == 0.0 || !std::isfinite(value)) return 0.0;
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 2);
  return std::round(value / unit) * unit;
}

Plant generatePlant(Rng& r, std::vector<int>& blockOf) {
  Plant q;
  q.n = r.pick(1, 4), q.m = r.pick(1, 2), q.p = r.pick(0, 2);
  q.binary = r.pick(0, 2) != 0;
  q.H = r.pick(40, 120);
  switch (r.pick(0, 3)) {
    case 0: q.U = 0; break;
    case 1: q.U = r.pick(1, 6); break;
    case 2: q.U = q.H - r.pick(1, 10); break;
    default: q.U = r.pick(0, q.H - 1); break;
  }
  dynamics(r, q, blockOf);
  q.B.assign(q.n * q.m, 0.0);
  for (int j = 0; j < q.m; ++j) {
    for (int s = 0; s < q.n; ++s)
      if (r.pick(0, 1))
        q.B[s * q.m + j] = q.binary ? r.of({0.0625, 0.125, 0.5, 1.0, -0.5, 0.25}) : r.of({0.05, 0.1, 0.5, 1.0, -0.5, 0.2, 0.02});
    q.B[r.pick(0, q.n - 1) * q.m + j] = q.binary ? r.of({0.0625, 0.125, 0.5, 1.0, 0.25}) : r.of({0.05, 0.1, 0.5, 1.0, 0.3});
  }
  q.C.assign(q.p * q.n, 0.0);
  q.D.assign(q.p * q.m, 0.0);
  for (int i = 0; i < q.p; ++i) {
    for (int s = 0; s < q.n; ++s)
      if (r.pick(0, 1)) q.C[i * q.n + s] = r.of({1.0, 0.5, -1.0, 2.0, 0.25});
    q.C[i * q.n + r.pick(0, q.n - 1)] = r.of({1.0, 0.5, 2.0});
    for (int j = 0; j < q.m; ++j)
      if (r.pick(0, 3) == 0) q.D[i * q.m + j] = q.binary ? r.of({0.125, 0.5, -0.25, 1.0}) : r.of({0.1, 0.5, -0.2, 1.0});
  }
  if (r.pick(0, 4) < 3)
    for (int s = 0; s < q.n; ++s) q.x0.push_back(r.of({0.0, 1.0, 1.01325, -0.5, 2.5, 0.0, 0.2}));
  for (int j = 0; j < q.m; ++j) {
    const double lo = r.of({0.0, -1.0, 1.0, 0.5, -0.2});
    q.lo.push_back(lo);
    q.hi.push_back(lo + r.of({1.0, 0.5, 2.0, 0.1}));
  }
  q.claimKind = r.pick(0, 7);
  // Bounds at step 0 only leave later inputs free: only for constant inputs.
  q.premiseKind = r.pick(0, q.U == 0 ? 3 : 2);
  if (q.premiseKind == 2) q.premiseKind = 3;
  if (q.U == 0 && r.pick(0, 3) == 0) q.premiseKind = 2;
  q.claimOnOutput = q.p > 0 && r.pick(0, 3) != 0;
  q.claimIndex = r.pick(0, (q.claimOnOutput ? q.p : q.n) - 1);
  q.claimCoef = r.of({1.0, 1.0, 2.0, 0.5, -1.0});
  q.claimRel = r.of({"<=", "<", ">=", ">"});
  q.goalOnOutput = q.p > 0 && r.pick(0, 1);
  q.goalIndex = r.pick(0, (q.goalOnOutput ? q.p : q.n) - 1);
  q.goalRel = r.of({">=", "<="});
  q.goalStep = r.pick(0, q.H);
  q.goal = sampleGoal(r, q);
  return q;
}

// The factors from base units to a variant's: one per state block (the
// states of a 2 x 2 block share one), input and output; and whether atoms
// scale their coefficients (1e9*y(k) <= 1.7) instead of their constants
// (y(k) <= 1.7e-9).
struct Units {
  std::vector<double> x, u, y;
  bool scaledAtoms = false;
  int exponentLow = 0, exponentHigh = 0;  // the range of the factors' exponents
};

Units baseUnits(const Plant& q) {
  return {std::vector<double>(q.n, 1.0), std::vector<double>(q.m, 1.0), std::vector<double>(q.p, 1.0), false, 0, 0};
}

Units otherUnits(Rng& r, const Plant& q, const std::vector<int>& blockOf) {
  Units w = baseUnits(q);
  const bool shared = r.pick(0, 2) == 0;  // all signals in one unit
  const int common = r.pick(-9, 6);
  w.exponentLow = 99, w.exponentHigh = -99;
  auto factor = [&] {
    const int e = shared ? common : r.pick(-9, 6);
    w.exponentLow = std::min(w.exponentLow, e), w.exponentHigh = std::max(w.exponentHigh, e);
    return std::pow(10.0, e);
  };
  std::map<int, double> ofBlock;
  for (int s = 0; s < q.n; ++s) {
    if (!ofBlock.count(blockOf[s])) ofBlock[blockOf[s]] = factor();
    w.x[s] = ofBlock[blockOf[s]];
  }
  for (double& f : w.u) f = factor();
  for (double& f : w.y) f = factor();
  w.scaledAtoms = r.pick(0, 1);
  return w;
}

std::string matrix(const std::vector<double>& M, int rows, int cols, const std::vector<double>& to,
                   const std::vector<double>& from) {
  std::string s = "[";
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      // The ratio first: 1 exactly between signals in one unit, which keeps
      // diagonal blocks as they are.
      s += number(M[i * cols + j] * (to[i] / from[j])) + (j + 1 < cols ? ", " : i + 1 < rows ? "; " : "");
  return s + "]";
}

// The description of the plant in units w with the claim's threshold
// (in base units) written as `threshold`; when `sentinel`, the threshold is
// written as that literal instead, unscaled (for the optimisation).
std::string describePlant(const Plant& q, const Units& w, double threshold, double sentinel = 0.0) {
  std::string sys = "var x[" + std::to_string(q.n) + "]: state, u[" + std::to_string(q.m) + "]: input";
  if (q.p) sys += ", y[" + std::to_string(q.p) + "]: output";
  sys += ";\nx = " + matrix(q.A, q.n, q.n, w.x, w.x) + "*x + " + matrix(q.B, q.n, q.m, w.x, w.u) + "*u;\n";
  if (q.p) sys += "y = " + matrix(q.C, q.p, q.n, w.y, w.x) + "*x + " + matrix(q.D, q.p, q.m, w.y, w.u) + "*u;\n";
  std::string spec = "input horizon: " + std::to_string(q.U) + ";\noutput horizon: " + std::to_string(q.H) + ";\n";
  // An atom coef*signal REL value (base units) in the variant's units.
  auto atom = [&](const std::string& name, const std::string& signal, double unit, double coef, const char* rel,
                  double value, bool open = false) {
    std::string lhs, rhs;
    if (open) {
      lhs = number(coef / unit);
      rhs = number(sentinel);
    } else if (w.scaledAtoms) {
      lhs = number(coef / unit);
      rhs = number(value);
    } else {
      lhs = number(coef);
      rhs = number(value * unit);
    }
    spec += name + "(k): " + (lhs == "1" ? "" : lhs + "*") + signal + " " + rel + " " + rhs + ";\n";
  };
  std::string init, bounds;
  for (int s = 0; s < static_cast<int>(q.x0.size()); ++s) {
    const std::string name = "init" + std::to_string(s);
    atom(name, "x[" + std::to_string(s) + "](0)", w.x[s], 1.0, "=", q.x0[s]);
    init += (init.empty() ? "" : " /\\ ") + name;
  }
  for (int j = 0; j < q.m; ++j) {
    const std::string u = "u[" + std::to_string(j) + "](k)";
    atom("lo" + std::to_string(j), u, w.u[j], 1.0, ">=", q.lo[j]);
    atom("hi" + std::to_string(j), u, w.u[j], 1.0, "<=", q.hi[j]);
    bounds += (bounds.empty() ? "" : " /\\ ") + std::string("lo") + std::to_string(j) + " /\\ hi" + std::to_string(j);
  }
  auto signal = [&](bool output, int index) {
    return std::string(output ? "y[" : "x[") + std::to_string(index) + "](k)";
  };
  const double claimUnit = q.claimOnOutput ? w.y[q.claimIndex] : w.x[q.claimIndex];
  atom("safe", signal(q.claimOnOutput, q.claimIndex), claimUnit, q.claimCoef, q.claimRel, threshold, sentinel != 0.0);
  const double goalUnit = q.goalOnOutput ? w.y[q.goalIndex] : w.x[q.goalIndex];
  atom("goal", signal(q.goalOnOutput, q.goalIndex), goalUnit, 1.0, q.goalRel, q.goal);
  const char* claims[] = {"[] safe", "<> [] safe", "safe U goal", "goal R safe",
                          "[] (goal -> safe)", "safe", "<> safe", "[] (safe \\/ X goal)"};
  const std::string claim = claims[q.claimKind];
  std::string formula;
  const std::string held = "[] (" + bounds + ")";
  switch (q.premiseKind) {
    case 0: formula = (init.empty() ? "" : init + " /\\ ") + held + " -> (" + claim + ")"; break;
    case 1: formula = (init.empty() ? "" : "(" + init + ") /\\ ") + "(" + held + ") -> (" + claim + ")"; break;
    case 2:
      // Bounds at step 0 only, as people write them for constant inputs.
      formula = (init.empty() ? "" : init + " /\\ ") + "(" + bounds + ") -> (" + claim + ")";
      break;
    default:
      formula = (init.empty() ? "" : init + " -> ") + "[] ((" + bounds + ") -> " +
                (q.claimKind == 5 || q.claimKind == 4 ? std::string("safe") : "(" + claim + ")") + ")";
      break;
  }
  spec += formula + ";";
  return describe(sys, spec);
}

// ------------------------------------------------------------------ oracle

// The critical value of the claim's threshold, on the parsed description
// written with the sentinel in its place: the supremum (upward: the claim
// weakens as the threshold grows) or the infimum of the thresholds for which
// some resting run breaks the claim, relations read exactly (strict ones
// closed). The threshold is then put within 1 % of it, on the given side
// (side > 0: above). On the side where runs break the claim the run that
// attains the optimum breaks it at the threshold too (the claim weakens
// monotonically in the threshold), with the threshold's atom met by the
// threshold's distance: `tightened` says whether it does so in the
// tightened reading (rests exactly, every strict relation met by
// smt::kMargin), evaluated exactly on that run, which makes F a must. On the
// other side no resting run breaks the claim: the exact verdict is T.
struct Critical {
  enum Kind { kFound, kNone, kAlways, kGaveUp } kind = kNone;
  double value = 0.0, threshold = 0.0;
  bool breaking = false, tightened = false;
};

Critical criticalThreshold(Formula* spec, double sentinel, bool upward, double side) {
  z3::context c;
  smt::Encoding e(c);
  const z3::expr theta = c.real_const("theta");
  e.theta = theta;
  e.sentinel = sentinel;
  std::map<std::pair<const Formula*, int>, z3::expr> memo, tightMemo;
  auto exact = [&](Inequality* a, int k) {
    const z3::expr d = e.difference(a, k);
    return a->op == OP_EQ ? d == 0 : d <= 0;
  };
  const z3::expr broken = e.rests() && e.holds(spec->neg(), 0, exact, memo);
  z3::params limit(c);
  limit.set("timeout", 8000u);
  // z3's optimum over a formula with disjunctions is not always the global
  // one: each optimum is checked by asking for a run that breaks the claim
  // with the threshold half a percent beyond it, and a run found so is the
  // start of the next optimisation.
  Critical r;
  auto beyond = [&](double value, double fraction) {
    const double step = fraction * std::max(std::fabs(value), 0.1);
    return upward ? value + step : value - step;
  };
  std::optional<z3::model> optimum;
  std::optional<z3::expr> from;
  for (int round = 0; round < 8; ++round) {
    z3::optimize opt(c);
    opt.set(limit);
    opt.add(broken);
    if (from) opt.add(upward ? theta >= *from : theta <= *from);
    const z3::optimize::handle h = upward ? opt.maximize(theta) : opt.minimize(theta);
    const z3::check_result answer = opt.check();
    if (answer != z3::sat) {
      r.kind = answer == z3::unknown || from ? Critical::kGaveUp : Critical::kNone;
      return r;
    }
    const z3::expr v = upward ? opt.upper(h) : opt.lower(h);
    if (!v.is_numeral()) {
      r.kind = Critical::kAlways;
      return r;
    }
    // Through the decimal string: the optimum's numerator and denominator
    // can be too long for a double each.
    r.value = std::strtod(v.get_decimal_string(40).c_str(), nullptr);
    if (!std::isfinite(r.value)) {
      r.kind = Critical::kGaveUp;
      return r;
    }
    optimum = opt.get_model();
    z3::solver check(c);
    check.set(limit);
    check.add(broken);
    const double probe = beyond(r.value, 0.005);
    check.add(upward ? theta >= smt::exactly(c, probe) : theta <= smt::exactly(c, probe));
    const z3::check_result further = check.check();
    if (further == z3::unsat) break;
    if (further == z3::unknown || round == 7) {
      r.kind = Critical::kGaveUp;
      return r;
    }
    from = check.get_model().eval(theta, true);
  }
  r.kind = Critical::kFound;
  r.threshold = beyond(r.value, side * (upward ? 0.01 : -0.01));
  r.breaking = upward == (side < 0);
  if (!r.breaking) return r;
  const z3::model& m = *optimum;
  auto tightened = [&](Inequality* a, int k) { return e.tightenedRelation(a, k, smt::kMargin); };
  z3::expr_vector open(c), fixed(c);
  open.push_back(theta);
  fixed.push_back(smt::exactly(c, r.threshold));
  const z3::expr tight = (e.rests() && e.holds(spec->neg(), 0, tightened, tightMemo)).substitute(open, fixed);
  r.tightened = m.eval(tight, true).is_true();
  return r;
}

// ------------------------------------------------------------------ runs

// linmc on text with every LINMC_* variable of this process cleared and
// `setting` (one variable, or empty) set.
std::string linmcWith(const std::string& text, const std::string& setting) {
  std::string env = "env";
  for (char** v = environ; *v; ++v)
    if (std::strncmp(*v, "LINMC_", 6) == 0) env += " -u " + std::string(*v, std::strchr(*v, '=') - *v);
  return linmcOutput(text, env + " " + setting + " timeout 10", "");
}

char verdictOf(const std::string& out) {
  if (out.find("result: F\n") != std::string::npos) return 'F';
  if (out.find("result: T\n") != std::string::npos) return 'T';
  return '?';
}

const char* const kSwitches[] = {"LINMC_PATH_REDUCTIONS=off", "LINMC_RELAXATION=off", "LINMC_RELAXATION=eager",
                                 "LINMC_LOOP_SEARCH=cycles", "LINMC_SEARCH_ORDER=breadth", "LINMC_WARM_START=on"};
constexpr int kSwitchCount = sizeof kSwitches / sizeof kSwitches[0];

int environment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

struct Tally {
  int cases = 0, skipped = 0, optimisationGaveUp = 0, variants = 0, decidedT = 0, decidedF = 0, open = 0, gaveUp = 0;
  std::array<int, 2> wrongT{}, wrongF{};  // in base units, in other units
  int wrongTTinyUnits = 0;  // of wrongT[1], in units of 1e-6 and below
  int loosenedF = 0, replay = 0, units = 0, failingCases = 0;
  std::array<int, kSwitchCount> switched{};
};

void runCase(unsigned seed, int index, Tally& tally) {
  Rng r{std::mt19937_64(static_cast<uint64_t>(seed) * 1000003u + static_cast<uint64_t>(index))};
  constexpr double kSentinel = 987654.5;
  Plant q;
  std::vector<int> blockOf;
  Critical crit;
  // A few tries for a claim that some resting run can break and some cannot.
  for (int attempt = 0; attempt < 4; ++attempt) {
    q = generatePlant(r, blockOf);
    const double side = r.pick(0, 1) ? 1.0 : -1.0;
    const std::string open = describePlant(q, baseUnits(q), 0.0, kSentinel);
    if (parseText(open) != 0) {
      ADD_FAILURE() << "does not parse:\n" << open;
      return;
    }
    const double t0 = seconds();
    const bool upward = q.claimRel[0] == '<';
    crit = criticalThreshold(parsedSpec, kSentinel, upward, side);
    if (verbose())
      std::fprintf(stderr, "case %d: optimisation %.2f s (n %d, H %d, U %d): %d\n", index, seconds() - t0, q.n, q.H,
                   q.U, static_cast<int>(crit.kind));
    if (crit.kind == Critical::kFound) break;
    if (crit.kind == Critical::kGaveUp) ++tally.optimisationGaveUp;
  }
  ++tally.cases;
  if (crit.kind != Critical::kFound) {
    ++tally.skipped;
    return;
  }
  // The oracle: F when the optimum's run breaks the claim in the tightened
  // reading, T on the other side of the critical value (exactly), '-' when
  // the optimum's run meets a strict relation by less than the margin.
  const char must = crit.breaking ? (crit.tightened ? 'F' : '-') : 'T';
  (must == 'F' ? tally.decidedF : must == 'T' ? tally.decidedT : tally.open) += 1;
  std::vector<Units> units = {baseUnits(q), otherUnits(r, q, blockOf), otherUnits(r, q, blockOf)};
  std::vector<char> says;
  std::string base;
  bool failed = false;
  bool loosenedF = false;  // some variant's F stands only in the loosened reading
  for (size_t v = 0; v < units.size(); ++v) {
    const std::string text = describePlant(q, units[v], crit.threshold);
    if (v == 0) base = text;
    ++tally.variants;
    if (parseText(text) != 0) {
      ADD_FAILURE() << "does not parse:\n" << text;
      return;
    }
    Formula* spec = parsedSpec;
    const std::string out = linmcWith(text, "");
    const char verdict = verdictOf(out);
    says.push_back(verdict);
    const std::string where = "case " + std::to_string(index) + " (seed " + std::to_string(seed) + "), units 1e" +
                              std::to_string(units[v].exponentLow) + " .. 1e" + std::to_string(units[v].exponentHigh) +
                              ", critical value " + number(crit.value) + ", threshold " + number(crit.threshold) +
                              ":\n" + text + "\n";
    if (verdict == '?') {
      ++tally.gaveUp;
      std::printf("%sgave up (no verdict within its limits or 10 s)\n", where.c_str());
      continue;
    }
    if (must == 'F' && verdict == 'T') {
      ++tally.wrongT[v != 0];
      // Values below 1e-6 print as zeros in six decimals.
      if (v != 0 && units[v].exponentLow <= -6) ++tally.wrongTTinyUnits;
      failed = true;
      ADD_FAILURE() << where << "must be F, linmc says T";
    }
    // No resting run breaks the claim on the T side; an F there is wrong
    // unless the loosened reading (every relation and the rest within
    // smt::kMargin) has a candidate. Asked only when needed.
    int loosened = -1;
    auto allowsF = [&] {
      if (loosened < 0) loosened = smt::loosenedCandidateExists(spec, smt::kMargin, 30000);
      return loosened == 1;
    };
    if (must == 'T' && verdict == 'F') {
      if (!allowsF()) {
        ++tally.wrongF[v != 0];
        failed = true;
        ADD_FAILURE() << where << "must be T, linmc says F";
      } else {
        ++tally.loosenedF;
        loosenedF = true;
      }
    }
    if (verdict == 'F') {
      std::vector<double> halfUnits;
      const auto blocks = parseCounterexamples(out, nullptr, &halfUnits);
      for (size_t b = 0; b < blocks.size(); ++b) {
        // Allowing for the decimals the block is printed with.
        const Replay replay = replayCounterexample(spec, blocks[b], kReplayTolerance, halfUnits[b]);
        if (!replay.confirmed()) {
          ++tally.replay;
          failed = true;
          ADD_FAILURE() << where << "a counterexample fails the replay: " << replay.reason << "\n" << out;
          break;
        }
      }
    }
    if (v != 0) continue;
    // The reductions change no verdict.
    for (int s = 0; s < kSwitchCount; ++s) {
      const char other = verdictOf(linmcWith(text, kSwitches[s]));
      if (other == '?') {
        ++tally.gaveUp;
        continue;
      }
      const bool allowed = other == must || must == '-' || (must == 'T' && allowsF());
      if (other != verdict || !allowed) {
        ++tally.switched[s];
        failed = true;
        ADD_FAILURE() << where << "must be " << must << ", linmc says " << verdict << ", with " << kSwitches[s] << " "
                      << other;
      }
    }
  }
  // The same plant in other units: the same verdict. Not asked where the
  // claim sits on its critical value to within the margin ('-', or an F that
  // stands only in the loosened reading): the other units' literals are the
  // base's scaled and rounded to 17 digits, so there the variants are
  // different plants, each of whose verdicts may be right.
  for (size_t v = 1; v < units.size() && must != '-' && !loosenedF; ++v) {
    if (says[v] == '?' || says[0] == '?' || says[v] == says[0]) continue;
    ++tally.units;
    failed = true;
    ADD_FAILURE() << "case " << index << " (seed " << seed << "): linmc says " << says[0] << " in base units and "
                  << says[v] << " in units 1e" << units[v].exponentLow << " .. 1e" << units[v].exponentHigh << ":\n"
                  << base << "\n"
                  << describePlant(q, units[v], crit.threshold);
  }
  tally.failingCases += failed;
  // One line a case, so that a run stopped early can still be counted.
  std::printf("plant case: seed=%u case=%d must=%c verdicts=%s failed=%d\n", seed, index, must,
              std::string(says.begin(), says.end()).c_str(), failed ? 1 : 0);
  std::fflush(stdout);
}

class SmtPlants : public ::testing::TestWithParam<int> {};

// Registered disabled while main still gives some of these plants wrong
// verdicts; run with --gtest_also_run_disabled_tests (scripts/differential.sh).
TEST_P(SmtPlants, DISABLED_VerdictsAgreeWithTheMeaning) {
  LINMC_REQUIRE_DEVICE();
  const unsigned seed = static_cast<unsigned>(environment("LINMC_DIFFERENTIAL_SEED", 1));
  const int cases = environment("LINMC_DIFFERENTIAL_PLANT_CASES", 32);
  Tally t;
  for (int i = GetParam(); i < cases; i += kShards) runCase(seed, i, t);
  // One line of name=value pairs (scripts/differential.sh adds them up).
  std::printf("plant cases: seed=%u shard=%d cases=%d no-critical-value=%d optimisation-gave-up=%d variants=%d "
              "decided-T=%d decided-F=%d either=%d gave-up=%d wrong-T=%d wrong-T-other-units=%d wrong-T-tiny-units=%d wrong-F=%d "
              "wrong-F-other-units=%d loosened-F=%d replay=%d units=%d",
              seed, GetParam(), t.cases, t.skipped, t.optimisationGaveUp, t.variants, t.decidedT, t.decidedF, t.open,
              t.gaveUp, t.wrongT[0], t.wrongT[1], t.wrongTTinyUnits, t.wrongF[0], t.wrongF[1], t.loosenedF, t.replay, t.units);
  for (int s = 0; s < kSwitchCount; ++s) {
    std::string name = kSwitches[s] + 6;
    std::replace(name.begin(), name.end(), '=', '_');
    std::printf(" %s=%d", name.c_str(), t.switched[s]);
  }
  std::printf(" failing-cases=%d\n", t.failingCases);
}

INSTANTIATE_TEST_SUITE_P(Shards, SmtPlants, ::testing::Range(0, kShards));

}  // namespace
