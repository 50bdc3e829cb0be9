/*
 * Turns replayed counterexamples and run totals into JSON documents whose members keep their
 * insertion order. checkJson replays each stored solution vector, has counterexampleJson make a
 * block of it, and places the members runJson returns between the verdict and the statistics.
 * Horizons and signal names come from process-wide state, so the model must still be loaded when
 * these functions run.
 */
#include "driver/JsonReport.h"

#include "driver/PathIndex.h"
#include "driver/Replay.h"
#include "driver/RunOptions.h"
#include "driver/Warnings.h"
#include "logic/Formula.h"
#include "system/Horizon.h"

using json = nlohmann::ordered_json;

namespace {

// "x[1]" names element 1 of x; "x" alone is element 0 of a variable of length 1.
json component(const std::string& name, double value) {
  const size_t open = name.rfind('[');
  // The emptiness test comes first because back() on an empty string is undefined.
  if (name.empty() || name.back() != ']' || open == std::string::npos)
    return {{"name", name}, {"index", 0}, {"value", value}};
  // stoi stops at the closing bracket, so "x[12]" gives name "x" and index 12; brackets without a
  // number make it throw.
  return {{"name", name.substr(0, open)}, {"index", std::stoi(name.substr(open + 1))}, {"value", value}};
}

// Pairs by position without a bounds check: values needs at least as many entries as names.
json components(const std::vector<std::string>& names, const std::vector<double>& values) {
  json list = json::array();
  for (size_t c = 0; c < names.size(); ++c) list.push_back(component(names[c], values[c]));
  return list;
}

}  // namespace

json counterexampleJson(const Replay& r, const std::vector<double>& z) {
  const SignalNames names = signalNames();
  const size_t n = names.states.size(), m = names.inputs.size();
  json inputs = json::array();
  // z holds the n initial states, then m inputs per step: with n = 2 and m = 1, u(3) is z[5]. It
  // must have at least n + (U + 1) * m entries.
  for (int k = 0; k <= r.U; ++k) inputs.push_back(std::vector<double>(z.begin() + n + k * m, z.begin() + n + (k + 1) * m));
  json steps = json::array();
  // Runs to H + 1 inclusive, so the replay's per-step arrays need H + 2 entries, inputs included,
  // although the list above ends at U.
  for (int k = 0; k <= r.H + 1; ++k) {
    json atoms = json::array();
    for (size_t a = 0; a < r.atoms.size(); ++a)
      atoms.push_back({{"name", r.atoms[a]->name}, {"holds", static_cast<bool>(r.atomHolds[a][k])}, {"margin", r.atomMargin[a][k]}});
    steps.push_back({{"step", k},
                     {"states", components(names.states, r.x[k])},
                     {"inputs", components(names.inputs, r.u[k])},
                     {"outputs", components(names.outputs, r.y[k])},
                     {"atoms", atoms}});
  }
  return {{"initialState", std::vector<double>(z.begin(), z.begin() + n)},
          {"inputs", inputs},
          {"rests", r.rests},
          {"violates", r.violates},
          {"confirmed", r.confirmed()},
          {"steps", steps}};
}

json runJson(const std::vector<json>& counterexamples) {
  const SignalNames names = signalNames();
  return {{"H", theHorizon.outputHorizon},
          {"U", theHorizon.inputHorizon},
          {"signals", {{"states", names.states}, {"inputs", names.inputs}, {"outputs", names.outputs}}},
          {"counterexamples", counterexamples}};
}

json checkJson(const RunReport& report, double seconds) {
  std::vector<json> blocks;
  for (const std::vector<double>& z : report.counterexamples)
    blocks.push_back(counterexampleJson(replayCounterexample(report.spec, z, 1e-6), z));
  // Only outcome 1 gives "F"; every other value is reported as "T".
  json document = {{"program", "linmc"}, {"version", linmcVersion()}, {"verdict", report.outcome == 1 ? "F" : "T"}};
  const json run = runJson(blocks);
  // Copied member by member so that they stand at the top level, not in a nested object.
  for (auto it = run.begin(); it != run.end(); ++it) document[it.key()] = it.value();
  document["statistics"] = {{"questions", report.questions},
                            {"feasible", report.feasibleAnswers},
                            {"pivots", report.pivots},
                            {"deepestStep", report.deepest},
                            {"seconds", seconds},
                            {"subsumedPrefixes", report.reductions.subsumed},
                            {"prunedPrefixes", report.reductions.pruned},
                            {"conflictsLearned", report.reductions.conflictsLearned},
                            {"learningSolves", report.reductions.learningSolves},
                            {"relaxationGroups", report.relaxation.groups},
                            {"deadGroups", report.relaxation.deadGroups},
                            {"relaxationSolves", report.relaxation.solves},
                            {"deadGroupPrefixes", report.relaxation.dropped}};
  document["warnings"] = warnings();
  return document;
}

bool writeJson(FILE* out, const json& document) {
  // The text is complete before the first write, so a dump that throws, as on invalid UTF-8,
  // leaves the stream untouched. Non-finite numbers come out as null.
  const std::string text = document.dump(1) + "\n";
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}
