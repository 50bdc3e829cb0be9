// A feasibility question as its constraint list only: the relation and the
// row (c, a_1, ..., a_n) of each constraint, referred to, not copied, with the
// counts that give its tableau's shape. Listing a question so costs a few
// pointer writes; a Tableau links, pins and later unlinks every entry.
// Constraints are laid out newest first, as a Tableau lays out its list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "logic/Formula.h"

struct QuestionRows {
  int varCount = 0;  // n
  int eqCount = 0;
  int ineqCount = 0;
  int artificialCount = 0;  // eqCount + inequalities with a negative constant
  std::vector<const double*> rows;  // in the order added
  std::vector<int32_t> ops;

  // Empties the list (its storage is kept) for a question over n unknowns.
  void reset(int n) {
    varCount = n;
    eqCount = ineqCount = artificialCount = 0;
    rows.clear();
    ops.clear();
  }
  // Adds constraint op over row, counted as Tableau::addConstraint counts it.
  void add(int op, const double* row) {
    if (op == OP_EQ) {
      ++eqCount;
      ++artificialCount;
    } else {
      ++ineqCount;
      if (row[0] < 0.0) ++artificialCount;
    }
    rows.push_back(row);
    ops.push_back(op);
  }
  // The list as it stands, to come back to after more rows (backTo).
  struct Mark {
    size_t size;
    int eqCount, ineqCount, artificialCount;
  };
  Mark mark() const { return {rows.size(), eqCount, ineqCount, artificialCount}; }
  void backTo(const Mark& m) {
    rows.resize(m.size);
    ops.resize(m.size);
    eqCount = m.eqCount;
    ineqCount = m.ineqCount;
    artificialCount = m.artificialCount;
  }
  // The tableau's shape: objective row included; 2n + 1 + slacks + artificials.
  int tableauRows() const { return eqCount + ineqCount + 1; }
  int tableauCols() const { return 2 * varCount + 1 + ineqCount + artificialCount; }
};
