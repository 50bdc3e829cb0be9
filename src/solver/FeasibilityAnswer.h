// The answer to one feasibility question, whoever solved it (the host
// Tableau or a task collected from the device): feasible with a solution,
// infeasible, or undecided with the reason.
#pragma once

#include <vector>

// Reasons of an undecided answer that the solvers give alike.
inline constexpr const char* kUnboundedPhaseOne = "unbounded phase one";
inline constexpr const char* kNegativeBasicValue = "negative basic value";

struct FeasibilityAnswer {
  enum Kind { FEASIBLE, INFEASIBLE, UNDECIDED };
  Kind kind = UNDECIDED;
  // The decision vector at the solver's final basis (feasible answers only).
  std::vector<double> solution;
  // Why the question could not be decided (undecided answers only).
  const char* reason = nullptr;
  // The simplex pivots made to reach this answer, every solve of the
  // question included.
  long pivots = 0;

  bool feasible() const { return kind == FEASIBLE; }
};
