// An independent reading of a counterexample: simulates the printed initial
// state and inputs, and evaluates the negated specification on the word the
// trajectory makes (steps 0 .. H, then step H forever), with every strict
// relation read as its closure and a tolerance for the printed decimals.
// Works on the model that parseText last built.
#pragma once

#include <string>
#include <vector>

// The decision vectors of the counterexample blocks in linmc's output.
std::vector<std::vector<double>> parseCounterexamples(const std::string& output);

// "" when z is a counterexample (the run rests at a fixed point from H on and
// satisfies the negated specification), else what fails.
std::string confirmCounterexample(const std::vector<double>& z, double tolerance = 1e-4);
