/*
 * Turns the dyadic rows of the exact unrolling into rationals: atom rows afresh on each call, rest
 * rows once, then kept until resetExactRows.
 */
#include "system/ExactRows.h"

#include "system/ExactUnrolling.h"
#include "system/Horizon.h"

namespace {

std::vector<ExactRow> stationary;
bool stationaryMade = false;

// Copies every entry out, since the row passed in is a shared scratch that the next exact row
// overwrites.
ExactRow rationalOf(const DyadicRow& row) {
  ExactRow exact(row.size());
  for (size_t j = 0; j < row.size(); ++j) exact[j] = row[j].toMpq();
  return exact;
}

}  // namespace

ExactRow exactAtomRow(Inequality* a, int k) { return rationalOf(exactAtomDyadicRow(a, k)); }

const std::vector<ExactRow>& exactStationaryRows() {
  if (!stationaryMade) {
    for (int i = 0; i < theHorizon.stationaryCount; ++i) stationary.push_back(rationalOf(exactRestDyadicRow(i)));
    stationaryMade = true;
  }
  return stationary;
}

void resetExactRows() {
  // Empties the vector that references from exactStationaryRows are bound to.
  stationary.clear();
  stationaryMade = false;
}
