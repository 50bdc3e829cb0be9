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
