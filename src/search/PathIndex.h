// Reductions of the path search: subsumed prefixes and learned conflicts.
//
// A prefix's question is the set of atoms required at each of its steps (the
// node's atoms before H, the loop constraint set at H). Subsumption: a new
// step whose per-step atom sets include those of a step held at the same
// node and depth (at depth H: of any closing) is dropped, because whatever
// continues or closes it also continues or closes the other, which either
// fails already or is explored. Learned conflicts: when a question is
// infeasible, deletion filtering on the host (steps first, then atoms) finds
// an irreducible infeasible subset of its (atom, step) constraints; every
// later step whose prefix contains a learned conflict is dropped without a
// question. A conflict is learned only when its infeasibility is proved in
// exact arithmetic (search/Confirmation.h), so what it drops has no solution.
// Both are switched off by the test switch LINMC_PATH_REDUCTIONS=off, under
// which the checker extends every prefix by 15 levels before its question.
#pragma once

#include <vector>

#include "search/Confirmation.h"

struct PathStep;

struct PathReductionCounts {
  long subsumed = 0;         // new steps dropped as subsumed
  long pruned = 0;           // steps dropped for a learned conflict
  long conflictsLearned = 0;
  long learningSolves = 0;   // host solves spent finding conflicts
  // Infeasible answers whose infeasibility could not be proved exactly: their
  // steps were kept, explored as if feasible.
  long unconfirmed = 0;
  long unconfirmedConflicts = 0;  // conflicts found but not proved, so not learned
};

// Whether the reductions are on (the default).
bool pathReductionsEnabled();

// A new step (its node, loop set and depth set): false when it is subsumed
// or holds a learned conflict, and is to be dropped; otherwise it is indexed.
bool admitPathStep(PathStep* step);

// Whether step or one of its ancestors was found subsumed after its
// admission (its continuations are another step's).
bool pathStepSubsumed(const PathStep* step);

// Before step's question is built: false when it was found subsumed or a
// conflict learned since its admission rules it out.
bool pathStepWorthAsking(PathStep* step);

// step's question is infeasible: learn a conflict from it (within a budget).
void learnFromInfeasible(PathStep* step);

// step is a closing whose rows hold only on their closures (its strict rows
// admit no margin): learn a conflict that no margin satisfies, so that the
// prefixes holding it are dropped before they reach H.
void learnFromStrictlyInfeasible(PathStep* step);

// The atoms of step's question at their steps: a prefix's atoms at each of
// its depths; a closing's path up to H - 1 and its loop constraint set at H
// (the rest rows come with every confirmation).
std::vector<AtomAtStep> questionAtoms(const PathStep* step);

// A closing whose strict rows admit no margin: whether its question, strict
// rows as strict, is proved to have no solution (the whole question, else an
// irreducible part of it that deletion filtering on the host finds).
bool strictInfeasibilityConfirmed(const PathStep* step);

// step's question was answered infeasible: whether that is proved exactly
// (by a learned conflict its prefix holds, every one of which is proved, or
// by a certificate of the question itself). Counted when it is not.
bool infeasibilityConfirmed(PathStep* step);

// step is being freed: it leaves the index.
void forgetPathStep(PathStep* step);

const PathReductionCounts& pathReductionCounts();

// Empties the index and the conflicts (for harnesses that run several checks).
void resetPathIndex();
