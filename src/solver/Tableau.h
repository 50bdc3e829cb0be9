// The host feasibility solver: a list of linear constraints over free unknowns,
// laid out as a phase-one simplex tableau and decided by minimising the sum of
// the artificial variables.
//
// Constraint i states a·z = c (OP_EQ) or a·z <= c (any other code: a strict
// inequality is tested as its non-strict closure), where the row matrix holds
// (c, a_1, ..., a_n). Every unknown z_k is split into a negative part
// (column 1 + 2k) and a positive part (column 2 + 2k). The kernel of the GPU
// solver follows the same pivoting rules pivot for pivot, so the arithmetic
// order here is part of the contract.
#pragma once

#include <cstddef>
#include <vector>

#include "algebra/Matrix.h"
#include "solver/FeasibilityAnswer.h"
#include "solver/PhaseOne.h"

struct Inequality;

struct ConstraintRow {
  int op;  // OP_EQ, OP_LT or OP_LE
  Matrix* row;  // 1 x (1 + n), pinned by the entry
  ConstraintRow* next;

  // Entries are made and dropped by the million (every question lists its
  // rows): freed ones are kept per thread for the next.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* entry);
};

// The power of two at or below a non-negative magnitude (1 for zero, or for
// one that is not finite).
double powerOfTwoBelow(double magnitude);

// The power of two by which a constraint row over n coefficients is divided
// before it enters a tableau: its largest absolute coefficient then lies in
// [1, 2). 1 for a row without coefficients.
double rowScale(const double* a, int n);

// Scales the m x n coefficients a (row-major) and the right-hand sides in
// place by powers of two: rows and columns by a few passes of geometric
// scaling (the mean of the largest and the smallest coefficient), then every
// row by its rowScale. columnScale[k] is multiplied by the factor unknown k's
// column was divided by (the scaled unknown is columnScale[k] z_k).
void equilibrate(double* a, double* rhs, int m, int n, double* columnScale);

// Lays out the phase-one tableau of m constraints, in this order: row r
// states ops[r] over rows[r] = (c, a_1, ..., a_n). Writes every cell of the
// m constraint rows of M (cols columns; the objective row, the last, is left
// as it is), the m basis entries, the cols entries of the phase-one cost (1 at
// every artificial column), columnScale (n) and the question's scale, the
// coefficients equilibrated (equilibrate). The same arithmetic in the same
// order wherever it runs, so the host solver and the device's tasks start
// from the same bits.
// Without geometric, every row is only divided by its rowScale and no column
// is scaled.
void layOutPhaseOne(int n, int m, const int* ops, const double* const* rows, double* M, int cols, int* basis,
                    double* cost, double* columnScale, double* questionScale, bool geometric = true);

struct Tableau {
  ConstraintRow* constraints;  // sentinel; entries are linked in right after it, newest first
  int varCount;                // n
  int eqCount = 0;
  int ineqCount = 0;
  int slackCount = 0;       // always ineqCount
  int artificialCount = 0;  // eqCount + inequalities with a negative constant
  Matrix* matrix = nullptr;  // (eqCount + ineqCount + 1) x (2n + 1 + slacks + artificials), pinned
  int* basis = nullptr;      // basic column of each constraint row
  int rhsCol = 0;
  int varCol = 1;
  int nextSlackCol = 0;
  int nextArtCol = 0;
  double* phase1Cost = nullptr;  // 1 at every artificial column
  // Set by build: the scale of every unknown (the tableau's unknowns are
  // columnScale[k] z_k), and of the question (its largest right-hand side, 1 when all are 0).
  std::vector<double> columnScale;
  double questionScale = 1.0;
  // Whether build equilibrates by geometric scaling (the solver's and the
  // device's layout) or divides each row by its rowScale alone: the second
  // look at a closing whose solution failed under the first, its bounds
  // judged against right-hand sides that column scaling left unspread.
  bool geometricScaling = true;
  // The pivots of every solve of this tableau so far; the decide functions'
  // answers carry it.
  long pivots = 0;

  explicit Tableau(int varCount);

  // Links one constraint in after the sentinel and keeps the counts.
  void addConstraint(int op, Matrix* row);
  // The atom's row at the step (atomRow of the unrolling).
  void addRow(Inequality* atom, int step);
  // The stationarity rows x(H) = x(H+1) (the unrolling's stationaryRows).
  void addStationary();

  // Lays out matrix, basis and phase1Cost from the constraint list, its
  // coefficients equilibrated (equilibrate).
  void build();
  // Objective row: w minus the w-weighted sum of the basic rows.
  void setObjective(const double* w);
  // Primal simplex for cost w: 0 at an optimum, 1 when unbounded.
  int lpSolve(const double* w);
  // Builds, solves phase one and answers: infeasible when the optimum is
  // above the tolerance relative to the question's scale, feasible when also
  // every basic value is non-negative within it. A phase one that ends
  // unbounded or with a negative basic value is solved again under Bland's
  // rule and is undecided only when that ends so too. Frees basis and phase1Cost.
  FeasibilityAnswer decide();
  // Whether decide() answers feasible.
  bool isFeasible();
  // Like decide(), and when feasible maximises unknown k over the feasible
  // set (phase two); the solution is the maximising one, its basic values
  // solved afresh from the final basis; undecided when the maximisation does
  // not end or that basis is no solution. Frees basis and phase1Cost.
  FeasibilityAnswer decideMaximising(int k);
  // Like decide(), the solution's basic values solved afresh from the final
  // basis (undecided when that basis is no solution).
  FeasibilityAnswer decideRefined();

  // Unpins the matrix, frees what is still held, unlinks every entry (undoing
  // its counts and unpinning its row) and frees the sentinel.
  void release();

  int rows() const { return eqCount + ineqCount + 1; }
  int cols() const { return 2 * varCount + 1 + slackCount + artificialCount; }

 private:
  // The built tableau, laid out again when refinedSolution first needs it.
  std::vector<double> initial;
  void layOutInitial();
  // z from the final basis, its basic values solved from the initial tableau;
  // false when that basis is singular or no solution.
  bool refinedSolution(std::vector<double>& z);
  // An answer undecided for a negative basic value becomes feasible when the
  // basis's values solved afresh are a solution.
  void settleFromBasis(FeasibilityAnswer& answer);
  // Build and phase one (from the start under Bland's rule when bland); 1 if unbounded.
  int solvePhaseOne(bool bland);
  FeasibilityAnswer answerFrom(int unbounded);
  // Phase one, again under Bland's rule when undecided, a negative basic
  // value settled from the basis: the start of every decide function.
  FeasibilityAnswer phaseOneAnswer();
  void freeWork();
};

// The simplex iteration on a bare row-major tableau (the steps of
// solver/PhaseOne.h), shared by the host solver and by the host-side finishing
// of device tasks: M is rows x cols, basis has rows - 1 entries, the objective
// row (the last) is already formed. Returns 0 at an optimum, 1 when unbounded.
// The first pivots up to phaseOne::kBlandAfterPivots - pivotsDone follow the
// most-negative-entry rule, the rest Bland's rule. reporter and line name the
// function in the negative-basic-cost line. stats, when given, counts the
// pivots and the rows each pivot updated.
// Pivots on (p, q): basis[p] = q, row p normalised, column q cleared from
// every other row (the objective row included). Returns the rows updated.
long pivotAt(double* M, int rows, int cols, int* basis, int p, int q);

struct SimplexStats {
  long pivots = 0;
  long rowUpdates = 0;
};
// With quiet, an unbounded end prints nothing (the warm starts', whose
// caller decides the question again from scratch).
int simplexIterate(double* M, int rows, int cols, int* basis, long pivotsDone, const char* reporter, int line,
                   SimplexStats* stats = nullptr, double pivotThreshold = phaseOne::kPivotThreshold, bool quiet = false);
