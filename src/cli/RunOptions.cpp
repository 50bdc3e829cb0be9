/*
 * Turns the command line into a RunOptions and later lays its horizons over the parsed ones. Each
 * option is bound to a field of one local RunOptions, its validator judges the raw text, and a
 * parse that succeeds returns the filled object. Help, version and usage errors end the process
 * here, so a caller that gets a value back has a usable one. The horizons wait in the options
 * until applyHorizonOptions copies them into theHorizon.
 */
#include "cli/RunOptions.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "base/Limits.h"
#include "report/JsonReport.h"
#include "system/Horizon.h"

namespace {

// A horizon given on the command line: a whole number from 0 to the limit a
// horizon statement has (kMaxHorizon).
CLI::Validator horizonValidator(const char* name) {
  // A validator accepts by returning an empty string; any other string is the error message. The
  // lambda keeps only the pointer, so name must outlive the parser, as a literal does.
  return CLI::Validator(
      [name](std::string& text) {
        // The length test comes before std::stol, which throws on overflow: nine digits give at
        // most 999999999, which fits even a 32-bit long. A sign, a space or a decimal point fails
        // the digit test.
        const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stol(text) <= kMaxHorizon) return std::string();
        return std::string(name) + " must be a whole number from 0 to " + std::to_string(kMaxHorizon) + ", not " + text;
      },
      "");
}

}  // namespace

void applyHorizonOptions(const RunOptions& options) {
  // A negative value means the option was not given and leaves the description's horizon alone; 0
  // is a real horizon, hence >= 0. This must run before the check reads theHorizon.
  if (options.outputHorizon >= 0) theHorizon.outputHorizon = options.outputHorizon;
  if (options.inputHorizon >= 0) theHorizon.inputHorizon = options.inputHorizon;
}

RunOptions parseRunOptions(int argc, char** argv) {
  RunOptions o;
  CLI::App app{"Checks a linear discrete-time system against a temporal-logic specification.\n"
               "Reads the description from FILE (or standard input) and prints every counterexample\n"
               "found and the verdict, \"result: F\" or \"result: T\".",
               "linmc"};
  // Without a leading dash the name is positional. main reads standard input both for an empty
  // value and for "-".
  app.add_option("FILE", o.file, "the description (default and \"-\": standard input)")->type_name("");
  app.add_flag("--exit-code", o.exitCode,
               "exit status 0 for T, 10 for F, 20 for unknown (stopped), 1 for an error in the description, 2 for unusable input");
  app.add_flag("-q,--quiet", o.quiet, "no progress lines on standard output, only counterexamples and the verdict");
  app.add_flag("--progress", o.progress,
               "a line on standard error at most once a second: depth, paths pending, questions, feasible share, time");
  app.add_option("--max-counterexamples", o.maxCounterexamples, "print at most N counterexamples")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Eighteen digits at most keep the value within a signed 64-bit integer; 0 passes.
            const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
            return digits ? std::string() : "N must be a whole number of at least 0, not " + text;
          },
          ""));
  app.add_flag("--json", o.json, "one JSON document on standard output instead of the text (docs/language.md)");
  app.add_flag("--all-runs", o.allRuns,
               "every run of steps 0 .. H counts, resting or not, and the claim is read on the finite word w(0) .. w(H)");
  app.add_option("--time-limit", o.timeLimit,
                 "stop after SECONDS of wall-clock time with the answer \"unknown (time limit)\"")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // The end test refuses trailing text such as "10s", while "1.5" and "1e3" pass. NaN
            // fails v > 0 and infinity fails v < 1e9.
            const bool positive = !text.empty() && *end == '\0' && v > 0 && v < 1e9;
            return positive ? std::string() : "SECONDS must be a number above 0, not " + text;
          },
          ""));
  app.add_option("--memory-limit", o.memoryLimit,
                 "stop when more than MB mebibytes are resident, with the answer \"unknown (memory limit)\"")
      ->type_name("MB")
      ->check(CLI::Validator(
          [](std::string& text) {
            // The second search wants one digit other than 0, so "000" is refused and "010"
            // passes.
            const bool digits = !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos &&
                                text.find_first_not_of('0') != std::string::npos;
            return digits ? std::string() : "MB must be a whole number above 0, not " + text;
          },
          ""));
  app.add_option("--horizon", o.outputHorizon,
                 "the output horizon H, in place of the description's \"output horizon\"")
      ->type_name("H")
      ->check(horizonValidator("H"));
  app.add_option("--input-horizon", o.inputHorizon,
                 "the input horizon U, in place of the description's \"input horizon\"")
      ->type_name("U")
      ->check(horizonValidator("U"));
  app.add_option("--certificate", o.certificate,
                 "write the refutations the search proved, with their exact multipliers, into FILE "
                 "(docs/certificate.md; linmc-check-certificate confirms them)")
      ->type_name("FILE");
  app.add_option("--trace-csv", o.traceCsv,
                 "write every counterexample step by step into FILE as CSV: one row per counterexample and step, "
                 "a column per state, input, output and atom (docs/language.md)")
      ->type_name("FILE");
  app.set_version_flag("--version", std::string("linmc ") + linmcVersion());
  try {
    // CLI11 reports help and version by throwing types derived from ParseError, so their handlers
    // must stand before the general one, or --help would end as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::exit(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    std::exit(app.exit(e));
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "linmc: %s\nusage: linmc [OPTIONS] [FILE] (linmc --help lists the options)\n", e.what());
    // Asked for JSON among the rest: the error is a document too.
    if (std::find(argv + 1, argv + argc, std::string("--json")) != argv + argc) {
      ErrorReport usage;
      usage.kind = "usage";
      usage.message = e.what();
      writeErrorJson(1, usage);
    }
    std::exit(kExitUnusable);
  }
  return o;
}
