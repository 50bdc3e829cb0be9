// A seeded family of small checks whose path prefixes multiply: a scalar
// integrator x = x + u at H = U = 12 .. 16, four atoms on u and x at fixed
// steps (u(2)) and at steps shifted from k (u(k+1)), and a claim shaped like
// [] (a \/ b \/ c) -> [] (!d \/ X b). Most have counterexamples that a
// depth-first walk meets at once, among many prefixes that every search
// reduction has to look at. Shared by the differential test of the family
// (tests/oracle/IntegratorFamilyTest.cpp) and the benchmark.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace integrator {

struct Case {
  std::string text;
  int H;
};

// One description of the family, made from seed and index alone.
inline Case generate(unsigned seed, int index) {
  std::mt19937 rng(seed * 7919u + static_cast<unsigned>(index));
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int H = pick(12, 16);
  // a and b at fixed steps, c and d at steps shifted from k; on u mostly.
  const char* names[] = {"a", "b", "c", "d"};
  const char* relations[] = {"<=", ">=", "="};
  std::string atoms;
  for (int i = 0; i < 4; ++i) {
    const std::string signal = pick(0, 3) == 0 ? "x" : "u";
    const std::string time = i < 2 ? std::to_string(pick(0, 3)) : "k+" + std::to_string(pick(0, 2));
    atoms += std::string(names[i]) + "(k): " + signal + "(" + time + ") " + relations[pick(0, 2)] + " " +
             std::to_string(pick(-2, 2)) + "; ";
  }
  // The claim's shape; which atom plays which part varies.
  std::vector<int> order{0, 1, 2, 3};
  std::shuffle(order.begin(), order.end(), rng);
  auto name = [&](int k) { return std::string(names[order[static_cast<size_t>(k)]]); };
  const std::string premise = "[] (" + name(0) + " \\/ " + name(1) + " \\/ " + name(2) + ")";
  const std::string claim = "[] (!" + name(3) + " \\/ X " + name(pick(0, 2)) + ")";
  const std::string h = std::to_string(H);
  return {"system: var x: state, u: input; x = x + u;\nspecification: input horizon: " + h + "; output horizon: " + h +
              ";\n" + atoms + "\n" + premise + " -> " + claim + ";\n",
          H};
}

// The case of the description of the family's first report.
inline Case reported() {
  return {"system: var x: state, u: input; x = x + u;\n"
          "specification: input horizon: 13; output horizon: 13;\n"
          "a(k): u(0) <= -1; b(k): u(2) = 0; c(k): u(k+1) <= 1; d(k): u(k+2) >= 2;\n"
          "[] (a \\/ b \\/ c) -> [] (!d \\/ X b);\n",
          13};
}

}  // namespace integrator
