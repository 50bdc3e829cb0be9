#include "replay/Replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "model/LinearTerm.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"
#include "system/Unrolling.h"

namespace {

// Variables of a kind in declaration order (the lists run newest first).
std::vector<Variable*> declared(int kind) {
  std::vector<Variable*> vs;
  for (Variable* v = theSystem.variables[kind]; v; v = v->next) vs.push_back(v);
  std::reverse(vs.begin(), vs.end());
  return vs;
}

std::vector<std::string> namesOf(int kind) {
  // Components by position in the kind's vector; a redeclared name keeps both places.
  std::vector<std::string> names(theSystem.lengthOf(kind));
  for (Variable* v : declared(kind))
    for (int e = 0; e < v->length; ++e)
      names[v->offset + e] = v->length == 1 ? v->name : std::string(v->name) + "[" + std::to_string(e) + "]";
  return names;
}

// The values between the "[" after the first "=" and the last "]" of a printed
// line; *halfUnit gains the largest printedHalfUnit of them.
bool valuesOf(const std::string& line, std::vector<double>& out, double* halfUnit = nullptr) {
  const size_t equals = line.find('=');
  const size_t open = equals == std::string::npos ? equals : line.find('[', equals);
  const size_t close = line.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream s(line.substr(open + 1, close - open - 1));
  out.clear();
  for (std::string word; s >> word;) {
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    if (*end) return false;
    out.push_back(v);
    if (halfUnit) *halfUnit = std::max(*halfUnit, printedHalfUnit(word));
  }
  return true;
}

void collectAtoms(const Formula* f, std::vector<Inequality*>& atoms, std::set<Inequality*>& seen) {
  if (!f) return;
  if (f->kind == KIND_ATOM) {
    if (seen.insert(f->atomOf()).second) atoms.push_back(f->atomOf());
    return;
  }
  if (f->kind == KIND_TRUE || f->kind == KIND_FALSE) return;
  collectAtoms(f->leftFormula(), atoms, seen);
  collectAtoms(f->right, atoms, seen);
}

struct Simulation {
  const Replay& r;
  const RoundingBounds& rounding;
  // States and outputs as far as the atoms read them (the signal horizon S:
  // states 0 .. S + 1, outputs 0 .. S; S = H for a run that rests).
  const std::vector<std::vector<double>>& x;
  const std::vector<std::vector<double>>& y;
  int S;

  double signal(const Variable* v, int element, int step) const {
    const int c = v->offset + element;
    step = std::max(step, 0);
    if (v->kind == KIND_INPUT) return r.inputs[std::min(step, r.U)][c];
    if (v->kind == KIND_STATE) return x[std::min(step, S + 1)][c];
    return y[std::min(step, S)][c];
  }

  // The value of a term list; *magnitude gains the magnitudes of its terms.
  double side(const LinearTerm* t, Binding* scope, double* magnitude) const {
    double sum = 0.0;
    for (; t; t = t->next) {
      const double term =
          t->variable ? t->coef * signal(t->variable, t->index, stepOf(firstElement(t->time->evaluate(scope))))
                      : -t->coef;  // a constant term c carries the coefficient -c
      *magnitude += std::fabs(term);
      sum += term;
    }
    return sum;
  }

  // lhs - rhs of the atom at step k (later steps read as step H), and the sum
  // of the magnitudes of its terms.
  double difference(Inequality* a, int k, double* magnitude) const {
    a->stepParameter()->data[0] = std::min(k, r.H);
    *magnitude = 0.0;
    const double lhs = side(a->lhs, a->scope, magnitude);
    return lhs - side(a->rhs, a->scope, magnitude);
  }

  // The atom's own relation at step k, decided up to the tolerance relative to
  // the magnitudes of its terms plus what the printed decimals can change:
  // an equality or a non-strict relation holds within it, a strict one only
  // beyond it (so an atom and its twin never both hold).
  bool holds(Inequality* a, int k, double tolerance) const {
    double magnitude = 0.0;
    const double d = difference(a, k, &magnitude);
    const double slack = tolerance * magnitude + rounding.atom(a, k);
    switch (a->op) {
      case OP_EQ: return std::fabs(d) <= slack;
      case OP_NE: return std::fabs(d) > slack;
      case OP_LT: return d < -slack;
      default: return d <= slack;
    }
  }

  // The largest magnitude of the atom's coefficients on signals.
  static double largestCoefficient(const Inequality* a) {
    double largest = 0.0;
    for (const LinearTerm* t : {a->lhs, a->rhs})
      for (; t; t = t->next)
        if (t->variable) largest = std::max(largest, std::fabs(t->coef));
    return largest;
  }

  // How far the atom is from changing its truth at step k, in units of its
  // largest coefficient: for a strict relation that holds or a non-strict one
  // that fails (whose twin is strict and holds) the distance to its boundary;
  // none (negative) for equalities and for non-strict relations that hold.
  double distanceToBoundary(Inequality* a, int k) const {
    double scale = 0.0;
    const double d = difference(a, k, &scale);
    const double largest = largestCoefficient(a);
    if (largest == 0.0) return -1.0;
    switch (a->op) {
      case OP_EQ: return std::fabs(d) > 0.0 ? std::fabs(d) / largest : -1.0;
      case OP_NE: return std::fabs(d) / largest;
      case OP_LT: return d < 0.0 ? -d / largest : d / largest;
      default: return d > 0.0 ? d / largest : -1.0;
    }
  }

  // How far the relation is from its boundary, whether it holds or not, in
  // units of its largest coefficient; -1 for an atom without signals.
  double boundaryDistance(Inequality* a, int k) const {
    double scale = 0.0;
    const double d = difference(a, k, &scale);
    const double largest = largestCoefficient(a);
    return largest == 0.0 ? -1.0 : std::fabs(d) / largest;
  }

  // Right side minus left side for < and <=, -|difference| for =,
  // |difference| for !=: at least 0 exactly where the atom holds.
  double signedMargin(Inequality* a, int k) const {
    double scale = 0.0;
    const double d = difference(a, k, &scale);
    if (a->op == OP_EQ) return -std::fabs(d);
    if (a->op == OP_NE) return std::fabs(d);
    return -d;
  }
};

// Truth of f at steps 0 .. H of the word whose last letter repeats forever.
std::vector<bool> truth(const Formula* f, const Simulation& sim, double tolerance,
                        std::map<const Formula*, std::vector<bool>>& memo) {
  if (auto it = memo.find(f); it != memo.end()) return it->second;
  const int H = sim.r.H;
  std::vector<bool> t(H + 1), a, b;
  if (f->kind != KIND_ATOM && f->left) a = truth(f->leftFormula(), sim, tolerance, memo);
  if (f->right) b = truth(f->right, sim, tolerance, memo);
  for (int k = H; k >= 0; --k) {
    const int next = std::min(k + 1, H);
    switch (f->kind) {
      case KIND_ATOM: t[k] = sim.holds(f->atomOf(), k, tolerance); break;
      case KIND_TRUE: t[k] = true; break;
      case KIND_FALSE: t[k] = false; break;
      case KIND_NOT: t[k] = !a[k]; break;
      case KIND_AND: t[k] = a[k] && b[k]; break;
      case KIND_OR: t[k] = a[k] || b[k]; break;
      // On a finite word a written next fails at the last step and its dual
      // holds there.
      case KIND_NEXT: t[k] = sim.r.allRuns && k == H ? f->weakNext : a[next]; break;
      // On the repeated last letter an until holds exactly when its right
      // side does, and so does a release.
      case KIND_UNTIL: t[k] = b[k] || (k < H && a[k] && t[next]); break;
      case KIND_RELEASE: t[k] = b[k] && (k == H || a[k] || t[next]); break;
    }
  }
  memo[f] = t;
  return t;
}

// The atom occurrences that make f hold at step k of the word (f in negation
// normal form, its truth in memo): the first true side of an or, the step
// where an until is fulfilled and the steps before it, the steps a release
// holds its right side up to the one that releases it.
struct Witness {
  const std::map<const Formula*, std::vector<bool>>& memo;
  const std::map<const Inequality*, size_t>& rowOf;  // NNF atom -> row of the atom it comes from
  std::vector<std::vector<bool>>& marked;
  int H;
  bool finite;
  std::set<std::pair<const Formula*, int>> done;

  bool at(const Formula* f, int k) const { return memo.at(f)[std::min(k, H)]; }

  void mark(const Formula* f, int k) {
    k = std::min(k, H);
    if (!done.insert({f, k}).second) return;
    const Formula* a = f->kind == KIND_ATOM || !f->left ? nullptr : f->leftFormula();
    const Formula* b = f->right;
    switch (f->kind) {
      case KIND_ATOM:
        if (auto it = rowOf.find(f->atomOf()); it != rowOf.end()) marked[it->second][k] = true;
        break;
      case KIND_AND: mark(a, k); mark(b, k); break;
      case KIND_OR: mark(at(a, k) ? a : b, k); break;
      case KIND_NEXT:
        if (!finite || k < H) mark(a, k + 1);
        break;
      case KIND_UNTIL: {
        int j = k;
        while (j < H && !at(b, j)) ++j;
        for (int i = k; i < j; ++i) mark(a, i);
        mark(b, j);
        break;
      }
      case KIND_RELEASE: {
        int j = k;
        while (j < H && !at(a, j)) ++j;
        for (int i = k; i <= j; ++i) mark(b, i);
        if (at(a, j)) mark(a, j);
        break;
      }
      default: break;
    }
  }
};

}  // namespace

std::vector<Inequality*> specificationAtoms(const Formula* spec) {
  std::vector<Inequality*> atoms;
  std::set<Inequality*> seen;
  collectAtoms(spec, atoms, seen);
  return atoms;
}

RoundingBounds roundingBounds(double halfUnit) {
  return roundingBounds(std::vector<double>(static_cast<size_t>(theSystem.stateLength), halfUnit),
                        std::vector<double>(static_cast<size_t>(theSystem.inputLength), halfUnit));
}

RoundingBounds roundingBounds(const std::vector<double>& stateHalf, const std::vector<double>& inputHalf) {
  const System& s = theSystem;
  const int n = s.stateLength, m = s.inputLength, p = s.outputLength, H = theHorizon.outputHorizon;
  const int S = theHorizon.allRuns ? std::max(H, farthestReadStep()) : H;  // the signal horizon
  // Printed values are off by up to half a unit of their last decimal; the
  // errors of the run follow as e(k+1) = |A| e(k) + |B| h, each bound twice
  // over for the arithmetic.
  RoundingBounds b;
  for (double h : inputHalf) b.u.push_back(2.0 * h);
  std::vector<double> e(stateHalf);
  for (int k = 0; k <= S + 1; ++k) {
    std::vector<double> ex(n), ey(p, 0.0), next(n, 0.0);
    for (int i = 0; i < n; ++i) ex[i] = 2.0 * e[i];
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < n; ++j) ey[i] += std::fabs(s.C->m(i, j)) * e[j];
      for (int j = 0; j < m; ++j) ey[i] += std::fabs(s.D->m(i, j)) * inputHalf[j];
      ey[i] *= 2.0;
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) next[i] += std::fabs(s.A->m(i, j)) * e[j];
      for (int j = 0; j < m; ++j) next[i] += std::fabs(s.B->m(i, j)) * inputHalf[j];
    }
    b.x.push_back(ex);
    if (k <= S) b.y.push_back(ey);
    e.swap(next);
  }
  return b;
}

double RoundingBounds::rest(int i) const {
  const size_t H = static_cast<size_t>(theHorizon.outputHorizon);
  return x[H + 1][i] + x[H][i];
}

double RoundingBounds::of(const Variable* v, int element, int step) const {
  const int c = v->offset + element;
  step = std::max(step, 0);
  if (v->kind == KIND_INPUT) return u[c];
  if (v->kind == KIND_STATE) return x[std::min(step, static_cast<int>(x.size()) - 1)][c];
  return y[std::min(step, static_cast<int>(y.size()) - 1)][c];
}

double RoundingBounds::atom(Inequality* a, int k) const {
  a->stepParameter()->data[0] = std::min(k, theHorizon.outputHorizon);
  double bound = 0.0;
  for (const LinearTerm* t : {a->lhs, a->rhs})
    for (; t; t = t->next)
      if (t->variable)
        bound += std::fabs(t->coef) * of(t->variable, t->index, stepOf(firstElement(t->time->evaluate(a->scope))));
  return bound;
}

double printedHalfUnit(const std::string& number) {
  size_t i = number.find_first_not_of(" \t");
  if (i == std::string::npos) return 0.0;
  if (number[i] == '+' || number[i] == '-') ++i;
  if (number.find_first_of("xX", i) != std::string::npos) return 0.0;  // hexadecimal: exact
  int digits = 0, significant = 0, decimals = 0;
  bool point = false;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++digits;
    if (c != '0' || significant > 0) ++significant;
    if (point) ++decimals;
  }
  if (digits == 0) return 0.0;  // inf, nan: read as written
  const bool exponentForm = i < number.size() && (number[i] == 'e' || number[i] == 'E');
  if (significant >= 17 || (significant == 0 && exponentForm)) return 0.0;
  const long exponent = exponentForm ? std::strtol(number.c_str() + i + 1, nullptr, 10) : 0;
  // 5 units of the digit after the last: "5e-7" for six decimals, read as
  // the nearest double like any printed number.
  return std::strtod(("5e" + std::to_string(exponent - decimals - 1)).c_str(), nullptr);
}

std::string printedNumber(double v, const char* format) {
  char text[512];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

PrintedValues printedValues(const std::vector<double>& z, const char* format) {
  PrintedValues p;
  for (double v : z) {
    const std::string text = printedNumber(v, format);
    p.z.push_back(std::strtod(text.c_str(), nullptr));
    p.halfUnit = std::max(p.halfUnit, printedHalfUnit(text));
  }
  return p;
}

namespace {

Replay replayWith(Formula* spec, const std::vector<double>& z, double tolerance, const RoundingBounds& rounding);

// The largest magnitude of each signal of z's run: per state component over
// steps 0 .. H + 1, per input component over u(0) .. u(U) (states first).
std::vector<double> signalMagnitudes(Formula* spec, const std::vector<double>& z) {
  const Replay r = replayWith(spec, z, kReplayTolerance, roundingBounds(0.0));
  const int n = theSystem.stateLength, m = theSystem.inputLength;
  std::vector<double> scales(static_cast<size_t>(n + m), 0.0);
  for (const std::vector<double>& xk : r.x)
    for (int i = 0; i < n && i < static_cast<int>(xk.size()); ++i)
      if (std::isfinite(xk[i])) scales[i] = std::max(scales[i], std::fabs(xk[i]));
  for (const std::vector<double>& uk : r.inputs)
    for (int j = 0; j < m && j < static_cast<int>(uk.size()); ++j)
      if (std::isfinite(uk[j])) scales[n + j] = std::max(scales[n + j], std::fabs(uk[j]));
  return scales;
}

// The magnitude of each signal that a printed format must show: a component
// below 1e-12 of the largest of them all is taken as zero (round-off where
// the solver meant 0): any format shows it.
std::vector<double> signalScales(Formula* spec, const std::vector<double>& z) {
  std::vector<double> scales = signalMagnitudes(spec, z);
  double largest = 0.0;
  for (double v : scales) largest = std::max(largest, v);
  for (double& v : scales)
    if (!(v >= 1e-12 * largest)) v = 0.0;
  return scales;
}

}  // namespace

std::vector<double> judgedValues(Formula* spec, const std::vector<double>& z) {
  if (passesAtFullPrecision(spec, z)) return z;
  double largest = 0.0;
  for (double v : z)
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  std::vector<double> snapped(z);
  for (double& v : snapped)
    if (std::fabs(v) < 0x1p-50 * largest) v = 0.0;
  return snapped;
}

int counterexampleFormat(Formula* spec, const std::vector<double>& given) {
  const std::vector<double> z = judgedValues(spec, given);
  // The values themselves first: the allowance for printed decimals widens
  // every relation, and only the solver's doubles say whether the run is one.
  if (!passesAtFullPrecision(spec, z)) return -1;
  // The allowance for printed decimals widens every relation: a format whose
  // half unit is a large part of some signal's values would pass a run whose
  // equalities and bounds on that signal hold only to its last printed digit,
  // and prints the signal as next to nothing (a plant in units of 1e-7
  // printed as zeros; an input in 1e-6 beside states in 1e4). More
  // decimals, then.
  double smallestScale = HUGE_VAL;
  for (double v : signalScales(spec, z))
    if (v > 0.0) smallestScale = std::min(smallestScale, v);
  const size_t last = std::size(kCounterexampleFormats) - 1;
  for (size_t f = 0; f < last; ++f) {
    const PrintedValues p = printedValues(z, kCounterexampleFormats[f]);
    if (smallestScale < HUGE_VAL && p.halfUnit > kPrintedPrecision * smallestScale) continue;
    const Replay r = replayCounterexample(spec, p.z, kReplayTolerance, p.halfUnit);
    if (r.confirmed() && r.allowanceShare <= kPrintedPrecision) return static_cast<int>(f);
  }
  // The round-trip form reads back as z itself, judged at full precision
  // above.
  return static_cast<int>(last);
}

SignalNames signalNames() { return {namesOf(KIND_STATE), namesOf(KIND_INPUT), namesOf(KIND_OUTPUT)}; }

std::vector<std::vector<double>> parseCounterexamples(const std::string& output, std::string* error,
                                                      std::vector<double>* halfUnits) {
  std::vector<std::vector<double>> blocks;
  const int n = theSystem.stateLength, m = theSystem.inputLength, U = theHorizon.inputHorizon;
  std::istringstream lines(output);
  std::string line;
  std::vector<double> values;
  auto fail = [&](const std::string& why) {
    if (error && error->empty()) *error = "counterexample " + std::to_string(blocks.size() + 1) + ": " + why;
  };
  while (std::getline(lines, line)) {
    const size_t at = line.find("state=   [");
    if (at == std::string::npos) continue;
    std::vector<double> z(n + (U + 1) * m, 0.0);
    double halfUnit = 0.0;
    // A block of another description names the difference: counts of
    // values and of input lines are those of its model and horizons.
    auto count = [](size_t k, const char* what) { return std::to_string(k) + " " + what + (k == 1 ? "" : "s"); };
    const std::string states = count(n, "state component"), inputs = count(m, "input component");
    if (!valuesOf(line.substr(at), values, &halfUnit)) {
      fail("the state line does not read as a list of numbers");
      return blocks;
    }
    if (static_cast<int>(values.size()) != n) {
      fail("the state line holds " + count(values.size(), "value") + ", the description has " + states +
           ": the output is not of this description");
      return blocks;
    }
    std::copy(values.begin(), values.end(), z.begin());
    for (int j = 0; j < m; ++j) {
      const std::string head = "input[" + std::to_string(j) + "]=[";
      if (!std::getline(lines, line) || line.rfind(head, 0) != 0) {
        fail("the block has " + count(j, "input line") + ", the description has " + inputs +
             " (expected the line " + head + "): the output is not of this description");
        return blocks;
      }
      if (!valuesOf(line, values, &halfUnit)) {
        fail("the line " + head + " does not read as a list of numbers");
        return blocks;
      }
      if (static_cast<int>(values.size()) != U + 1) {
        fail("the line " + head + " holds " + count(values.size(), "value") + ", the description's input horizon " +
             std::to_string(U) + " gives " + std::to_string(U + 1) + ": the output is not of this description");
        return blocks;
      }
      for (int k = 0; k <= U; ++k) z[n + k * m + j] = values[k];
    }
    // An input line more than the model has.
    const std::streampos after = lines.tellg();
    if (std::getline(lines, line) && line.rfind("input[", 0) == 0) {
      int inputLines = m;
      while (line.rfind("input[", 0) == 0) {
        ++inputLines;
        if (!std::getline(lines, line)) break;
      }
      fail("the block has " + count(inputLines, "input line") + ", the description has " + inputs +
           ": the output is not of this description");
      return blocks;
    }
    lines.clear();
    lines.seekg(after);
    blocks.push_back(z);
    if (halfUnits) halfUnits->push_back(halfUnit);
  }
  return blocks;
}

namespace {
Replay replayWith(Formula* spec, const std::vector<double>& z, double tolerance, const RoundingBounds& rounding);
}  // namespace

namespace {
RoundingBounds fullPrecisionBounds(Formula* spec, const std::vector<double>& z);
}  // namespace

Replay replayCounterexample(Formula* spec, const std::vector<double>& z, double tolerance, double halfUnit) {
  if (halfUnit == 0.0) return replayWith(spec, z, tolerance, fullPrecisionBounds(spec, z));
  return replayWith(spec, z, tolerance, roundingBounds(halfUnit));
}

namespace {

Replay replayWith(Formula* spec, const std::vector<double>& z, double tolerance, const RoundingBounds& rounding) {
  const System& s = theSystem;
  const int n = s.stateLength, m = s.inputLength, p = s.outputLength;
  Replay r;
  r.H = theHorizon.outputHorizon;
  r.U = theHorizon.inputHorizon;
  r.allRuns = theHorizon.allRuns;
  // A run that need not rest goes on as far as the atoms read it.
  const int S = r.allRuns ? std::max(r.H, farthestReadStep()) : r.H;
  for (int k = 0; k <= r.U; ++k) r.inputs.emplace_back(z.begin() + n + k * m, z.begin() + n + (k + 1) * m);
  for (int k = 0; k <= S + 1; ++k) r.u.push_back(r.inputs[std::min(k, r.U)]);
  r.x.emplace_back(z.begin(), z.begin() + n);
  for (int k = 0; k <= S + 1; ++k) {
    const std::vector<double>& xk = r.x[k];
    const std::vector<double>& uk = r.u[k];
    std::vector<double> yk(p, 0.0), next(n, 0.0);
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < n; ++j) yk[i] += s.C->m(i, j) * xk[j];
      for (int j = 0; j < m; ++j) yk[i] += s.D->m(i, j) * uk[j];
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) next[i] += s.A->m(i, j) * xk[j];
      for (int j = 0; j < m; ++j) next[i] += s.B->m(i, j) * uk[j];
    }
    r.y.push_back(yk);
    if (k <= S) r.x.push_back(next);
  }
  // The signals beyond step H + 1 are read by the atoms only; the tables hold 0 .. H + 1.
  const std::vector<std::vector<double>> farX(r.x), farY(r.y);
  r.x.resize(static_cast<size_t>(r.H) + 2);
  r.u.resize(static_cast<size_t>(r.H) + 2);
  r.y.resize(static_cast<size_t>(r.H) + 2);

  Simulation sim{r, rounding, farX, farY, S};
  std::set<Inequality*> seen;
  collectAtoms(spec, r.atoms, seen);
  std::vector<double> atomScale, atomAllowance;
  for (Inequality* a : r.atoms) {
    std::vector<bool> row;
    std::vector<double> margins;
    double scale = 0.0, allowance = 0.0;
    for (int k = 0; k <= r.H + 1; ++k) {
      row.push_back(sim.holds(a, k, tolerance));
      margins.push_back(sim.signedMargin(a, k));
      double magnitude = 0.0;
      sim.difference(a, k, &magnitude);
      scale = std::max(scale, magnitude);
      allowance = std::max(allowance, rounding.atom(a, k));
    }
    r.atomHolds.push_back(row);
    r.atomMargin.push_back(margins);
    atomScale.push_back(scale);
    atomAllowance.push_back(allowance);
  }
  // What the printed decimals may change of each atom, against the atom's
  // own magnitude over the run; an atom next to nothing beside the others
  // (round-off where the solver meant 0) is passed over.
  double largestScale = 0.0;
  for (double v : atomScale) largestScale = std::isfinite(v) ? std::max(largestScale, v) : largestScale;
  for (size_t a = 0; a < atomScale.size(); ++a)
    if (atomScale[a] >= 1e-12 * largestScale && atomScale[a] > 0.0)
      r.allowanceShare = std::max(r.allowanceShare, atomAllowance[a] / atomScale[a]);

  // At rest: each component's change from H to H + 1 within the tolerance
  // relative to the magnitudes that make up the step, plus what the rounding
  // of the printed values can make of it.
  r.rests = true;
  for (int i = 0; i < n; ++i) {
    double magnitude = std::fabs(r.x[r.H][i]);
    for (int j = 0; j < n; ++j) magnitude += std::fabs(s.A->m(i, j) * r.x[r.H][j]);
    for (int j = 0; j < m; ++j) magnitude += std::fabs(s.B->m(i, j) * r.u[r.H][j]);
    if (!(std::fabs(r.x[r.H + 1][i] - r.x[r.H][i]) <= tolerance * magnitude + rounding.rest(i))) r.rests = false;
  }
  for (size_t a = 0; a < r.atoms.size(); ++a)
    for (int k = 0; k <= r.H; ++k) {
      const double mk = sim.distanceToBoundary(r.atoms[a], k);
      if (mk >= 0.0 && (r.marginAtom.empty() || mk < r.smallestMargin)) {
        r.smallestMargin = mk;
        r.marginAtom = r.atoms[a]->name;
        r.marginStep = k;
      }
    }
  std::map<const Formula*, std::vector<bool>> memo;
  Formula* negated = spec->neg();
  r.violates = truth(negated, sim, tolerance, memo)[0];
  std::map<const Inequality*, size_t> rowOf;
  for (size_t i = 0; i < r.atoms.size(); ++i)
    for (Inequality* a : {r.atoms[i], r.atoms[i]->negation})
      for (Inequality* form : {a, a ? a->ltVariant : nullptr, a ? a->gtVariant : nullptr})
        if (form) rowOf.emplace(form, i);
  r.witnessed.assign(r.atoms.size(), std::vector<bool>(r.H + 2, false));
  r.premised = r.witnessed;
  // The negation of P -> Q is P /\ !Q: P's occurrences are the premise met,
  // !Q's the claim failing.
  const bool implication = spec->kind == KIND_OR && spec->leftFormula()->kind == KIND_NOT && negated->kind == KIND_AND;
  if (r.violates && implication) {
    Witness{memo, rowOf, r.premised, r.H, r.allRuns, {}}.mark(negated->leftFormula(), 0);
    Witness{memo, rowOf, r.witnessed, r.H, r.allRuns, {}}.mark(negated->right, 0);
  } else if (r.violates) {
    Witness{memo, rowOf, r.witnessed, r.H, r.allRuns, {}}.mark(negated, 0);
  }
  for (size_t a = 0; a < r.atoms.size(); ++a)
    for (int k = 0; k <= r.H + 1; ++k) {
      if (!r.witnessed[a][k]) continue;
      const double mk = sim.boundaryDistance(r.atoms[a], k);
      if (mk >= 0.0 && (r.breakingAtom.empty() || mk < r.breakingMargin)) {
        r.breakingMargin = mk;
        r.breakingAtom = r.atoms[a]->name;
        r.breakingStep = k;
      }
    }
  if (!r.rests && !r.allRuns)
    r.reason = "the state does not rest at a fixed point from step " + std::to_string(r.H) + " on";
  else if (!r.violates)
    r.reason = "the trajectory satisfies the specification";
  return r;
}

}  // namespace

namespace {

// At full precision each state and input component may be off by 2^-40 of
// its own largest magnitude over the run: the round-off of a solver that
// meant 0 (an input at -1e-17 against its bound 0), or of an exact solution
// rounded to doubles, whose simulated rest drifts by round-off; never what
// the printed decimals of a small signal beside large ones would allow.
RoundingBounds fullPrecisionBounds(Formula* spec, const std::vector<double>& z) {
  const std::vector<double> scales = signalMagnitudes(spec, z);
  const int n = theSystem.stateLength;
  std::vector<double> stateNoise(scales.begin(), scales.begin() + n), inputNoise(scales.begin() + n, scales.end());
  for (double& v : stateNoise) v *= 0x1p-40;
  for (double& v : inputNoise) v *= 0x1p-40;
  return roundingBounds(stateNoise, inputNoise);
}

}  // namespace

bool passesAtFullPrecision(Formula* spec, const std::vector<double>& z) {
  return replayCounterexample(spec, z, kReplayTolerance, 0.0).confirmed();
}
