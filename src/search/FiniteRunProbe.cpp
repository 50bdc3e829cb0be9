#include "search/FiniteRunProbe.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/TestSwitches.h"
#include "base/Warnings.h"
#include "logic/Node.h"
#include "replay/Replay.h"
#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "search/PathSteps.h"
#include "solver/Tableau.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

// The walk of the tableau that continues the deepest path visits at most
// this many (node, step) pairs per step of the horizon.
constexpr long kWalkPerStep = 64;
// The probe continues the deepest path by at most this many steps, or by
// as many as it has, whichever is more: its question is then at most about
// twice the largest the search asked (beyond that, a search that stops
// early, such as one whose premise no resting run meets, would pay more for
// the look than for its verdict).
constexpr int kFreeSteps = 64;

// How many of a node's untils are met or not pending: successors with more
// come first, so that an eventuality is met as early as the path allows (a
// transient breaks a claim early more often than late).
int untilsMet(const Checker& c, const Node* v) {
  int met = 0;
  for (int i = 0; i < c.acceptanceCount; ++i) met += v->accepting[i] != 0;
  return met;
}

// Nodes for the steps after `depth`, up to H, from v at `depth` (-1: the init
// node), the last one ending a run; appended to out. dead holds the (node,
// step) pairs known to have no such continuation, for every start.
bool continueToEnd(const Checker& c, Node* v, int depth, int H, std::vector<Node*>& out,
                   std::unordered_set<long long>& dead, long& work, long workLimit) {
  auto key = [H](const Node* n, int d) { return static_cast<long long>(n->id) * (H + 2) + (d + 1); };
  struct Frame {
    Node* node;
    int next;
    std::vector<Node*> order;  // the node's successors, most untils met first
  };
  auto frame = [&](Node* n) {
    Frame f{n, 0, std::vector<Node*>(n->succ, n->succ + n->succCount)};
    std::stable_sort(f.order.begin(), f.order.end(),
                     [&](const Node* a, const Node* b) { return untilsMet(c, a) > untilsMet(c, b); });
    return f;
  };
  std::vector<Frame> frames{frame(v)};
  while (!frames.empty()) {
    if (++work > workLimit) return false;
    const int d = depth + static_cast<int>(frames.size()) - 1;
    Node* n = frames.back().node;
    if (d == H) {
      if (c.endsRun(n)) {
        for (size_t i = 1; i < frames.size(); ++i) out.push_back(frames[i].node);
        return true;
      }
      dead.insert(key(n, d));
      frames.pop_back();
      continue;
    }
    if (frames.back().next < n->succCount) {
      Node* t = frames.back().order[static_cast<size_t>(frames.back().next++)];
      if (!dead.count(key(t, d + 1))) frames.push_back(frame(t));
      continue;
    }
    dead.insert(key(n, d));
    frames.pop_back();
  }
  return false;
}

// The model's unrolling for the reading: the rows of an atom reading a step
// after H differ between the two (the resting value, or the run's own), so
// they are unrolled again when some atom does.
void useReading(bool allRuns, bool unrollAgain) {
  setAllRuns(allRuns);
  if (!unrollAgain) return;
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
}

bool hasStrictAtom(const FiniteRunPath& path) {
  for (const auto& step : path.atoms)
    for (const Inequality* a : step)
      if (a->op == OP_LT) return true;
  return false;
}

// A candidate of the path's rows that passes the replay in some printed
// format (its format in *format), or none; as a closing's candidate is made.
std::vector<double> candidate(Checker& c, Formula* spec, const FiniteRunPath& path, bool geometric, int* format) {
  *format = -1;
  Tableau plain(decisionLength());
  for (size_t k = 0; k < path.atoms.size(); ++k)
    for (Inequality* a : path.atoms[k]) plain.addConstraint(a->op, atomRow(a, static_cast<int>(k)));
  FeasibilityAnswer answer;
  if (hasStrictAtom(path)) {
    double margin = 0.0;
    answer = c.maximalMargin(plain, &margin, geometric);
    if (answer.feasible() && margin > 0.0) {
      *format = counterexampleFormat(spec, answer.solution);
      if (*format < 0) {
        FeasibilityAnswer again = c.tightenedSolution(plain, margin / 2, geometric);
        if (again.feasible()) {
          *format = counterexampleFormat(spec, again.solution);
          answer = again;
        }
      }
    }
  } else {
    plain.geometricScaling = geometric;
    answer = plain.decideRefined();
    if (answer.feasible()) *format = counterexampleFormat(spec, answer.solution);
  }
  plain.release();
  return *format >= 0 ? answer.solution : std::vector<double>{};
}

}  // namespace

bool finiteRunProbeWanted() { return testSwitches().finiteRunProbe && !theHorizon.allRuns; }

void startFiniteRunProbe(Checker& checker) { checker.recordDeepest = finiteRunProbeWanted(); }

FiniteRunPath takeFiniteRunPath(Checker& c) {
  FiniteRunPath path;
  PathStep* deepest = c.deepestAnswered;
  c.recordDeepest = false;
  c.deepestAnswered = nullptr;
  if (!deepest || !c.graph) return path;
  const int H = c.horizon->outputHorizon;
  const int reached = std::max(deepest->depth, 0);
  if (H - reached > std::max(kFreeSteps, reached + 1)) {
    releasePathStep(deepest);
    return path;
  }
  // The recorded path's nodes by depth (0 .. its depth; a closing's node is
  // the one at H).
  std::vector<PathStep*> steps;
  for (PathStep* s = deepest; s && s->depth >= 0; s = s->parent) steps.push_back(s);
  std::reverse(steps.begin(), steps.end());
  Node* init = static_cast<Node*>(c.graph->first());
  std::unordered_set<long long> dead;
  long work = 0;
  const long workLimit = kWalkPerStep * (H + 2L);
  // Backs off from the deepest step until a continuation is found.
  for (int e = std::min(static_cast<int>(steps.size()) - 1, H); e >= -1; --e) {
    std::vector<Node*> rest;
    Node* from = e >= 0 ? steps[static_cast<size_t>(e)]->node : init;
    if (continueToEnd(c, from, e, H, rest, dead, work, workLimit)) {
      std::vector<Node*> nodes;
      for (int j = 0; j <= e; ++j) nodes.push_back(steps[static_cast<size_t>(j)]->node);
      nodes.insert(nodes.end(), rest.begin(), rest.end());
      for (Node* v : nodes) path.atoms.emplace_back(v->atoms, v->atoms + v->atomCount);
      break;
    }
    if (work > workLimit) break;
  }
  releasePathStep(deepest);
  return path;
}

FiniteRunBreak probeFiniteRun(Formula* spec, const FiniteRunPath& path) {
  FiniteRunBreak found;
  if (path.atoms.empty()) return found;
  // An atom that reads far after H would have the run unrolled that far
  // (--all-runs stops with an error beyond its limit): the look is left out
  // when that is more than H steps, or 64, beyond H.
  const int H = theHorizon.outputHorizon;
  const int farthest = farthestReadStepSeen();
  if (farthest - H > std::max(kFreeSteps, H)) return found;
  const bool unrollAgain = farthest > H;
  useReading(true, unrollAgain);
  Checker& c = theChecker;
  int format = -1;
  std::vector<double> z = candidate(c, spec, path, true, &format);
  if (format < 0) z = candidate(c, spec, path, false, &format);
  if (format >= 0) {
    const PrintedValues printed = printedValues(judgedValues(spec, z), kCounterexampleFormats[format]);
    const Replay r = replayCounterexample(spec, printed.z, kReplayTolerance, printed.halfUnit);
    if (r.confirmed() && r.violates) {
      found.found = true;
      found.atom = r.breakingAtom;
      found.step = r.breakingStep;
    }
  }
  useReading(false, unrollAgain);
  return found;
}

void warnIfFiniteRunBreaks(Formula* spec, const FiniteRunPath& path) {
  const FiniteRunBreak b = probeFiniteRun(spec, path);
  if (!b.found) return;
  const std::string H = std::to_string(theHorizon.outputHorizon);
  warn("a run of steps 0 .. " + H + " that does not rest breaks the claim" +
       (b.atom.empty() ? std::string() : " at step " + std::to_string(b.step) + " (atom " + b.atom + ")") +
       "; the verdict T covers only the runs that rest from step H on"
       "\n  hint: check every run of steps 0 .. H with --all-runs, which reads the claim on the finite word w(0) .. w(H)");
}
