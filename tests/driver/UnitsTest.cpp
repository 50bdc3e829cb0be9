// The same plants written in SI and in scaled units give one verdict per
// claim, true claims and false ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Support.h"

namespace {

// Replaces every "{NAME}" of text by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // Each search restarts at the beginning of the text, so a value must not contain its own
  // placeholder or the loop would never end. Pairs apply in order, names absent from the text do
  // nothing, and a placeholder without a pair stays as written.
  for (const auto& [name, value] : values)
    for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;) text.replace(at, name.size() + 2, value);
  return text;
}

struct Plant {
  const char* what;
  std::string description;  // with {placeholders} for the unit-dependent numbers
  // Each set must cover all placeholders of the description and the claims except {bound}, which
  // the claim itself fills.
  std::vector<std::vector<std::pair<std::string, std::string>>> units;  // one set of values per unit
  std::vector<std::pair<std::string, const char*>> claims;             // claim (with placeholders), verdict
};

TEST(Units, OneVerdictPerClaimInEveryUnit) {
  LINMC_REQUIRE_DEVICE();
  // Within a plant the sets describe the same motion. For the vessel, p moves a tenth of the way
  // to sup each step: from 101325 under 200000 it never passes 200000, but exceeds 150000 at step
  // 7. For the room, c times max is 0.0001 in each set, so one step at full power gives 291.1501,
  // above 291.15005 and far below 291.2. For the cart, dt times vmax is 0.2, so three steps reach
  // 0.6, which meets the first bound with equality and breaks 0.5.
  const Plant plants[] = {
      {"a vessel's pressure in Pa, kPa, bar, MPa",
       describe("var p: state, sup: input;\np = 0.9*p + 0.1*sup;",
                "input horizon: 10; output horizon: 10;\ninit(k): p(0) = {p0}; slo(k): sup(k) >= {lo}; "
                "shi(k): sup(k) <= {hi};\nlim(k): p(k) <= {bound};\n(init /\\ [] (slo /\\ shi)) -> [] lim;"),
       {{{"p0", "101325"}, {"lo", "100000"}, {"hi", "200000"}, {"b1", "200000"}, {"b2", "150000"}},
        {{"p0", "101.325"}, {"lo", "100"}, {"hi", "200"}, {"b1", "200"}, {"b2", "150"}},
        {{"p0", "1.01325"}, {"lo", "1"}, {"hi", "2"}, {"b1", "2"}, {"b2", "1.5"}},
        {{"p0", "0.101325"}, {"lo", "0.1"}, {"hi", "0.2"}, {"b1", "0.2"}, {"b2", "0.15"}}},
       {{"{b1}", "T"}, {"{b2}", "F"}}},
      {"a room heated in W, kW, MW",
       describe("var temp: state, P: input;\ntemp = temp + {c}*P;",
                "input horizon: 1; output horizon: 2;\ninit(k): temp(0) = 291.15; plo(k): P(k) >= 0; "
                "phi(k): P(k) <= {max};\nlim(k): temp(k) <= {bound};\n(init /\\ [] (plo /\\ phi)) -> [] lim;"),
       {{{"c", "0.000000005"}, {"max", "20000"}},
        {{"c", "0.000005"}, {"max", "20"}},
        {{"c", "0.005"}, {"max", "0.02"}}},
       {{"291.2", "T"}, {"291.15005", "F"}}},
      {"a cart's time step in s and ms",
       describe("var pos: state, v: input;\npos = pos + {dt}*v;",
                "input horizon: 3; output horizon: 4;\ninit(k): pos(0) = 0; vlo(k): v(k) >= -{vmax}; "
                "vhi(k): v(k) <= {vmax};\nlim(k): pos(k) <= {bound};\n(init /\\ [] (vlo /\\ vhi)) -> [] lim;"),
       {{{"dt", "0.1"}, {"vmax", "2"}}, {{"dt", "100"}, {"vmax", "0.002"}}},
       {{"0.6", "T"}, {"0.5", "F"}}},
  };
  for (const Plant& plant : plants)
    for (const auto& [claim, verdict] : plant.claims)
      for (const auto& values : plant.units) {
        // The claim goes in first because it may be a placeholder itself: {bound} becomes {b1},
        // then 200000 or 200. In the other order {b1} would remain in the text.
        const std::string text = fill(fill(plant.description, {{"bound", claim}}), values);
        EXPECT_EQ(linmcVerdict(text), verdict) << plant.what << ":\n" << text;
      }
}

}  // namespace
