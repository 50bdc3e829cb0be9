// Limits that keep every input from crashing the program or exhausting the
// machine: sizes beyond them end the run with a clear message (exit status 1)
// instead of an allocation failure, a stack overflow or an endless search.
#pragma once

#include <cstddef>

constexpr size_t kCheckerStackBytes = size_t{1} << 30;

constexpr int kMaxVariableLength = 1000000;
constexpr long kMaxSystemElements = 1L << 26;  // of A, B, C and D together
constexpr int kMaxHorizon = 100000;
constexpr int kMaxDecisionLength = 100000;      // entries of the decision vector
constexpr int kMaxFormulaSize = 2000;           // operators and atoms of the specification
constexpr int kMaxTableauNodes = 20000;
constexpr long kMaxCycleSearchSteps = 50000000;
constexpr long kMaxLoopItems = 500000;
constexpr long kMaxPathSteps = 20000000;

// Caps the address space below what the machine can hold, so that a run
// that outgrows memory fails an allocation (reported as "Error: out of
// memory.") before the system's out-of-memory killer steps in.
void installResourceLimits();
