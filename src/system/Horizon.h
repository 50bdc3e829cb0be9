// The one Horizon record: the output horizon H (last step of an explored path),
// the input horizon U (last step with an input vector of its own) and the
// stationarity rows x(H) - x(H+1) that make a run rest at a fixed point.
// Under allRuns (linmc --all-runs) every run of steps 0 .. H counts: no
// stationarity rows are built, and the signals are unrolled as far as the
// atoms read them at steps 0 .. H (signalHorizon: outputs up to it, states
// one step further; H otherwise).
#pragma once

struct Matrix;

struct Horizon {
  int outputHorizon = 1;
  int inputHorizon = 0;
  Matrix** stationaryRows = nullptr;
  int stationaryCount = 0;
  bool allRuns = false;
  int signalHorizon = 1;
};

extern Horizon theHorizon;
