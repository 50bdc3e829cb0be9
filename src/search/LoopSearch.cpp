#include "search/LoopSearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "search/Checker.h"
#include "search/Confirmation.h"
#include "base/Fatal.h"
#include "base/Limits.h"
#include "base/TestSwitches.h"
#include "solver/Tableau.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

long cycleSearchSteps = 0;

// Remembered answers, keyed by the atoms in their set order.
std::map<std::vector<const Inequality*>, bool> feasibleAtoms;

bool holdsWithTwin(const std::vector<Inequality*>& atoms) {
  for (const Inequality* a : atoms)
    for (const Inequality* b : atoms)
      if (a->negation && a->negation->compare(b) == 0) return true;
  return false;
}

// atoms in set order (by name).
bool feasibleInOrder(const std::vector<Inequality*>& atoms) {
  std::vector<const Inequality*> key(atoms.begin(), atoms.end());
  auto known = feasibleAtoms.find(key);
  if (known != feasibleAtoms.end()) return known->second;
  // An atom and its negated twin cannot both hold at the one fixed-point
  // state; only their closures meet, on the boundary.
  bool result = false;
  if (!holdsWithTwin(atoms)) {
    Tableau t(decisionLength());
    t.addStationary();
    for (Inequality* a : atoms) t.addRow(a, theHorizon.outputHorizon);
    const FeasibilityAnswer answer = t.decide();
    theChecker.pivots += answer.pivots;
    t.release();
    // Such a set never closes a path: infeasible only when that is proved
    // exactly.
    result = answer.kind != FeasibilityAnswer::INFEASIBLE;
    if (!result) {
      std::vector<AtomAtStep> pairs;
      for (Inequality* a : atoms) pairs.push_back({a, theHorizon.outputHorizon});
      result = !confirmAtomsInfeasible(pairs, false);
    }
  }
  feasibleAtoms.emplace(std::move(key), result);
  return result;
}

struct VectorHash {
  size_t operator()(const std::vector<int>& v) const {
    size_t h = v.size();
    for (int x : v) h = h * 1000003u ^ static_cast<size_t>(x);
    return h;
  }
};

// The acceptance product of the graph: pair (v, i) is number v * k + i, for
// the graph's v-th node and acceptance index i; it exists when that node lies
// in acceptance set i.
struct Product {
  int k = 1;
  std::vector<Node*> nodes;
  std::vector<Inequality*> atoms;          // every node atom, in set order
  std::vector<std::vector<int>> nodeAtoms;  // per node: indices into atoms, ascending
  struct Edge {
    int to;
    bool advances;
  };
  std::vector<std::vector<Edge>> edges;
  std::vector<char> exists;

  explicit Product(Checker& c) {
    k = c.acceptanceCount;
    std::unordered_map<const Node*, int> index;
    Set* all = Set::empty();
    for (Node* v : items<Node>(c.graph)) {
      index.emplace(v, static_cast<int>(nodes.size()));
      nodes.push_back(v);
      for (int a = 0; a < v->atomCount; ++a) all->insert(v->atoms[a]);
    }
    for (Inequality* a : items<Inequality>(all)) atoms.push_back(a);
    all->destroy();
    nodeAtoms.resize(nodes.size());
    for (size_t v = 0; v < nodes.size(); ++v) {
      for (int a = 0; a < nodes[v]->atomCount; ++a) nodeAtoms[v].push_back(atomIndex(nodes[v]->atoms[a]));
      std::sort(nodeAtoms[v].begin(), nodeAtoms[v].end());
      nodeAtoms[v].erase(std::unique(nodeAtoms[v].begin(), nodeAtoms[v].end()), nodeAtoms[v].end());
    }
    const size_t size = nodes.size() * static_cast<size_t>(k);
    edges.resize(size);
    exists.assign(size, 0);
    for (size_t v = 0; v < nodes.size(); ++v)
      for (int i = 0; i < k; ++i) {
        if (nodes[v]->accepting[i] != 1) continue;
        exists[v * k + i] = 1;
        // Staying in acceptance set i, or moving on to the next set.
        for (int s = 0; s < nodes[v]->succCount; ++s) {
          const Node* t = nodes[v]->succ[s];
          auto found = index.find(t);
          if (found == index.end()) continue;
          const int ti = found->second;
          if (t->accepting[i] == 1) edges[v * k + i].push_back({ti * k + i, false});
          const int j = (i + 1) % k;
          if (k > 1 && t->accepting[j] == 1) edges[v * k + i].push_back({ti * k + j, true});
        }
      }
  }

  int atomIndex(const Inequality* a) const {
    // atoms is in set order; the compare is by name.
    auto at = std::lower_bound(atoms.begin(), atoms.end(), a,
                               [](const Inequality* x, const Inequality* y) { return x->compare(y) < 0; });
    return static_cast<int>(at - atoms.begin());
  }
  int node(int p) const { return p / k; }
};

class ComponentSearch {
 public:
  explicit ComponentSearch(Checker& c)
      : checker(c), product(c), member(product.edges.size(), 0), order(product.edges.size(), -1),
        low(product.edges.size(), 0), onStack(product.edges.size(), 0), componentOf(product.edges.size(), -1) {}

  void run() {
    std::vector<int> all;
    for (size_t p = 0; p < product.exists.size(); ++p)
      if (product.exists[p]) all.push_back(static_cast<int>(p));
    pending.push_back({std::move(all), false});
    while (!pending.empty()) {
      Part part = std::move(pending.front());
      pending.pop_front();
      explore(part);
    }
  }

 private:
  struct Part {
    std::vector<int> pairs;  // product pairs, ascending
    bool feasible;           // lies inside a component whose atoms hold together
  };

  Checker& checker;
  Product product;
  std::vector<int> member, order, low;
  std::vector<char> onStack;
  std::vector<int> componentOf;
  int stamp = 0, components = 0;
  std::deque<Part> pending;
  std::unordered_set<std::vector<int>, VectorHash> seenParts, seenComponents;

  void explore(const Part& part) {
    for (std::vector<int>& comp : stronglyConnected(part.pairs)) {
      if (!accepting(comp)) continue;
      std::sort(comp.begin(), comp.end());
      if (!seenComponents.insert(comp).second) continue;
      std::vector<int> vs;
      for (int p : comp) vs.push_back(product.node(p));
      vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
      std::vector<int> atoms;
      for (int v : vs) atoms.insert(atoms.end(), product.nodeAtoms[v].begin(), product.nodeAtoms[v].end());
      std::sort(atoms.begin(), atoms.end());
      atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());

      Set* nodes = Set::empty();
      for (int v : vs) nodes->insert(product.nodes[v]);
      checker.recordLoop(nodes);
      nodes->destroy();

      // A smaller cycle inside may need fewer atoms: split by every atom, or,
      // when the atoms conflict, by those of one conflict (a cycle whose
      // atoms hold together misses at least one of them).
      const bool feasible = part.feasible || feasibleInOrder(atomsOf(atoms));
      if (!feasible) atoms = conflict(atoms);
      for (int a : atoms) {
        std::vector<int> rest;
        for (int p : comp)
          if (!std::binary_search(product.nodeAtoms[product.node(p)].begin(), product.nodeAtoms[product.node(p)].end(), a))
            rest.push_back(p);
        if (rest.empty() || !seenParts.insert(rest).second) continue;
        pending.push_back({std::move(rest), feasible});
      }
    }
  }

  std::vector<Inequality*> atomsOf(const std::vector<int>& indices) const {
    std::vector<Inequality*> atoms;
    for (int a : indices) atoms.push_back(product.atoms[a]);
    return atoms;
  }

  // An irreducible infeasible subset of atoms (which do not hold together),
  // by deletion filtering.
  std::vector<int> conflict(const std::vector<int>& atoms) const {
    std::vector<int> kept;
    for (int a : atoms)
      for (int b : atoms)
        if (kept.empty() && product.atoms[a]->negation && product.atoms[a]->negation->compare(product.atoms[b]) == 0) {
          kept.push_back(a);
          kept.push_back(b);
        }
    if (!kept.empty()) return kept;
    kept = atoms;
    for (size_t i = 0; i < kept.size();) {
      std::vector<int> without = kept;
      without.erase(without.begin() + static_cast<long>(i));
      if (!feasibleInOrder(atomsOf(without)))
        kept.swap(without);
      else
        ++i;
    }
    return kept;
  }

  // Components with an accepting cycle through every pair: one that advances
  // (with one acceptance set, any cycle).
  bool accepting(const std::vector<int>& comp) {
    const int id = components++;
    for (int p : comp) componentOf[p] = id;
    for (int p : comp)
      for (const Product::Edge& e : product.edges[p])
        if (member[e.to] == stamp && componentOf[e.to] == id && (product.k == 1 || e.advances)) return true;
    return false;
  }

  // Tarjan's algorithm on the product restricted to pairs, without recursion.
  std::vector<std::vector<int>> stronglyConnected(const std::vector<int>& pairs) {
    ++stamp;
    for (int p : pairs) {
      member[p] = stamp;
      order[p] = -1;
    }
    std::vector<std::vector<int>> result;
    std::vector<int> stack;
    struct Frame {
      int p;
      size_t edge;
    };
    std::vector<Frame> frames;
    int counter = 0;
    for (int root : pairs) {
      if (order[root] != -1) continue;
      auto visit = [&](int p) {
        order[p] = low[p] = counter++;
        stack.push_back(p);
        onStack[p] = 1;
        frames.push_back({p, 0});
      };
      visit(root);
      while (!frames.empty()) {
        const int p = frames.back().p;
        const std::vector<Product::Edge>& es = product.edges[p];
        if (frames.back().edge < es.size()) {
          const int t = es[frames.back().edge++].to;
          countCycleSearchSteps(1);
          if (member[t] != stamp) continue;
          if (order[t] == -1)
            visit(t);
          else if (onStack[t])
            low[p] = std::min(low[p], order[t]);
          continue;
        }
        frames.pop_back();
        if (!frames.empty()) low[frames.back().p] = std::min(low[frames.back().p], low[p]);
        if (low[p] != order[p]) continue;
        std::vector<int> comp;
        for (int q = -1; q != p;) {
          q = stack.back();
          stack.pop_back();
          onStack[q] = 0;
          comp.push_back(q);
        }
        result.push_back(std::move(comp));
      }
    }
    return result;
  }
};

}  // namespace

void countCycleSearchSteps(long steps) {
  cycleSearchSteps += steps;
  if (cycleSearchSteps > cycleSearchStepLimit)
    fatal("Error: the search for accepting cycles takes more than %ld steps; the specification is too complex.\n",
          cycleSearchStepLimit);
}

void findLoopComponents(Checker& checker) { ComponentSearch(checker).run(); }

bool loopAtomsFeasible(const Set* atoms) {
  std::vector<Inequality*> inOrder;
  for (Inequality* a : items<Inequality>(atoms)) inOrder.push_back(a);
  return feasibleInOrder(inOrder);
}

void resetLoopSearch() {
  feasibleAtoms.clear();
  cycleSearchSteps = 0;
}

bool cycleEnumerationRequested() { return testSwitches().enumerateCycles; }
