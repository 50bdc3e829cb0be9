// The JSON documents of linmc --json and linmc-replay --json (the schema is
// docs/output.schema.json, described in docs/language.md).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct Replay;
struct RunReport;

// One counterexample: x(0), the inputs u(0) .. u(U) and, per step 0 .. H + 1,
// every state, input and output by name and index and every atom's truth and margin.
nlohmann::ordered_json counterexampleJson(const Replay& replay, const std::vector<double>& z);

// The model's horizons and signal names, with the counterexamples given.
nlohmann::ordered_json runJson(const std::vector<nlohmann::ordered_json>& counterexamples);

// The whole document of a linmc run; seconds is the run's wall-clock time.
nlohmann::ordered_json checkJson(const RunReport& report, double seconds);

// Writes the document and a newline; false when the stream took less.
bool writeJson(FILE* out, const nlohmann::ordered_json& document);

// An error that ended a run, for the error document of linmc --json. Null
// strings and a line of 0 are written as null.
struct ErrorReport {
  const char* kind = nullptr;       // errorKind's
  int line = 0;                     // of the description: the syntax error's, the statement's first
  const char* statement = nullptr;  // the statement's first line as standard error shows it
  const char* message = nullptr;    // as on standard error, without "Error: " and the line end
  const char* hint = nullptr;
  const char* token = nullptr;      // a syntax error's offending token ("" at end of input)
};

// The kind of an error from its message (as fatal writes it) and whether it
// was found in a statement: "limit" for the program's limits (and the
// parser's stack, and the memory), "overflow" for a trajectory that leaves
// the doubles, "internal" for a located error of the program itself,
// "statement" for another error in a statement, "description" for one found
// after the statements; "syntax", "input" and "usage" are given by their callers.
const char* errorKind(const char* message, bool inStatement);

// Writes the error document {"program", "version", "error": {kind, line,
// statement, message, hint, token}, "warnings"} and a newline to descriptor
// fd without allocating (the out-of-memory report writes it too); a
// warning that does not fit the document's buffer (64 KiB) is left out.
void writeErrorJson(int fd, const ErrorReport& error);
