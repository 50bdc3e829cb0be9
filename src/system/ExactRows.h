// The rows of the unrolled model in exact arithmetic. The model's constants are
// doubles, so every coefficient of every row (a state, an output or an atom at
// a step, the rest x(H) - x(H+1)) is an exact rational: a sum of products of
// those doubles. The double rows of system/Unrolling.h are these, each entry
// rounded once to the nearest double; the exact rows are what a refutation is
// confirmed against.
//
// Layout as for the double rows: entry 0 is the negated constant part, entry
// 1 + j the coefficient of z[j] of the decision vector x(0), u(0), ..., u(U).
//
// An atom's exact row is summed afresh from the cached exact products on
// every call (no exact row is kept): a few products per entry of the row.
// Like atomRow, these evaluate the atoms' time arguments and grow shared
// caches: call them from the checking thread, not from workers.
#pragma once

#include <gmpxx.h>

#include <vector>

struct Inequality;

using ExactRow = std::vector<mpq_class>;

// The exact row of the atom at step k (clamped to H, as atomRow).
ExactRow exactAtomRow(Inequality* a, int k);
// The exact rest rows x_i(H) - x_i(H+1), one per state component.
const std::vector<ExactRow>& exactStationaryRows();

// Forgets what was computed (for harnesses that run several checks).
void resetExactRows();
