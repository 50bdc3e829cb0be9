// An exact solution of linear constraints, for the questions the
// floating-point solvers cannot answer reliably.
//
// A long unrolling of a plant whose signals span many orders of magnitude
// (a free start of 1e28 beside inputs of 1, say) gives rows whose entries
// range over thirty orders: the double phase one then ends on a vertex that
// breaks a row by more than the check by simulation allows, or on no
// decision at all, though a solution exists. Here the same rows are solved
// in exact rational arithmetic (GMP): a dictionary simplex over the rows'
// exact entries, Bland's rule throughout, so that it ends and what it ends on
// is exact. The double rows only guide it: the free unknowns are pivoted in
// on the rows that the floating-point solution holds tightest, so that the
// simplex starts at the vertex the double solver found, or near it, and has
// little left to repair.
//
// Row layout as for the refutations (solver/Refutation.h): (c, a_1, ..., a_n)
// for a·z = c, a·z <= c or a·z < c over free unknowns z. Strict rows hold
// with the largest margin found within the budget: a·z + t·u <= c, t > 0,
// where u is the power of two of the magnitude of the row's terms at the
// guide (of its largest entry when there is no guide).
#pragma once

#include <gmpxx.h>

#include <vector>

#include "solver/Refutation.h"

struct ExactPoint {
  enum Kind {
    FOUND,       // z satisfies every row exactly, strict ones strictly
    INFEASIBLE,  // the rows have no solution (strict ones as strict)
    GAVE_UP      // the budget ran out first
  };
  Kind kind = GAVE_UP;
  std::vector<mpq_class> z;  // FOUND only: n entries
  // INFEASIBLE by the phase one: the rows (indices into those given) with a
  // multiplier in its Farkas certificate for the closures, the dual of the
  // final basis; a set of rows whose null space is one-dimensional, for
  // confirmClosureInfeasible to compute the multipliers themselves.
  std::vector<int> support;
  long pivots = 0;
};

// Solves the rows over n free unknowns. The budget is maxPivots pivots, the
// crash's at most n included (what decides, the same on every machine), and
// maxSeconds of wall-clock time as a guard against a pivot that takes
// long. guide, when not empty, is a point (n doubles) near which to start:
// the rows it holds tightest are made tight first.
ExactPoint exactFeasiblePoint(int n, const std::vector<RefutedRow>& rows, const std::vector<double>& guide,
                              long maxPivots, double maxSeconds);
