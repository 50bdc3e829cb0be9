// An independent check of the refutations a linmc run relied on.
//
// A certificate (written by `linmc --certificate FILE`, the format is
// docs/certificate.md) lists sets of constraints, each an atom of the
// description (or one derived from it: "!p" the negation of p, "<p" and ">p"
// the two strict halves of a disequality) required at a step, optionally with
// the rest rows x_i(H) - x_i(H+1) = 0, and for each set its multipliers. A set
// is refuted when the multiplied constraints add up to a contradiction in
// exact rational arithmetic: every coefficient of the sum is 0 and its
// constant shows 0 > 0 or 0 >= a positive number.
//
// The rows are unrolled here from the description's matrices on their own,
// by exact simulation x(k+1) = A x(k) + B u(min(k, U)), y(k) = C x(k) + D u,
// over the decision vector x(0), u(0) .. u(U); nothing of the checker's own
// unrolling or solvers is used. A certificate of --all-runs (allRuns: true)
// is read with that reading's rows: no rest rows, and signals read after H
// are the run's own (outputs up to the farthest step an atom reads), not
// clamped to the resting step H.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct CertificateVerdict {
  long refutations = 0;  // listed
  long confirmed = 0;    // of them confirmed
  // One line per refutation that is not confirmed (what is wrong with it);
  // or a single line when the certificate does not fit the description.
  std::vector<std::string> problems;
  bool ok() const { return problems.empty() && confirmed == refutations; }
};

// Checks every refutation of the certificate against the description that
// the parser has just read (the process-wide model: system, horizons, atoms).
CertificateVerdict checkCertificate(const nlohmann::json& certificate);
