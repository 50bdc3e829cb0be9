// Differential testing of linmc against an independent SMT encoding (z3) of
// what a verdict means, on seeded random descriptions.
//
// A candidate is a decision vector (x(0), u(0) .. u(U), inputs held after U)
// whose trajectory rests: x(H+1) = x(H); its word is w(0) .. w(H) followed by
// w(H) forever. The encodings below use only the parsed model (matrices, atom
// term lists, the formula); nothing of the checker's graph or simplex.
//   exact:   some candidate's word satisfies not-phi with the relations read
//            exactly, and (H >= 1) every atom of phi has the same truth at
//            H-1 and H. Satisfiable => linmc must answer F.
//   relaxed: over not-phi in negation normal form, some candidate admits
//            truth values for its atoms such that each true atom's relation
//            holds in its closed form and no atom is true with its twin.
//            Unsatisfiable, also when the run need only rest within 1e-6
//            (floating-point tolerance) => linmc must answer T.
// And every counterexample linmc prints must be confirmed by the replay.
//
// LINMC_DIFFERENTIAL_CASES and LINMC_DIFFERENTIAL_SEED set the run's size and
// seed (300 and 1 by default).
#include <gtest/gtest.h>
#include <z3++.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Replay.h"
#include "language/LinearTerm.h"
#include "support/Support.h"
#include "system/Horizon.h"
#include "system/System.h"

namespace {

// ---------------------------------------------------------------- generator

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // Multiples of 1/4 in [-1, 1], zero half of the time.
  std::string coefficient() {
    if (pick(0, 1) == 0) return "0";
    const int q = pick(-4, 4);
    std::ostringstream s;
    s << q / 4.0;
    return s.str();
  }
  std::string matrix(int rows, int cols) {
    std::string s = "[";
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) s += coefficient() + (j + 1 < cols ? ", " : i + 1 < rows ? "; " : "");
    return s + "]";
  }
};

struct Case {
  std::string text;
  int H, U;
};

std::string signal(Generator& g, int n, int m, int p) {
  const char* times[] = {"k", "k+1", "0", "k-1"};
  const std::string t = times[g.pick(0, 3)];
  std::vector<std::string> choices;
  for (int i = 0; i < n; ++i) choices.push_back("x[" + std::to_string(i) + "](" + t + ")");
  for (int i = 0; i < m; ++i) choices.push_back("u[" + std::to_string(i) + "](" + t + ")");
  for (int i = 0; i < p; ++i) choices.push_back("y[" + std::to_string(i) + "](" + t + ")");
  return choices[g.pick(0, static_cast<int>(choices.size()) - 1)];
}

std::string formula(Generator& g, int depth, int atoms) {
  if (depth == 0 || g.pick(0, 4) == 0) {
    const int r = g.pick(0, atoms + 1);
    if (r == atoms) return "T";
    if (r == atoms + 1) return "F";
    return "a" + std::to_string(r);
  }
  const int op = g.pick(0, 9);
  const char* unary[] = {"!", "X ", "[] ", "<> "};
  const char* binary[] = {" /\\ ", " \\/ ", " -> ", " <-> ", " U ", " R "};
  if (op < 4) return std::string(unary[op]) + "(" + formula(g, depth - 1, atoms) + ")";
  return "(" + formula(g, depth - 1, atoms) + binary[op - 4] + formula(g, depth - 1, atoms) + ")";
}

Case generate(Generator& g) {
  const int n = g.pick(1, 3), m = g.pick(0, 2), p = g.pick(0, 2);
  const int H = g.pick(0, 8), U = g.pick(0, H + 2);
  std::string sys = "var x[" + std::to_string(n) + "]: state";
  if (m) sys += ", u[" + std::to_string(m) + "]: input";
  if (p) sys += ", y[" + std::to_string(p) + "]: output";
  sys += ";\nx = " + g.matrix(n, n) + "*x" + (m ? " + " + g.matrix(n, m) + "*u" : std::string()) + ";\n";
  if (p) sys += "y = " + g.matrix(p, n) + "*x" + (m ? " + " + g.matrix(p, m) + "*u" : std::string()) + ";\n";
  const int atoms = g.pick(1, 4);
  std::string spec = "input horizon: " + std::to_string(U) + ";\noutput horizon: " + std::to_string(H) + ";\n";
  const char* relations[] = {"=", "!=", "<", "<=", ">", ">="};
  for (int a = 0; a < atoms; ++a) {
    std::string lhs = g.coefficient() == "0" ? signal(g, n, m, p) : "2*" + signal(g, n, m, p);
    if (g.pick(0, 1)) lhs += " - " + signal(g, n, m, p);
    spec += "a" + std::to_string(a) + "(k): " + lhs + " " + relations[g.pick(0, 5)] + " " +
            std::to_string(g.pick(-2, 2)) + ";\n";
  }
  spec += formula(g, 3, atoms) + ";";
  return {describe(sys, spec), H, U};
}

// ------------------------------------------------------------------ encoding

// The exact rational value of a double.
z3::expr exactly(z3::context& c, double v) {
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

void atomsOf(const Formula* f, std::set<Inequality*>& out) {
  if (f->kind == KIND_ATOM) {
    out.insert(f->atomOf());
  } else if (f->kind != KIND_TRUE && f->kind != KIND_FALSE) {
    atomsOf(f->leftFormula(), out);
    if (f->right) atomsOf(f->right, out);
  }
}

bool exactCandidateExists(Formula* spec) {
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
bool relaxedCandidateExists(Formula* spec, double restSlack = 0.0) {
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

// linmc's standard output, or "" when it ran out of time.
std::string runLinmc(const std::string& text) {
  char path[] = "/tmp/linmc-diff-XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  FILE* p = popen((std::string("timeout 10 ") + LINMC_BINARY + " < " + path + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  std::remove(path);
  return out;
}

int environment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

TEST(SmtDifferential, VerdictsAgreeWithTheMeaning) {
  const int cases = environment("LINMC_DIFFERENTIAL_CASES", 300);
  Generator g(environment("LINMC_DIFFERENTIAL_SEED", 1));
  int t = 0, f = 0, open = 0, slow = 0;
  for (int i = 0; i < cases; ++i) {
    const Case c = generate(g);
    const std::string out = runLinmc(c.text);
    if (out.find("result: ") == std::string::npos) {
      // The cycle search enumerates simple cycles and can take exponential
      // time; linmc stops it at its limit with a message (or the run times out).
      std::printf("case %d gave up (too complex):\n%s\n", i, c.text.c_str());
      ++slow;
      continue;
    }
    const bool saysF = out.find("result: F\n") != std::string::npos;
    const bool saysT = out.find("result: T\n") != std::string::npos;
    ASSERT_TRUE(saysF != saysT) << "case " << i << ":\n" << c.text << "\n" << out;
    ASSERT_EQ(parseText(c.text), 0) << c.text;
    Formula* spec = parsedSpec;
    const bool mustBeF = exactCandidateExists(spec);
    const bool mustBeT = !relaxedCandidateExists(spec) && !relaxedCandidateExists(spec, 1e-6);
    ASSERT_FALSE(mustBeF && mustBeT) << "the oracle contradicts itself on case " << i << ":\n" << c.text;
    if (mustBeF) {
      EXPECT_TRUE(saysF) << "case " << i << " must be F:\n" << c.text << "\n" << out;
    }
    if (mustBeT) {
      EXPECT_TRUE(saysT) << "case " << i << " must be T:\n" << c.text << "\n" << out;
    }
    if (saysF) {
      std::string error;
      const auto blocks = parseCounterexamples(out, &error);
      EXPECT_EQ(error, "") << c.text;
      for (const auto& z : blocks) EXPECT_EQ(replayCounterexample(spec, z).reason, "") << "case " << i << ":\n" << c.text << "\n" << out;
    }
    (mustBeF ? f : mustBeT ? t : open) += 1;
  }
  std::printf("differential cases: %d, decided T: %d, decided F: %d, either answer allowed: %d, too complex: %d\n",
              cases, t, f, open, slow);
  EXPECT_LE(slow, cases / 10);
  EXPECT_GT(t, cases / 10);
  EXPECT_GT(f, cases / 10);
}

}  // namespace
