// linmc-check-certificate: confirms, in exact arithmetic and without any of
// linmc's solvers, every refutation a run of linmc listed in its certificate.
//
//   linmc-check-certificate [--horizon H] [--input-horizon U] DESCRIPTION CERTIFICATE
//
// --horizon and --input-horizon stand for the description's horizons, as
// they do for linmc: a run made with them is confirmed with the same.
//
// Exit status: 0 when every refutation is confirmed, 1 when one is not (each
// named on standard error), 2 on unusable input (with a message).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "certificate/CertificateCheck.h"
#include "base/Fatal.h"
#include "base/Limits.h"
#include "language/Parser.h"
#include "system/Horizon.h"

namespace {

[[noreturn]] void unusable(const std::string& why) {
  std::fprintf(stderr, "linmc-check-certificate: %s\n", why.c_str());
  std::exit(2);
}

bool parsed = false;
void keepSpec(Formula*) { parsed = true; }

// A horizon of the command line: a whole number from 0 to kMaxHorizon.
int horizonValue(const std::string& option, const char* name, const char* text) {
  const std::string value = text ? text : "";
  const bool digits = !value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stol(value) > kMaxHorizon)
    unusable(option + ": " + name + " must be a whole number from 0 to " + std::to_string(kMaxHorizon) + ", not " + value);
  return std::stoi(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("Usage: linmc-check-certificate [--horizon H] [--input-horizon U] DESCRIPTION CERTIFICATE\n"
                "Confirms in exact arithmetic every refutation listed in a certificate written by\n"
                "linmc --certificate, against the description. --horizon and --input-horizon stand\n"
                "for the description's horizons, as for linmc. Exit status: 0 when all are confirmed,\n"
                "1 when one is not, 2 on unusable input.\n");
    return 0;
  }
  int outputHorizon = -1, inputHorizon = -1;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--horizon" || a == "--input-horizon") {
      const int h = horizonValue(a, a == "--horizon" ? "H" : "U", i + 1 < argc ? argv[i + 1] : nullptr);
      (a == "--horizon" ? outputHorizon : inputHorizon) = h;
      ++i;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2)
    unusable("usage: linmc-check-certificate [--horizon H] [--input-horizon U] DESCRIPTION CERTIFICATE");
  const char* const descriptionPath = files[0];
  const char* const certificatePath = files[1];
  std::ifstream certificateFile(certificatePath);
  if (!certificateFile) unusable(std::string("cannot read the certificate ") + certificatePath);
  nlohmann::json certificate;
  try {
    certificate = nlohmann::json::parse(certificateFile);
  } catch (const nlohmann::json::parse_error&) {
    unusable(std::string("the certificate ") + certificatePath + " is not JSON");
  }
  FILE* description = std::fopen(descriptionPath, "r");
  if (!description) unusable(std::string("cannot read the description ") + descriptionPath);
  // An error in the description ends here, as it ends linmc.
  setFatalExitStatus(2);
  if (parseDescription(description, keepSpec) != 0 || !parsed) unusable("the description does not parse");
  std::fclose(description);
  if (outputHorizon >= 0) theHorizon.outputHorizon = outputHorizon;
  if (inputHorizon >= 0) theHorizon.inputHorizon = inputHorizon;
  const CertificateVerdict verdict = checkCertificate(certificate);
  for (const std::string& problem : verdict.problems) std::fprintf(stderr, "not confirmed: %s\n", problem.c_str());
  std::printf("%ld of %ld refutations confirmed\n", verdict.confirmed, verdict.refutations);
  return verdict.ok() ? 0 : 1;
}
