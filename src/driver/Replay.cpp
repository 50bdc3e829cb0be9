/*
 * Turns the text of printed counterexamples back into decision vectors, simulates the linear model
 * from such a vector, judges the trajectory against a specification and draws the result as SVG.
 * The path runs from parseCounterexamples through replayCounterexample, which fills a Replay, to
 * replaySvg, which reads it. Dimensions, matrices and names come from theSystem and the horizons
 * from theHorizon, so a description must have been parsed first. Evaluating an atom writes the
 * current step into storage reached through the atom itself, so two evaluations of the same atom
 * must not overlap.
 */
#include "driver/Replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "language/LinearTerm.h"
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

// Each name lands at the variable's offset plus the element: a scalar x at offset 0 and a z of
// length 2 at offset 1 give "x", "z[0]", "z[1]".
std::vector<std::string> namesOf(int kind) {
  // Components by position in the kind's vector; a redeclared name keeps both places.
  std::vector<std::string> names(theSystem.lengthOf(kind));
  for (Variable* v : declared(kind))
    for (int e = 0; e < v->length; ++e)
      names[v->offset + e] = v->length == 1 ? v->name : std::string(v->name) + "[" + std::to_string(e) + "]";
  return names;
}

// The values between the "[" after the first "=" and the last "]" of a printed line.
bool valuesOf(const std::string& line, std::vector<double>& out) {
  // The bracket search starts at the "=" because the name before it can carry an index of its own:
  // in "input[0]=[1 2]" it must find the second "[". Without an "=" the npos is passed on and the
  // line is refused below.
  const size_t equals = line.find('=');
  const size_t open = equals == std::string::npos ? equals : line.find('[', equals);
  const size_t close = line.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream s(line.substr(open + 1, close - open - 1));
  out.clear();
  for (std::string word; s >> word;) {
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // Text left over after the number, as in "1.5x", refuses the whole line, and out may then hold
    // the values before it. Empty brackets succeed with no values, so callers must check the
    // count.
    if (*end) return false;
    out.push_back(v);
  }
  return true;
}

// Lists each distinct atom once, by pointer, in order of first occurrence from left to right. That
// order becomes the row index of atomHolds and atomMargin. The null test lets operators with a
// single operand recurse on both sides.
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

// Evaluates atoms on a simulated trajectory. It keeps a reference to the Replay, so x, y and
// inputs must be filled before the first call and the Replay must outlive it.
struct Simulation {
  const Replay& r;

  // Steps outside the simulated range are clamped, which makes the last values last forever. With
  // H = 5 and U = 2, step 9 reads u(2), x(6) and y(5), and step -1 reads step 0.
  double signal(const Variable* v, int element, int step) const {
    const int c = v->offset + element;
    step = std::max(step, 0);
    if (v->kind == KIND_INPUT) return r.inputs[std::min(step, r.U)][c];
    if (v->kind == KIND_STATE) return r.x[std::min(step, r.H + 1)][c];
    return r.y[std::min(step, r.H)][c];
  }

  // Adds up coefficient times signal for one side of a relation. The time of each term is
  // evaluated under the scope, so the atom's step parameter must be set before the call.
  double side(const LinearTerm* t, Binding* scope) const {
    double sum = 0.0;
    for (; t; t = t->next) {
      if (!t->variable) {
        sum += -t->coef;  // a constant term c carries the coefficient -c
        continue;
      }
      sum += t->coef * signal(t->variable, t->index, stepOf(firstElement(t->time->evaluate(scope))));
    }
    return sum;
  }

  // The atom's own relation at step k (later steps read as step H), strict
  // ones as their closures, within the tolerance.
  bool holds(Inequality* a, int k, double tolerance) const {
    // The step has to be stored before the two sides are computed, since their time expressions
    // read it from here.
    a->stepParameter()->data[0] = std::min(k, r.H);
    const double d = side(a->lhs, a->scope) - side(a->rhs, a->scope);
    if (a->op == OP_EQ) return std::fabs(d) <= tolerance;
    if (a->op == OP_NE) return true;  // the closure of either strict half always holds
    // With lhs 5 and rhs 5 the difference is 0, so "<" holds here just as "<=" does. A NaN
    // difference compares false and makes the atom fail.
    return d <= tolerance;
  }

  // Right side minus left side for < and <=, -|difference| for =,
  // |difference| for !=: at least 0 exactly where the atom holds.
  double margin(Inequality* a, int k) const {
    // No tolerance enters the margin: a difference of 5e-10 under a tolerance of 1e-9 holds, yet
    // its margin is -5e-10.
    a->stepParameter()->data[0] = std::min(k, r.H);
    const double d = side(a->lhs, a->scope) - side(a->rhs, a->scope);
    if (a->op == OP_EQ) return -std::fabs(d);
    if (a->op == OP_NE) return std::fabs(d);
    return -d;
  }
};

// Truth of f at steps 0 .. H of the word whose last letter repeats forever.
std::vector<bool> truth(const Formula* f, const Simulation& sim, double tolerance,
                        std::map<const Formula*, std::vector<bool>>& memo) {
  // Results are kept per formula node, so a subformula reached by several paths is evaluated once.
  if (auto it = memo.find(f); it != memo.end()) return it->second;
  const int H = sim.r.H;
  std::vector<bool> t(H + 1), a, b;
  // An atom is excluded because its left is not to be read as a subformula.
  if (f->kind != KIND_ATOM && f->left) a = truth(f->leftFormula(), sim, tolerance, memo);
  if (f->right) b = truth(f->right, sim, tolerance, memo);
  // The steps run backwards because until and release at step k need their own value at k + 1.
  // With H = 2, a = 1 1 0 and b = 0 0 1, until is true at step 2 through b, then at 1 and at 0
  // through a and the step after.
  for (int k = H; k >= 0; --k) {
    const int next = std::min(k + 1, H);
    switch (f->kind) {
      case KIND_ATOM: t[k] = sim.holds(f->atomOf(), k, tolerance); break;
      case KIND_TRUE: t[k] = true; break;
      case KIND_FALSE: t[k] = false; break;
      case KIND_NOT: t[k] = !a[k]; break;
      case KIND_AND: t[k] = a[k] && b[k]; break;
      case KIND_OR: t[k] = a[k] || b[k]; break;
      // At step H next is H itself, so the operand is read on the repeated letter.
      case KIND_NEXT: t[k] = a[next]; break;
      // On the repeated last letter an until holds exactly when its right
      // side does, and so does a release.
      case KIND_UNTIL: t[k] = b[k] || (k < H && a[k] && t[next]); break;
      case KIND_RELEASE: t[k] = b[k] && (k == H || a[k] || t[next]); break;
    }
  }
  memo[f] = t;
  return t;
}

}  // namespace

SignalNames signalNames() { return {namesOf(KIND_STATE), namesOf(KIND_INPUT), namesOf(KIND_OUTPUT)}; }

// Each vector holds the n initial state values, then the m inputs of step 0, those of step 1 and
// so on up to U. Reading stops at the first malformed block, and the blocks before it are
// returned.
std::vector<std::vector<double>> parseCounterexamples(const std::string& output, std::string* error) {
  std::vector<std::vector<double>> blocks;
  const int n = theSystem.stateLength, m = theSystem.inputLength, U = theHorizon.inputHorizon;
  std::istringstream lines(output);
  std::string line;
  std::vector<double> values;
  auto fail = [&](const std::string& why) {
    // A message already in error is kept. Blocks are numbered from 1, so a fault in the first one
    // is reported as counterexample 1.
    if (error && error->empty()) *error = "counterexample " + std::to_string(blocks.size() + 1) + ": " + why;
  };
  while (std::getline(lines, line)) {
    // The marker may stand anywhere in a line, and lines without it are skipped. Parsing starts at
    // the marker so that an "=" in front of it is not taken for the one before the values.
    const size_t at = line.find("state=   [");
    if (at == std::string::npos) continue;
    std::vector<double> z(n + (U + 1) * m, 0.0);
    if (!valuesOf(line.substr(at), values) || static_cast<int>(values.size()) != n) {
      fail("the state line does not hold " + std::to_string(n) + " values");
      return blocks;
    }
    std::copy(values.begin(), values.end(), z.begin());
    for (int j = 0; j < m; ++j) {
      const std::string head = "input[" + std::to_string(j) + "]=[";
      // The input lines must follow the state line directly, in index order, with the head at the
      // very start of the line.
      if (!std::getline(lines, line) || line.rfind(head, 0) != 0 || !valuesOf(line, values) ||
          static_cast<int>(values.size()) != U + 1) {
        fail("expected the line " + head + " with " + std::to_string(U + 1) + " values");
        return blocks;
      }
      // The text has one line per input across the steps, while the vector goes step by step. With
      // n = 2 and m = 2, input 1 at step 3 goes to z[2 + 3 * 2 + 1] = z[9].
      for (int k = 0; k <= U; ++k) z[n + k * m + j] = values[k];
    }
    blocks.push_back(z);
  }
  return blocks;
}

// z must hold at least n + (U + 1) * m entries, because the slices below are taken without a
// length check.
Replay replayCounterexample(Formula* spec, const std::vector<double>& z, double tolerance) {
  const System& s = theSystem;
  const int n = s.stateLength, m = s.inputLength, p = s.outputLength;
  Replay r;
  r.H = theHorizon.outputHorizon;
  r.U = theHorizon.inputHorizon;
  for (int k = 0; k <= r.U; ++k) r.inputs.emplace_back(z.begin() + n + k * m, z.begin() + n + (k + 1) * m);
  // u has one entry for each step 0 .. H + 1 whatever U is: H = 3 and U = 1 give u(0) followed by
  // u(1) four times.
  for (int k = 0; k <= r.H + 1; ++k) r.u.push_back(r.inputs[std::min(k, r.U)]);
  r.x.emplace_back(z.begin(), z.begin() + n);
  for (int k = 0; k <= r.H + 1; ++k) {
    // xk refers into r.x, which the push_back at the end of the body may reallocate, so it must
    // not be used after that.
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
    // The state after step H + 1 is dropped, which leaves x, u and y with H + 2 entries each.
    if (k <= r.H) r.x.push_back(next);
  }

  // Built after the simulation loop, since the atoms read the finished trajectory.
  Simulation sim{r};
  std::set<Inequality*> seen;
  collectAtoms(spec, r.atoms, seen);
  for (Inequality* a : r.atoms) {
    std::vector<bool> row;
    std::vector<double> margins;
    for (int k = 0; k <= r.H + 1; ++k) {
      row.push_back(sim.holds(a, k, tolerance));
      margins.push_back(sim.margin(a, k));
    }
    r.atomHolds.push_back(row);
    r.atomMargin.push_back(margins);
  }

  // The comparison below is negated so that a NaN difference counts as not resting.
  r.rests = true;
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(r.x[r.H + 1][i] - r.x[r.H][i]) <= tolerance)) r.rests = false;
  std::map<const Formula*, std::vector<bool>> memo;
  // The claim is judged on the word from its beginning, hence index 0. The memo belongs to this
  // trajectory and tolerance and cannot be reused for another.
  r.violates = truth(spec->neg(), sim, tolerance, memo)[0];
  if (!r.rests)
    r.reason = "the state does not rest at a fixed point from step " + std::to_string(r.H) + " on";
  else if (!r.violates)
    r.reason = "the trajectory satisfies the specification";
  return r;
}

// Stacks one panel per signal component, then one strip per atom, then the step numbers; top
// carries the vertical position from one part to the next.
std::string replaySvg(const Replay& r, const std::string& title) {
  const SignalNames names = signalNames();
  struct Series {
    std::string name;
    std::vector<double> values;
  };
  std::vector<Series> series;
  auto add = [&](const std::vector<std::string>& ns, const std::vector<std::vector<double>>& rows) {
    for (size_t c = 0; c < ns.size(); ++c) {
      Series s{ns[c], {}};
      for (const auto& row : rows) s.values.push_back(row[c]);
      series.push_back(s);
    }
  };
  add(names.states, r.x);
  add(names.inputs, r.u);
  add(names.outputs, r.y);

  // A step gets 40 pixels, but the plot is at least 360 wide: H = 3 gives 5 steps and 360, H = 20
  // gives 22 steps and 880.
  const int steps = r.H + 2, left = 110, width = std::max(360, 40 * steps), panel = 90, strip = 18;
  // Must agree with how top advances below. Three signals and two atoms need 40 + 3 * 110 + 2 * 18
  // + 40 = 446.
  const int height = 40 + static_cast<int>(series.size()) * (panel + 20) + static_cast<int>(r.atoms.size()) * strip + 40;
  auto xAt = [&](int k) { return left + (steps == 1 ? 0.0 : static_cast<double>(k) * width / (steps - 1)); };
  std::ostringstream svg;
  auto escape = [](const std::string& s) {
    std::string e;
    // Characters are replaced one at a time, so the "&" of an inserted entity is not escaped
    // again.
    for (char c : s) e += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return e;
  };
  char buf[64];
  auto num = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::string(buf);
  };
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << left + width + 40 << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << "<text x=\"10\" y=\"20\" font-size=\"14\">" << escape(title) << "</text>\n";

  // Steps at which some atom of the specification fails, shaded in every panel.
  std::vector<bool> failing(steps, false);
  for (const auto& row : r.atomHolds)
    for (int k = 0; k < steps; ++k) failing[k] = failing[k] || !row[k];

  int top = 40;
  for (const Series& s : series) {
    double lo = *std::min_element(s.values.begin(), s.values.end());
    double hi = *std::max_element(s.values.begin(), s.values.end());
    // A constant signal would leave yAt dividing by zero; the value 2 gets the range 1 to 3 and is
    // drawn at mid-height.
    if (hi - lo < 1e-9) lo -= 1, hi += 1;
    // SVG's y axis points down, so hi maps to the panel's top edge and lo to its bottom edge.
    auto yAt = [&](double v) { return top + panel - (v - lo) / (hi - lo) * panel; };
    // The shading is written first because later SVG elements are painted over earlier ones.
    for (int k = 0; k < steps; ++k)
      if (failing[k])
        svg << "<rect x=\"" << xAt(k) - 4 << "\" y=\"" << top << "\" width=\"8\" height=\"" << panel
            << "\" fill=\"#f4c7c3\"/>\n";
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << width << "\" height=\"" << panel
        << "\" fill=\"none\" stroke=\"#999\"/>\n";
    svg << "<text x=\"10\" y=\"" << top + panel / 2 << "\">" << escape(s.name) << "</text>\n";
    svg << "<text x=\"" << left - 6 << "\" y=\"" << top + 10 << "\" text-anchor=\"end\" font-size=\"10\">" << num(hi)
        << "</text>\n";
    svg << "<text x=\"" << left - 6 << "\" y=\"" << top + panel << "\" text-anchor=\"end\" font-size=\"10\">" << num(lo)
        << "</text>\n";
    svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" points=\"";
    for (int k = 0; k < steps; ++k) svg << xAt(k) << "," << yAt(s.values[k]) << " ";
    svg << "\"/>\n";
    for (int k = 0; k < steps; ++k)
      svg << "<circle cx=\"" << xAt(k) << "\" cy=\"" << yAt(s.values[k]) << "\" r=\"3\" fill=\"#1f5fbf\"/>\n";
    top += panel + 20;
  }
  for (size_t a = 0; a < r.atoms.size(); ++a) {
    svg << "<text x=\"10\" y=\"" << top + 13 << "\">" << escape(r.atoms[a]->name) << "</text>\n";
    for (int k = 0; k < steps; ++k)
      svg << "<rect x=\"" << xAt(k) - 6 << "\" y=\"" << top + 2 << "\" width=\"12\" height=\"" << strip - 4
          << "\" fill=\"" << (r.atomHolds[a][k] ? "#7cc47f" : "#d9534f") << "\"/>\n";
    top += strip;
  }
  for (int k = 0; k < steps; ++k)
    svg << "<text x=\"" << xAt(k) << "\" y=\"" << top + 16 << "\" text-anchor=\"middle\" font-size=\"10\">" << k
        << "</text>\n";
  svg << "<text x=\"" << left + width / 2 << "\" y=\"" << top + 32 << "\" text-anchor=\"middle\">step (from "
      << r.H << " on the run rests; green: atom holds, red: fails)</text>\n";
  svg << "</svg>\n";
  return svg.str();
}
