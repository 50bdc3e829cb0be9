// Unrolling the system over time steps. Every component of every variable at
// every step becomes an affine function of the decision vector
//   z = x(0), u(0), ..., u(U)       (N = n + (U + 1) m entries)
// written as a row: a 1 x (1 + N) matrix whose column 0 holds the negated
// constant part and column 1 + j the coefficient of z[j]. Inputs after step U
// are held at u(U); from step H on the run rests at a fixed point
// (x(H+1) = x(H)), so steps beyond the horizons are clamped.
//
// Every product and row is computed once per run and cached (pinned).
#pragma once

#include "algebra/Matrix.h"
#include "language/LinearTerm.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"

// N = n + (U + 1) m for the current system and horizons; fatal beyond the limit.
int decisionLength();

// Creates the power caches and gives every variable its row cache.
void prepareUnrolling();
// The stationarity rows x_i(H) - x_i(H+1), one per state component.
void buildStationaryRows();
// Gives every atom of atomList the system, the horizon and an empty step cache.
void attachAtoms();

// A^k, built by squaring; k is clamped to cacheLimit.
Matrix* powerOfA(int k);
// A^k B, C A^k and C A^k B, cached per clamped k.
Matrix* powerB(int k);
Matrix* cPower(int k);
Matrix* cPowerB(int k);

// The row of element e of v at step k (clamped to v's maxStep).
Matrix* variableRow(Variable* v, int e, int k);
// The row of a term list, each time argument evaluated in scope.
Matrix* termsRow(LinearTerm* first, Binding* scope);
// lhs - rhs of the atom at step k (clamped to H).
Matrix* atomRow(Inequality* a, int k);

// The step a time argument's value denotes: value + 1/2 truncated toward zero;
// values that would give a negative step give step 0, NaN is an error.
int stepOf(double value);
