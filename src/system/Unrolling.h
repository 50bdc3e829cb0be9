// Unrolling the system over time steps. Every component of every variable at
// every step becomes an affine function of the decision vector
//   z = x(0), u(0), ..., u(U)       (N = n + (U + 1) m entries)
// written as a row: a 1 x (1 + N) matrix whose column 0 holds the negated
// constant part and column 1 + j the coefficient of z[j]. Inputs after step U
// are held at u(U); from step H on the run rests at a fixed point
// (x(H+1) = x(H)), so steps beyond the horizons are clamped.
//
// The coefficients are computed exactly from the model's doubles (see
// system/ExactUnrolling.h) and every entry of a row is that exact value
// rounded once to the nearest double. The double rows are computed once per
// run and cached (pinned); the exact ones are summed again when asked for.
#pragma once

#include "algebra/Matrix.h"
#include "model/LinearTerm.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"

// N = n + (U + 1) m for the current system and horizons; fatal beyond the limit.
int decisionLength();

// The farthest step an atom reads a signal at over the atom's steps 0 .. H,
// at least H (the signal horizon of a run that need not rest); fatal far
// beyond H.
int farthestReadStep();
// The same step without the limit: for a look that leaves out what is too far.
int farthestReadStepSeen();

// Forgets the exact products of the last run and gives every variable its row cache.
void prepareUnrolling();
// The stationarity rows x_i(H) - x_i(H+1), one per state component.
void buildStationaryRows();
// Gives every atom of atomList the system, the horizon and an empty step cache.
void attachAtoms();

// The row of element e of v at step k (clamped to v's maxStep).
Matrix* variableRow(Variable* v, int e, int k);
// lhs - rhs of the atom at step k (clamped to H).
Matrix* atomRow(Inequality* a, int k);

// The step a time argument's value denotes: value + 1/2 truncated toward zero;
// values that would give a negative step give step 0, NaN is an error.
int stepOf(double value);
