// --horizon and --input-horizon: a run with them is the run of the
// description with its horizon statements edited to the same values (the
// one not given keeps the description's value, or its default), and the
// JSON document and the certificate name the horizons the check used.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Support.h"

namespace {

// Clears the program's switches (LINMC_*) so that the runs are the same
// whatever the test was started with.
// The cart of examples/double_integrator_reach.lmc: reaching 0.8 m and
// resting again takes about 2 s (H = 20 steps of 0.1 s), so the verdict
// turns with the horizons. HORIZONS stands for the horizon statements.
std::string cart(const std::string& horizons) {
  return describe("const dt = 0.1;\n"
                  "var x[2] : state, u : input, p : output;\n"
                  "x = [1, dt; 0, 1]*x + [dt*dt/2; dt]*u;\n"
                  "p = [1, 0]*x;",
                  horizons +
                      "start_p(k) : x[0](0) = 0;\n"
                      "start_v(k) : x[1](0) = 0;\n"
                      "push_max(k) : u(k) <= 1;\n"
                      "push_min(k) : u(k) >= -1;\n"
                      "near(k) : p(k) < 0.8;\n"
                      "(start_p /\\ start_v /\\ [] (push_max /\\ push_min)) -> [] near;");
}

struct OverrideCase {
  const char* name;
  const char* description;  // the description's horizon statements
  const char* options;      // the command line's horizons
  const char* edited;       // the statements that make the same run
};

class HorizonOptions : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(HorizonOptions, RunAsTheEditedDescription) {
  LINMC_REQUIRE_DEVICE();
  const OverrideCase& c = GetParam();
  const std::string overridden = linmcOutput(cart(c.description), "", std::string("-q ") + c.options);
  const std::string edited = linmcOutput(cart(c.edited), "", "-q");
  ASSERT_NE(edited.find("result: "), std::string::npos);
  EXPECT_EQ(overridden, edited) << c.options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HorizonOptions,
    ::testing::Values(
        // Both given: F with 20 steps, T with 5, F again with 30.
        OverrideCase{"BothShorter", "input horizon : 20;\noutput horizon : 20;\n", "--horizon 5 --input-horizon 5",
                     "input horizon : 5;\noutput horizon : 5;\n"},
        OverrideCase{"BothLonger", "input horizon : 20;\noutput horizon : 20;\n", "--horizon 30 --input-horizon 30",
                     "input horizon : 30;\noutput horizon : 30;\n"},
        // One given: the other keeps the description's value.
        OverrideCase{"OutputOnly", "input horizon : 20;\noutput horizon : 20;\n", "--horizon 25",
                     "input horizon : 20;\noutput horizon : 25;\n"},
        OverrideCase{"InputOnly", "input horizon : 20;\noutput horizon : 20;\n", "--input-horizon 3",
                     "input horizon : 3;\noutput horizon : 20;\n"},
        // Or its default: U = 0 (a push at step 0 only), H = 1.
        OverrideCase{"OutputOverTheDefaultInput", "output horizon : 20;\n", "--horizon 24", "output horizon : 24;\n"},
        OverrideCase{"InputOverTheDefaultOutput", "input horizon : 20;\n", "--input-horizon 1", "input horizon : 1;\n"},
        // 0 is a horizon too, and a later statement loses to the option as well.
        OverrideCase{"ZeroOverALaterStatement", "input horizon : 20;\noutput horizon : 20;\noutput horizon : 21;\n", "--horizon 0 --input-horizon 0",
                     "input horizon : 0;\noutput horizon : 0;\n"}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

TEST(HorizonOptionReports, JsonAndCertificateNameTheHorizonsUsed) {
  LINMC_REQUIRE_DEVICE();
  const std::string description = cart("input horizon : 20;\noutput horizon : 20;\n");
  const std::string json = linmcOutput(description, "", "--json --horizon 6 --input-horizon 4");
  EXPECT_NE(json.find("\"H\": 6,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"U\": 4,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"verdict\": \"T\""), std::string::npos) << json;

  char path[] = "/tmp/linmc-certificate-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  linmcOutput(description, "", std::string("-q --horizon 6 --input-horizon 4 --certificate ") + path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  EXPECT_NE(text.str().find("\"outputHorizon\":6,\"inputHorizon\":4"), std::string::npos) << text.str();
}

}  // namespace
