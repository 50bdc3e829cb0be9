// Replaying a counterexample, independently of the checker: simulates the
// printed initial state and inputs, and evaluates the negated specification on
// the word the trajectory makes (steps 0 .. H, then step H forever), with
// every strict relation read as its closure and a tolerance for the printed
// decimals. Works on the process-wide model of a parsed description.
#pragma once

#include <string>
#include <vector>

struct Formula;
struct Inequality;

// Every signal component of the model, named "x" or "x[1]", by kind.
struct SignalNames {
  std::vector<std::string> states, inputs, outputs;
};
SignalNames signalNames();

struct Replay {
  int H, U;
  std::vector<std::vector<double>> x, u, y;  // per step 0 .. H+1 (inputs held after U)
  std::vector<std::vector<double>> inputs;   // u(0) .. u(U) as given (U may exceed H + 1)
  std::vector<Inequality*> atoms;            // the atoms the specification names
  std::vector<std::vector<bool>> atomHolds;  // [atom][step 0 .. H+1], closures with tolerance
  std::vector<std::vector<double>> atomMargin;  // [atom][step]: by how much it holds (below 0: fails)
  // [atom][step]: the occurrences that make the claim fail, and for a claim
  // P -> Q those that meet the premise P.
  std::vector<std::vector<bool>> witnessed, premised;
  bool rests = false;                        // x(H+1) = x(H) within the tolerance
  bool violates = false;                     // the negated specification holds on the word
  std::string reason;                        // why not confirmed; empty when confirmed

  bool confirmed() const { return reason.empty(); }
};

// The decision vectors of the counterexample blocks of linmc's output, for the
// model's dimensions. Sets error (and returns what was read) on a malformed block.
std::vector<std::vector<double>> parseCounterexamples(const std::string& output, std::string* error = nullptr);

// Simulates z and judges it against spec (as parsed, not negated).
Replay replayCounterexample(Formula* spec, const std::vector<double>& z, double tolerance = 1e-4);
