// The line numbers that the program's located reports print. They are fixed
// numbers of the output format (scripts and expected outputs match on them),
// not the lines of our sources, so they are kept here in one table.
#pragma once

namespace reportLine {

// Solver diagnostics on standard output, "%s(%d): ...".
constexpr int kHostNegativeBasicCost = 303;    // "Tableau::lpSolve(303): negative basic cost %lf"
constexpr int kKernelNegativeBasicCost = 97;   // "lpSolve(97): negative basic cost %lf"
constexpr int kKernelPivotNotOne = 135;        // "lpSolve(135): %lf = 1" after normalising the pivot row
constexpr int kKernelEliminationNotZero = 144;  // "lpSolve(144): %lf = 0" after clearing a row

// "error in function Checker::check of Checker at line %d: failed to add devtask"
constexpr int kAddPathTask = 468;     // a prefix shorter than the horizon
constexpr int kAddClosingTask = 477;  // a closing at the horizon

// Runtime failures of the scheduler, "error in [function] %s of DeviceTask at line %d: ...".
constexpr int kStreamCreate = 471;
constexpr int kEventCreate = 472;
constexpr int kEventDestroy = 478;
constexpr int kStreamDestroy = 479;
constexpr int kCopyToDevice = 404;
constexpr int kLaunch = 408;
constexpr int kCopyToHost = 411;
constexpr int kEventRecord = 414;
constexpr int kEventQuery = 440;  // its stream's tasks are finished on the host
constexpr int kBatchTooLarge = 512;  // fatal
constexpr int kSetDevice = 526;      // fatal
constexpr int kMemGetInfo = 529;     // fatal
constexpr int kDeviceAlloc = 533;    // fatal
constexpr int kHostAlloc = 534;      // fatal
constexpr int kFreeHost = 550;
constexpr int kFreeDevice = 551;

// Internal faults, "error in function %s of %s at line %d: unexpected".
constexpr int kNodeExpand = 163;
constexpr int kFormulaNnf = 95;
constexpr int kFormulaNeg = 114;
constexpr int kMatrixIndex = 71;  // "index non-vector matrix with a single index"

}  // namespace reportLine
