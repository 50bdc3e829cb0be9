/*
 * Builds the SVG picture as one string, appended element by element to a single stream; later
 * elements paint over earlier ones, so the order of the writes matters. replaySvg fixes the
 * overall size from the first replay and lets drawColumn draw each replay beside the previous one.
 * A column turns the replay's step rows into one series per signal, finds the atoms that give a
 * threshold line, and moves a running top coordinate down through panels, atom strips and the step
 * axis. Replays drawn together must therefore agree in horizon, signals and atoms.
 */
#include "driver/ReplaySvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "driver/Replay.h"
#include "language/LinearTerm.h"
#include "logic/Formula.h"

namespace {

// Pixel sizes shared by drawColumn and the height and width sums in replaySvg. One panel takes
// kPanel + kPanelGap = 124 px and one atom strip 16 px. Each column has kLeft free on its left for
// value labels and atom names.
constexpr int kLeft = 130, kPanel = 90, kPanelGap = 34, kStrip = 16, kColumnGap = 50, kTop = 76;

// Kind and component together identify the signal and are compared with those of a Threshold. The
// values hold one entry per step 0 .. H+1.
struct Series {
  std::string name;
  int kind, component;
  std::vector<double> values;
};

// An atom that compares one signal with a constant: the signal and the value
// at which the relation turns.
struct Threshold {
  const Inequality* atom;
  int kind, component;
  double value;
};

// Collects both sides as lhs - rhs and solves for the zero. For 2 x <= 6 the signal has sign 1 and
// coefficient 2; the constant 6 is stored as -6 on the right side, so constant becomes -6 and the
// value is 6 / 2 = 3. The result in out may be used only when the function returns true.
bool thresholdOf(const Inequality* a, Threshold* out) {
  const LinearTerm* signal = nullptr;
  double sign = 0, constant = 0;  // lhs - rhs = sign * coef * v + constant
  for (int side = 0; side < 2; ++side) {
    const double s = side == 0 ? 1.0 : -1.0;
    for (const LinearTerm* t = side == 0 ? a->lhs : a->rhs; t; t = t->next) {
      if (!t->variable) {
        constant += s * -t->coef;  // a constant term c carries the coefficient -c
      } else {
        // A second signal term ends the search even when it names the same signal again, so x + x
        // <= 4 gets no line.
        if (signal) return false;
        signal = t;
        sign = s;
      }
    }
  }
  // Without a signal there is no panel to draw in, and a zero coefficient would divide by zero
  // below.
  if (!signal || signal->coef == 0) return false;
  // (adding 0 turns a negative zero into 0)
  *out = {a, signal->variable->kind, signal->variable->offset + signal->index, -constant / (sign * signal->coef) + 0.0};
  // A tiny coefficient can push the quotient to infinity. Such a value would stretch the panel's
  // range until nothing could be placed in it.
  return std::isfinite(out->value);
}

// Meant for element text only: quotes pass unchanged, so the result must not be put into an
// attribute value.
std::string escape(const std::string& s) {
  std::string e;
  for (char c : s) e += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return e;
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// A step interval between tick labels at least 36 px apart.
int tickInterval(double spacing) {
  // Tries 1, 2, 5, 10, 20, 50 and so on. With 40 steps on 400 px the spacing is about 10.3 px: 2
  // steps give 21 px, too close, and 5 give 51 px, so every fifth step is labelled. The upper
  // limit ends the loop when the spacing is too small for any candidate.
  for (int base = 1;; base *= 10)
    for (int f : {1, 2, 5})
      if (base * f * spacing >= 36 || base * f >= 1000000) return base * f;
}

// Turns rows per step into values per signal. The index of a name is also the column in the rows
// and the component of the series, so the names must be in the same order as the replay's columns.
std::vector<Series> seriesOf(const Replay& r) {
  const SignalNames names = signalNames();
  std::vector<Series> series;
  auto add = [&](const std::vector<std::string>& ns, int kind, const std::vector<std::vector<double>>& rows) {
    for (size_t c = 0; c < ns.size(); ++c) {
      Series s{ns[c], kind, static_cast<int>(c), {}};
      for (const auto& row : rows) s.values.push_back(row[c]);
      series.push_back(s);
    }
  };
  add(names.states, KIND_STATE, r.x);
  add(names.inputs, KIND_INPUT, r.u);
  add(names.outputs, KIND_OUTPUT, r.y);
  return series;
}

// One column: the panels and strips of one counterexample, from x0.
void drawColumn(std::ostringstream& svg, const Replay& r, int number, double x0, int width) {
  // Steps 0 .. H+1 are H+2 points with one gap fewer between them: H = 3 on 360 px gives 5 points
  // 90 px apart. The case of a single step avoids a division by zero.
  const int steps = r.H + 2;
  const double spacing = steps == 1 ? width : static_cast<double>(width) / (steps - 1);
  auto xAt = [&](int k) { return x0 + k * spacing; };
  const double cell = std::max(1.0, std::min(spacing, 14.0));
  std::vector<Threshold> thresholds;
  for (Inequality* a : r.atoms) {
    Threshold t;
    if (thresholdOf(a, &t)) thresholds.push_back(t);
  }
  // True where at least one atom is witnessed at the step. The shading is the same in every panel,
  // whichever signals that atom uses.
  std::vector<bool> witnessStep(steps, false);
  for (const auto& row : r.witnessed)
    for (int k = 0; k < steps; ++k) witnessStep[k] = witnessStep[k] || row[k];

  svg << "<text x=\"" << x0 << "\" y=\"" << kTop - 32 << "\" font-size=\"13\" font-weight=\"bold\">counterexample "
      << number << (r.confirmed() ? " (confirmed)" : " (NOT confirmed: " + escape(r.reason) + ")") << "</text>\n";
  int top = kTop;
  const std::vector<Series> series = seriesOf(r);
  for (const Series& s : series) {
    double lo = *std::min_element(s.values.begin(), s.values.end());
    double hi = *std::max_element(s.values.begin(), s.values.end());
    // Widens the range to the thresholds of this signal, so their lines stay inside the panel even
    // if the run never comes near them.
    for (const Threshold& t : thresholds)
      if (t.kind == s.kind && t.component == s.component) lo = std::min(lo, t.value), hi = std::max(hi, t.value);
    // A constant signal has no range, and yAt would divide by zero. A signal fixed at 5 is shown
    // from 4 to 6, and with the padding from 3.88 to 6.12.
    if (!(hi - lo > 1e-9)) lo -= 1, hi += 1;
    const double pad = (hi - lo) * 0.06;
    lo -= pad, hi += pad;
    // SVG's y grows downwards, so hi lands on the panel's top edge and lo on its bottom edge. The
    // lambda reads top by reference and must not be used after top has moved on to the next panel.
    auto yAt = [&](double v) { return top + kPanel - (v - lo) / (hi - lo) * kPanel; };
    // Shading comes first so that the frame, grid and curve are painted over it.
    for (int k = 0; k < steps; ++k)
      if (witnessStep[k])
        svg << "<rect x=\"" << xAt(k) - cell / 2 << "\" y=\"" << top << "\" width=\"" << cell << "\" height=\"" << kPanel
            << "\" fill=\"#f4c7c3\"/>\n";
    svg << "<rect x=\"" << x0 << "\" y=\"" << top << "\" width=\"" << width << "\" height=\"" << kPanel
        << "\" fill=\"none\" stroke=\"#999\"/>\n";
    svg << "<text x=\"" << x0 << "\" y=\"" << top - 5 << "\" font-weight=\"bold\">" << escape(s.name) << "</text>\n";
    // Labels the ends of the range before padding and its middle, which keeps the outer labels off
    // the frame.
    for (double v : {lo + pad, (lo + hi) / 2, hi - pad}) {
      svg << "<line x1=\"" << x0 << "\" x2=\"" << x0 + width << "\" y1=\"" << yAt(v) << "\" y2=\"" << yAt(v)
          << "\" stroke=\"#eee\"/>\n";
      svg << "<text x=\"" << x0 - 6 << "\" y=\"" << yAt(v) + 4 << "\" text-anchor=\"end\" font-size=\"10\">" << num(v)
          << "</text>\n";
    }
    svg << "<text transform=\"translate(" << x0 - 58 << "," << top + kPanel / 2
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"10\" fill=\"#555\">value</text>\n";
    svg << "<line x1=\"" << xAt(r.H) << "\" x2=\"" << xAt(r.H) << "\" y1=\"" << top << "\" y2=\"" << top + kPanel
        << "\" stroke=\"#888\" stroke-dasharray=\"2,3\"/>\n";
    int drawn = 0;  // labels of several thresholds in one panel stand side by side
    for (const Threshold& t : thresholds) {
      if (t.kind != s.kind || t.component != s.component) continue;
      // The first label ends 4 px inside the right edge and each further one 120 px to its left:
      // at x0 = 130 and width 360 they end at 486 and 366.
      const double labelX = x0 + width - 4 - 120.0 * drawn++;
      svg << "<line x1=\"" << x0 << "\" x2=\"" << x0 + width << "\" y1=\"" << yAt(t.value) << "\" y2=\"" << yAt(t.value)
          << "\" stroke=\"#e08000\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"/>\n";
      svg << "<text x=\"" << labelX << "\" y=\"" << yAt(t.value) - 4
          << "\" text-anchor=\"end\" font-size=\"10\" fill=\"#b06000\">" << escape(t.atom->name) << " = " << num(t.value)
          << "</text>\n";
    }
    svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"" << (steps > 60 ? 1.5 : 2) << "\" points=\"";
    for (int k = 0; k < steps; ++k) svg << xAt(k) << "," << yAt(s.values[k]) << " ";
    svg << "\"/>\n";
    if (steps <= 60)
      for (int k = 0; k < steps; ++k)
        svg << "<circle cx=\"" << xAt(k) << "\" cy=\"" << yAt(s.values[k]) << "\" r=\"2.5\" fill=\"#1f5fbf\"/>\n";
    top += kPanel + kPanelGap;
  }
  // The same index selects the atom and its rows in atomHolds, witnessed and premised. An
  // occurrence that is both witnessed and premised gets the black outline only.
  for (size_t a = 0; a < r.atoms.size(); ++a) {
    svg << "<text x=\"" << x0 - 12 << "\" y=\"" << top + 12 << "\" text-anchor=\"end\">" << escape(r.atoms[a]->name)
        << "</text>\n";
    for (int k = 0; k < steps; ++k) {
      svg << "<rect x=\"" << xAt(k) - cell / 2 << "\" y=\"" << top + 2 << "\" width=\"" << cell << "\" height=\""
          << kStrip - 4 << "\" fill=\"" << (r.atomHolds[a][k] ? "#7cc47f" : "#d9534f") << "\"";
      if (r.witnessed[a][k])
        svg << " stroke=\"black\" stroke-width=\"1.5\"";
      else if (r.premised[a][k])
        svg << " stroke=\"#777\" stroke-width=\"1\" stroke-dasharray=\"2,2\"";
      svg << "/>\n";
    }
    top += kStrip;
  }
  // Ticks start at step 0, so the last step has a label only when it is a multiple of the
  // interval.
  const int interval = tickInterval(spacing);
  for (int k = 0; k < steps; k += interval) {
    svg << "<line x1=\"" << xAt(k) << "\" x2=\"" << xAt(k) << "\" y1=\"" << top + 2 << "\" y2=\"" << top + 6
        << "\" stroke=\"#333\"/>\n";
    svg << "<text x=\"" << xAt(k) << "\" y=\"" << top + 18 << "\" text-anchor=\"middle\" font-size=\"10\">" << k
        << "</text>\n";
  }
  svg << "<text x=\"" << x0 + width / 2.0 << "\" y=\"" << top + 34 << "\" text-anchor=\"middle\">step</text>\n";
}

}  // namespace

std::string replaySvg(const std::vector<Replay>& replays, const std::string& title) {
  // The layout below reads the first replay, which an empty list does not have.
  if (replays.empty()) return "";
  const Replay& first = replays.front();
  const int steps = first.H + 2;
  const int width = std::clamp(10 * steps, 360, 960);
  const int signals = static_cast<int>(seriesOf(first).size());
  // Each column takes width + kLeft, and kColumnGap remains at the right. Two columns of 360 px
  // give 1030: the second starts at 620 and ends at 980.
  const int total = kLeft + static_cast<int>(replays.size()) * (width + kLeft) - kLeft + kColumnGap;
  // Must match the way drawColumn advances top. The final 130 px hold the axis, whose title is 34
  // px below the strips, and the legend, which starts 72 px below them.
  const int height = kTop + signals * (kPanel + kPanelGap) + static_cast<int>(first.atoms.size()) * kStrip + 130;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << total << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << "<text x=\"10\" y=\"20\" font-size=\"14\">" << escape(title) << "</text>\n";
  for (size_t c = 0; c < replays.size(); ++c)
    drawColumn(svg, replays[c], static_cast<int>(c) + 1, kLeft + static_cast<double>(c) * (width + kLeft), width);
  // Written without escape, so special characters in these texts must already be entities, as in
  // the third one.
  const char* legend[] = {"atoms: green holds, red fails (relations as written, within the tolerance)",
                          "outlined black: the occurrences that make the claim fail, their steps shaded in the panels",
                          "dashed grey: the occurrences that meet the premise P of a claim P -&gt; Q",
                          "dashed orange: the threshold of an atom on one signal; dotted: step H, from which the run rests"};
  for (int i = 0; i < 4; ++i)
    svg << "<text x=\"10\" y=\"" << height - 58 + 15 * i << "\" font-size=\"11\" fill=\"#444\">" << legend[i]
        << "</text>\n";
  svg << "</svg>\n";
  return svg.str();
}
