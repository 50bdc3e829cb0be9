// The accepting cycles of the check, found through strongly connected
// components instead of one cycle at a time.
//
// The loop search only needs, of every accepting cycle, the atoms of its
// nodes (they must hold together at the fixed point of step H). A cycle lives
// in the acceptance product: pairs (node, i) with the node in acceptance set
// i, a move keeping i or advancing to i + 1 mod the number of sets; it is
// accepting when it advances (with one set, every cycle is). So this records
// node sets of strongly connected parts of the product that hold an accepting
// cycle through every node: the components of the product, then, recursively,
// the components left in one when the nodes carrying one of its atoms are
// taken out. A component whose atoms hold together is split by each of its
// atoms (a smaller cycle inside may need fewer atoms); one whose atoms do not
// is split only by the atoms of an infeasible subset of them. Every minimal
// atom set of a feasible accepting cycle is then the atom set of a recorded
// component containing that cycle, so the loop constraint sets that follow
// are those of the cycle enumeration, and the work is polynomial in the graph
// for a fixed number of distinct atom sets.
#pragma once


struct Checker;
struct Inequality;
struct Set;

// Records the component node sets in checker.loops through Checker::recordLoop.
void findLoopComponents(Checker& checker);

// Whether the atoms (a Set of Inequality) can hold together at the fixed point
// of step H: never with an atom and its negated twin, else one host simplex
// solve per distinct set, remembered for the rest of the check.
bool loopAtomsFeasible(const Set* atoms);

// Counts work of the cycle search against its limit (ends the run beyond it).
void countCycleSearchSteps(long steps);

// Forgets the remembered answers (for harnesses that run several checks).
void resetLoopSearch();

// Test switch: LINMC_LOOP_SEARCH=cycles in the environment selects the
// enumeration of simple cycles, kept to compare verdicts with the components.
bool cycleEnumerationRequested();
