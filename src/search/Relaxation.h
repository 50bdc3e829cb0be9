// A relaxation of the path search that rules out whole groups of prefixes.
//
// A group is a node at a depth 0 .. H - 1 (the prefixes whose step at that
// depth is the node), or a closing at H (a node and one of its loop
// constraint sets). Every counterexample through a group g satisfies, at each
// step j other than g's depth, the atoms of one live group at depth j on a
// path through g (at H: a live closing's loop set), and at g's depth g's own
// atoms. The relaxation of g replaces the alternatives of each step by their
// convex hull (exact over few distinct linear forms, else their common
// atoms) and asks one LP, on the host: when it is infeasible, and the same
// LP built from the exact rows is proved infeasible in exact arithmetic
// (search/Confirmation.h), no counterexample passes through g, and g is dead
// for the rest of the check.
// Forward over the depths, then backward from the closings (a group that
// reaches no live closing is dead), a few rounds. The exact search still asks
// every question of the steps it keeps, so every verdict and every
// counterexample stays its own; the relaxation only drops steps in dead groups.
//
// It runs once per check, when the search has created many steps for the
// size of the unrolled graph (at the first step under LINMC_RELAXATION=eager,
// a test switch); LINMC_RELAXATION=off or LINMC_PATH_REDUCTIONS=off switch it off.
#pragma once

struct Checker;
struct Node;
struct PathStep;
struct Set;

struct RelaxationCounts {
  long groups = 0;      // groups of the unrolled graph the relaxation examined
  long deadGroups = 0;  // of them found dead
  long solves = 0;      // LPs solved for it
  long dropped = 0;     // path steps dropped for lying in a dead group
};

// A step about to be created under the search of checker: node at depth
// (0 .. H - 1), or at H the closing node with loopSet. Counts the step, runs
// the relaxation once it is due, and answers whether the step's group is dead.
bool relaxationDropsNew(Checker& checker, const Node* node, const Set* loopSet, int depth);

// Whether step, or one of its ancestors, lies in a dead group (steps created
// before the relaxation ran).
bool relaxationRulesOut(const PathStep* step);

const RelaxationCounts& relaxationCounts();

// Forgets the relaxation (for harnesses that run several checks).
void resetRelaxation();
