// Limits that keep every input from crashing the program or exhausting the
// machine: sizes beyond them end the run with a clear message (exit status 1)
// instead of an allocation failure, a stack overflow or an endless search.
#pragma once

#include <pthread.h>

#include <cstddef>

constexpr size_t kCheckerStackBytes = size_t{1} << 30;

// Runs body on a thread with a stack of kCheckerStackBytes (reserved, only
// committed as used), or of 16 MiB when that cannot be had (the address
// space is better left to the heap), or else on the calling thread. Nothing recurses deeper than the formula
// size and the parser's stack limit allow, so any of these suffices; the
// large stack is headroom. The thread starts with SIGINT and SIGTERM
// blocked: the calling thread takes them.
// With await, the calling thread calls it with the thread started, and it
// returns once that thread has been joined; without it, or when the body
// runs on the calling thread, nothing waits but pthread_join.
void runOnLargeStack(void* (*body)(void*), void (*await)(pthread_t thread) = nullptr);

// Sizes (docs/robustness.md gives what each costs at its limit).
constexpr int kMaxVariableLength = 1000000;
constexpr long kMaxSystemElements = 1L << 26;  // of A, B, C and D together
constexpr int kMaxHorizon = 100000;
// Memory grows about 2 KB per unknown, so a million take about 2 GB.
constexpr int kMaxDecisionLength = 1000000;
// The tableau's time grows with the cube of the formula's size.
constexpr int kMaxFormulaSize = 8000;  // operators and atoms, shared subformulas counted once
constexpr long kMaxLoopItems = 500000;
constexpr long kMaxPathSteps = 20000000;

constexpr int kMaxTableauNodes = 20000;  // nodes of the tableau graph

// Each of the device's two memory blocks (the address-space cap leaves room
// for both).
constexpr size_t kMemoryBlockBytes = 4ULL << 30;

// Steps of the search for accepting cycles: a count of work, not of time,
// so that a verdict never depends on the machine's speed; a variable so that
// tests can lower it.
inline long cycleSearchStepLimit = 5000000000;

// Caps the address space below what the machine can hold, so that a run
// that outgrows memory fails an allocation (reported as "Error: out of
// memory.") before the system's out-of-memory killer steps in. With
// LINMC_NO_THREADS=1 in the environment (a test switch) the process limit is
// set so that no thread can be created (a user with privileges over the
// limit is not held by it).
void installResourceLimits();

// The address space that the device's two blocks may take of the wanted
// bytes: all of it when nothing limits the address space or the cap set by
// installResourceLimits already holds them, a quarter of a limit set from
// outside (a ulimit).
size_t deviceBlocksBudget(size_t wanted);
