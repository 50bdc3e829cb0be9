#include "driver/Checker.h"

#include <cstdio>
#include <set>
#include <vector>

#include "driver/Fatal.h"
#include "driver/Limits.h"
#include "driver/LoopSearch.h"
#include "driver/PathSteps.h"
#include "driver/ReportLines.h"
#include "solver/Tableau.h"
#include "system/Unrolling.h"

Checker theChecker;

namespace {

constexpr int kExtensionLevels = 15;

// Work counter behind the loop-search limit of Limits.h.
long loopItems = 0;

PathStep* newStep(PathStep* parent, Checker* checker, Node* node, Set* loopSet, int depth) {
  return newPathStep(parent, checker, node, loopSet, depth);
}
constexpr int kRunQueueAtFreeSlots = 1024;
// The queue also runs once its questions take this much memory: long
// horizons make each question large, and 1024 of them would take gigabytes.
constexpr long kRunQueueAtKilobytes = 16 << 10;

// How a recorded set relates to a new one under the prefix rule, both walked
// in their set order.
enum class Prefix { Unrelated, Same, RecordedIsPrefix, NewIsPrefix };

Prefix comparePrefix(const Set* recorded, const Set* fresh) {
  const Set *e = recorded->next, *n = fresh->next;
  for (; e && n; e = e->next, n = n->next)
    if (e->elem->compare(n->elem) != 0) return Prefix::Unrelated;
  if (!e && !n) return Prefix::Same;
  return !e ? Prefix::RecordedIsPrefix : Prefix::NewIsPrefix;
}

// Applies the prefix rule of a set of sets: returns false when fresh is
// redundant (a recorded set equals it or is a prefix of it); otherwise drops
// every recorded set that fresh is a proper prefix of and returns true.
bool keepPrefixMinimal(Set* recordedSets, const Set* fresh) {
  for (Set* at = recordedSets; at->next;) {
    Set* recorded = static_cast<Set*>(at->next->elem);
    switch (comparePrefix(recorded, fresh)) {
      case Prefix::Unrelated:
        at = at->next;
        break;
      case Prefix::Same:
      case Prefix::RecordedIsPrefix:
        return false;
      case Prefix::NewIsPrefix: {
        Set* cell = at->next;
        at->next = cell->next;
        --recordedSets->count;
        delete cell;
        recorded->destroy();
        break;
      }
    }
  }
  return true;
}

void insertAtoms(Set* s, const Node* v) {
  for (int k = 0; k < v->atomCount; ++k) s->insert(v->atoms[k]);
}

struct WorklistOrder {
  bool operator()(const NodeAndIneq* a, const NodeAndIneq* b) const { return a->compare(b) < 0; }
};

}  // namespace

QuestionObserver questionObserver = nullptr;
void setQuestionObserver(QuestionObserver observer) { questionObserver = observer; }

void resetChecker() {
  Checker& c = theChecker;
  c.queue.reset();
  c.system = nullptr;
  c.horizon = nullptr;
  c.graph = nullptr;
  c.loops = Set::empty();
  c.acceptance.clear();
  c.acceptanceCount = 0;
  c.pendingHead = nullptr;
  c.pendingTail = &c.pendingHead;
  c.found = 0;
  c.pendingCount = 0;
  c.queuedKilobytes = 0;
  loopItems = 0;
  resetPathSteps();
  resetLoopSearch();
}

void onTaskDone(void* context, const FeasibilityAnswer& answer) {
  PathStep* step = static_cast<PathStep*>(context);
  step->checker->onResult(step, &answer);
}

void Checker::prepare(Formula* spec) {
  found = 0;
  system = &theSystem;
  horizon = &theHorizon;
  Formula* negated = spec->neg();
  graph = buildGraph(negated);
  collectUntil(negated);
  markAcceptance(static_cast<Node*>(graph->first()));
  if (acceptanceCount == 0) {
    // Without until-subformulas one acceptance set holds every reached node
    // (markAcceptance has given each the single flag 1).
    acceptance.push_back(spec);
    acceptanceCount = 1;
  }
  // Nodes the init node does not reach leave the graph; they stay alive, as
  // other nodes' incoming sets may still name them.
  for (Set* at = graph; at->next;) {
    if (!static_cast<Node*>(at->next->elem)->accepting) {
      Set* cell = at->next;
      at->next = cell->next;
      --graph->count;
      delete cell;
    } else {
      at = at->next;
    }
  }
  queue.init(onTaskDone);
}

void Checker::collectUntil(Formula* f) {
  // Pre-order: an until-formula before its operands, left before right.
  std::vector<Formula*> pending{f};
  while (!pending.empty()) {
    Formula* g = pending.back();
    pending.pop_back();
    switch (g->kind) {
      case KIND_ATOM:
      case KIND_TRUE:
      case KIND_FALSE:
        break;
      case KIND_NOT:
      case KIND_NEXT:
        pending.push_back(g->leftFormula());
        break;
      case KIND_UNTIL:
        acceptance.push_back(g);
        ++acceptanceCount;
        [[fallthrough]];
      default:
        pending.push_back(g->right);
        pending.push_back(g->leftFormula());
    }
  }
}

void Checker::markAcceptance(Node* start) {
  std::vector<Node*> pending{start};
  while (!pending.empty()) {
    Node* v = pending.back();
    pending.pop_back();
    if (v->accepting) continue;
    if (acceptanceCount > 0) {
      v->accepting = new int[acceptanceCount];
      for (int i = 0; i < acceptanceCount; ++i) {
        Formula* u = acceptance[i];
        v->accepting[i] = !v->oldSet->contains(u) || v->oldSet->contains(u->right);
      }
    } else {
      v->accepting = new int[1]{1};
    }
    for (int k = v->succCount - 1; k >= 0; --k) pending.push_back(v->succ[k]);
  }
}

void Checker::collectAtoms() {
  for (Node* v : items<Node>(graph)) {
    v->atomCount = 0;
    for (Formula* f : items<Formula>(v->oldSet)) v->atomCount += f->kind == KIND_ATOM;
    v->atoms = new Inequality*[v->atomCount > 0 ? v->atomCount : 1];
    int k = 0;
    for (Formula* f : items<Formula>(v->oldSet))
      if (f->kind == KIND_ATOM) v->atoms[k++] = f->atomOf();
  }
}

void Checker::findLoops() {
  if (!cycleEnumerationRequested()) {
    findLoopComponents(*this);
    return;
  }
  Set* path = Set::empty();
  for (Node* s : items<Node>(graph))
    for (int i = 0; i < acceptanceCount; ++i)
      if (s->accepting[i] == 1) searchLoop(s, i, s, i, acceptanceCount <= 1 ? 1 : 0, path);
  path->destroy();
}

void Checker::searchLoop(Node* start, int startIndex, Node* v, int i, int closed, Set* path) {
  countCycleSearchSteps(1);
  if (v->onPath[i] == 1) {
    if (v == start && i == startIndex && closed == 1) recordLoop(path);
    return;
  }
  const bool inserted = !path->contains(v);
  if (inserted) path->insert(v);
  v->onPath[i] = 1;
  for (int k = 0; k < v->succCount; ++k) {
    Node* t = v->succ[k];
    // Staying in acceptance set i, or moving on to the next set, which closes the cycle.
    if (t->accepting[i] == 1) searchLoop(start, startIndex, t, i, closed, path);
    if (acceptanceCount > 1) {
      const int j = (i + 1) % acceptanceCount;
      if (t->accepting[j] == 1) searchLoop(start, startIndex, t, j, 1, path);
    }
  }
  v->onPath[i] = 0;
  if (inserted) path->remove(v);
}

void Checker::recordLoop(Set* path) {
  if (keepPrefixMinimal(loops, path)) loops->insert(path->copy());
}

int NodeAndIneq::compare(const Element* other) const {
  const NodeAndIneq* b = static_cast<const NodeAndIneq*>(other);
  if (ineqs->count != b->ineqs->count) return ineqs->count < b->ineqs->count ? -1 : 1;
  if (node->id != b->node->id) return node->id < b->node->id ? -1 : 1;
  return ineqs->compare(b->ineqs);
}

int NodeAndIneq::feasible(System*, Horizon*) const {
  // All the atoms hold at one state, the fixed point of step H; the node's
  // own atoms are among them.
  return loopAtomsFeasible(ineqs) ? 1 : 0;
}

void Checker::expandLoop() {
  std::set<NodeAndIneq*, WorklistOrder> worklist;
  auto add = [&](Node* v, Set* atoms) {
    NodeAndIneq* item = new NodeAndIneq(v, atoms);
    if (!worklist.insert(item).second) {  // an equal item is already waiting
      atoms->destroy();
      delete item;
    }
  };

  for (Set* cycle : items<Set>(loops)) {
    Set* s = Set::empty();
    for (Node* v : items<Node>(cycle)) insertAtoms(s, v);
    for (Node* v : items<Node>(cycle)) add(v, s->copy());
    s->destroy();
  }

  while (!worklist.empty()) {
    NodeAndIneq* item = *worklist.begin();
    worklist.erase(worklist.begin());
    if (++loopItems > kMaxLoopItems)
      fatal("Error: the loop search tests more than %ld atom sets; the specification is too complex.\n", kMaxLoopItems);
    Node* v = item->node;
    Set* r = item->ineqs;
    if (!item->feasible(system, horizon) || !keepPrefixMinimal(v->visited, r)) {
      r->destroy();
      delete item;
      continue;
    }
    v->visited->insert(r);
    for (Node* p : items<Node>(v->incoming)) {
      Set* extended = r->copy();
      insertAtoms(extended, p);
      add(p, extended);
    }
    delete item;
  }
}

void Checker::appendPending(PathStep* step) {
  step->next = nullptr;
  *pendingTail = step;
  pendingTail = &step->next;
  ++pendingCount;
}

PathStep* Checker::takePending() {
  PathStep* step = pendingHead;
  pendingHead = step->next;
  if (!pendingHead) pendingTail = &pendingHead;
  step->next = nullptr;
  --pendingCount;
  return step;
}

void Checker::addPathRows(PathStep* step, Tableau& t, int k) {
  // The rows of the steps 0 .. k of the path ending in step, earliest first.
  std::vector<PathStep*> steps(k + 1);
  for (int j = k; j >= 0; --j, step = step->parent) steps[j] = step;
  t.addStationary();
  for (int j = 0; j <= k; ++j)
    for (int a = 0; a < steps[j]->node->atomCount; ++a) t.addRow(steps[j]->node->atoms[a], j);
}

void Checker::buildPathTableau(PathStep* s, Tableau& t) {
  const int H = horizon->outputHorizon;
  if (s->depth < H) {
    const int d = s->depth;
    if (d > 0)
      addPathRows(s->parent, t, d - 1);
    else
      t.addStationary();
    for (int a = 0; a < s->node->atomCount; ++a) t.addRow(s->node->atoms[a], d);
  } else {
    // A closing: the path up to H - 1, then the loop constraint set at H.
    PathStep* p = s->parent;
    if (H - 1 > 0)
      addPathRows(p->parent, t, H - 2);
    else
      t.addStationary();
    for (int a = 0; a < p->node->atomCount; ++a) t.addRow(p->node->atoms[a], H - 1);
    for (Inequality* a : items<Inequality>(s->loopSet)) t.addRow(a, H);
  }
  t.build();
}

int Checker::check() {
  const int H = horizon->outputHorizon;
  PathStep* root = newStep(nullptr, this, static_cast<Node*>(graph->first()), nullptr, -1);
  onResult(root, nullptr);
  for (;;) {
    if (!pendingHead && queue.isEmpty()) break;
    for (;;) {
      if (found) {
        report->verdict(true);
        return 0;
      }
      if (queue.freeSlots() <= kRunQueueAtFreeSlots || queuedKilobytes >= kRunQueueAtKilobytes || !pendingHead)
        break;
      sweepMatricesIfWorthwhile();
      PathStep* s = takePending();
      Tableau t(decisionLength());
      buildPathTableau(s, t);
      if (questionObserver) questionObserver(t);
      s->taskKilobytes = static_cast<int>(static_cast<long>(t.matrix->rows) * t.matrix->cols * 8 / 1024 + 1);
      queuedKilobytes += s->taskKilobytes;
      if (!queue.addDevTask(t, s)) fatalAt("Checker::check", "Checker", s->depth < H ? reportLine::kAddPathTask : reportLine::kAddClosingTask, "failed to add devtask");
      t.release();
    }
    queue.run();
  }
  report->verdict(found != 0);
  return 0;
}

void Checker::onResult(PathStep* s, const FeasibilityAnswer* answer) {
  queuedKilobytes -= s->taskKilobytes;
  s->taskKilobytes = 0;
  if (answer) report->answered(s, answer->feasible());
  if (answer && !answer->feasible()) {
    releasePathStep(s);  // the prefix is dropped
    return;
  }
  if (s->depth < horizon->outputHorizon) {
    extend(s, kExtensionLevels);
    return;
  }
  if (answer) {
    report->counterexample(*this, answer->solution.data());
    found = 1;
  }
  releasePathStep(s);
}

void Checker::extend(PathStep* s, int levels) {
  if (levels <= 0) {
    appendPending(s);  // its own reference waits with it
    return;
  }
  const int d = s->depth + 1, H = horizon->outputHorizon;
  if (d < H) {
    for (int k = 0; k < s->node->succCount; ++k)
      extend(newStep(s, this, s->node->succ[k], nullptr, d), levels - 1);
  } else if (d == H) {
    for (Set* c : items<Set>(s->node->visited)) appendPending(newStep(s, this, s->node, c, H));
  }
  releasePathStep(s);  // only its children hold it now
}

CheckReport CheckReport::text;
void CheckReport::counterexample(const Checker& checker, const double* z) { checker.printCounterexample(z); }
void CheckReport::verdict(bool falsified) { std::printf(falsified ? "result: F\n" : "result: T\n"); }

void Checker::printCounterexample(const double* z, FILE* out) const {
  const int n = system->stateLength, m = system->inputLength, U = horizon->inputHorizon;
  std::fprintf(out, "state=   [\t");
  for (int j = 0; j < n; ++j) std::fprintf(out, "%f\t", z[j]);
  std::fprintf(out, "]^T\n");
  for (int j = 0; j < m; ++j) {
    std::fprintf(out, "input[%d]=[\t", j);
    for (int k = 0; k <= U; ++k) std::fprintf(out, "%f\t", z[n + k * m + j]);
    std::fprintf(out, "]\n");
  }
}
