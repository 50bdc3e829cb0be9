// The record of a check's refutations, for `linmc --certificate FILE`: every
// set of atoms at steps (with the rest rows) that the search proved to have
// no solution, with the multipliers of its proof, written as one JSON
// document (docs/certificate.md) that linmc-check-certificate confirms on its
// own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gmpxx.h>

struct Inequality;

// From now on every confirmed refutation is recorded (and its certificate
// kept by the solver), until stopCertificateLog.
void startCertificateLog();
void stopCertificateLog();
bool certificateLogging();

// A refutation: the rest rows' multipliers (one per state component, or
// none), then the atoms at their steps with theirs.
void logRefutation(const std::vector<mpq_class>& rest, const std::vector<std::pair<Inequality*, int>>& atoms,
                   const std::vector<mpq_class>& multipliers);

// Writes the document into path whole or not at all (a file beside it,
// renamed); false with errno set when that fails.
bool writeCertificateLog(const std::string& path);
