// Exact confirmation that linear constraints have no common solution.
//
// The floating-point solvers answer "infeasible" when a phase-one optimum
// lies above a tolerance; that answer alone proves nothing. A refutation is
// confirmed here by a certificate checked in exact rational arithmetic (GMP):
// multipliers y, y_i >= 0 on the inequalities and free on the equalities,
// with sum y_i a_i = 0 exactly and
//   - sum y_i c_i < 0 (Farkas): the closures (every strict row taken as
//     non-strict) have no solution, so neither do the rows;
//   - or sum y_i c_i <= 0 with y_i > 0 on some strict row (Motzkin): the rows
//     have no solution, though their closures may.
// Summing the rows with such multipliers gives 0 < 0 or 0 <= negative, so
// the check is a proof whatever the search that found y.
//
// The search is guided by the double rows: a host phase-one solve's final
// objective row gives the duals of the rows; their support (usually far
// fewer rows than given) is where the exact multipliers are computed, as the
// null space of the support's coefficient rows by fraction-free elimination
// on integers (every exact row scaled to integers). A support whose null
// space is not one-dimensional is shrunk by deletion filtering on the host
// first. Whatever cannot be confirmed is reported unconfirmed, never refuted.
//
// Row layout as for the tableau (solver/Tableau.h): (c, a_1, ..., a_n) for
// a·z = c (OP_EQ), a·z <= c (OP_LE), a·z < c (OP_LT), over free unknowns z.
#pragma once

#include <gmpxx.h>

#include <vector>

struct RefutedRow {
  int op;                                // OP_EQ, OP_LE or OP_LT
  const double* row;                     // 1 + n doubles: the guide
  const std::vector<mpq_class>* exact;   // 1 + n exact entries: what is proved about
};

// How much confirming costs, all calls together.
struct RefutationStats {
  long attempts = 0;     // calls
  long confirmed = 0;    // of them confirmed
  long hostSolves = 0;   // phase-one solves for duals and deletion filtering
  long eliminations = 0; // exact null-space computations
  double seconds = 0;    // wall-clock time spent in the calls
};

// Whether the closures of the rows (strict ones as non-strict) have no
// common solution over n free unknowns, proved by an exact Farkas
// certificate. With irreducible, the rows are believed to be an irreducible
// infeasible set (every row takes part in the certificate), and the whole set
// is tried before any host solve.
bool confirmClosureInfeasible(int n, const std::vector<RefutedRow>& rows, bool irreducible = false);

// Whether the rows, strict ones as strict, have no common solution over n
// free unknowns: an exact Farkas or Motzkin certificate. The rows are tried
// as an irreducible set first (strict infeasibility is learned by deletion),
// then the closure's certificate is looked for.
bool confirmStrictlyInfeasible(int n, const std::vector<RefutedRow>& rows);

// From now on (or no longer), every certificate found is kept until the
// next: lastCertificate() then holds its multipliers, one per row given to
// the call that confirmed (0 for rows outside its support), for the rows as
// given (Farkas: sum y_i a_i = 0, sum y_i c_i < 0, or the Motzkin form).
void keepCertificates(bool on);
const std::vector<mpq_class>& lastCertificate();
// The rows (indices into those given) with a multiplier in the last
// certificate found, whether or not certificates are kept.
const std::vector<int>& lastCertificateSupport();

const RefutationStats& refutationStats();
void resetRefutationStats();
