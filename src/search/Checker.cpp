#include "search/Checker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "search/Confirmation.h"
#include "base/Fatal.h"
#include "base/Limits.h"
#include "search/LoopSearch.h"
#include "search/PathIndex.h"
#include "search/PathSteps.h"
#include "search/Relaxation.h"
#include "base/Output.h"
#include "replay/Replay.h"
#include "base/ReportLines.h"
#include "base/Stopping.h"
#include "base/TestSwitches.h"
#include "base/Warnings.h"
#include "solver/Tableau.h"
#include "system/ExactRows.h"
#include "system/Unrolling.h"

Checker theChecker;

namespace {

constexpr int kExtensionLevels = 15;
// One step in this many is taken from the deepest pending list, the others
// from the shallowest.
constexpr long kTakesPerDive = 2;

// Work counter behind the loop-search limit of Limits.h.
long loopItems = 0;

constexpr int kRunQueueAtFreeSlots = 1024;
// Steps of the root's extension made at a time, while fewer wait.
constexpr long kRootExtensionSteps = 4096;
// New steps dropped at once after which an extension other than the root's
// stops descending, under the path reductions; it stops after 16 times as
// many new steps in all.
constexpr long kExtensionStepsDropped = 256;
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
  c.pendingLevels.clear();
  c.shallowestPending = c.deepestPending = 0;
  c.pendingTakes = 0;
  c.found = 0;
  c.pendingCount = 0;
  c.queuedKilobytes = 0;
  c.extensionLevels = 1;
  c.maxExtensionLevels = kExtensionLevels;
  c.minExtensionLevels = 1;
  c.windowAnswers = c.windowFeasible = c.windowSubsumedBefore = 0;
  loopItems = 0;
  c.rootExtension.clear();  // its steps are freed with every step
  c.rootExtensionLevel = -1;
  c.extensionScratch.clear();
  c.listedPath.clear();  // freed with every step
  c.listedPathEnds.clear();
  c.warmTableaux.clear(false);  // freed with every step
  resetPathSteps();
  resetPathIndex();
  resetRelaxation();
  resetLoopSearch();
  resetExactRows();
  c.spec = nullptr;
  c.droppedCandidates = 0;
  c.undecidedClosings = 0;
  c.pivots = 0;
  c.recordDeepest = false;
  c.deepestAnswered = nullptr;  // freed with every step
}

void onTaskDone(void* context, const FeasibilityAnswer& answer) {
  PathStep* step = static_cast<PathStep*>(context);
  step->checker->onResult(step, &answer);
}

void Checker::prepare(Formula* specification) {
  found = 0;
  spec = specification;
  droppedCandidates = 0;
  undecidedClosings = 0;
  pivots = 0;
  system = &theSystem;
  horizon = &theHorizon;
  // Simplified first: a claim that is true at once (p \/ !p) leaves a
  // formula that is false, and no tableau to speak of.
  Formula* negated = simplified(spec->neg());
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

int NodeAndIneq::feasible() const {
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
    if (!item->feasible() || !keepPrefixMinimal(v->visited, r)) {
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

bool Checker::endsRun(const Node* v) const {
  for (int i = 0; i < acceptanceCount; ++i)
    if (!v->accepting[i]) return false;  // an until waits for its right side
  for (Formula* f : items<Formula>(v->oldSet))
    if (f->kind == KIND_NEXT && !f->weakNext) return false;
  return true;
}

void Checker::closeFiniteRuns() {
  Node* init = static_cast<Node*>(graph->first());
  for (Node* v : items<Node>(graph)) {
    if (v == init || !endsRun(v)) continue;
    Set* s = Set::empty();
    insertAtoms(s, v);
    v->visited->insert(s);
    if (v->incoming->contains(init) && keepPrefixMinimal(init->visited, s)) init->visited->insert(s->copy());
  }
}

namespace {

// Test switch LINMC_SEARCH_ORDER=breadth: every pending step in one list,
// asked in the order the steps were made (level by level), to compare
// verdicts with the deepest-first order.
bool breadthFirstRequested() { return testSwitches().breadthFirst; }

}  // namespace

size_t Checker::pendingLevelOf(const PathStep* step) {
  return breadthFirstRequested() ? 0 : static_cast<size_t>(step->depth + 1);
}

void Checker::appendPending(PathStep* step) {
  const int level = static_cast<int>(pendingLevelOf(step));
  if (walkingRootExtension) rootExtensionLevel = level;
  if (pendingLevels.size() <= static_cast<size_t>(level)) pendingLevels.resize(static_cast<size_t>(level) + 1);
  PendingLevel& l = pendingLevels[static_cast<size_t>(level)];
  step->next = nullptr;
  (l.tail ? l.tail->next : l.head) = step;
  l.tail = step;
  if (pendingCount == 0) shallowestPending = deepestPending = level;
  shallowestPending = std::min(shallowestPending, level);
  deepestPending = std::max(deepestPending, level);
  ++pendingCount;
}

PathStep* Checker::takePending() {
  const bool dive = pendingTakes++ % kTakesPerDive == 0;
  const int level = dive ? deepestPending : shallowestPending;
  PendingLevel& l = pendingLevels[static_cast<size_t>(level)];
  PathStep* step = l.head;
  l.head = step->next;
  if (!l.head) l.tail = nullptr;
  step->next = nullptr;
  --pendingCount;
  // The root's extension goes on when its list runs empty: no other
  // extension makes steps as shallow, so its steps come in the order, and
  // are taken when, they would have been had it been made at once.
  if (!pendingLevels[static_cast<size_t>(level)].head && level == rootExtensionLevel && !rootExtension.empty())
    walkExtension(rootExtension, kRootExtensionSteps);
  if (pendingCount > 0) {
    while (!pendingLevels[static_cast<size_t>(deepestPending)].head) --deepestPending;
    while (!pendingLevels[static_cast<size_t>(shallowestPending)].head) ++shallowestPending;
  }
  return step;
}

namespace {

// Hands sink(op, row) the rows of the steps 0 .. k of the path ending in
// step, earliest first, after the stationarity rows. path is scratch.
template <class Sink>
void forEachPathRow(PathStep* step, int k, std::vector<PathStep*>& path, Sink&& sink) {
  for (int i = 0; i < theHorizon.stationaryCount; ++i) sink(OP_EQ, theHorizon.stationaryRows[i]);
  if (k < 0) return;
  path.resize(static_cast<size_t>(k) + 1);
  for (int j = k; j >= 0; --j, step = step->parent) path[static_cast<size_t>(j)] = step;
  for (int j = 0; j <= k; ++j) {
    const Node* v = path[static_cast<size_t>(j)]->node;
    for (int a = 0; a < v->atomCount; ++a) sink(v->atoms[a]->op, atomRow(v->atoms[a], j));
  }
}

// The rows of a step's own atoms (at its depth), or of a closing's loop
// constraint set of the node reached at H (a successor of the last node), at H.
template <class Sink>
void forEachOwnRow(PathStep* s, int H, Sink&& sink) {
  if (s->depth < H) {
    for (int a = 0; a < s->node->atomCount; ++a) sink(s->node->atoms[a]->op, atomRow(s->node->atoms[a], s->depth));
  } else {
    for (Inequality* a : items<Inequality>(s->loopSet)) sink(a->op, atomRow(a, H));
  }
}

// The prefix of a step's question: the path up to its parent (up to H - 1
// for a closing), or none (k = -1) for a step at depth 0 and a closing at H = 0.
int prefixLength(const PathStep* s, int H) { return (s->depth < H ? s->depth : H) - 1; }

}  // namespace

void Checker::addStepRows(PathStep* s, Tableau& t) {
  const int H = horizon->outputHorizon;
  auto add = [&](int op, Matrix* row) { t.addConstraint(op, row); };
  forEachPathRow(s->parent, prefixLength(s, H), pathScratch, add);
  forEachOwnRow(s, H, add);
}

void Checker::listStepRows(PathStep* s, QuestionRows& question) {
  const int H = horizon->outputHorizon;
  auto add = [&](int op, const Matrix* row) { question.add(op, row->data); };
  // Questions queued one after another mostly share the beginning of their
  // path (the closings and the children of one step, the continuations of
  // its siblings): only the steps after the deepest step the listed path
  // has in common with this one are listed again.
  const int k = prefixLength(s, H);
  PathStep* prefix = k >= 0 ? s->parent : nullptr;
  const int listedDepth = static_cast<int>(listedPath.size()) - 1;
  pathScratch.clear();
  PathStep* common = nullptr;
  if (question.varCount == decisionLength() && listedDepth >= 0)
    for (PathStep* p = prefix; p && p->depth >= 0; p = p->parent) {
      if (p->depth <= listedDepth && listedPath[static_cast<size_t>(p->depth)] == p) {
        common = p;
        break;
      }
      pathScratch.push_back(p);
    }
  else
    for (PathStep* p = prefix; p && p->depth >= 0; p = p->parent) pathScratch.push_back(p);
  if (common) {
    question.backTo(listedPathEnds[static_cast<size_t>(common->depth)]);
  } else {
    question.reset(decisionLength());
    for (int i = 0; i < theHorizon.stationaryCount; ++i) add(OP_EQ, theHorizon.stationaryRows[i]);
  }
  PathStep* held = listedDepth >= 0 ? listedPath.back() : nullptr;
  if (prefix != held) {
    if (prefix) ++prefix->refs;  // before the old one goes: it may hold this path
    listedPath.resize(static_cast<size_t>(k + 1));
    listedPathEnds.resize(static_cast<size_t>(k + 1));
    if (held) releasePathStep(held);
  }
  for (auto it = pathScratch.rbegin(); it != pathScratch.rend(); ++it) {
    PathStep* step = *it;
    const int j = step->depth;
    const Node* v = step->node;
    for (int a = 0; a < v->atomCount; ++a) add(v->atoms[a]->op, atomRow(v->atoms[a], j));
    listedPath[static_cast<size_t>(j)] = step;
    listedPathEnds[static_cast<size_t>(j)] = question.mark();
  }
  forEachOwnRow(s, H, add);
}

void Checker::forgetListedPrefix() {
  if (!listedPath.empty()) releasePathStep(listedPath.back());
  listedPath.clear();
  listedPathEnds.clear();
}

int Checker::check() {
  const int H = horizon->outputHorizon;
  rootExtension.clear();
  rootExtensionLevel = -1;
  PathStep* root = newPathStep(nullptr, this, static_cast<Node*>(graph->first()), nullptr, -1);
  admitPathStep(root);
  onResult(root, nullptr);
  for (;;) {
    // The root's extension goes on as its pending list empties; should every
    // list be empty with the walk unfinished, it goes on here, so that no
    // path is left unasked.
    if (pendingCount == 0 && !rootExtension.empty()) walkExtension(rootExtension, kRootExtensionSteps);
    if (pendingCount == 0 && queue.isEmpty()) break;
    for (;;) {
      if (found) return finish();
      // A stop asked for (a signal, a limit) ends the check between questions.
      if (const char* why = stopRequested()) stop(why);
      if (queue.freeSlots() <= kRunQueueAtFreeSlots || queuedKilobytes >= kRunQueueAtKilobytes ||
          pendingCount == 0)
        break;
      sweepMatricesIfWorthwhile();
      PathStep* s = takePending();
      if (!pathStepWorthAsking(s)) {
        releasePathStep(s);  // a conflict learned since rules it out
        continue;
      }
      // The question goes to the device as its rows (the unrolling's cached
      // rows, kept for the whole check): the device lays out its tableau.
      listStepRows(s, question);
      if (questionObserver) {
        Tableau t(decisionLength());
        addStepRows(s, t);
        t.build();
        questionObserver(t);
        t.release();
      }
      // Under LINMC_WARM_START=on the host answers it first where it can;
      // the answer takes the question's place in the queue, and counts as
      // the question would, so that the queue runs where it would have.
      FeasibilityAnswer warm;
      const bool answered = testSwitches().warmStart && answerWarm(s, warm);
      s->taskKilobytes = static_cast<int>(static_cast<long>(question.tableauRows()) * question.tableauCols() * 8 / 1024 + 1);
      queuedKilobytes += s->taskKilobytes;
      if (answered ? !queue.addAnsweredQuestion(warm, decisionLength(), s) : !queue.addDevQuestion(question, s))
        fatalAt("Checker::check", "Checker", s->depth < H ? reportLine::kAddPathTask : reportLine::kAddClosingTask,
                "failed to add devtask");
      queue.dispatchReady();  // the device starts while more are queued
    }
    // While steps wait, the newer half of the batches stays on the device
    // and the next questions are listed meanwhile.
    queue.run(pendingCount > 0);
  }
  return finish();
}

void Checker::stop(const char* reason) {
  report->pivotsMade(pivots);
  report->stopped(*this, reason);
  std::fflush(stdout);
  std::_Exit(0);
}

int Checker::finish() {
  // A counterexample found while newer batches were still on the device:
  // they are collected, as if the run had taken them all.
  queue.collectAll();
  forgetListedPrefix();
  warmTableaux.clear();
  // A GPU writes its printing out at synchronising calls only: all of it
  // comes before the verdict.
  queue.synchronize();
  report->pivotsMade(pivots);
  report->verdict(found != 0);
  report->notes(droppedCandidates, found ? 0 : undecidedClosings);
  if (!found) report->unconfirmed(pathReductionCounts().unconfirmed);
  return 0;
}

bool Checker::answerWarm(PathStep* s, FeasibilityAnswer& answer) {
  const int H = horizon->outputHorizon;
  // A warm start's round-off grows with its generations: a long chain of
  // them starts again from scratch now and then.
  constexpr int kMaxGenerations = 32;
  const WarmTableau* ancestor = nullptr;
  for (PathStep* p = s->parent; p && !ancestor; p = p->parent) ancestor = warmTableaux.find(p);
  const bool keep = s->depth < H;
  WarmTableau kept;
  if (ancestor && ancestor->generation < kMaxGenerations && extendsQuestion(*ancestor, question))
    answer = solveFromAncestor(*ancestor, question, keep ? &kept : nullptr);
  else
    answer = solveLaidOut(question, keep ? &kept : nullptr);
  // Undecided, or a closing whose counterexample is to be the device's
  // vertex: the device answers it as before.
  if (answer.kind == FeasibilityAnswer::UNDECIDED || (!keep && answer.feasible())) {
    pivots += answer.pivots;
    return false;
  }
  if (keep && answer.feasible()) {
    ++s->refs;  // held by the kept tableau
    warmTableaux.insert(s, std::move(kept));
  }
  return true;
}

FeasibilityAnswer Checker::decideOnHost(PathStep* s) {
  Tableau t(decisionLength());
  addStepRows(s, t);
  FeasibilityAnswer answer = t.decide();
  t.release();
  return answer;
}

namespace {

bool hasStrictRow(const Tableau& t) {
  for (const ConstraintRow* e = t.constraints->next; e; e = e->next)
    if (e->op == OP_LT) return true;
  return false;
}

}  // namespace

FeasibilityAnswer Checker::tightenedSolution(const Tableau& plain, double t, bool geometric) {
  // Every strict row a z < c as a z <= c - t * its margin unit (the unit of
  // maximalMargin), the others as they are; solved with the solution refined
  // from the final basis.
  const int N = decisionLength();
  std::vector<ConstraintRow*> entries;
  for (ConstraintRow* e = plain.constraints->next; e; e = e->next) entries.push_back(e);
  Tableau m(N);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const ConstraintRow* e = *it;
    Matrix* row = new Matrix(1, N + 1);
    std::copy(e->row->data, e->row->data + N + 1, row->data);
    if (e->op == OP_LT) row->data[0] -= t * rowScale(e->row->data, N + 1);
    m.addConstraint(e->op == OP_LT ? OP_LE : e->op, row);
  }
  m.geometricScaling = geometric;
  FeasibilityAnswer answer = m.decideRefined();
  m.release();
  return answer;
}

FeasibilityAnswer Checker::maximalMargin(const Tableau& plain, double* margin, bool geometric) {
  // The closing's rows over z and one more unknown t: every strict row
  // tightened by t (in units of its magnitude), 0 <= t <= 1; t maximised.
  const int N = decisionLength();
  std::vector<ConstraintRow*> entries;
  for (ConstraintRow* e = plain.constraints->next; e; e = e->next) entries.push_back(e);
  Tableau m(N + 1);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const ConstraintRow* e = *it;
    Matrix* row = new Matrix(1, N + 2);
    std::copy(e->row->data, e->row->data + N + 1, row->data);
    // The margin's unit: the power of two of the row's largest entry, its
    // constant included, so that it is relative to the row's magnitude.
    if (e->op == OP_LT) row->data[N + 1] = rowScale(e->row->data, N + 1);
    m.addConstraint(e->op == OP_LT ? OP_LE : e->op, row);
  }
  Matrix* upper = new Matrix(1, N + 2);  // t <= 1
  upper->data[0] = 1.0;
  upper->data[N + 1] = 1.0;
  m.addConstraint(OP_LE, upper);
  Matrix* lower = new Matrix(1, N + 2);  // -t <= 0
  lower->data[N + 1] = -1.0;
  m.addConstraint(OP_LE, lower);
  m.geometricScaling = geometric;
  FeasibilityAnswer answer = m.decideMaximising(N);
  m.release();
  *margin = answer.feasible() ? answer.solution[N] : 0.0;
  if (answer.feasible()) answer.solution.resize(N);
  return answer;
}

void CheckReport::unconfirmed(long answers) {
  if (answers <= 0) return;
  flushOutput();  // after the verdict; a failed write is reported at the end
  warn(std::to_string(answers) + " infeasible answer" + (answers == 1 ? "" : "s") +
       " could not be confirmed in exact arithmetic; the search went on past " + (answers == 1 ? "it" : "them") +
       " as if feasible");
}

void Checker::onResult(PathStep* s, const FeasibilityAnswer* answer) {
  queuedKilobytes -= s->taskKilobytes;
  s->taskKilobytes = 0;
  FeasibilityAnswer onHost;
  if (answer) pivots += answer->pivots;
  if (recordDeepest && (!deepestAnswered || s->depth > deepestAnswered->depth)) {
    ++s->refs;
    if (deepestAnswered) releasePathStep(deepestAnswered);
    deepestAnswered = s;
  }
  if (answer && answer->kind == FeasibilityAnswer::UNDECIDED) {
    // The device's phase one ended in round-off: the host decides, and a
    // question it cannot decide either is kept.
    onHost = decideOnHost(s);
    pivots += onHost.pivots;
    answer = &onHost;
  }
  if (answer && answer->kind == FeasibilityAnswer::INFEASIBLE) {
    // Dropped only when its infeasibility is proved exactly (by the conflict
    // it teaches, mostly); otherwise it goes on as if feasible.
    learnFromInfeasible(s);
    const bool refuted = infeasibilityConfirmed(s);
    report->answered(s, !refuted);
    if (refuted) {
      releasePathStep(s);  // the prefix is dropped
      return;
    }
  } else if (answer) {
    report->answered(s, true);
  }
  if (s->depth < horizon->outputHorizon) {
    if (pathStepSubsumed(s)) {
      releasePathStep(s);  // another prefix's continuations cover its own
      return;
    }
    extend(s, pathReductionsEnabled() ? adaptExtension(answer) : kExtensionLevels);
    return;
  }
  if (answer) closeWith(s, *answer);
  releasePathStep(s);
}

std::vector<double> Checker::closingCandidate(PathStep* s, bool strict, bool geometric, int* format) {
  *format = -1;
  Tableau plain(decisionLength());
  addStepRows(s, plain);
  FeasibilityAnswer answer;
  if (strict) {
    double margin = 0.0;
    answer = maximalMargin(plain, &margin, geometric);
    pivots += answer.pivots;
    if (answer.feasible() && margin > 0.0) {
      *format = counterexampleFormat(spec, answer.solution);
      if (*format < 0) {
        FeasibilityAnswer again = tightenedSolution(plain, margin / 2, geometric);
        pivots += again.pivots;
        if (again.feasible()) {
          *format = counterexampleFormat(spec, again.solution);
          answer = again;
        }
      }
    }
  } else {
    plain.geometricScaling = geometric;
    answer = plain.decideRefined();
    pivots += answer.pivots;
    if (answer.feasible()) *format = counterexampleFormat(spec, answer.solution);
  }
  plain.release();
  return *format >= 0 ? answer.solution : std::vector<double>{};
}

std::vector<double> Checker::exactCandidate(PathStep* s, const std::vector<double>& guide, int* format,
                                            bool* refuted) {
  *format = -1;
  *refuted = false;
  const std::vector<AtomAtStep> atoms = questionAtoms(s);
  std::vector<double> start = guide;
  // Twice at most: a point that fails the check by simulation for a margin
  // too thin beside its terms guides a second solve, whose margin units are
  // the magnitudes of the terms at that point.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ExactPoint point = exactSolutionOf(atoms, start);
    if (point.kind == ExactPoint::INFEASIBLE) *refuted = confirmAtomsInfeasibleOn(atoms, point.support);
    if (point.kind != ExactPoint::FOUND) return {};
    std::vector<double> z;
    z.reserve(point.z.size());
    for (const mpq_class& v : point.z) z.push_back(v.get_d());
    *format = counterexampleFormat(spec, z);
    if (*format >= 0) return z;
    if (z == start) break;
    start = std::move(z);
  }
  return {};
}

void Checker::closeWith(PathStep* s, const FeasibilityAnswer& answer) {
  // A closing feasible on the closures of its rows. Strict rows must hold
  // with a margin; the counterexample is the maximal-margin solution.
  std::vector<double> z;
  Tableau plain(decisionLength());
  addStepRows(s, plain);
  const bool strict = hasStrictRow(plain);
  if (strict) {
    double margin = 0.0;
    FeasibilityAnswer m = maximalMargin(plain, &margin);
    plain.release();
    pivots += m.pivots;
    // No margin above the tolerance: the closing is dropped only when its
    // strict rows are proved to have no solution; a solution with a margin
    // below the tolerance is judged like any candidate; anything else is
    // undecided.
    const bool noMargin = m.kind == FeasibilityAnswer::UNDECIDED || !m.feasible() || !(margin > phaseOne::kOptimumTolerance);
    if (noMargin && !(m.feasible() && margin > 0.0 && counterexampleFormat(spec, m.solution) >= 0)) {
      if (strictInfeasibilityConfirmed(s)) {
        learnFromStrictlyInfeasible(s);  // its prefixes' siblings share the reason
        return;
      }
      int format = -1;
      z = closingCandidate(s, true, false, &format);  // the second look (below)
      bool refuted = false;
      if (format < 0) z = exactCandidate(s, m.feasible() ? m.solution : std::vector<double>{}, &format, &refuted);
      if (format < 0) {
        if (!refuted) ++undecidedClosings;
        return;
      }
    } else {
      z = m.solution;
    }
    if (counterexampleFormat(spec, z) < 0 && margin > 0.0) {
      // The maximal-margin vertex holds its rows only to the solver's
      // tolerance (a long rest or a fixed start to many digits): the strict
      // rows tightened by half its margin, as non-strict ones, are solved
      // again with the basic values afresh from the final basis.
      Tableau tightened(decisionLength());
      addStepRows(s, tightened);
      FeasibilityAnswer again = tightenedSolution(tightened, margin / 2);
      tightened.release();
      pivots += again.pivots;
      if (again.feasible() && counterexampleFormat(spec, again.solution) >= 0) z = again.solution;
    }
  } else {
    plain.release();
    if (!answer.feasible()) {
      // Undecided by the solvers, or an infeasibility not proved: dropped
      // only when proved now, else given the second look.
      if (confirmAtomsInfeasible(questionAtoms(s), false)) return;
      int format = -1;
      z = closingCandidate(s, false, false, &format);
      bool refuted = false;
      if (format < 0) z = exactCandidate(s, {}, &format, &refuted);
      if (format < 0) {
        if (!refuted) ++undecidedClosings;
        return;
      }
    } else {
      z = answer.solution;
    }
  }
  // The check by simulation judges what is printed: the values in the fewest
  // decimals that pass it (six first), down to the round-trip form, which is
  // the solver's doubles themselves at full precision. A device's solution
  // that passes only in more than six decimals, or not at all, is solved
  // again on the host, its basic values afresh from its basis; the one that
  // passes in six decimals is printed, else the first that passes at all.
  int format = counterexampleFormat(spec, z);
  bool exactlyRefuted = false;
  if (format != 0 && !strict) {
    Tableau t(decisionLength());
    addStepRows(s, t);
    FeasibilityAnswer again = t.decideRefined();
    pivots += again.pivots;
    t.release();
    if (again.feasible()) {
      const int refinedFormat = counterexampleFormat(spec, again.solution);
      if (refinedFormat == 0 || (format < 0 && refinedFormat > 0)) {
        z = again.solution;
        format = refinedFormat;
      }
    }
  }
  if (format < 0) {
    // A second look, without geometric scaling: column scales spread over
    // many powers of two spread the right-hand sides too, and the phase
    // one's tolerance, relative to the largest of them, can then pass a
    // vertex that breaks a bound by units.
    std::vector<double> failed = std::move(z);
    z = closingCandidate(s, strict, false, &format);
    if (format < 0) z = exactCandidate(s, failed, &format, &exactlyRefuted);
  }
  if (format < 0) {
    // Dropped when the closing is proved to have no solution; otherwise
    // counted, and said after the verdict.
    const bool refuted = exactlyRefuted ||
                         (strict ? strictInfeasibilityConfirmed(s) : confirmAtomsInfeasible(questionAtoms(s), false));
    if (!refuted) ++droppedCandidates;
    return;
  }
  // What is reported is what is printed: the values in that format, read
  // back (the solver's doubles themselves in the round-trip form), its
  // round-off of 0 taken as 0 as the check took it.
  const PrintedValues printed = printedValues(judgedValues(spec, z), kCounterexampleFormats[format]);
  printFormat = format;
  printedHalfUnit = printed.halfUnit;
  report->counterexample(*this, printed.z.data());
  found = 1;
}

int Checker::adaptExtension(const FeasibilityAnswer* answer) {
  // With the path reductions a prefix is asked after one level, so that an
  // infeasible one is dropped, and teaches its conflict, before its
  // continuations exist; while nearly every answer is feasible there is
  // nothing to drop, and the levels double up to maxExtensionLevels. The
  // window is short, so that a short check doubles its levels within its
  // first few runs of the queue.
  constexpr long kWindow = 64;
  if (answer) {
    ++windowAnswers;
    windowFeasible += answer->kind != FeasibilityAnswer::INFEASIBLE;
  }
  if (windowAnswers >= kWindow) {
    // Deeper extension pays only while few new steps are found subsumed: a
    // burst of redundant continuations costs more than the questions saved.
    const long subsumed = pathReductionCounts().subsumed - windowSubsumedBefore;
    if (windowFeasible * 10 >= windowAnswers * 9 && subsumed < windowAnswers)
      extensionLevels = std::min(2 * extensionLevels, maxExtensionLevels);
    else if (windowFeasible * 2 < windowAnswers || subsumed >= windowAnswers)
      extensionLevels = minExtensionLevels;
    windowAnswers = windowFeasible = 0;
    windowSubsumedBefore = pathReductionCounts().subsumed;
  }
  return extensionLevels;
}

void Checker::extend(PathStep* s, int levels) {
  if (levels <= 0) {
    appendPending(s);  // its own reference waits with it
    return;
  }
  // In the one list of the breadth-first order the steps of later
  // extensions would come between the root's: it is made at once there.
  if (s->depth < 0 && !breadthFirstRequested()) {
    rootExtension.assign(1, {s, levels, 0});
    walkExtension(rootExtension, kRootExtensionSteps);
    return;
  }
  extensionScratch.assign(1, {s, levels, 0});
  // With the reductions a deep extension whose new steps are dropped (found
  // subsumed, holding a conflict, in a dead group) stops descending after a
  // bounded number of them, or of new steps in all: the steps it still makes
  // wait as prefixes, asked and extended in turn, instead of the whole
  // subtree being made (and mostly dropped) before anything is asked.
  walkExtension(extensionScratch, std::numeric_limits<long>::max(),
                pathReductionsEnabled() ? kExtensionStepsDropped : std::numeric_limits<long>::max());
}

PathStep* Checker::makeChild(PathStep* parent, Node* node, Set* loopSet) {
  // A new step in a group the relaxation found dead, or that the path index
  // finds subsumed, or holding a learned conflict, is dropped at once.
  const int d = parent->depth + 1;
  if (relaxationDropsNew(*this, node, loopSet, d)) return nullptr;
  PathStep* c = newPathStep(parent, this, node, loopSet, d);
  if (admitPathStep(c)) return c;
  releasePathStep(c);
  return nullptr;
}

void Checker::walkExtension(std::vector<ExtensionFrame>& frames, long steps, long droppedSteps) {
  const int H = horizon->outputHorizon;
  walkingRootExtension = &frames == &rootExtension;
  long dropped = 0, tried = 0;
  for (long made = 0; !frames.empty() && made < steps;) {
    ExtensionFrame& f = frames.back();
    PathStep* s = f.step;
    const int d = s->depth + 1;
    if (d < H && f.next < s->node->succCount) {
      // Depth first, in successor order: a child's continuations come
      // before its next sibling.
      PathStep* c = makeChild(s, s->node->succ[f.next++], nullptr);
      ++tried;
      if (!c) {
        ++dropped;
        continue;
      }
      if (f.levels > 1 && dropped <= droppedSteps && tried / 16 <= droppedSteps) {
        frames.push_back({c, f.levels - 1, 0});
      } else {
        appendPending(c);
        ++made;
      }
      continue;
    }
    if (d == H) {
      // The node at H follows the last one; it closes the path with one of
      // its loop constraint sets. At H = 0 that is the init node's own sets,
      // which its successors gave it.
      auto close = [&](Node* t) {
        for (Set* c : items<Set>(t->visited))
          if (++tried; PathStep* closing = makeChild(s, t, c)) {
            appendPending(closing);
            ++made;
          } else {
            ++dropped;
          }
      };
      if (s->depth < 0)
        close(s->node);
      else
        for (int k = 0; k < s->node->succCount; ++k) close(s->node->succ[k]);
    }
    frames.pop_back();
    releasePathStep(s);  // only its children hold it now
  }
  walkingRootExtension = false;
}

CheckReport CheckReport::text;
void CheckReport::counterexample(const Checker& checker, const double* z) { checker.printCounterexample(z); }
void CheckReport::verdict(bool falsified) { std::printf(falsified ? "result: F\n" : "result: T\n"); }
void CheckReport::stopped(const Checker&, const char* reason) { std::printf("result: unknown (%s)\n", reason); }
void CheckReport::notes(long dropped, long undecided) {
  if (dropped > 0) {
    flushOutput();  // after the verdict; a failed write is reported at the end
    warn(std::to_string(dropped) + " candidate counterexample" + (dropped == 1 ? " " : "s ") +
         "failed the check by simulation and " + (dropped == 1 ? "was" : "were") + " not printed");
  }
  if (undecided > 0)
    warn(std::to_string(undecided) + " closing question" + (undecided == 1 ? "" : "s") +
         " could not be decided numerically; a counterexample may have been missed");
}

void Checker::printCounterexample(const double* z, FILE* out) const {
  const int n = system->stateLength, m = system->inputLength, U = horizon->inputHorizon;
  const char* f = kCounterexampleFormats[printFormat];
  std::fprintf(out, "state=   [\t");
  for (int j = 0; j < n; ++j) std::fprintf(out, "%s\t", printedNumber(z[j], f).c_str());
  std::fprintf(out, "]^T\n");
  for (int j = 0; j < m; ++j) {
    std::fprintf(out, "input[%d]=[\t", j);
    for (int k = 0; k <= U; ++k) std::fprintf(out, "%s\t", printedNumber(z[n + k * m + j], f).c_str());
    std::fprintf(out, "]\n");
  }
}
