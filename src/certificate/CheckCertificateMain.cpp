// linmc-check-certificate: confirms, in exact arithmetic and without any of
// linmc's solvers, every refutation a run of linmc listed in its certificate.
//
//   linmc-check-certificate DESCRIPTION CERTIFICATE
//
// Exit status: 0 when every refutation is confirmed, 1 when one is not (each
// named on standard error), 2 on unusable input (with a message).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "certificate/CertificateCheck.h"
#include "driver/Fatal.h"
#include "language/Parser.h"

namespace {

[[noreturn]] void unusable(const std::string& why) {
  std::fprintf(stderr, "linmc-check-certificate: %s\n", why.c_str());
  std::exit(2);
}

bool parsed = false;
void keepSpec(Formula*) { parsed = true; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("Usage: linmc-check-certificate DESCRIPTION CERTIFICATE\n"
                "Confirms in exact arithmetic every refutation listed in a certificate written by\n"
                "linmc --certificate, against the description. Exit status: 0 when all are confirmed,\n"
                "1 when one is not, 2 on unusable input.\n");
    return 0;
  }
  if (argc != 3) unusable("usage: linmc-check-certificate DESCRIPTION CERTIFICATE");
  std::ifstream certificateFile(argv[2]);
  if (!certificateFile) unusable(std::string("cannot read the certificate ") + argv[2]);
  nlohmann::json certificate;
  try {
    certificate = nlohmann::json::parse(certificateFile);
  } catch (const nlohmann::json::parse_error&) {
    unusable(std::string("the certificate ") + argv[2] + " is not JSON");
  }
  FILE* description = std::fopen(argv[1], "r");
  if (!description) unusable(std::string("cannot read the description ") + argv[1]);
  // An error in the description ends here, as it ends linmc.
  setFatalExitStatus(2);
  if (parseDescription(description, keepSpec) != 0 || !parsed) unusable("the description does not parse");
  std::fclose(description);
  const CertificateVerdict verdict = checkCertificate(certificate);
  for (const std::string& problem : verdict.problems) std::fprintf(stderr, "not confirmed: %s\n", problem.c_str());
  std::printf("%ld of %ld refutations confirmed\n", verdict.confirmed, verdict.refutations);
  return verdict.ok() ? 0 : 1;
}
