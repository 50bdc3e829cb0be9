// The scaled model families of the benchmarks, as description texts.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Model {
  std::string family;
  int size;  // the family's own size parameter (states, until-formulas)
  int H;
  std::string text;
};

// A double integrator that must stay below 2 m until it reaches 1 m, with a
// bounded force, from rest.
inline std::string reachAvoid(int H) {
  return "system:\n  const dt = 0.1;\n  var x[2] : state, u : input, p : output;\n"
         "  x = [1, dt; 0, 1]*x + [dt*dt/2; dt]*u;\n  p = [1, 0]*x;\n"
         "specification:\n  input horizon : " + std::to_string(H) + ";\n  output horizon : " + std::to_string(H) + ";\n"
         "  start_p(k) : x[0](0) = 0;\n  start_v(k) : x[1](0) = 0;\n"
         "  push_max(k) : u(k) <= 1;\n  push_min(k) : u(k) >= -1;\n"
         "  safe(k) : p(k) <= 2;\n  goal(k) : p(k) >= 1;\n"
         "  (start_p /\\ start_v /\\ [] (push_max /\\ push_min)) -> (safe U goal);\n";
}

// [] (a -> <> b) on a chain of n states driven by one input.
inline std::string response(int n, int H) {
  std::string A = "[";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      A += std::string(i == j ? "0.5" : j == i - 1 ? "0.25" : "0") + (j + 1 < n ? ", " : i + 1 < n ? "; " : "]");
  std::string B = "[1";
  for (int i = 1; i < n; ++i) B += "; 0";
  B += "]";
  return "system:\n  var x[" + std::to_string(n) + "] : state, u : input;\n  x = " + A + "*x + " + B + "*u;\n"
         "specification:\n  input horizon : " + std::to_string(H / 2) + ";\n  output horizon : " + std::to_string(H) + ";\n"
         "  bounded(k) : u(k) <= 1;\n  a(k) : x[0](k) >= 1;\n  b(k) : x[" + std::to_string(n - 1) + "](k) >= 0.2;\n"
         "  [] bounded -> [] (a -> <> b);\n";
}

// A conjunction of k until-formulas over a scalar system.
inline std::string untils(int k, int H) {
  std::string atoms, f;
  for (int i = 0; i < k; ++i) {
    atoms += "  p" + std::to_string(i) + "(k) : x(k) <= " + std::to_string(2 + i) + ";\n";
    atoms += "  q" + std::to_string(i) + "(k) : u(k) >= " + std::to_string(i) + ";\n";
    f += (i ? " /\\ " : "") + std::string("(p") + std::to_string(i) + " U q" + std::to_string(i) + ")";
  }
  return "system:\n  var x : state, u : input;\n  x = 0.8*x + u;\n"
         "specification:\n  input horizon : " + std::to_string(H / 2) + ";\n  output horizon : " + std::to_string(H) + ";\n" +
         atoms + "  " + f + ";\n";
}

// Safety that holds (T): a chain of n states driven by a bounded input from
// rest never lifts its last state to 1 (it stays below 2 / 2^(n-1)).
inline std::string safety(int n, int H) {
  std::string A = "[";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      A += std::string(i == j ? "0.5" : j == i - 1 ? "0.25" : "0") + (j + 1 < n ? ", " : i + 1 < n ? "; " : "]");
  std::string B = "[1", atoms, start;
  for (int i = 1; i < n; ++i) B += "; 0";
  B += "]";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    atoms += "  z";
    atoms += k + "(k) : x[" + k + "](0) = 0;\n";
    start += "z";
    start += k + " /\\ ";
  }
  std::string text = "system:\n  var x[" + std::to_string(n) + "] : state, u : input;\n";
  text += "  x = " + A + "*x + " + B + "*u;\n";
  text += "specification:\n  input horizon : " + std::to_string(H / 2) + ";\n";
  text += "  output horizon : " + std::to_string(H) + ";\n";
  text += atoms;
  text += "  lo(k) : u(k) >= -1;\n  hi(k) : u(k) <= 1;\n";
  text += "  safe(k) : x[" + std::to_string(n - 1) + "](k) <= 1;\n";
  text += "  (" + start + "[] (lo /\\ hi)) -> [] safe;\n";
  return text;
}

// Reach and stay that holds (T): from rest, with a bounded input, a stable
// two-state plant ends calm for good.
inline std::string reachStay(int H) {
  return "system:\n  var x[2] : state, u : input;\n  x = [0.5, 0; 0.25, 0.5]*x + [1; 0]*u;\n"
         "specification:\n  input horizon : " + std::to_string(H / 2) + ";\n  output horizon : " + std::to_string(H) + ";\n"
         "  z0(k) : x[0](0) = 0;\n  z1(k) : x[1](0) = 0;\n"
         "  lo(k) : u(k) >= -1;\n  hi(k) : u(k) <= 1;\n  calm(k) : x[0](k) <= 2.5;\n"
         "  (z0 /\\ z1 /\\ [] (lo /\\ hi)) -> <> [] calm;\n";
}

// The two-tank cascade whose pump is off or between half and full power:
// the lower tank stays below 5.48 (T). Every path step is feasible, so the
// number of questions doubles with each step of H.
inline std::string onOff(int H) {
  return "system:\n  var h[2]: state, q: input, lvl[2]: output;\n  h = [0.9, 0; 0.1, 0.9]*h + [0.5; 0]*q;\n  lvl = h;\n"
         "specification:\n  input horizon: " + std::to_string(H) + ";\n  output horizon: " + std::to_string(H) + ";\n"
         "  h1lo(k): h[0](0) >= 1;  h1hi(k): h[0](0) <= 2;\n  h2lo(k): h[1](0) >= 1;  h2hi(k): h[1](0) <= 2;\n"
         "  off(k): q(k) = 0;  qmin(k): q(k) >= 0.5;  qhi(k): q(k) <= 1;\n  safe(k): lvl[1](k) <= 5.48;\n"
         "  h1lo /\\ h1hi /\\ h2lo /\\ h2hi /\\ [] (off \\/ (qmin /\\ qhi)) -> [] safe;\n";
}

// Two tanks in series, the inflow free in [0.8, 1] at every step, both
// levels between 0.6 and 1.2 at the start: the lower one stays below 1.25
// (T). A chain of questions, each adding one step's rows to its parent's.
inline std::string twoTankSafety(int H) {
  return "system:\n  const A = [0.9, 0; 0.1, 0.9], B = [0.1; 0];\n  var h[2] : state, q : input;\n  h = A*h + B*q;\n"
         "specification:\n  input horizon : " + std::to_string(H) + ";\n  output horizon : " + std::to_string(H) + ";\n"
         "  upper_low(k) : h[0](0) >= 0.6;\n  upper_high(k) : h[0](0) <= 1.2;\n"
         "  lower_low(k) : h[1](0) >= 0.6;\n  lower_high(k) : h[1](0) <= 1.2;\n"
         "  q_min(k) : q(k) >= 0.8;\n  q_max(k) : q(k) <= 1;\n  safe(k) : h[1](k) <= 1.25;\n"
         "  (upper_low /\\ upper_high /\\ lower_low /\\ lower_high /\\ [] (q_min /\\ q_max)) -> [] safe;\n";
}

// The two tanks from rest, the inflow in [0, 1]: the lower one stays below
// 1.5 (T), the simplest claim whose cost grows with H.
inline std::string tankFromRest(int H) {
  return "system:\n  var x[2] : state, u : input;\n  x = [0.9, 0; 0.1, 0.9]*x + [0.1; 0]*u;\n"
         "specification:\n  input horizon : " + std::to_string(H) + ";\n  output horizon : " + std::to_string(H) + ";\n"
         "  z0(k) : x[0](0) = 0;\n  z1(k) : x[1](0) = 0;\n  lo(k) : u(k) >= 0;\n  hi(k) : u(k) <= 1;\n"
         "  s(k) : x[1](k) <= 1.5;\n  (z0 /\\ z1 /\\ [] (lo /\\ hi)) -> [] s;\n";
}

// The families answered F (reach-avoid, response, untils) and T (safety on
// 4 to 8 states, reach-and-stay), at every H.
inline std::vector<Model> families(const std::vector<int>& horizons) {
  std::vector<Model> models;
  for (int H : horizons) models.push_back({"reach-avoid", 2, H, reachAvoid(H)});
  for (int n = 2; n <= 4; ++n)
    for (int H : horizons) models.push_back({"response-" + std::to_string(n), n, H, response(n, H)});
  for (int k = 1; k <= 4; ++k)
    for (int H : horizons) models.push_back({"untils-" + std::to_string(k), k, H, untils(k, H)});
  for (int n = 4; n <= 8; n += 2)
    for (int H : horizons) models.push_back({"safety-" + std::to_string(n), n, H, safety(n, H)});
  for (int H : horizons) models.push_back({"reach-stay", 2, H, reachStay(H)});
  return models;
}

}  // namespace bench
