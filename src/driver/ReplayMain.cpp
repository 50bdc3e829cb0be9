// linmc-replay: replays the counterexamples of a linmc run on its description.
//
//   linmc-replay [--svg FILE] [--tolerance T] [--json] DESCRIPTION [OUTPUT]
//
// Reads the output of linmc from OUTPUT (or standard input), simulates every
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

#include <CLI/CLI.hpp>

#include "driver/CheckSequence.h"
#include "driver/Fatal.h"
#include "driver/JsonReport.h"
#include "driver/Limits.h"
#include "driver/Output.h"
#include "driver/RunOptions.h"
#include "driver/Replay.h"
#include "driver/ReplaySvg.h"
#include "language/Parser.h"
#include "logic/Formula.h"

namespace {

// Parser callback and main share the formula through this variable. It stays null until keepSpec
// runs, which main relies on to notice a description that yields no formula.
Formula* spec = nullptr;
void keepSpec(Formula* f) { spec = f; }

// Ends the process with status 2, so callers need no return after it and may rely on the tested
// condition afterwards.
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
  const bool falsified = output.find("result: F\n") != std::string::npos;
  if (!falsified && output.find("result: T\n") == std::string::npos) unusable("the output holds no linmc verdict");

  std::string error;
  std::vector<double> halfUnits;  // what each block's printed decimals can change
  const auto blocks = parseCounterexamples(output, &error, &halfUnits);
  if (!error.empty()) unusable(error);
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
    if (r.marginAtom.empty())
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
