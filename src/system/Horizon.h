// The one Horizon record: the output horizon H (last step of an explored path),
// the input horizon U (last step with an input vector of its own) and the
// stationarity rows x(H) - x(H+1) that make a run rest at a fixed point.
#pragma once

struct Matrix;

struct Horizon {
  int outputHorizon = 1;
  int inputHorizon = 0;
  Matrix** stationaryRows = nullptr;
  int stationaryCount = 0;
};

extern Horizon theHorizon;
