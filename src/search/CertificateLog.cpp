/*
 * Gathers refutations in memory as JSON objects while logging is on and writes them as one
 * document on request. Starting discards what was gathered before and switches the solver's
 * certificates on; stopping switches both off but keeps the entries, so the document can still be
 * written afterwards. The state is shared by the whole process and has no lock here.
 */
#include "search/CertificateLog.h"

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/Output.h"
#include "logic/Formula.h"
#include "solver/Refutation.h"
#include "system/Horizon.h"

namespace {

bool logging = false;
// Never destroyed: a run that ends with a message need not free it.
nlohmann::ordered_json& refutations = *new nlohmann::ordered_json(nlohmann::ordered_json::array());

// Multipliers go out as strings such as "1/3", since a JSON number could not hold the fraction
// exactly.
std::string text(const mpq_class& q) { return q.get_str(); }

}  // namespace

void startCertificateLog() {
  logging = true;
  refutations = nlohmann::ordered_json::array();
  keepCertificates(true);
}

void stopCertificateLog() {
  logging = false;
  keepCertificates(false);
}

bool certificateLogging() { return logging; }

void logRefutation(const std::vector<mpq_class>& rest, const std::vector<std::pair<Inequality*, int>>& atoms,
                   const std::vector<mpq_class>& multipliers) {
  if (!logging) return;
  nlohmann::ordered_json r;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (size_t i = 0; i < atoms.size() && i < multipliers.size(); ++i) {
    // A row with multiplier 0 adds nothing to the combination, so it is left out.
    if (sgn(multipliers[i]) == 0) continue;
    rows.push_back({{"atom", atoms[i].first->name}, {"step", atoms[i].second}, {"multiplier", text(multipliers[i])}});
  }
  r["rows"] = std::move(rows);
  // Rest multipliers are identified by position alone, so they are written all together, zeros
  // included, or not at all: 0, 2 gives ["0","2"].
  bool anyRest = false;
  for (const mpq_class& y : rest) anyRest = anyRest || sgn(y) != 0;
  if (anyRest) {
    nlohmann::ordered_json restRows = nlohmann::ordered_json::array();
    for (const mpq_class& y : rest) restRows.push_back(text(y));
    r["rest"] = std::move(restRows);
  }
  refutations.push_back(std::move(r));
}

bool writeCertificateLog(const std::string& path) {
  nlohmann::ordered_json document;
  document["certificate"] = "linmc refutations";
  document["version"] = 1;
  document["outputHorizon"] = theHorizon.outputHorizon;
  document["inputHorizon"] = theHorizon.inputHorizon;
  if (theHorizon.allRuns) document["allRuns"] = true;
  document["refutations"] = refutations;
  return writeFileWhole(path, document.dump() + "\n");
}
