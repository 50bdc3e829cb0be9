// The steps of phase one of the primal simplex method on a bare row-major
// tableau, written once for the host solver (Tableau) and the kernel lpSolve
// (host compiler and nvcc alike), with the tolerances both decide by.
//
// Layout: rows x cols doubles, the constraint rows first and the objective row
// (index rows - 1) last; column 0 holds the right-hand sides. A step that
// works on columns takes a range [begin, end), so that the kernel's threads can
// each apply it to their own columns; the host passes [0, cols). The order of
// the arithmetic is part of the contract: host and device must end with the
// same bits.
#pragma once

#include "base/DeviceCompat.h"

namespace phaseOne {

// An objective entry must be below this to enter.
constexpr double kEnteringThreshold = -1e-8;
// A column entry must be above this to take part in the ratio test.
constexpr double kPivotThreshold = 1e-8;
// The host's re-solve of a question the ordinary rules left undecided takes
// part in the ratio test from this entry on.
constexpr double kLastResortPivotThreshold = 1e-13;
// A phase-one optimum of at most this magnitude means feasible.
constexpr double kOptimumTolerance = 1e-8;
// Whether a phase-one optimum (minus the sum of the artificials) says
// feasible, relative to the question's scale (its largest right-hand side
// after scaling; 1 when all are 0).
LINMC_HOST_DEVICE inline bool feasibleOptimum(double optimum, double scale) {
  return optimum < kOptimumTolerance * scale && optimum > -kOptimumTolerance * scale;
}
// Whether every basic value (the right-hand sides of the constraint rows) is
// non-negative within the tolerance relative to the question's scale: a
// basis that is not is no solution.
LINMC_HOST_DEVICE inline bool basisNonNegative(const double* M, int rows, int cols, int rhsCol, double scale) {
  for (int i = 0; i < rows - 1; ++i)
    if (!(M[static_cast<long>(i) * cols + rhsCol] >= -kOptimumTolerance * scale)) return false;
  return true;
}
// Start of the ratio test's minimum.
constexpr double kRatioStart = 1e100;
// Pivots after which the host switches to Bland's rule, which cannot cycle.
constexpr long kBlandAfterPivots = 2000;

// Objective row, columns [begin, end): w[j] minus w[basis[i]] M[i][j] over
// the constraint rows i in increasing order; a zero cost subtracts nothing.
// The rows with a cost are taken four at a time in one pass over the
// objective row: each entry gets the same subtractions in the same order.
LINMC_HOST_DEVICE inline void formObjective(double* M, int rows, int cols, const int* basis, const double* w, int begin,
                                            int end) {
  const int R = rows - 1;
  double* __restrict__ objective = M + static_cast<long>(R) * cols;
  for (int j = begin; j < end; ++j) objective[j] = w[j];
  const double* row[4];
  double cost[4];
  int pending = 0;
  for (int i = 0; i < R; ++i) {
    const double c = w[basis[i]];
    if (c == 0.0) continue;
    row[pending] = M + static_cast<long>(i) * cols;
    cost[pending] = c;
    if (++pending < 4) continue;
    const double* __restrict__ M0 = row[0];
    const double* __restrict__ M1 = row[1];
    const double* __restrict__ M2 = row[2];
    const double* __restrict__ M3 = row[3];
    const double c0 = cost[0], c1 = cost[1], c2 = cost[2], c3 = cost[3];
    for (int j = begin; j < end; ++j) {
      double v = objective[j];
      v -= c0 * M0[j];
      v -= c1 * M1[j];
      v -= c2 * M2[j];
      v -= c3 * M3[j];
      objective[j] = v;
    }
    pending = 0;
  }
  for (int u = 0; u < pending; ++u) {
    const double* __restrict__ Mi = row[u];
    const double c = cost[u];
    for (int j = begin; j < end; ++j) objective[j] -= c * Mi[j];
  }
}

// The least of the objective entries 1 .. cols-1 that are below the
// threshold (the threshold when none is), and the first column holding it
// (-1 when none): four lanes, no branch on the entries (the least of such
// numbers is the same in any order).
LINMC_HOST_DEVICE inline int leastEntry(const double* objective, int cols, double* least) {
  double l0 = kEnteringThreshold, l1 = kEnteringThreshold, l2 = kEnteringThreshold, l3 = kEnteringThreshold;
  int j = 1;
  for (; j + 3 < cols; j += 4) {
    const double v0 = objective[j], v1 = objective[j + 1], v2 = objective[j + 2], v3 = objective[j + 3];
    l0 = v0 < l0 ? v0 : l0;
    l1 = v1 < l1 ? v1 : l1;
    l2 = v2 < l2 ? v2 : l2;
    l3 = v3 < l3 ? v3 : l3;
  }
  for (; j < cols; ++j) l0 = objective[j] < l0 ? objective[j] : l0;
  l0 = l1 < l0 ? l1 : l0;
  l2 = l3 < l2 ? l3 : l2;
  const double m = l2 < l0 ? l2 : l0;
  *least = m;
  if (!(m < kEnteringThreshold)) return -1;
  int q = 1;
  while (!(objective[q] == m)) ++q;
  return q;
}

// Entering column: the most negative objective entry below the threshold
// among the non-basic columns 1 .. cols-1, lowest index on ties; under
// Bland's rule the first such column. A basic candidate is handed to
// reportBasic(j, entry) and passed over. Returns -1 when none enters
// (optimum); *best receives the entering entry (the threshold if none).
//
// Given the basis (its R basic columns), the most-negative rule first takes
// the least entry below the threshold over all the columns (leastEntry):
// when its column is not basic and no basic column's entry is below the
// threshold, nothing would be reported and it is the column the scan below
// chooses. Otherwise the scan decides.
template <class IsBasic, class ReportBasic>
LINMC_HOST_DEVICE inline int chooseEntering(const double* objective, int cols, bool bland, IsBasic isBasic,
                                            ReportBasic reportBasic, double* best, const int* basis = nullptr,
                                            int R = 0) {
  if (!bland && basis) {
    double least;
    const int q = leastEntry(objective, cols, &least);
    if (q < 0) {
      *best = kEnteringThreshold;
      return -1;
    }
    bool basicBelow = isBasic(q);
    for (int i = 0; i < R; ++i) basicBelow |= objective[basis[i]] < kEnteringThreshold;
    if (!basicBelow) {
      *best = least;
      return q;
    }
  }
  int q = -1;
  double least = kEnteringThreshold;
  for (int j = 1; j < cols; ++j) {
    const double v = objective[j];
    if (!(v < least)) continue;
    if (isBasic(j)) {
      reportBasic(j, v);
      continue;
    }
    q = j;
    least = v;
    if (bland) break;
  }
  *best = least;
  return q;
}

// What the ratio test may note of the column it walks: nothing (NoRows), or
// the constraint rows whose entry is not zero (ListedRows), the rows a pivot
// on the column updates besides the objective row.
struct NoRows {
  LINMC_HOST_DEVICE void note(int, double) {}
};
struct ListedRows {
  int* rows;  // room for every constraint row
  int count;
  LINMC_HOST_DEVICE void note(int i, double a) {
    rows[count] = i;
    count += a != 0.0;
  }
};

// Leaving row for entering column q: the smallest ratio M[i][0] / M[i][q]
// over the constraint rows whose entry is above the pivot threshold, lowest
// row on ties; under Bland's rule ties go to the row with the lowest basic
// column. Returns -1 when no row qualifies (unbounded); *ratio receives the
// ratio of the chosen row. The host's last resort passes a smaller threshold.
// Every row's entry is shown to notes in row order.
template <class Notes = NoRows>
LINMC_HOST_DEVICE inline int chooseLeaving(const double* M, int rows, int cols, int q, const int* basis, bool bland,
                                           double* ratio, double pivotThreshold = kPivotThreshold, Notes* notes = nullptr) {
  int p = -1;
  double least = kRatioStart;
  for (int i = 0; i < rows - 1; ++i) {
    const double a = M[static_cast<long>(i) * cols + q];
    if (notes) notes->note(i, a);
    if (!(a > pivotThreshold)) continue;
    const double r = M[static_cast<long>(i) * cols] / a;
    if (r < least || (bland && p >= 0 && r == least && basis[i] < basis[p])) {
      p = i;
      least = r;
    }
  }
  *ratio = least;
  return p;
}

// Pivot row normalisation, columns [begin, end): divides by the pivot value
// read before the row changed.
LINMC_HOST_DEVICE inline void normaliseRow(double* Mp, double pivot, int begin, int end) {
  for (int j = begin; j < end; ++j) Mp[j] /= pivot;
}

// Elimination of the entering column from one other row, columns
// [begin, end): Mi[j] -= f Mp[j] with f = Mi[q] read before the row changed.
// A zero factor leaves the row as it is and is skipped by the caller.
LINMC_HOST_DEVICE inline void eliminateRow(double* Mi, const double* Mp, double f, int begin, int end) {
  for (int j = begin; j < end; ++j) Mi[j] -= f * Mp[j];
}

// The same elimination from G other rows (at most four) in one pass over
// the pivot row: each element gets the same operation as from eliminateRow.
template <int G>
LINMC_HOST_DEVICE inline void eliminateRows(double* const* __restrict__ Mk, const double* __restrict__ f,
                                            const double* __restrict__ Mp, int begin, int end) {
  double* __restrict__ M0 = Mk[0];
  double* __restrict__ M1 = G > 1 ? Mk[1] : nullptr;
  double* __restrict__ M2 = G > 2 ? Mk[2] : nullptr;
  double* __restrict__ M3 = G > 3 ? Mk[3] : nullptr;
  const double f0 = f[0], f1 = G > 1 ? f[1] : 0.0, f2 = G > 2 ? f[2] : 0.0, f3 = G > 3 ? f[3] : 0.0;
  for (int j = begin; j < end; ++j) {
    const double x = Mp[j];
    M0[j] -= f0 * x;
    if (G > 1) M1[j] -= f1 * x;
    if (G > 2) M2[j] -= f2 * x;
    if (G > 3) M3[j] -= f3 * x;
  }
}

// The pivot row's normalisation fused with the elimination from up to four
// other rows (G of them), columns [begin, end): each element of the pivot
// row is divided by the pivot value and the quotient, as stored, is the one
// each row's update reads, so every element gets the operations of
// normaliseRow and then eliminateRow. One pass over the pivot row, and its
// divisions overlap the updates.
template <int G>
LINMC_HOST_DEVICE inline void normaliseAndEliminate(double* __restrict__ Mp, double pivot, double* const* __restrict__ Mk,
                                                    const double* __restrict__ f, int begin, int end) {
  double* __restrict__ M0 = G > 0 ? Mk[0] : nullptr;
  double* __restrict__ M1 = G > 1 ? Mk[1] : nullptr;
  double* __restrict__ M2 = G > 2 ? Mk[2] : nullptr;
  double* __restrict__ M3 = G > 3 ? Mk[3] : nullptr;
  const double f0 = G > 0 ? f[0] : 0.0, f1 = G > 1 ? f[1] : 0.0, f2 = G > 2 ? f[2] : 0.0, f3 = G > 3 ? f[3] : 0.0;
  for (int j = begin; j < end; ++j) {
    const double x = Mp[j] / pivot;
    Mp[j] = x;
    if (G > 0) M0[j] -= f0 * x;
    if (G > 1) M1[j] -= f1 * x;
    if (G > 2) M2[j] -= f2 * x;
    if (G > 3) M3[j] -= f3 * x;
  }
}

// Normalises row p by its pivot value M[p][q] (read before the row changed)
// and clears column q from every other row, the objective row included, by
// the factor each row had before its update (a zero factor leaves the row as
// it is): the first four rows with a factor in the pass that normalises the
// pivot row, the rest four at a time (the last few together). Every element gets the operations
// normaliseRow and eliminateRow give it, in that order (rows are updated
// from the normalised pivot row alone, so neither their order nor their
// grouping changes a bit). The rows to look at are listed (rows[0 ..
// count-1], ascending, p among them; the objective row is always looked at),
// or every row when rows is null. Returns the rows updated.
LINMC_HOST_DEVICE inline int normaliseAndClear(double* M, int rows, int cols, int p, int q, const int* listed = nullptr,
                                               int count = 0) {
  double* Mp = M + static_cast<long>(p) * cols;
  const double pivot = Mp[q];
  const int R = rows - 1;
  if (!listed) count = R;
  // Row u of the rows looked at: listed ones, then the objective row.
  auto rowAt = [&](int u) { return u == count ? R : listed ? listed[u] : u; };
  int updated = 0, pending = 0;
  double* row[4];
  double factor[4];
  int u = 0;
  // The first four rows with a factor (fewer when there are fewer).
  for (; u <= count && pending < 4; ++u) {
    const int k = rowAt(u);
    if (k == p) continue;
    double* Mk = M + static_cast<long>(k) * cols;
    const double f = Mk[q];
    if (f == 0.0) continue;  // the update would leave the row as it is
    row[pending] = Mk;
    factor[pending] = f;
    ++pending;
  }
  updated = pending;
  switch (pending) {
    case 0: normaliseAndEliminate<0>(Mp, pivot, row, factor, 0, cols); break;
    case 1: normaliseAndEliminate<1>(Mp, pivot, row, factor, 0, cols); break;
    case 2: normaliseAndEliminate<2>(Mp, pivot, row, factor, 0, cols); break;
    case 3: normaliseAndEliminate<3>(Mp, pivot, row, factor, 0, cols); break;
    default: normaliseAndEliminate<4>(Mp, pivot, row, factor, 0, cols); break;
  }
  pending = 0;
  for (; u <= count; ++u) {
    const int k = rowAt(u);
    if (k == p) continue;
    double* Mk = M + static_cast<long>(k) * cols;
    const double f = Mk[q];
    if (f == 0.0) continue;
    ++updated;
    row[pending] = Mk;
    factor[pending] = f;
    if (++pending < 4) continue;
    eliminateRows<4>(row, factor, Mp, 0, cols);
    pending = 0;
  }
  switch (pending) {
    case 1: eliminateRows<1>(row, factor, Mp, 0, cols); break;
    case 2: eliminateRows<2>(row, factor, Mp, 0, cols); break;
    case 3: eliminateRows<3>(row, factor, Mp, 0, cols); break;
    default: break;
  }
  return updated;
}

// The values of the numVars unknowns at the basic solution: the right-hand
// side of each row whose basic column is a part of an unknown (positive part
// added, negative part subtracted), divided by the unknown's scale when
// columnScale is given; slacks, artificials and non-basic parts contribute
// nothing.
LINMC_HOST_DEVICE inline void basicSolution(const double* M, int rows, int cols, const int* basis, int rhsCol, int varCol,
                                            int numVars, const double* columnScale, double* out) {
  for (int k = 0; k < numVars; ++k) out[k] = 0.0;
  for (int i = 0; i < rows - 1; ++i) {
    const int t = basis[i] - varCol;
    if (t < 0 || t >= 2 * numVars) continue;
    const double v = M[static_cast<long>(i) * cols + rhsCol];
    // Odd offsets are positive parts, even ones negative parts.
    if (t % 2)
      out[t / 2] += v;
    else
      out[t / 2] -= v;
  }
  if (columnScale)
    for (int k = 0; k < numVars; ++k) out[k] /= columnScale[k];
}

}  // namespace phaseOne
