// The trace of linmc --trace-csv: the counterexamples of a run, step by step,
// as a table for scripts and spreadsheets.
#pragma once

#include <string>

struct RunReport;

// The CSV text of the report's counterexamples (the values as printed, each
// simulated and judged as linmc-replay does): a header row, then one row per
// counterexample and step 0 .. H + 1 with the counterexample's number (from
// 1), the step, every state, input and output component and, 0 or 1, the
// truth of every atom the specification names. Numbers are written in their
// shortest form that reads back as the same double. No counterexample: the
// header alone.
std::string traceCsv(const RunReport& report);
