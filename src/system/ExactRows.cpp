#include "system/ExactRows.h"

#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

std::vector<ExactRow> stationary;
bool stationaryMade = false;

ExactRow exactOf(const Matrix* row) {
  ExactRow exact(static_cast<size_t>(row->cols));
  for (int j = 0; j < row->cols; ++j) exact[static_cast<size_t>(j)] = row->data[j];
  return exact;
}

}  // namespace

// For now the double rows, read exactly.
ExactRow exactAtomRow(Inequality* a, int k) { return exactOf(atomRow(a, k)); }

const std::vector<ExactRow>& exactStationaryRows() {
  if (!stationaryMade) {
    for (int i = 0; i < theHorizon.stationaryCount; ++i) stationary.push_back(exactOf(theHorizon.stationaryRows[i]));
    stationaryMade = true;
  }
  return stationary;
}

void resetExactRows() {
  stationary.clear();
  stationaryMade = false;
}
