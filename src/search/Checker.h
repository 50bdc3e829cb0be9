// The checker: looks for a counterexample to a specification phi, a trajectory
// (initial state and inputs u(0) .. u(U), held afterwards) that satisfies
// not-phi while resting at a fixed point from the output horizon H on.
//
// Preparation builds the tableau graph of not-phi, one acceptance set per
// until-subformula, prunes what the init node does not reach and records the
// accepting cycles (prefix-minimal node sets). The loop search gives every
// node the atom sets under which a stationary accepting continuation from it
// is feasible at step H (host simplex). The check run explores the graph's
// paths up to H, one feasibility question per path prefix, solved in GPU
// batches, and closes paths of length H with those atom sets.
#pragma once

#include <cstdio>
#include <limits>
#include <vector>

#include "replay/Replay.h"
#include "gpu/DeviceQueue.h"
#include "search/PathSteps.h"
#include "solver/QuestionRows.h"
#include "solver/WarmStart.h"
#include "logic/Formula.h"
#include "logic/Node.h"
#include "logic/Set.h"
#include "system/Horizon.h"
#include "system/System.h"

struct Checker;
struct Tableau;

// One explored path prefix; shared by its children (search/PathSteps.h).
struct PathStep {
  PathStep* next = nullptr;  // link of its pending list
  PathStep* parent = nullptr;  // one step shorter; null for the root
  Checker* checker = nullptr;
  Node* node = nullptr;    // tableau node at this step
  Set* loopSet = nullptr;  // of Inequality: at depth H the loop constraint set of node, else null
  int depth = 0;           // -1 for the root (the init node), 0 .. H
  int refs = 1;            // its children, and itself until it is answered
  int taskKilobytes = 0;   // size of its question while the queue holds it
  // Kept by the path index (search/PathIndex.h).
  int atomSet = -1;          // the atoms its step requires, interned
  int indexSlot = -1;        // place among the held steps of its node and depth
  int weight = 0;            // atoms required over its whole prefix
  bool subsumed = false;     // a later step requires no more: its search is that one's
  size_t conflictsSeen = 0;  // learned conflicts it was checked against
  unsigned long long signature = 0;  // hash of the per-step atom sets of its prefix
};

// A loop-search work item: a node and the atoms that must hold together at
// step H. Ordered by atom count, then node id, then atoms by name.
struct NodeAndIneq final : Element {
  Node* node;
  Set* ineqs;  // of Inequality
  NodeAndIneq(Node* n, Set* s) : node(n), ineqs(s) {}
  // Whether the atoms hold together with the stationarity rows at step H.
  int feasible() const;
  int compare(const Element* other) const override;
};

// What a check tells the world: every answered question, every counterexample
// and the verdict. The default prints counterexamples and the verdict on
// standard output; the program's options put others in its place.
struct CheckReport {
  virtual ~CheckReport() = default;
  // A feasibility question of the path prefix step was answered.
  virtual void answered(const PathStep* step, bool feasible) {
    (void)step;
    (void)feasible;
  }
  // Before the verdict: the simplex pivots of every solve the check made.
  virtual void pivotsMade(long pivots) { (void)pivots; }
  virtual void counterexample(const Checker& checker, const double* z);
  virtual void verdict(bool falsified);
  // After the verdict: how many candidate counterexamples failed the check by
  // simulation, and how many closings could not be decided (warnings).
  virtual void notes(long dropped, long undecided);
  // In place of the verdict: the check was asked to stop (base/Stopping.h)
  // before it found a counterexample; its answer is unknown for the reason
  // given. The process ends after it (the report may end it itself).
  virtual void stopped(const Checker& checker, const char* reason);
  // After a verdict T: how many infeasible answers could not be confirmed
  // exactly, their steps kept as if feasible (a warning).
  virtual void unconfirmed(long answers);
  static CheckReport text;
};

// The memory the kept final tableaux of warm starts may take.
constexpr std::size_t kWarmTableauBytes = 256ULL << 20;

struct Checker {
  System* system = nullptr;
  Horizon* horizon = nullptr;
  Set* graph = nullptr;  // of Node, by id, the init node first
  Set* loops;            // of Set of Node: the recorded accepting cycles
  std::vector<Formula*> acceptance;  // one until-formula per acceptance set
  int acceptanceCount = 0;
  // The steps waiting for their questions, one first-in-first-out list per
  // depth (pendingLevelOf). They are taken in turn from the deepest list and
  // from the shallowest: a dive that reaches the closings at H within a few
  // runs of the queue, beside the breadth that explores level by level.
  struct PendingLevel {
    PathStep* head = nullptr;
    PathStep* tail = nullptr;
  };
  std::vector<PendingLevel> pendingLevels;
  int shallowestPending = 0, deepestPending = 0;  // the non-empty lists lie between them
  long pendingTakes = 0;
  DeviceQueue queue;
  int found = 0;
  long pendingCount = 0;  // path steps waiting in the pending lists
  long queuedKilobytes = 0;  // questions held by the queue and the device
  QuestionRows question;              // the question being queued, reused
  // Under LINMC_WARM_START=on: the final tableaux of prefixes answered
  // feasible on the host, each holding a reference on its step, for their
  // continuations' warm starts (solver/WarmStart.h).
  WarmTableauCache warmTableaux{kWarmTableauBytes, [](void* step) { releasePathStep(static_cast<PathStep*>(step)); }};
  std::vector<PathStep*> pathScratch;  // a question's path, reused
  // The path whose rows begin question, step by step (listedPath[j] at depth
  // j), and where the rows of each step end; its deepest step is held, so
  // that no address in it can name another step.
  std::vector<PathStep*> listedPath;
  std::vector<QuestionRows::Mark> listedPathEnds;
  // Levels a feasible prefix is extended by under the path reductions, and
  // the answers of the current window that adapts them.
  int extensionLevels = 1;
  long windowAnswers = 0, windowFeasible = 0, windowSubsumedBefore = 0;
  // The most levels extensionLevels doubles up to: the usual 15, fewer for a
  // check that only asks whether some run exists (a deep extension of a
  // feasible prefix makes all its continuations at once, 2^15 of them on a
  // binary choice per step, before the first is asked).
  int maxExtensionLevels = 15;
  int minExtensionLevels = 1;  // where it starts, and what mostly infeasible answers set it back to
  // A step's extension as a depth-first walk that can stop and go on: each
  // frame a step, the levels still to make below it and its next successor.
  struct ExtensionFrame {
    PathStep* step;
    int levels;
    int next;
  };
  // The root's extension is made as its steps are needed (it may make every
  // path of the check), so that the device starts on the first questions
  // while the rest are still to be made; every other extension is made at once.
  std::vector<ExtensionFrame> rootExtension;
  int rootExtensionLevel = -1;  // the pending list its steps go to
  bool walkingRootExtension = false;
  std::vector<ExtensionFrame> extensionScratch;
  CheckReport* report = &CheckReport::text;
  Formula* spec = nullptr;       // as parsed; counterexamples are checked against it
  long droppedCandidates = 0;    // closings whose solution failed the simulation
  long undecidedClosings = 0;    // closings no solver could decide
  long pivots = 0;               // of every solve: loop search, device, host re-solves, margins, learning
  // With recordDeepest, the first step answered at the greatest depth the
  // check reached, held by one reference: the path the finite-run probe
  // asks about after a T (search/FiniteRunProbe.h). Null until then.
  bool recordDeepest = false;
  PathStep* deepestAnswered = nullptr;

  Checker() : loops(Set::empty()) {}

  // Negation, graph, acceptance sets, pruning, scheduler set-up.
  void prepare(Formula* specification);
  void collectUntil(Formula* f);
  void markAcceptance(Node* v);
  // Fills every node's atoms from its oldSet.
  void collectAtoms();
  // Records the accepting cycles in loops.
  void findLoops();
  void searchLoop(Node* start, int startIndex, Node* v, int i, int closed, Set* path);
  void recordLoop(Set* path);
  // Fills the nodes' visited sets.
  void expandLoop();
  // Under --all-runs, in place of the loop search: a run of steps 0 .. H
  // breaks the claim when the path reaches at H a node that leaves no until
  // pending and no written next (its dual holds at the last step) unmet.
  // Such a node's one closing set is its own atoms; the init node's (for
  // H = 0) those of its successors that end a run.
  void closeFiniteRuns();
  bool endsRun(const Node* v) const;
  // Explores the paths and prints the counterexamples and the verdict.
  int check();
  // The answer to a step's question (none for the root).
  void onResult(PathStep* step, const FeasibilityAnswer* answer);
  // Takes over step's own reference: queues step when levels is 0, else
  // creates its continuations levels deeper (or its closings at H).
  void extend(PathStep* step, int levels);
  int adaptExtension(const FeasibilityAnswer* answer);
  // z in the format printFormat of kCounterexampleFormats (replay/Replay.h).
  void printCounterexample(const double* z, FILE* out = stdout) const;
  // The counterexample being reported: the first of kCounterexampleFormats
  // whose printed values pass the check by simulation (six decimals for most),
  // and the largest half unit of its printed values (printedValues).
  int printFormat = 0;
  double printedHalfUnit = kSixDecimalsHalfUnit;

 private:
  static size_t pendingLevelOf(const PathStep* step);
  // Walks the frames until at least `steps` steps went to the pending lists
  // or the walk is done; once more than droppedSteps new steps were dropped
  // at once, or 16 times as many made, it descends no further, and the
  // steps it makes go to the pending lists.
  void walkExtension(std::vector<ExtensionFrame>& frames, long steps,
                     long droppedSteps = std::numeric_limits<long>::max());
  // A new step below parent, or null when it is dropped at once.
  PathStep* makeChild(PathStep* parent, Node* node, Set* loopSet);
  void appendPending(PathStep* step);
  // The first step of the deepest or, in turn, of the shallowest list.
  PathStep* takePending();
  // The rows of a step's question (a prefix, or a closing at H), into a
  // tableau or listed for the device.
  void addStepRows(PathStep* step, Tableau& tableau);
  void listStepRows(PathStep* step, QuestionRows& question);
  void forgetListedPrefix();
  // Reports the verdict and the notes.
  int finish();
  // Reports the unknown answer for the reason and ends the process.
  [[noreturn]] void stop(const char* reason);
  // A closing whose question was answered feasible (or could not be decided):
  // its counterexample is reported when it passes the margin and the check
  // by simulation, in some printed precision down to the solver's doubles.
  void closeWith(PathStep* step, const FeasibilityAnswer& answer);
  FeasibilityAnswer decideOnHost(PathStep* step);
  // Under LINMC_WARM_START=on: answers the listed question of step on the
  // host, from the final basis of its nearest asked ancestor whose tableau
  // is kept, else laid out from scratch; a feasible prefix's final tableau
  // is kept. False when that leaves it undecided or finds a closing
  // feasible (whose counterexample is to be the device's vertex): the
  // device then answers it as before.
  bool answerWarm(PathStep* step, FeasibilityAnswer& answer);

 public:
  // The solution of the closing's rows (plain, filled by addStepRows) that
  // maximises the margin t (0 <= t <= 1) of its strict rows, each tightened
  // by t times its scale. geometric: the layout's scaling (Tableau::geometricScaling).
  FeasibilityAnswer maximalMargin(const Tableau& plain, double* margin, bool geometric = true);
  // A solution of the closing's rows with every strict row tightened by t
  // times its scale (as non-strict), its basic values refined from the basis.
  FeasibilityAnswer tightenedSolution(const Tableau& plain, double t, bool geometric = true);

 private:
  // The closing's candidate counterexample solved on the host afresh, with or
  // without geometric scaling; its printed format in *format (-1: none that
  // passes the check by simulation).
  std::vector<double> closingCandidate(PathStep* s, bool strict, bool geometric, int* format);
  // The last look: the closing solved in exact arithmetic (near guide, the
  // floating-point point that failed, if any), its point rounded to doubles;
  // *format as for closingCandidate; *refuted when the exact solve found no
  // solution and its certificate is confirmed.
  std::vector<double> exactCandidate(PathStep* s, const std::vector<double>& guide, int* format, bool* refuted);
};

// The one checker of the process.
extern Checker theChecker;

// Puts the checker back into its start-up state (the scheduler destroyed if it
// was set up), for test harnesses that check several descriptions in one process.
void resetChecker();

// Called with every feasibility question the check run builds, just before it
// is queued (for benchmarks that collect the questions); null by default.
using QuestionObserver = void (*)(const Tableau& built);
void setQuestionObserver(QuestionObserver observer);

// The queue's answer callback: hands the answer to its step's checker.
void onTaskDone(void* context, const FeasibilityAnswer& answer);
