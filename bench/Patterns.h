// The specification-pattern catalogue as benchmark descriptions: absence,
// existence, universality, precedence, response and bounded existence (at
// most two P-segments), each under the scopes globally, before R, after Q,
// between Q and R and after Q until R, on ordinary plants with an input-bound
// and initial-state premise. The atoms p, q, r, s of every plant stand for
// P, Q, R and S of the patterns (S: the cause in precedence, the response in
// response).
#pragma once

#include <random>
#include <string>
#include <vector>

namespace bench {

// Builds complete model descriptions by joining strings; nothing here parses them. The helpers in
// patterns turn formulas into larger bracketed ones, patternCatalogue applies them to the atoms p,
// q, r and s, and patternCases pairs the results with each plant at each horizon. searchFamilies
// and randomFormulaCase bypass the catalogue and carry their own systems. Formulas and plants meet
// through names alone: a catalogue formula fits a plant because that plant's atoms text defines
// all four letters.
struct Pattern {
  std::string name, scope, formula;
};

struct Plant {
  // system and atoms are whole lines without section headings, and premise has no outer brackets;
  // patternCases supplies both.
  std::string name, system, atoms, premise;
};

struct PatternCase {
  // pattern and scope stay empty in the cases of searchFamilies, where plant holds the family
  // name.
  std::string plant, pattern, scope;
  int H;
  std::string text;
};

namespace patterns {

// Every helper here returns its result in brackets, so results nest without leaning on the
// parser's operator precedence.
inline std::string par(const std::string& f) { return "(" + f + ")"; }
inline std::string no(const std::string& f) { return "(! " + f + ")"; }
inline std::string both(const std::string& a, const std::string& b) { return par(a + " /\\ " + b); }
inline std::string either(const std::string& a, const std::string& b) { return par(a + " \\/ " + b); }
inline std::string until(const std::string& a, const std::string& b) { return par(a + " U " + b); }
inline std::string implies(const std::string& a, const std::string& b) { return par(a + " -> " + b); }
inline std::string always(const std::string& a) { return par("[] " + a); }
inline std::string eventually(const std::string& a) { return par("<> " + a); }
// a W b, written out: (a U b) \/ [] a.
inline std::string weakUntil(const std::string& a, const std::string& b) { return either(until(a, b), always(a)); }

}  // namespace patterns

inline std::vector<Pattern> patternCatalogue() {
  using namespace patterns;
  const std::string P = "p", Q = "q", R = "r", S = "s";
  // QnR opens a stretch at a q that r does not close at once; between also demands a later r, so a
  // plain until can end there.
  const std::string QnR = both(Q, no(R)), between = both(QnR, eventually(R));
  std::vector<Pattern> c;
  auto add = [&](const char* name, const char* scope, const std::string& f) { c.push_back({name, scope, f}); };
  add("absence", "globally", always(no(P)));
  // Without an r the left side is false and the formula holds. A p at the very step of the first r
  // is allowed, since U asks for its left side only at earlier steps.
  add("absence", "before", implies(eventually(R), until(no(P), R)));
  add("absence", "after", always(implies(Q, always(no(P)))));
  add("absence", "between", always(implies(between, until(no(P), R))));
  // Here r may never come, so the until is weak: p then has to stay false for good.
  add("absence", "until", always(implies(QnR, weakUntil(no(P), R))));

  add("existence", "globally", eventually(P));
  // The weak until already accepts a run without r, so no premise on r is needed. A p at the same
  // step as r comes too late.
  add("existence", "before", weakUntil(no(R), both(P, no(R))));
  // One q followed by p is enough: with q at steps 2 and 7 and p at 4, the formula holds through
  // the q at 2.
  add("existence", "after", either(always(no(Q)), eventually(both(Q, eventually(P)))));
  add("existence", "between", always(implies(QnR, weakUntil(no(R), both(P, no(R))))));
  // Differs from the between scope only in the strong until: p is demanded even if r never comes.
  add("existence", "until", always(implies(QnR, until(no(R), both(P, no(R))))));

  add("universality", "globally", always(P));
  add("universality", "before", implies(eventually(R), until(P, R)));
  add("universality", "after", always(implies(Q, always(P))));
  add("universality", "between", always(implies(between, until(P, R))));
  add("universality", "until", always(implies(QnR, weakUntil(P, R))));

  add("precedence", "globally", weakUntil(no(P), S));
  // The wait ends at the first s or r. With s first at step 2, a p at 2 passes and a p at 1 fails,
  // unless r came by then.
  add("precedence", "before", implies(eventually(R), until(no(P), either(S, R))));
  add("precedence", "after", either(always(no(Q)), eventually(both(Q, weakUntil(no(P), S)))));
  add("precedence", "between", always(implies(between, until(no(P), either(S, R)))));
  add("precedence", "until", always(implies(QnR, weakUntil(no(P), either(S, R)))));

  // The answer to p must come strictly before r. With p at 3 and s at 5, an r at 7 is fine, but an
  // r at 4 makes this false at step 3.
  const std::string respond = implies(P, until(no(R), both(S, no(R))));
  add("response", "globally", always(implies(P, eventually(S))));
  add("response", "before", implies(eventually(R), until(respond, R)));
  add("response", "after", always(implies(Q, always(implies(P, eventually(S))))));
  add("response", "between", always(implies(between, until(respond, R))));
  add("response", "until", always(implies(QnR, weakUntil(respond, R))));

  // At most two P-segments: outside P, inside, outside, inside, then never again.
  const std::string twoSegments = weakUntil(no(P), weakUntil(P, weakUntil(no(P), weakUntil(P, always(no(P))))));
  // Walks through at most two p-segments, letting r end the walk at any stage; last says what must
  // hold once both segments are used up.
  auto segmentsBefore = [&](const std::string& last) {
    const std::string out = both(no(P), no(R)), in = both(P, no(R));
    // An until may take zero steps, so a run that starts inside p skips the first stage. With p at
    // 1 and 3 and r at 5, the stages cover steps 0, 1, 2 and 3, and last is asked at 4.
    return until(out, either(R, until(in, either(R, until(out, either(R, until(in, either(R, last))))))));
  };
  add("bounded", "globally", twoSegments);
  add("bounded", "before", implies(eventually(R), segmentsBefore(until(no(P), R))));
  // Counting starts at the first q, and a p-segment already running there counts as one of the
  // two.
  add("bounded", "after", implies(eventually(Q), until(no(Q), both(Q, twoSegments))));
  // No !r is needed beside q: if r holds at that step, the first until is met at once.
  add("bounded", "between", always(implies(both(Q, eventually(R)), segmentsBefore(until(no(P), R)))));
  // With no r promised, last must also accept endless runs: p false for good through the weak
  // until, or a final segment that never ends through [] p.
  add("bounded", "until", always(implies(Q, segmentsBefore(either(weakUntil(no(P), R), always(P))))));
  return c;
}

// The atoms of each premise come first, then p, q, r and s. Thresholds bear on the horizon: in
// two-tank, h[0] from rest under full input is 1 - 0.9^k, so r (0.9) can first hold at step 22.
inline std::vector<Plant> patternPlants() {
  return {
      {"two-tank",
       "  var h[2] : state, q : input, y : output;\n  h = [0.9, 0; 0.1, 0.95]*h + [0.1; 0]*q;\n  y = [0, 1]*h;\n",
       "  qmax(k) : q(k) <= 1;\n  qmin(k) : q(k) >= 0;\n  h1_0(k) : h[0](0) = 0;\n  h2_0(k) : h[1](0) = 0;\n"
       "  p(k) : y(k) >= 0.5;\n  q(k) : h[0](k) >= 0.5;\n  r(k) : h[0](k) >= 0.9;\n  s(k) : h[1](k) >= 0.3;\n",
       "h1_0 /\\ h2_0 /\\ [] qmax /\\ [] qmin"},
      {"double-integrator",
       "  const dt = 0.1;\n  var x[2] : state, u : input;\n  x = [1, dt; 0, 1]*x + [dt*dt/2; dt]*u;\n",
       "  umax(k) : u(k) <= 1;\n  umin(k) : u(k) >= -1;\n  x_0(k) : x[0](0) = 0;\n  v_0(k) : x[1](0) = 0;\n"
       "  p(k) : x[0](k) >= 0.2;\n  q(k) : x[1](k) >= 0.3;\n  r(k) : x[0](k) >= 0.5;\n  s(k) : x[1](k) <= 0.1;\n",
       "x_0 /\\ v_0 /\\ [] (umax /\\ umin)"},
      {"mass-spring",
       "  var x[2] : state, f : input;\n  x = [0.98, 0.1; -0.3, 0.9]*x + [0; 0.1]*f;\n",
       "  fmax(k) : f(k) <= 1;\n  fmin(k) : f(k) >= -1;\n  x_0(k) : x[0](0) = 0;\n  v_0(k) : x[1](0) = 0;\n"
       "  p(k) : x[0](k) >= 0.1;\n  q(k) : x[1](k) >= 0.05;\n  r(k) : x[0](k) <= -0.1;\n  s(k) : x[1](k) <= -0.05;\n",
       "x_0 /\\ v_0 /\\ [] (fmax /\\ fmin)"},
      {"room-heating",
       "  var t : state, w : input, o : input;\n  t = 0.9*t + 2*w + 0.1*o;\n",
       "  wmax(k) : w(k) <= 1;\n  wmin(k) : w(k) >= 0;\n  omax(k) : o(k) <= 10;\n  omin(k) : o(k) >= 0;\n"
       "  t_lo(k) : t(0) >= 15;\n  t_hi(k) : t(0) <= 16;\n"
       "  p(k) : t(k) >= 22;\n  q(k) : t(k) <= 17;\n  r(k) : t(k) >= 20;\n  s(k) : w(k) >= 0.5;\n",
       "t_lo /\\ t_hi /\\ [] (wmax /\\ wmin /\\ omax /\\ omin)"},
      {"platoon-3",
       "  const dt = 0.5;\n  var x[5] : state, a[3] : input;\n"
       "  x = [1, 0, -dt, dt, 0; 0, 1, 0, -dt, dt; 0, 0, 1, 0, 0; 0, 0, 0, 1, 0; 0, 0, 0, 0, 1]*x\n"
       "      + [0, 0, 0; 0, 0, 0; dt, 0, 0; 0, dt, 0; 0, 0, dt]*a;\n",
       "  amax(k) : a[0](k) <= 1;\n  amin(k) : a[0](k) >= -1;\n  bmax(k) : a[1](k) <= 1;\n  bmin(k) : a[1](k) >= -1;\n"
       "  cmax(k) : a[2](k) <= 1;\n  cmin(k) : a[2](k) >= -1;\n"
       "  d1_0(k) : x[0](0) = 10;\n  d2_0(k) : x[1](0) = 10;\n  v0_0(k) : x[2](0) = 20;\n  v1_0(k) : x[3](0) = 20;\n"
       "  p(k) : x[1](k) <= 6;\n  q(k) : x[0](k) <= 5;\n  r(k) : x[0](k) >= 12;\n  s(k) : a[1](k) <= -0.5;\n",
       "d1_0 /\\ d2_0 /\\ v0_0 /\\ v1_0 /\\ [] (amax /\\ amin /\\ bmax /\\ bmin /\\ cmax /\\ cmin)"},
  };
}

inline std::vector<PatternCase> patternCases(const std::vector<int>& horizons) {
  std::vector<PatternCase> cases;
  // Five plants times thirty patterns give 150 cases per horizon, with the horizon varying
  // fastest.
  for (const Plant& plant : patternPlants())
    for (const Pattern& pattern : patternCatalogue())
      for (int H : horizons) {
        const std::string h = std::to_string(H);
        cases.push_back({plant.name, pattern.name, pattern.scope, H,
                         "system:\n" + plant.system + "specification:\n  input horizon : " + h + ";\n  output horizon : " +
                             h + ";\n" + plant.atoms + "  (" + plant.premise + ") -> " + pattern.formula + ";\n"});
      }
  return cases;
}

// Families whose path prefixes multiply although their questions repeat: a
// duty-cycle assumption, settling into a band, an on/off pump (T, F and T).
inline std::vector<PatternCase> searchFamilies() {
  std::vector<PatternCase> cases;
  auto horizons = [](const std::string& t, int H) {
    const std::string h = std::to_string(H);
    // Cuts t at its "specification:\n" marker, 15 characters long, and puts the heading back with
    // the horizon lines after it. t must contain the marker exactly so.
    return "system:\n" + t.substr(0, t.find("specification:\n")) + "specification:\n  input horizon : " + h +
           ";\n  output horizon : " + h + ";\n" + t.substr(t.find("specification:\n") + 15);
  };
  // One of any two successive inputs is 1, so from step 2 on x is at least 0.9 * 1 = 0.9, above
  // the 0.8 asked. x(1) may still be 0, hence the X X.
  const std::string duty =
      "  var x : state, u : input;\n  x = 0.9*x + u;\nspecification:\n"
      "  start(k) : x(0) = 0;\n  umax(k) : u(k) <= 1;\n  umin(k) : u(k) >= 0;\n  duty(k) : u(k) >= 1;\n"
      "  high(k) : x(k) >= 0.8;\n  (start /\\ [] (umax /\\ umin) /\\ [] (duty \\/ X duty)) -> X X [] high;\n";
  // Answered F: with u = 0 the state rests at position 1 for good, outside the band.
  const std::string settle =
      "  const dt = 0.1;\n  var x[2] : state, u : input;\n  x = [1, dt; 0, 1]*x + [dt*dt/2; dt]*u;\nspecification:\n"
      "  p0(k) : x[0](0) = 1;\n  v0(k) : x[1](0) = 0;\n  umax(k) : u(k) <= 1;\n  umin(k) : u(k) >= -1;\n"
      "  band_hi(k) : x[0](k) <= 0.1;\n  band_lo(k) : x[0](k) >= -0.1;\n"
      "  (p0 /\\ v0 /\\ [] (umax /\\ umin)) -> <> [] (band_hi /\\ band_lo);\n";
  // Neither level can pass 5, since 0.9*5 + 0.5*1 = 5 for the upper tank and 0.9*5 + 0.1*5 = 5 for
  // the lower, so 5.48 is not reached.
  const std::string pump =
      "  var h[2] : state, q : input, lvl[2] : output;\n  h = [0.9, 0; 0.1, 0.9]*h + [0.5; 0]*q;\n  lvl = h;\n"
      "specification:\n  h1lo(k) : h[0](0) >= 1;\n  h1hi(k) : h[0](0) <= 2;\n  h2lo(k) : h[1](0) >= 1;\n"
      "  h2hi(k) : h[1](0) <= 2;\n  off(k) : q(k) = 0;\n  qmin(k) : q(k) >= 0.5;\n  qhi(k) : q(k) <= 1;\n"
      "  safe(k) : lvl[1](k) <= 5.48;\n  h1lo /\\ h1hi /\\ h2lo /\\ h2hi /\\ [] (off \\/ (qmin /\\ qhi)) -> [] safe;\n";
  for (int H : {15, 20, 30}) cases.push_back({"duty-cycle", "", "", H, horizons(duty, H)});
  for (int H : {40, 80}) cases.push_back({"settling", "", "", H, horizons(settle, H)});
  for (int H : {14, 20, 30}) cases.push_back({"on-off-pump", "", "", H, horizons(pump, H)});
  return cases;
}

// A seeded random formula with exactly `operators` operators over the atoms
// p, q, r and s.
inline std::string randomFormula(std::mt19937& rng, int operators) {
  // Draws advance the caller's rng, so adding or dropping one changes every later formula of the
  // same seed.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The recursion ends at 0 alone, so operators must not be negative.
  if (operators == 0) return std::string(1, "pqrs"[pick(0, 3)]);
  const char* unary[] = {"!", "X ", "[] ", "<> "};
  const char* binary[] = {" /\\ ", " \\/ ", " -> ", " <-> ", " U ", " R "};
  if (pick(0, 9) < 4) return std::string(unary[pick(0, 3)]) + "(" + randomFormula(rng, operators - 1) + ")";
  // This operator takes one and the operands share the rest: with 4 operators and left = 1, the
  // right side gets 2.
  const int left = pick(0, operators - 1);
  return "(" + randomFormula(rng, left) + binary[pick(0, 5)] + randomFormula(rng, operators - 1 - left) + ")";
}

// A scalar plant at H = 3 whose atoms conflict at a fixed point (p and q, p
// and s), so that the loop search splits components.
inline std::string randomFormulaCase(const std::string& formula) {
  // At a fixed point x = 2u, so r caps x at 1: p then holds only at x = 1, and s, which needs u =
  // 1, clashes with r.
  return "system:\n  var x : state, u : input;\n  x = 0.5*x + u;\nspecification:\n"
         "  input horizon : 2;\n  output horizon : 3;\n"
         "  p(k) : x(k) >= 1;\n  q(k) : x(k) < 0;\n  r(k) : u(k) <= 0.5;\n  s(k) : x(k) = 2;\n  " +
         formula + ";\n";
}

}  // namespace bench
