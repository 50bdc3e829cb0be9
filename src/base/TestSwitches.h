// The test switches: environment variables that change how the search runs,
// for comparing verdicts between its variants (the differential tests run
// every one of them and ask for the same verdicts) and for fault tests. They
// are read once, on first use; users set none of them.
//
//   LINMC_PATH_REDUCTIONS=off  no learned conflicts, subsumption or
//                              relaxation: every path prefix is asked
//   LINMC_RELAXATION=off|eager the relaxation of groups of prefixes never
//                              runs, or runs at every depth
//   LINMC_LOOP_SEARCH=cycles   the loop search enumerates cycles
//   LINMC_SEARCH_ORDER=breadth pending steps asked level by level
//   LINMC_NO_THREADS=1         the process may create no thread (the kernel
//                              refuses every one)
//   LINMC_FINITE_RUN_PROBE=off after a T, no look for a run of steps 0 .. H
//                              that does not rest and breaks the claim (its
//                              warning; search/FiniteRunProbe.h): what the
//                              look costs, for the benchmark
//   LINMC_WARM_START=on        questions are answered on the host, from
//                              their asked ancestor's final basis where one
//                              is kept (solver/WarmStart.h); the answers go
//                              through the device queue in their places
//
// The stand-in device's own switch, LINMC_STANDIN_LATE_EVENTS, belongs to
// the device layer (gpu/StandinRuntime.cpp).
#pragma once

enum class RelaxationSwitch { Due, Off, Eager };

struct TestSwitches {
  bool pathReductions = true;
  RelaxationSwitch relaxation = RelaxationSwitch::Due;
  bool enumerateCycles = false;
  bool breadthFirst = false;
  bool noThreads = false;
  bool finiteRunProbe = true;
  bool warmStart = false;
};

// The switches of this process's environment, read on the first call.
const TestSwitches& testSwitches();
