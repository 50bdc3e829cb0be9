/*
 * Builds the JSON document of a finished check and, by a separate route, the one for an error that
 * ended the run. checkJson replays the report's counterexamples, turns each result into a block
 * with counterexampleJson, and joins the blocks to runJson's horizons and signal names and to the
 * statistics; writeJson prints a finished document. writeErrorJson uses none of that: it composes
 * its text by hand in one fixed buffer and sends it with write(), so it also serves when memory
 * has run out. errorKind classifies by the wording of messages, so rewording one can change its
 * kind.
 */
#include "report/JsonReport.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "search/PathIndex.h"
#include "replay/Replay.h"
#include "report/RunReport.h"
#include "base/Warnings.h"
#include "logic/Formula.h"
#include "system/Horizon.h"

using json = nlohmann::ordered_json;

namespace {

// "x[1]" names element 1 of x; "x" alone is element 0 of a variable of length 1.
json component(const std::string& name, double value) {
  const size_t open = name.rfind('[');
  if (name.empty() || name.back() != ']' || open == std::string::npos)
    return {{"name", name}, {"index", 0}, {"value", value}};
  // stoi stops at the closing bracket, so "x[12]" gives index 12; it throws when no number follows
  // the opening bracket.
  return {{"name", name.substr(0, open)}, {"index", std::stoi(name.substr(open + 1))}, {"value", value}};
}

// Pairs names and values by position; values must be at least as long as names, since its length
// is not checked.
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
  // z holds the n initial states, then m inputs per step: with n = 2 and m = 1, u(0) is z[2] and
  // u(1) is z[3]. It must therefore have at least n + (U + 1) * m entries.
  for (int k = 0; k <= r.U; ++k) inputs.push_back(std::vector<double>(z.begin() + n + k * m, z.begin() + n + (k + 1) * m));
  json steps = json::array();
  // Runs one step past the horizon, so the replay's signals and atom tables need H + 2 entries
  // each.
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
  json block = {{"initialState", std::vector<double>(z.begin(), z.begin() + n)},
                {"inputs", inputs},
                {"rests", r.rests},
                {"violates", r.violates},
                {"confirmed", r.confirmed()},
                {"steps", steps}};
  // Under --all-runs only: judged on its finite word, no rest asked for.
  if (r.allRuns) block["allRuns"] = true;
  return block;
}

json runJson(const std::vector<json>& counterexamples) {
  const SignalNames names = signalNames();
  json run = {{"H", theHorizon.outputHorizon}, {"U", theHorizon.inputHorizon}};
  // Under --all-runs only: every run of steps 0 .. H counts, read on its finite word.
  if (theHorizon.allRuns) run["allRuns"] = true;
  run["signals"] = {{"states", names.states}, {"inputs", names.inputs}, {"outputs", names.outputs}};
  run["counterexamples"] = counterexamples;
  return run;
}

// Expects a settled outcome: every value other than 2 and 1 comes out as verdict "T".
json checkJson(const RunReport& report, double seconds) {
  std::vector<json> blocks;
  // The values as the text prints them, judged as linmc-replay judges that
  // print: with the allowance for its decimals (none in the round-trip form).
  for (size_t c = 0; c < report.counterexamples.size(); ++c) {
    const std::vector<double>& z = report.counterexamples[c];
    // counterexamples and printedHalfUnits are parallel lists, filled together, so index c must
    // mean the same counterexample in both.
    blocks.push_back(counterexampleJson(replayCounterexample(report.spec, z, kReplayTolerance, report.printedHalfUnits[c]), z));
  }
  json document = {{"program", "linmc"},
                   {"version", linmcVersion()},
                   {"verdict", report.outcome == 2 ? "unknown" : report.outcome == 1 ? "F" : "T"}};
  if (report.outcome == 2) document["reason"] = report.stopReason;
  const json run = runJson(blocks);
  // Copies run's keys one by one to keep them at the top level, in their order, between the
  // verdict and the statistics.
  for (auto it = run.begin(); it != run.end(); ++it) document[it.key()] = it.value();
  document["statistics"] = {{"questions", report.questions},
                            {"feasible", report.feasibleAnswers},
                            {"pivots", report.pivots},
                            {"deepestStep", report.deepest},
                            {"seconds", seconds},
                            {"confirmationSeconds", report.confirmationSeconds},
                            {"subsumedPrefixes", report.reductions.subsumed},
                            {"prunedPrefixes", report.reductions.pruned},
                            {"conflictsLearned", report.reductions.conflictsLearned},
                            {"learningSolves", report.reductions.learningSolves},
                            {"unconfirmedRefutations", report.reductions.unconfirmed},
                            {"relaxationGroups", report.relaxation.groups},
                            {"deadGroups", report.relaxation.deadGroups},
                            {"relaxationSolves", report.relaxation.solves},
                            {"deadGroupPrefixes", report.relaxation.dropped}};
  document["warnings"] = warnings();
  return document;
}

bool writeJson(FILE* out, const json& document) {
  const std::string text = document.dump(1) + "\n";
  // True means only that the stream took all the bytes; buffered output can still fail at a later
  // flush.
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

namespace {

// The messages of the limits, as written by fatal (docs/robustness.md lists
// them): each begins so.
const char* const kLimitMessages[] = {
    "Error: the specification is too large",
    "Error: the tableau of the specification has more than",
    "Error: the search for accepting cycles takes more than",
    "Error: the loop search tests more than",
    "Error: the path search holds more than",
    "Error: the system is too large",
    "Error: the decision vector is too long",
    "Error: the output horizon ",  // ... is too large (a negative one is not a limit)
    "Error: the input horizon ",
    "Error: a matrix literal is too large",
    "Error: out of memory",
    "memory exhausted",
};

// A text shorter than head differs at its terminating null, so it is never read past its end.
bool startsWith(const char* text, const char* head) { return std::strncmp(text, head, std::strlen(head)) == 0; }

// The document being written: appends cut at the end of the buffer.
struct Writer {
  char text[65536];
  size_t size = 0;
  bool full = false;
  void put(const char* s, size_t n) {
    // A piece that does not fit is dropped whole and full is set, but size stays, so a later,
    // shorter piece can still go in: at size 65530, 10 bytes are refused and 3 are then accepted.
    if (size + n > sizeof text) {
      full = true;
      return;
    }
    std::memcpy(text + size, s, n);
    size += n;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  // Writes s as a quoted JSON string, or the bare word null for a null pointer.
  void string(const char* s) {
    if (!s) {
      put("null");
      return;
    }
    put("\"");
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c; ++c) {
      char escaped[8];
      if (*c == '"' || *c == '\\') {
        escaped[0] = '\\';
        escaped[1] = static_cast<char>(*c);
        put(escaped, 2);
      } else if (*c < 0x20 || *c >= 0x7f) {
        // Bytes outside printable ASCII (the description's may be any) as
        // code points of their own, so that the document is valid UTF-8.
        std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
        put(escaped);
      } else {
        put(reinterpret_cast<const char*>(c), 1);
      }
    }
    put("\"");
  }
  void field(const char* name, const char* value, bool last = false) {
    put("  \"");
    put(name);
    put("\": ");
    string(value);
    put(last ? "\n" : ",\n");
  }
};

// Static, so the 64 KiB need neither the heap nor the stack; it is shared by all calls, which must
// not overlap.
Writer writer;

}  // namespace

const char* errorKind(const char* message, bool inStatement) {
  // A head that begins "Error: the " also needs one of the three phrases, so an output horizon
  // refused for being negative is not a limit; the other heads suffice alone. This runs before
  // inStatement is looked at, so a limit met in a statement is still "limit".
  for (const char* head : kLimitMessages)
    if (startsWith(message, head) && (std::strstr(message, "too large") || std::strstr(message, "too long") ||
                                      std::strstr(message, "more than") || !startsWith(head, "Error: the ")))
      return "limit";
  if (startsWith(message, "Error: variable '") && std::strstr(message, "' is too long")) return "limit";
  if (startsWith(message, "Error: the trajectory overflows")) return "overflow";
  if (startsWith(message, "error in function ")) return "internal";
  return inStatement ? "statement" : "description";
}

void writeErrorJson(int fd, const ErrorReport& e) {
  Writer& w = writer;
  // The buffer is reused, so what an earlier call left must be discarded first.
  w.size = 0;
  w.full = false;
  w.put("{\n \"program\": \"linmc\",\n \"version\": ");
  w.string(linmcVersion());
  w.put(",\n \"error\": {\n");
  w.field("kind", e.kind);
  // The text "null" stands unless there is a positive line number; 16 bytes hold any int.
  char line[16] = "null";
  if (e.line > 0) std::snprintf(line, sizeof line, "%d", e.line);
  w.put("  \"line\": ");
  w.put(line);
  w.put(",\n");
  w.field("statement", e.statement);
  // The message without "Error: " and its line end.
  char message[256] = "";
  if (e.message) {
    const char* m = startsWith(e.message, "Error: ") ? e.message + 7 : e.message;
    // Copies at most 255 bytes into a zeroed array, so the text stays terminated however long the
    // message is; the trimming then works on the copy, leaving the caller's text alone.
    std::strncpy(message, m, sizeof message - 1);
    for (size_t n = std::strlen(message); n > 0 && std::strchr(" \t\r\n", message[n - 1]); --n) message[n - 1] = '\0';
  }
  w.field("message", message);
  // An empty hint becomes null, whereas an empty token below stays "", which marks the end of
  // input.
  w.field("hint", e.hint && e.hint[0] ? e.hint : nullptr);
  w.field("token", e.token, true);
  w.put(" },\n \"warnings\": [");
  const char* separator = "";
  for (const std::string& text : warnings()) {
    // Taken before the separator, so that dropping a warning also drops its comma and the list
    // stays valid JSON.
    const size_t before = w.size;
    w.put(separator);
    w.string(text.c_str());
    // The 8 bytes kept free cover the 4 that close the document. The first warning that fails ends
    // the list, even if a later one would fit.
    if (w.full || w.size + 8 > sizeof w.text) {
      w.size = before;  // left out: the end of the document must fit
      w.full = false;
      break;
    }
    separator = ", ";
  }
  w.put("]\n}\n");
  // write may take only part of the text, so the loop goes on from what was accepted; an
  // interrupted call is retried, and any other failure ends the output silently.
  for (size_t at = 0; at < w.size;) {
    const ssize_t n = write(fd, w.text + at, w.size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}
