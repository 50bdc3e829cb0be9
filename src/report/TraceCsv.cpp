/*
 * Replays each counterexample the report kept and lays the resulting signals and atom truths out
 * as CSV rows in one string.
 */
#include "report/TraceCsv.h"

#include <charconv>
#include <vector>

#include "replay/Replay.h"
#include "report/RunReport.h"
#include "logic/Formula.h"

namespace {

// The shortest decimal that reads back as v ("0.1", "1e-07", "inf", "nan").
void appendNumber(std::string& row, double v) {
  char buffer[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out;
  // to_chars adds no terminating null, hence the append up to end.ptr.
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, v);
  row.append(buffer, end.ptr);
}

}  // namespace

std::string traceCsv(const RunReport& report) {
  const SignalNames names = signalNames();
  const std::vector<Inequality*> atoms = specificationAtoms(report.spec);
  std::string text = "counterexample,step";
  for (const std::vector<std::string>* kind : {&names.states, &names.inputs, &names.outputs})
    for (const std::string& name : *kind) text += "," + name;
  for (const Inequality* a : atoms) text += std::string(",") + a->name;
  text += "\n";
  for (size_t c = 0; c < report.counterexamples.size(); ++c) {
    const std::vector<double>& z = report.counterexamples[c];
    // printedHalfUnits is read by the same index as counterexamples, so the two must grow
    // together.
    const Replay r = replayCounterexample(report.spec, z, kReplayTolerance, report.printedHalfUnits[c]);
    // H + 1 is included: with H = 3 a counterexample takes five rows, steps 0 to 4.
    for (int k = 0; k <= r.H + 1; ++k) {
      text += std::to_string(c + 1) + "," + std::to_string(k);
      for (const std::vector<std::vector<double>>* signal : {&r.x, &r.u, &r.y})
        for (double v : (*signal)[static_cast<size_t>(k)]) {
          text += ",";
          appendNumber(text, v);
        }
      // These columns line up with the header only while r.atoms keeps the order of
      // specificationAtoms.
      for (size_t a = 0; a < r.atoms.size(); ++a) text += r.atomHolds[a][static_cast<size_t>(k)] ? ",1" : ",0";
      text += "\n";
    }
  }
  return text;
}
