// Replaying a counterexample, independently of the checker: simulates the
// printed initial state and inputs, and evaluates the negated specification on
// the word the trajectory makes (steps 0 .. H, then step H forever), every
// relation read as written: an equality or a non-strict relation holds when
// it is met within the tolerance (relative to the magnitudes of the atom's
// terms, plus what the six printed decimals can change), a strict one only
// when it is met by more than that. The rest x(H+1) = x(H) is judged the same
// way, relative to the magnitudes of the step. Works
// on the process-wide model of a parsed description. The checker runs the
// same judgement on every counterexample before it prints it.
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
  std::vector<std::vector<bool>> atomHolds;  // [atom][step 0 .. H+1], within the tolerance
  std::vector<std::vector<double>> atomMargin;  // [atom][step]: by how much it holds (below 0: fails)
  // [atom][step]: the occurrences that make the claim fail, and for a claim
  // P -> Q those that meet the premise P.
  std::vector<std::vector<bool>> witnessed, premised;
  bool rests = false;                        // x(H+1) = x(H) within the tolerance
  // The smallest distance of an atom from changing its truth on steps 0 .. H,
  // in units of its largest coefficient (strict relations that hold and
  // non-strict ones that fail), and where it occurs; marginAtom is empty when
  // no atom has one.
  double smallestMargin = 0.0;
  std::string marginAtom;
  int marginStep = 0;
  bool violates = false;                     // the negated specification holds on the word
  std::string reason;                        // why not confirmed; empty when confirmed

  bool confirmed() const { return reason.empty(); }
};

struct Variable;

// How far the signals of a run can move when its printed initial state and
// inputs are off by half a unit of their sixth decimal (with a factor 2 for
// the arithmetic): per step, every state (0 .. H+1) and output (0 .. H); every input.
struct RoundingBounds {
  std::vector<std::vector<double>> x, y;
  double u = 0.0;
  // The bound on element `element` of v at a step (clamped as signals are).
  double of(const Variable* v, int element, int step) const;
  // The bound on x_i(H+1) - x_i(H).
  double rest(int i) const;
  // The bound on the atom's lhs - rhs at step k.
  double atom(Inequality* a, int k) const;
};
RoundingBounds roundingBounds();

// The replay's tolerance relative to the magnitudes of the terms: what the
// floating-point arithmetic of a simulation can add; the printed decimals are
// accounted for by RoundingBounds.
constexpr double kReplayTolerance = 1e-9;

// The decision vectors of the counterexample blocks of linmc's output, for the
// model's dimensions. Sets error (and returns what was read) on a malformed block.
std::vector<std::vector<double>> parseCounterexamples(const std::string& output, std::string* error = nullptr);

// Simulates z and judges it against spec (as parsed, not negated).
Replay replayCounterexample(Formula* spec, const std::vector<double>& z, double tolerance = kReplayTolerance);
