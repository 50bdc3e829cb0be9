// linmc-replay: replays the counterexamples of a linmc run on its description.
//
//   linmc-replay [--svg FILE] [--tolerance T] [--json] DESCRIPTION [OUTPUT]
//
// Reads the output of linmc from OUTPUT (or standard input; its text or its
// --json document), simulates every
// counterexample block and prints, per step 0 .. H+1, the states, inputs and
// outputs and the truth of every atom the specification names (strict
// relations strict, every relation within the tolerance and what the printed
// decimals of the block can change), then whether the
// block is a counterexample: the run rests at a fixed point from step H on and
// the negated specification holds on its word; and its smallest margin. Exit status: 0 when every block
// is confirmed, 1 when one is not, 2 on unusable input.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>

#include <CLI/CLI.hpp>

#include "search/CheckSequence.h"
#include "base/Fatal.h"
#include "report/JsonReport.h"
#include "base/Limits.h"
#include "base/Output.h"
#include "report/RunReport.h"
#include "replay/Replay.h"
#include "replay/ReplaySvg.h"
#include "language/Parser.h"
#include "logic/Formula.h"
#include "system/Horizon.h"

namespace {

Formula* spec = nullptr;
void keepSpec(Formula* f) { spec = f; }

[[noreturn]] void unusable(const std::string& why) {
  std::fprintf(stderr, "linmc-replay: %s\n", why.c_str());
  std::exit(2);
}

// Six decimals as linmc prints most counterexamples; a block whose values six
// decimals do not carry (printed with more) shows its signals with 12
// significant digits.
void printTable(const Replay& r, const std::vector<double>& z) {
  bool sixDecimals = true;
  for (double v : z) sixDecimals = sixDecimals && (std::isnan(v) || printedValues({v}, "%f").z[0] == v);
  const char* cell = sixDecimals ? "\t%f" : "\t%.12g";
  const SignalNames names = signalNames();
  std::printf("step");
  for (const auto* group : {&names.states, &names.inputs, &names.outputs})
    for (const std::string& n : *group) std::printf("\t%s", n.c_str());
  for (Inequality* a : r.atoms) std::printf("\t%s", a->name);
  std::printf("\n");
  for (int k = 0; k <= r.H + 1; ++k) {
    std::printf("%d", k);
    for (double v : r.x[k]) std::printf(cell, v);
    for (double v : r.u[k]) std::printf(cell, v);
    for (double v : r.y[k]) std::printf(cell, v);
    for (const auto& row : r.atomHolds) std::printf("\t%d", row[k] ? 1 : 0);
    std::printf("\n");
  }
}

// The values of a JSON array (null: not a number), or false when it is no
// array of numbers.
bool numbersOf(const nlohmann::json& a, std::vector<double>& out) {
  if (!a.is_array()) return false;
  out.clear();
  for (const auto& v : a) {
    if (v.is_null())
      out.push_back(std::nan(""));
    else if (v.is_number())
      out.push_back(v.get<double>());
    else
      return false;
  }
  return true;
}

std::string count(size_t k, const char* what) { return std::to_string(k) + " " + what + (k == 1 ? "" : "s"); }

// The counterexamples of linmc's --json document: its initial states and
// inputs, which are the printed values read back as doubles. Each block is
// judged with the allowance of the printed form its values come from: the
// first of the formats whose print gives every value back (six decimals for
// most), as the text of the same run is judged. False when the output is no
// JSON document; a document that does not fit the description ends the
// replay with the difference named.
bool readJsonOutput(const std::string& output, bool allRuns, bool& falsified, std::vector<std::vector<double>>& blocks,
                    std::vector<double>& halfUnits) {
  const size_t start = output.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || output[start] != '{') return false;
  const nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
  if (document.is_discarded() || !document.is_object()) unusable("the output is not a whole JSON document");
  if (document.value("program", "") != "linmc")
    unusable("the output is a JSON document of " +
             (document.contains("program") && document["program"].is_string() ? document["program"].get<std::string>()
                                                                               : std::string("no program")) +
             ", not of linmc --json");
  if (document.contains("error")) {
    const auto& e = document["error"];
    const std::string message = e.is_object() && e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
    unusable("the output is the error document of a run that gave no verdict (" + message + ")");
  }
  const std::string verdict = document.value("verdict", "");
  if (verdict == "unknown")
    unusable("the output holds no linmc verdict: the run was stopped (" + document.value("reason", std::string("?")) + ")");
  if (verdict != "T" && verdict != "F") unusable("the output holds no linmc verdict");
  falsified = verdict == "F";
  const bool documentAllRuns = document.value("allRuns", false);
  if (documentAllRuns != allRuns)
    unusable(documentAllRuns ? "the output is of a run under --all-runs: replay it with --all-runs"
                             : "the output is of a run without --all-runs: replay it without --all-runs");
  const int H = theHorizon.outputHorizon, U = theHorizon.inputHorizon;
  if (document.value("H", -1) != H || document.value("U", -1) != U)
    unusable("the output is of a run with H = " + std::to_string(document.value("H", -1)) + ", U = " +
             std::to_string(document.value("U", -1)) + ", the description gives H = " + std::to_string(H) + ", U = " +
             std::to_string(U));
  const SignalNames names = signalNames();
  const size_t n = names.states.size(), m = names.inputs.size();
  if (document.contains("signals") && document["signals"].is_object()) {
    const auto& signals = document["signals"];
    for (const auto& [key, mine, what] : {std::tuple{"states", &names.states, "state component"},
                                          std::tuple{"inputs", &names.inputs, "input component"}}) {
      if (!signals.contains(key) || !signals[key].is_array()) continue;
      const size_t theirs = signals[key].size();
      if (theirs != mine->size())
        unusable("the output's run has " + count(theirs, what) + ", the description has " + count(mine->size(), what) +
                 ": the output is not of this description");
    }
  }
  if (!document.contains("counterexamples") || !document["counterexamples"].is_array())
    unusable("the output's document holds no list of counterexamples");
  for (const auto& c : document["counterexamples"]) {
    const std::string which = "counterexample " + std::to_string(blocks.size() + 1) + ": ";
    std::vector<double> z, values;
    if (!c.is_object() || !c.contains("initialState") || !numbersOf(c["initialState"], values))
      unusable(which + "no initialState of numbers");
    if (values.size() != n)
      unusable(which + "its initialState holds " + count(values.size(), "value") + ", the description has " +
               count(n, "state component") + ": the output is not of this description");
    z = values;
    if (!c.contains("inputs") || !c["inputs"].is_array()) unusable(which + "no inputs");
    if (c["inputs"].size() != static_cast<size_t>(U) + 1)
      unusable(which + "its inputs hold " + count(c["inputs"].size(), "step") + ", the description's input horizon " +
               std::to_string(U) + " gives " + std::to_string(U + 1) + ": the output is not of this description");
    for (const auto& step : c["inputs"]) {
      if (!numbersOf(step, values)) unusable(which + "an input step that is no array of numbers");
      if (values.size() != m)
        unusable(which + "an input step holds " + count(values.size(), "value") + ", the description has " +
                 count(m, "input component") + ": the output is not of this description");
      z.insert(z.end(), values.begin(), values.end());
    }
    double halfUnit = 0.0;
    for (const char* format : kCounterexampleFormats) {
      const PrintedValues printed = printedValues(z, format);
      bool same = true;
      for (size_t i = 0; i < z.size() && same; ++i)
        same = printed.z[i] == z[i] || (std::isnan(printed.z[i]) && std::isnan(z[i]));
      if (same) {
        halfUnit = printed.halfUnit;
        break;
      }
    }
    blocks.push_back(z);
    halfUnits.push_back(halfUnit);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  guardOutput();
  std::string svgPath, descriptionPath, outputPath;
  double tolerance = kReplayTolerance;
  CLI::App app{"Replays the counterexamples of a linmc run on its description: a table per step,\n"
               "and whether each block rests from step H on and violates the specification.",
               "linmc-replay"};
  app.add_option("DESCRIPTION", descriptionPath, "the description the run checked")->type_name("")->required();
  app.add_option("OUTPUT", outputPath, "linmc's output (default and \"-\": standard input)")->type_name("");
  app.add_option("--svg", svgPath, "draw the counterexamples into one SVG file")->type_name("FILE");
  double sampleTime = 0.0;
  app.add_option("--sample-time", sampleTime, "the drawing's time axis in seconds, a step lasting SECONDS")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) {
            char* end = nullptr;
            const double t = std::strtod(text.c_str(), &end);
            return *end || !(t > 0 && t < 1e300) ? std::string("the sample time must be a number above 0") : std::string();
          },
          ""));
  app.add_option("--tolerance", tolerance, "tolerance relative to the magnitudes of each atom's terms, besides the printed decimals (1e-9)")
      ->type_name("T")
      ->check(CLI::Validator(
          [](std::string& text) {
            char* end = nullptr;
            const double t = std::strtod(text.c_str(), &end);
            return *end || !(t >= 0) ? std::string("the tolerance must be a number of at least 0") : std::string();
          },
          ""));
  bool json = false;
  app.add_flag("--json", json, "one JSON document instead of the tables (the per-step document of linmc --json)");
  bool allRuns = false;
  app.add_flag("--all-runs", allRuns,
               "the run was checked with linmc --all-runs: no rest from step H is asked for, and the claim is read on "
               "the finite word of steps 0 .. H");
  app.set_version_flag("--version", std::string("linmc-replay ") + linmcVersion());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e);
    finishOutput();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    app.exit(e);
    finishOutput();
    return 0;
  } catch (const CLI::ParseError& e) {
    unusable(std::string(e.what()) + " (usage: linmc-replay [OPTIONS] DESCRIPTION [OUTPUT]; --help lists the options)");
  }

  setAllRuns(allRuns);
  FILE* description = std::fopen(descriptionPath.c_str(), "r");
  if (!description) unusable("cannot open the description " + descriptionPath);
  setFatalExitStatus(2);  // an error in the description makes it unusable here
  const int parsed = parseDescription(description, keepSpec);
  std::fclose(description);
  if (parsed != 0 || !spec) unusable("the description " + descriptionPath + " does not parse");
  checkFormulaSize(spec);  // linmc refuses larger ones; it bounds the formula walks below

  std::stringstream text;
  if (outputPath.empty() || outputPath == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(outputPath);
    if (!in) unusable("cannot open the output " + outputPath);
    text << in.rdbuf();
  }
  const std::string output = text.str();
  bool falsified = false;
  std::vector<std::vector<double>> blocks;
  std::vector<double> halfUnits;  // what each block's printed decimals can change
  if (!readJsonOutput(output, allRuns, falsified, blocks, halfUnits)) {
    falsified = output.find("result: F\n") != std::string::npos;
    if (!falsified && output.find("result: T\n") == std::string::npos) unusable("the output holds no linmc verdict");
    std::string error;
    blocks = parseCounterexamples(output, &error, &halfUnits);
    if (!error.empty()) unusable(error);
  }
  if (falsified && blocks.empty()) unusable("the verdict is F but the output holds no counterexample");
  std::vector<nlohmann::ordered_json> documents;
  auto writeDocument = [&](bool confirmed) {
    nlohmann::ordered_json document = {{"program", "linmc-replay"}, {"version", linmcVersion()},
                                       {"verdict", falsified ? "F" : "T"}};
    const nlohmann::ordered_json run = runJson(documents);
    for (auto it = run.begin(); it != run.end(); ++it) document[it.key()] = it.value();
    document["confirmed"] = confirmed;
    if (!writeJson(stdout, document)) cannotWriteOutput(errno);
  };
  if (!falsified) {
    if (json)
      writeDocument(blocks.empty());
    else
      std::printf("result: T: no counterexample to replay\n");
    finishOutput();
    return blocks.empty() ? 0 : 2;
  }

  int unconfirmed = 0;
  std::vector<Replay> replays;
  for (size_t b = 0; b < blocks.size(); ++b) {
    replays.push_back(replayCounterexample(spec, blocks[b], tolerance, halfUnits[b]));
    const Replay& r = replays.back();
    unconfirmed += !r.confirmed();
    if (json) {
      documents.push_back(counterexampleJson(r, blocks[b]));
      continue;
    }
    std::printf("counterexample %zu\n", b + 1);
    printTable(r, blocks[b]);
    if (r.allRuns)
      std::printf("read on the finite word of steps 0 .. %d (--all-runs): no rest asked for\n", r.H);
    else
      std::printf("rests at a fixed point from step %d on: %s\n", r.H, r.rests ? "yes" : "no");
    std::printf("negated specification holds on the word: %s\n", r.violates ? "yes" : "no");
    if (!r.breakingAtom.empty())
      std::printf("smallest margin: %g (atom %s at step %d, where the claim fails)\n", r.breakingMargin,
                  r.breakingAtom.c_str(), r.breakingStep);
    else if (r.marginAtom.empty())
      std::printf("smallest margin: none\n");
    else
      std::printf("smallest margin: %g (atom %s at step %d)\n", r.smallestMargin, r.marginAtom.c_str(), r.marginStep);
    std::printf("counterexample %zu: %s\n\n", b + 1, r.confirmed() ? "confirmed" : ("NOT confirmed: " + r.reason).c_str());
  }
  if (!svgPath.empty() && !writeFileWhole(svgPath, replaySvg(replays, descriptionPath, sampleTime))) {
    if (errno == ENOENT || errno == EACCES || errno == EISDIR || errno == EROFS) unusable("cannot write " + svgPath);
    cannotWriteOutput(errno);
  }
  if (json) writeDocument(unconfirmed == 0);
  finishOutput();
  return unconfirmed ? 1 : 0;
}
