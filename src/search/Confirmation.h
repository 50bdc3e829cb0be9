// Exact confirmation of the search's refutations. Whatever removes part of
// the path search because constraints of the unrolled model have no solution
// (a question answered infeasible, a learned conflict, an atom set of the
// loop search, a dead group of the relaxation) asks here first: the
// constraints' exact rows (system/ExactRows.h) must admit a certificate
// (solver/Refutation.h). A refutation that cannot be confirmed removes nothing.
#pragma once

#include <utility>
#include <vector>

#include "solver/ExactFeasibility.h"
#include "solver/Refutation.h"

struct Inequality;

// An atom at a step of the unrolled model.
using AtomAtStep = std::pair<Inequality*, int>;

// Whether the closures of the atoms at their steps (strict ones as
// non-strict), together with the rest rows x(H) = x(H+1), have no solution,
// proved exactly. With irreducible, the atoms are an irreducible infeasible
// set as deletion filtering found it (see confirmClosureInfeasible).
bool confirmAtomsInfeasible(const std::vector<AtomAtStep>& atoms, bool irreducible);

// As confirmAtomsInfeasible, on the rows of support alone (indices into the
// rest rows followed by the atoms' rows: an exact solve's support), taken as
// an irreducible set.
bool confirmAtomsInfeasibleOn(const std::vector<AtomAtStep>& atoms, const std::vector<int>& support);

// Whether the atoms at their steps, strict ones as strict, together with the
// rest rows, have no solution, proved exactly.
bool confirmAtomsStrictlyInfeasible(const std::vector<AtomAtStep>& atoms);

// An exact solution of the atoms at their steps (strict ones strict) with the
// rest rows, started near guide (a point of the unknowns, or empty), for a
// closing that the floating-point solvers answer with no point that passes
// the check by simulation. Each call has a budget of pivots; once the check
// has spent a minute in such solves, every later call gives up at once.
ExactPoint exactSolutionOf(const std::vector<AtomAtStep>& atoms, const std::vector<double>& guide);

// The exact row of an atom at a step, kept for the rest of the check.
const std::vector<mpq_class>& exactAtomRowAt(Inequality* atom, int step);

// Wall-clock seconds the check has spent confirming so far: building exact
// atom rows, looking for certificates and solving closings exactly.
double confirmationSeconds();

// Forgets the rows kept (for harnesses that run several checks).
void resetConfirmation();
