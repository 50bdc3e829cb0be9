#include "search/Relaxation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algebra/Matrix.h"
#include "search/Checker.h"
#include "search/Confirmation.h"
#include "search/PathIndex.h"
#include "base/TestSwitches.h"
#include "logic/Formula.h"
#include "logic/Node.h"
#include "solver/Tableau.h"
#include "system/ExactRows.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

// The relaxation is due once the search has created this many steps, plus
// so many per group of the unrolled graph: checks answered within that pay
// nothing for it.
constexpr long kDueBase = 1024;
constexpr long kDuePerGroup = 32;
// Unrolled graphs beyond this many groups are not relaxed.
constexpr long kMaxGroups = 1L << 16;
// LPs over all rounds, at most this many per group.
constexpr long kSolvesPerGroup = 4;
// Forward and backward passes, at most this many times.
constexpr int kMaxRounds = 3;
// The exact (lifted) hull of one step's alternatives: at most so many
// alternatives over at most so many distinct linear forms.
constexpr size_t kMaxHullAlternatives = 8;
constexpr size_t kMaxHullForms = 8;
// Unknowns the lifted hulls add to one LP, all steps together: beyond them a
// step keeps its common atoms only, so that no LP grows far beyond a question.
constexpr int kMaxHullUnknowns = 64;

enum class Mode { Off, Due, Eager };

Mode mode() {
  const TestSwitches& s = testSwitches();
  if (!s.pathReductions || s.relaxation == RelaxationSwitch::Off) return Mode::Off;
  return s.relaxation == RelaxationSwitch::Eager ? Mode::Eager : Mode::Due;
}

// One constraint of a relaxation LP, as a tableau row: data[0] = c, then the
// coefficients of z and of the hull's own unknowns (missing ones are 0).
struct Row {
  int op;
  std::vector<double> data;
};

// The same in exact arithmetic, built from the exact rows alongside.
struct ExactLpRow {
  int op;
  ExactRow data;
};

// Whether exact row a is alpha times exact row g in the coefficients of z
// (the first n), alpha read at column first; alpha is set when it is.
bool exactMultiple(const ExactRow& a, const ExactRow& g, int first, int n, mpq_class* alpha) {
  if (sgn(g[static_cast<size_t>(1 + first)]) == 0) return false;
  *alpha = a[static_cast<size_t>(1 + first)] / g[static_cast<size_t>(1 + first)];
  for (int k = 0; k < n; ++k)
    if (a[static_cast<size_t>(1 + k)] != *alpha * g[static_cast<size_t>(1 + k)]) return false;
  return true;
}

// The LP of one group: the decision vector z (N unknowns) and the hulls'
// unknowns after it.
struct Program {
  int N;
  int extra = 0;
  std::vector<Row> rows;
  // The LP again over the exact rows, for the confirmation of an infeasible
  // answer; exactKnown is false when a hull read from the doubles has no
  // exact counterpart (then the answer cannot be confirmed).
  std::vector<ExactLpRow> exact;
  bool exactKnown = true;

  explicit Program(int n) : N(n) {}
  int addUnknowns(int k) {
    const int first = N + extra;
    extra += k;
    return first;
  }
  // A row over z (1 + N entries); a strict row enters as its closure.
  void addZRow(int op, const Matrix* m, const ExactRow& e) {
    rows.push_back({op == OP_EQ ? OP_EQ : OP_LE, std::vector<double>(m->data, m->data + 1 + N)});
    exact.push_back({op == OP_EQ ? OP_EQ : OP_LE, e});
  }
  void addAtom(Inequality* a, int step) {
    if (a->op == OP_EQ || a->op == OP_LT || a->op == OP_LE) addZRow(a->op, atomRow(a, step), exactAtomRowAt(a, step));
  }
  // Whether the exact LP is proved infeasible (its rows padded to every
  // unknown, its doubles the exact entries rounded, to guide the search).
  bool exactlyInfeasible() const {
    if (!exactKnown) return false;
    const int W = N + extra;
    std::vector<ExactRow> padded;
    std::vector<std::vector<double>> guides;
    padded.reserve(exact.size());
    guides.reserve(exact.size());
    std::vector<RefutedRow> list;
    for (const ExactLpRow& r : exact) {
      padded.push_back(r.data);
      padded.back().resize(static_cast<size_t>(1 + W));
      guides.emplace_back();
      for (const mpq_class& v : padded.back()) guides.back().push_back(v.get_d());
    }
    for (size_t i = 0; i < exact.size(); ++i) list.push_back({exact[i].op, guides[i].data(), &padded[i]});
    return confirmClosureInfeasible(W, list);
  }
  // Closure-infeasible on the host (undecided counts as feasible).
  bool infeasible(long* pivots) const {
    const int W = N + extra;
    Tableau t(W);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      Matrix* m = new Matrix(1, 1 + W);
      std::copy(it->data.begin(), it->data.end(), m->data);
      t.addConstraint(it->op, m);
    }
    const FeasibilityAnswer answer = t.decide();
    *pivots += answer.pivots;
    t.release();
    sweepMatricesIfWorthwhile();
    return answer.kind == FeasibilityAnswer::INFEASIBLE;
  }
};

// A row alpha f . z <= c (or its negation) that bounds the form f . z from
// above or from below, and the bound c / alpha.
struct Bound {
  const double* row = nullptr;
  bool negated = false;
  double value = 0;
};

struct Relaxation {
  int H = 0, n = 0, N = 0;
  bool ran = false, usable = false;
  long created = 0, due = -1;
  std::vector<const Node*> nodes;  // the graph's nodes but the init node, by id
  std::unordered_map<const Node*, int> index;
  std::vector<std::vector<int>> preds, succs;
  std::vector<char> rootSucc;
  std::vector<int> atomSet;  // of each node
  // Atom sets as lists of atoms in first-seen order (deterministic), interned.
  std::unordered_map<const Inequality*, int> atomNumber;
  std::vector<Inequality*> atoms;
  std::vector<std::vector<int>> sets;
  std::map<std::vector<int>, int> setIds;
  struct Closing {
    int node;
    int atomSet;
    std::vector<int> preds;  // nodes at H - 1 it follows
  };
  std::vector<Closing> closings;
  std::unordered_map<const Set*, int> closingOf;  // by loop constraint set
  std::vector<std::vector<int>> closingsAfter;     // of each node at H - 1
  std::vector<char> alive;                         // of (depth, node) at depth * n + node
  std::vector<char> closingAlive;
  std::map<std::vector<int>, int> combos;          // sorted atom-set ids of one step's alternatives
  std::vector<std::vector<int>> comboSets;
  std::map<std::vector<int>, bool> answers;        // LP key: infeasible
  long solveBudget = 0;
  RelaxationCounts counts;

  int intern(std::vector<int> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    auto [at, added] = setIds.emplace(list, static_cast<int>(sets.size()));
    if (added) sets.push_back(std::move(list));
    return at->second;
  }
  int number(Inequality* a) {
    auto [at, added] = atomNumber.emplace(a, static_cast<int>(atoms.size()));
    if (added) atoms.push_back(a);
    return at->second;
  }

  void build(const Checker& checker);
  void run(Checker& checker);
  // Tests every live group; with bothSides the steps after it count too.
  bool forward(Checker& checker, bool bothSides);
  bool backward();
  std::vector<int> alternatives(std::vector<int> top, int depth);
  std::vector<int> continuations(int v, int depth);
  int combo(std::vector<int> ids);
  bool relaxedInfeasible(Checker& checker, int top, int ownSet, const std::vector<int>& combosBelow,
                         const std::vector<int>& combosAbove);
  void addHull(Program& p, const std::vector<int>& alternativeSets, int step) const;
  bool deadGroup(const Node* node, const Set* loopSet, int depth) const;
};

// Never destroyed: a run that ends with a message need not free it.
Relaxation& relax = *new Relaxation();

void Relaxation::build(const Checker& checker) {
  H = checker.horizon->outputHorizon;
  N = decisionLength();
  const Node* init = static_cast<const Node*>(checker.graph->first());
  for (const Node* v : items<Node>(checker.graph))
    if (v != init) {
      index.emplace(v, static_cast<int>(nodes.size()));
      nodes.push_back(v);
    }
  n = static_cast<int>(nodes.size());
  preds.assign(n, {});
  succs.assign(n, {});
  rootSucc.assign(n, 0);
  closingsAfter.assign(n, {});
  for (int k = 0; k < init->succCount; ++k) {
    auto at = index.find(init->succ[k]);
    if (at != index.end()) rootSucc[at->second] = 1;
  }
  for (int v = 0; v < n; ++v) {
    std::vector<int> list;
    for (int a = 0; a < nodes[v]->atomCount; ++a) list.push_back(number(nodes[v]->atoms[a]));
    atomSet.push_back(intern(std::move(list)));
    for (int k = 0; k < nodes[v]->succCount; ++k) {
      auto at = index.find(nodes[v]->succ[k]);
      if (at == index.end()) continue;
      succs[v].push_back(at->second);
      preds[at->second].push_back(v);
    }
  }
  for (int t = 0; t < n; ++t)
    for (const Set* c : items<Set>(nodes[t]->visited)) {
      std::vector<int> list;
      for (Inequality* a : items<Inequality>(c)) list.push_back(number(a));
      closingOf.emplace(c, static_cast<int>(closings.size()));
      for (int v : preds[t]) closingsAfter[v].push_back(static_cast<int>(closings.size()));
      closings.push_back({t, intern(std::move(list)), preds[t]});
    }
  // Alive at first: what the init node reaches at the depth.
  alive.assign(static_cast<size_t>(n) * H, 0);
  for (int v = 0; v < n; ++v) alive[static_cast<size_t>(v)] = rootSucc[v];
  for (int d = 1; d < H; ++d)
    for (int v = 0; v < n; ++v)
      for (int p : preds[v]) alive[static_cast<size_t>(d) * n + v] |= alive[static_cast<size_t>(d - 1) * n + p];
  closingAlive.assign(closings.size(), 0);
  for (size_t c = 0; c < closings.size(); ++c)
    for (int p : closings[c].preds) closingAlive[c] |= alive[static_cast<size_t>(H - 1) * n + p];
}

std::vector<int> Relaxation::alternatives(std::vector<int> top, int depth) {
  // The alternatives of steps depth - 1 .. 0 below the live nodes top at
  // depth (earliest step first): the atom sets of the live groups that lead
  // to one of them.
  std::vector<int> result(static_cast<size_t>(depth), -1);
  std::vector<char> mark(n, 0);
  for (int j = depth - 1; j >= 0; --j) {
    std::vector<int> below;
    for (int u : top)
      for (int p : preds[u])
        if (!mark[p] && alive[static_cast<size_t>(j) * n + p]) {
          mark[p] = 1;
          below.push_back(p);
        }
    if (below.empty()) return {};  // no live path leads here
    std::vector<int> ids;
    for (int p : below) {
      mark[p] = 0;
      ids.push_back(atomSet[p]);
    }
    result[static_cast<size_t>(j)] = combo(std::move(ids));
    top.swap(below);
  }
  return result;
}

std::vector<int> Relaxation::continuations(int v, int depth) {
  // The alternatives of steps depth + 1 .. H after node v at depth: the atom
  // sets of the live groups it leads to, and at H the loop constraint sets
  // of the live closings; empty when no live closing follows.
  std::vector<int> result;
  std::vector<int> here{v};
  std::vector<char> mark(n, 0);
  for (int j = depth + 1; j < H; ++j) {
    std::vector<int> next, ids;
    for (int u : here)
      for (int w : succs[u])
        if (!mark[w] && alive[static_cast<size_t>(j) * n + w]) {
          mark[w] = 1;
          next.push_back(w);
        }
    if (next.empty()) return {};
    for (int w : next) {
      mark[w] = 0;
      ids.push_back(atomSet[w]);
    }
    result.push_back(combo(std::move(ids)));
    here.swap(next);
  }
  std::vector<int> ids;
  for (int u : here)
    for (int c : closingsAfter[u])
      if (closingAlive[static_cast<size_t>(c)]) ids.push_back(closings[static_cast<size_t>(c)].atomSet);
  if (ids.empty()) return {};
  result.push_back(combo(std::move(ids)));
  return result;
}

int Relaxation::combo(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto [at, added] = combos.emplace(ids, static_cast<int>(comboSets.size()));
  if (added) comboSets.push_back(ids);
  return at->second;
}

void Relaxation::addHull(Program& p, const std::vector<int>& alternativeSets, int step) const {
  // Atoms every alternative requires hold as they are.
  std::vector<int> common = sets[alternativeSets[0]];
  for (int s : alternativeSets) {
    std::vector<int> both;
    std::set_intersection(common.begin(), common.end(), sets[s].begin(), sets[s].end(), std::back_inserter(both));
    common.swap(both);
  }
  for (int a : common) p.addAtom(atoms[a], step);
  // The other rows of every alternative, each as a multiple alpha of one of
  // the distinct linear forms f . z among them (rows that are exact
  // multiples of each other share a form): alpha f . z op c. The exact rows
  // must be multiples alike (alphaExact), or the exact LP is not known.
  std::vector<const double*> forms;
  std::vector<const ExactRow*> exactForms;
  auto formOf = [&](const double* a, const ExactRow* e, double* alpha, mpq_class* alphaExact) {
    int first = 0;
    while (first < N && a[1 + first] == 0.0) ++first;
    if (first == N) return -1;  // no coefficients: no constraint on z
    for (size_t f = 0; f < forms.size(); ++f) {
      const double* g = forms[f];
      if (g[1 + first] == 0.0) continue;
      const double ratio = a[1 + first] / g[1 + first];
      bool multiple = true;
      for (int k = 0; k < N && multiple; ++k) multiple = a[1 + k] == ratio * g[1 + k];
      if (multiple) {
        *alpha = ratio;
        if (!exactMultiple(*e, *exactForms[f], first, N, alphaExact)) p.exactKnown = false;
        return static_cast<int>(f);
      }
    }
    forms.push_back(a);
    exactForms.push_back(e);
    *alpha = 1.0;
    *alphaExact = 1;
    return static_cast<int>(forms.size() - 1);
  };
  struct Term {
    int op, form;
    double alpha;
    const double* row;
    const ExactRow* exact;
    mpq_class alphaExact;
  };
  std::vector<std::vector<Term>> residual;
  for (int s : alternativeSets) {
    std::vector<Term> rest;
    for (int a : sets[s]) {
      Inequality* atom = atoms[a];
      if (std::binary_search(common.begin(), common.end(), a)) continue;
      if (atom->op != OP_EQ && atom->op != OP_LT && atom->op != OP_LE) continue;  // no row: no constraint
      const double* row = atomRow(atom, step)->data;
      const ExactRow* exactRow = &exactAtomRowAt(atom, step);
      double alpha = 0.0;
      mpq_class alphaExact;
      const int form = formOf(row, exactRow, &alpha, &alphaExact);
      if (form >= 0) rest.push_back({atom->op == OP_EQ ? OP_EQ : OP_LE, form, alpha, row, exactRow, alphaExact});
    }
    if (rest.empty()) return;  // an alternative without more rows: the hull is everything
    residual.push_back(std::move(rest));
  }
  if (forms.size() == 1) {
    // One form: the hull of intervals of f . z is the interval from the
    // least lower bound to the greatest upper bound, each written as the atom
    // row that gives it (an alternative without a bound on a side leaves
    // that side open).
    Bound lowest, highest;
    bool lowOpen = false, highOpen = false;
    for (const auto& rest : residual) {
      Bound low, high;
      for (const Term& t : rest) {
        const Bound as{t.row, false, t.row[0] / t.alpha}, flipped{t.row, true, t.row[0] / t.alpha};
        const Bound& up = t.alpha > 0 ? as : flipped;
        const Bound& down = t.alpha > 0 ? flipped : as;
        if ((t.alpha > 0 || t.op == OP_EQ) && (!high.row || up.value < high.value)) high = up;
        if ((t.alpha < 0 || t.op == OP_EQ) && (!low.row || down.value > low.value)) low = down;
      }
      if (!high.row) highOpen = true;
      if (!low.row) lowOpen = true;
      if (high.row && (!highest.row || high.value > highest.value)) highest = high;
      if (low.row && (!lowest.row || low.value < lowest.value)) lowest = low;
    }
    for (const Bound* b : {highOpen ? nullptr : &highest, lowOpen ? nullptr : &lowest}) {
      if (!b || !b->row) continue;
      Row r{OP_LE, std::vector<double>(b->row, b->row + 1 + N)};
      if (b->negated)
        for (double& x : r.data) x = -x;
      p.rows.push_back(std::move(r));
    }
    // The same interval from the exact rows: the bounds compared exactly.
    struct ExactBound {
      const ExactRow* row = nullptr;
      bool negated = false;
      mpq_class value;
    };
    ExactBound lowestExact, highestExact;
    bool lowOpenExact = false, highOpenExact = false;
    for (const auto& rest : residual) {
      ExactBound low, high;
      for (const Term& t : rest) {
        const mpq_class value = (*t.exact)[0] / t.alphaExact;
        const bool positive = sgn(t.alphaExact) > 0;
        const ExactBound as{t.exact, false, value}, flipped{t.exact, true, value};
        const ExactBound& up = positive ? as : flipped;
        const ExactBound& down = positive ? flipped : as;
        if ((positive || t.op == OP_EQ) && (!high.row || up.value < high.value)) high = up;
        if ((!positive || t.op == OP_EQ) && (!low.row || down.value > low.value)) low = down;
      }
      if (!high.row) highOpenExact = true;
      if (!low.row) lowOpenExact = true;
      if (high.row && (!highestExact.row || high.value > highestExact.value)) highestExact = high;
      if (low.row && (!lowestExact.row || low.value < lowestExact.value)) lowestExact = low;
    }
    for (const ExactBound* b : {highOpenExact ? nullptr : &highestExact, lowOpenExact ? nullptr : &lowestExact}) {
      if (!b || !b->row) continue;
      ExactLpRow r{OP_LE, *b->row};
      if (b->negated)
        for (mpq_class& x : r.data) x = -x;
      p.exact.push_back(std::move(r));
    }
    return;
  }
  if (forms.size() > kMaxHullForms || residual.size() > kMaxHullAlternatives ||
      p.extra + static_cast<int>(residual.size() * (forms.size() + 1)) > kMaxHullUnknowns)
    return;  // common atoms only
  // The lifted hull in the forms' values: f . z = sum of y_i,f, each
  // alternative's rows on (y_i, lambda_i) with its constants scaled by
  // lambda_i >= 0, and the lambdas summing to 1.
  const int r = static_cast<int>(residual.size()), K = static_cast<int>(forms.size());
  const int y0 = p.addUnknowns(r * K), l0 = p.addUnknowns(r);
  auto at = [](int column) { return static_cast<size_t>(1 + column); };
  auto blank = [&](int op) { return Row{op, std::vector<double>(at(p.N + p.extra - 1) + 1, 0.0)}; };
  auto blankExact = [&](int op) { return ExactLpRow{op, ExactRow(at(p.N + p.extra - 1) + 1)}; };
  for (int f = 0; f < K; ++f) {
    Row sum = blank(OP_EQ);
    ExactLpRow sumExact = blankExact(OP_EQ);
    std::copy(forms[f] + 1, forms[f] + 1 + N, sum.data.begin() + 1);
    std::copy(exactForms[f]->begin() + 1, exactForms[f]->begin() + 1 + N, sumExact.data.begin() + 1);
    for (int i = 0; i < r; ++i) {
      sum.data[at(y0 + i * K + f)] = -1.0;
      sumExact.data[at(y0 + i * K + f)] = -1;
    }
    p.rows.push_back(std::move(sum));
    p.exact.push_back(std::move(sumExact));
  }
  Row weights = blank(OP_EQ);
  ExactLpRow weightsExact = blankExact(OP_EQ);
  weights.data[0] = 1.0;
  weightsExact.data[0] = 1;
  for (int i = 0; i < r; ++i) {
    weights.data[at(l0 + i)] = 1.0;
    weightsExact.data[at(l0 + i)] = 1;
    for (const Term& t : residual[i]) {
      Row scaled = blank(t.op);
      scaled.data[at(y0 + i * K + t.form)] = t.alpha;
      scaled.data[at(l0 + i)] = -t.row[0];
      p.rows.push_back(std::move(scaled));
      ExactLpRow scaledExact = blankExact(t.op);
      scaledExact.data[at(y0 + i * K + t.form)] = t.alphaExact;
      scaledExact.data[at(l0 + i)] = -(*t.exact)[0];
      p.exact.push_back(std::move(scaledExact));
    }
    Row positive = blank(OP_LE);
    positive.data[at(l0 + i)] = -1.0;
    p.rows.push_back(std::move(positive));
    ExactLpRow positiveExact = blankExact(OP_LE);
    positiveExact.data[at(l0 + i)] = -1;
    p.exact.push_back(std::move(positiveExact));
  }
  p.rows.push_back(std::move(weights));
  p.exact.push_back(std::move(weightsExact));
}

bool Relaxation::relaxedInfeasible(Checker& checker, int top, int ownSet, const std::vector<int>& combosBelow,
                                   const std::vector<int>& combosAbove) {
  std::vector<int> key{top, ownSet};
  key.insert(key.end(), combosBelow.begin(), combosBelow.end());
  key.push_back(-1);
  key.insert(key.end(), combosAbove.begin(), combosAbove.end());
  auto known = answers.find(key);
  if (known != answers.end()) return known->second;
  if (counts.solves >= solveBudget) return false;
  Program p(N);
  const std::vector<ExactRow>& rest = exactStationaryRows();
  for (int i = 0; i < checker.horizon->stationaryCount; ++i)
    p.addZRow(OP_EQ, checker.horizon->stationaryRows[i], rest[static_cast<size_t>(i)]);
  for (int j = 0; j < top; ++j) addHull(p, comboSets[static_cast<size_t>(combosBelow[static_cast<size_t>(j)])], j);
  for (int a : sets[ownSet]) p.addAtom(atoms[a], top);
  for (size_t j = 0; j < combosAbove.size(); ++j)
    addHull(p, comboSets[static_cast<size_t>(combosAbove[j])], top + 1 + static_cast<int>(j));
  ++counts.solves;
  // The host's answer decides by a tolerance: a group is dead only when the
  // LP over the exact rows is proved infeasible too.
  const bool result = p.infeasible(&checker.pivots) && p.exactlyInfeasible();
  answers.emplace(std::move(key), result);
  return result;
}

bool Relaxation::forward(Checker& checker, bool bothSides) {
  bool changed = false;
  auto kill = [&](char& flag) {
    flag = 0;
    changed = true;
  };
  for (int d = 0; d < H; ++d)
    for (int v = 0; v < n; ++v) {
      char& flag = alive[static_cast<size_t>(d) * n + v];
      if (!flag) continue;
      bool reached = d == 0 && rootSucc[v];
      for (int p : preds[v]) reached = reached || (d > 0 && alive[static_cast<size_t>(d - 1) * n + p]);
      if (!reached) {
        kill(flag);
        continue;
      }
      // Only prefixes that can still close matter: with both sides the
      // steps after the group's are relaxed as well.
      const std::vector<int> below = alternatives({v}, d);
      const std::vector<int> above = bothSides ? continuations(v, d) : std::vector<int>{};
      if ((d > 0 && below.empty()) || (bothSides && above.empty()) ||
          relaxedInfeasible(checker, d, atomSet[v], below, above))
        kill(flag);
    }
  for (size_t c = 0; c < closings.size(); ++c) {
    if (!closingAlive[c]) continue;
    std::vector<int> last;
    for (int p : closings[c].preds)
      if (alive[static_cast<size_t>(H - 1) * n + p]) last.push_back(p);
    if (last.empty()) {
      kill(closingAlive[c]);
      continue;
    }
    // The steps before H: the last one's alternatives are the live
    // predecessors, the earlier ones lead to them.
    std::vector<int> below = alternatives(last, H - 1);
    if (H > 1 && below.empty()) {
      kill(closingAlive[c]);
      continue;
    }
    std::vector<int> ids;
    for (int p : last) ids.push_back(atomSet[p]);
    below.push_back(combo(std::move(ids)));
    if (relaxedInfeasible(checker, H, closings[c].atomSet, below, {})) kill(closingAlive[c]);
  }
  return changed;
}

bool Relaxation::backward() {
  bool changed = false;
  for (int d = H - 1; d >= 0; --d)
    for (int v = 0; v < n; ++v) {
      char& flag = alive[static_cast<size_t>(d) * n + v];
      if (!flag) continue;
      bool leads = false;
      if (d == H - 1)
        for (int c : closingsAfter[v]) leads = leads || closingAlive[static_cast<size_t>(c)];
      else
        for (int u : succs[v]) leads = leads || alive[static_cast<size_t>(d + 1) * n + u];
      if (!leads) {
        flag = 0;
        changed = true;
      }
    }
  return changed;
}

void Relaxation::run(Checker& checker) {
  ran = true;
  if (checker.horizon->outputHorizon < 1) return;
  build(checker);
  const long groups = static_cast<long>(n) * H + static_cast<long>(closings.size());
  if (groups > kMaxGroups) return;
  usable = true;
  solveBudget = kSolvesPerGroup * groups;
  // The groups the init node reaches are the ones examined.
  for (char a : alive) counts.groups += a;
  for (char a : closingAlive) counts.groups += a;
  const std::vector<char> examined = alive, examinedClosings = closingAlive;
  // The first round relaxes the steps up to each group's (small LPs), the
  // later ones the whole horizon around the groups still alive.
  for (int round = 0; round < kMaxRounds; ++round) {
    const bool forwardChanged = forward(checker, round > 0);
    const bool backwardChanged = backward();
    if (round > 0 && !forwardChanged && !backwardChanged) break;
  }
  for (size_t g = 0; g < alive.size(); ++g) counts.deadGroups += examined[g] && !alive[g];
  for (size_t c = 0; c < closingAlive.size(); ++c) counts.deadGroups += examinedClosings[c] && !closingAlive[c];
}

bool Relaxation::deadGroup(const Node* node, const Set* loopSet, int depth) const {
  if (depth >= H) {
    auto c = closingOf.find(loopSet);
    return c != closingOf.end() && !closingAlive[static_cast<size_t>(c->second)];
  }
  auto v = index.find(node);
  return depth >= 0 && v != index.end() && !alive[static_cast<size_t>(depth) * n + v->second];
}

}  // namespace

bool relaxationDropsNew(Checker& checker, const Node* node, const Set* loopSet, int depth) {
  if (mode() == Mode::Off) return false;
  if (!relax.ran) {
    if (relax.due < 0)
      relax.due = mode() == Mode::Eager
                      ? 0
                      : kDueBase + kDuePerGroup * static_cast<long>(checker.graph->count) *
                                       (checker.horizon->outputHorizon + 1);
    if (++relax.created <= relax.due) return false;
    relax.run(checker);
  }
  if (!relax.usable || !relax.deadGroup(node, loopSet, depth)) return false;
  ++relax.counts.dropped;
  return true;
}

bool relaxationRulesOut(const PathStep* s) {
  if (!relax.usable) return false;
  for (; s && s->depth >= 0; s = s->parent)
    if (relax.deadGroup(s->node, s->loopSet, s->depth)) {
      ++relax.counts.dropped;
      return true;
    }
  return false;
}

const RelaxationCounts& relaxationCounts() { return relax.counts; }

void resetRelaxation() {
  relax.~Relaxation();
  new (&relax) Relaxation();
}
