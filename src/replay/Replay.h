// Replaying a counterexample, independently of the checker: simulates the
// printed initial state and inputs, and evaluates the negated specification on
// the word the trajectory makes (steps 0 .. H, then step H forever; under
// --all-runs the finite word of steps 0 .. H, where a written next fails at
// the last step and an until needs its right side by then), every
// relation read as written: an equality or a non-strict relation holds when
// it is met within the tolerance (relative to the magnitudes of the atom's
// terms, plus what the printed decimals can change), a strict one only when
// it is met by more than that. The rest x(H+1) = x(H) is judged the same
// way, relative to the magnitudes of the step. Works on the process-wide
// model of a parsed description. The checker runs the same judgement on every
// counterexample before it prints it: on the solver's values at full
// precision, and on the values as it prints them.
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

// The atoms the specification names, each once, in the order of the replay's
// tables (Replay::atoms).
std::vector<Inequality*> specificationAtoms(const Formula* spec);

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
  // Under --all-runs: the word is w(0) .. w(H), read with the semantics of
  // finite words, and no rest is asked for.
  bool allRuns = false;
  // The smallest distance of an atom from changing its truth on steps 0 .. H,
  // in units of its largest coefficient (strict relations that hold and
  // non-strict ones that fail), and where it occurs; marginAtom is empty when
  // no atom has one.
  double smallestMargin = 0.0;
  std::string marginAtom;
  int marginStep = 0;
  // Of the occurrences that make the claim fail (witnessed), the one nearest
  // to turning: its distance from its atom's boundary in units of the atom's
  // largest coefficient, whether the atom holds there or not, the atom and
  // the step; breakingAtom is empty when there is none (no violation, or only
  // atoms without signals).
  double breakingMargin = 0.0;
  std::string breakingAtom;
  int breakingStep = 0;
  bool violates = false;                     // the negated specification holds on the word
  // The largest share of an atom's magnitude over the run (its terms and
  // constant) that the allowance for printed decimals may change; atoms
  // next to nothing beside the others are left out. 0 at full precision.
  double allowanceShare = 0.0;
  std::string reason;                        // why not confirmed; empty when confirmed

  bool confirmed() const { return reason.empty(); }
};

struct Variable;

// How far the signals of a run can move when its printed initial state and
// inputs are off by halfUnit each (half a unit of the last printed decimal),
// with a factor 2 for the arithmetic: per step, every state (0 .. H+1) and
// output (0 .. H); every input. All 0 for values that are the doubles themselves.
struct RoundingBounds {
  std::vector<std::vector<double>> x, y;
  std::vector<double> u;  // per input component
  // The bound on element `element` of v at a step (clamped as signals are).
  double of(const Variable* v, int element, int step) const;
  // The bound on x_i(H+1) - x_i(H).
  double rest(int i) const;
  // The bound on the atom's lhs - rhs at step k.
  double atom(Inequality* a, int k) const;
};
// Half a unit of the sixth decimal: what printf's "%f" can change of a value.
constexpr double kSixDecimalsHalfUnit = 5e-7;
RoundingBounds roundingBounds(double halfUnit = kSixDecimalsHalfUnit);
// The same with a half unit of its own for each state component of x(0) and
// each input component.
RoundingBounds roundingBounds(const std::vector<double>& stateHalf, const std::vector<double>& inputHalf);

// The replay's tolerance relative to the magnitudes of the terms: what the
// floating-point arithmetic of a simulation can add; the printed decimals are
// accounted for by RoundingBounds.
constexpr double kReplayTolerance = 1e-9;

// How far the value a printed number was written from can lie from the
// number: half a unit of its last digit ("0.000123" 5e-7, "1.25e-3" 5e-6).
// 0 for a number that is a double itself: one of 17 significant digits or
// more (which reads back as the double it was printed from), a zero in
// exponent notation (printf's exponent forms write any other value with a
// non-zero first digit), hexadecimal, infinite or not a number.
double printedHalfUnit(const std::string& number);

// The formats a counterexample's values are printed in, tried in this order:
// six decimals (printf's default), more decimals, and last the round-trip
// form of 17 significant digits, which is the double itself.
inline constexpr const char* kCounterexampleFormats[] = {"%f", "%.9f", "%.12f", "%.15f", "%.17f", "%.16e"};
std::string printedNumber(double v, const char* format);

// z's values printed in a format and read back, and the largest half unit of
// what was printed (printedHalfUnit).
struct PrintedValues {
  std::vector<double> z;
  double halfUnit = 0.0;
};
PrintedValues printedValues(const std::vector<double>& z, const char* format);

// The first of kCounterexampleFormats whose printed values of z pass the
// replay (allowing for their decimals) and whose half unit is at most
// kPrintedPrecision of the magnitude of every signal of z's run (each state
// and input component's largest; a component next to nothing beside the
// others counts as zero) and whose allowance changes no atom by more than
// kPrintedPrecision of its magnitude (Replay::allowanceShare; the round-trip
// form always may), or -1 when none does or z itself fails
// (passesAtFullPrecision).
inline constexpr double kPrintedPrecision = 1e-3;
// z's values as judged and printed: z itself when it passes at full
// precision (passesAtFullPrecision), else z with each value below 2^-50 of
// the largest of them (x(0) and the inputs) set to 0, the round-off of a
// solver that meant 0 (an initial state of 1e-17 beside 0.9, which under a
// pole of -1 never rests exactly). A start of 1e17 beside inputs of 0.1 is
// kept as it is.
std::vector<double> judgedValues(Formula* spec, const std::vector<double>& z);
// Judges judgedValues(z).
int counterexampleFormat(Formula* spec, const std::vector<double>& z);

// Whether z's run passes the replay at full precision, each state and input
// component allowed round-off of 2^-40 of its own largest magnitude over the
// run (a value the solver meant as 0 may be off by as much); what
// counterexampleFormat asks first.
bool passesAtFullPrecision(Formula* spec, const std::vector<double>& z);

// The decision vectors of the counterexample blocks of linmc's output, for the
// model's dimensions. Sets error (and returns what was read) on a malformed
// block. halfUnits, when given, gets each block's largest printedHalfUnit.
std::vector<std::vector<double>> parseCounterexamples(const std::string& output, std::string* error = nullptr,
                                                      std::vector<double>* halfUnits = nullptr);

// Simulates z and judges it against spec (as parsed, not negated), allowing
// for initial values and inputs that are off by halfUnit each (0: z holds the
// values themselves, judged at full precision as passesAtFullPrecision).
Replay replayCounterexample(Formula* spec, const std::vector<double>& z, double tolerance = kReplayTolerance,
                            double halfUnit = kSixDecimalsHalfUnit);
