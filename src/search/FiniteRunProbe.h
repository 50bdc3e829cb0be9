// After a verdict T of the default reading, a cheap look for a run of steps
// 0 .. H that does not rest and breaks the claim on its finite word (what
// linmc --all-runs checks). Every question of the default search holds the
// rest rows, so none of its answers says anything about such a run; the
// probe asks one question more: the path the search reached deepest
// (Checker::deepestAnswered), continued through the tableau to a node that
// ends a run at H (no until pending; successors that meet more untils
// first), its atoms at their steps without the rest rows, solved on the
// host. A path continued by more than 64 steps and more than its own depth
// is not asked (its question would cost more than the search's largest),
// nor one whose atoms read more than H steps (and 64) after H. A solution is a candidate only: the warning
// is given when the candidate passes the replay under the finite reading,
// as a counterexample of --all-runs must. Nothing is said otherwise (a T of
// the finite reading is not looked for; that is --all-runs).
#pragma once

#include <string>
#include <vector>

struct Checker;
struct Formula;
struct Inequality;

// The atoms of the probe's path, per step 0 .. H; empty when there is none.
struct FiniteRunPath {
  std::vector<std::vector<Inequality*>> atoms;
};

// Whether the probe runs: not under --all-runs, nor with the test switch
// LINMC_FINITE_RUN_PROBE=off (base/TestSwitches.h).
bool finiteRunProbeWanted();

// Before the check: has the checker hold its deepest answered step.
void startFiniteRunProbe(Checker& checker);

// After the check, before another one resets the checker: its deepest
// answered path continued to a node that ends a run at H (within a bounded
// walk of the tableau, backing off from the deepest step when it has no such
// continuation); the held step is released.
FiniteRunPath takeFiniteRunPath(Checker& checker);

// What the probe found: a run that passes the replay under the finite
// reading, the atom occurrence that breaks the claim nearest to turning
// (empty atom: only atoms without signals break it) and its step.
struct FiniteRunBreak {
  bool found = false;
  std::string atom;
  int step = 0;
};

// Asks about the path (the finite reading's rows, the rest rows left out)
// and judges the candidate by the replay; the model's reading is the
// default one again afterwards.
FiniteRunBreak probeFiniteRun(Formula* spec, const FiniteRunPath& path);

// The warning, on standard error, when the probe finds such a run.
void warnIfFiniteRunBreaks(Formula* spec, const FiniteRunPath& path);
