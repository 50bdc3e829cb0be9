#include "replay/ReplaySvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

#include "replay/Replay.h"
#include "model/Expr.h"
#include "model/LinearTerm.h"
#include "logic/Formula.h"
#include "system/Unrolling.h"

namespace {

// Layout in pixels: the least room left of a column for its value ticks and
// atom names (more when the names are long), a panel's
// height and the gap below it (its step tick labels), an atom strip's height,
// the gap between rows of the grid, the room above the first row.
constexpr int kMinLeft = 130, kPanel = 90, kPanelGap = 46, kStrip = 16, kRowGap = 70, kTop = 76;
// Columns of the grid are added while the picture stays this wide.
constexpr int kMaxWidth = 2000;
// The width of one character of a 10 px label, a little more than the
// average of a sans-serif face, so that the label boxes cover their text.
constexpr double kCharWidth = 6.2;

struct Series {
  std::string name;
  int kind, component;
  std::vector<double> values;
};

// A signal by kind and component.
using SignalKey = std::pair<int, int>;

// The step of the plot that a term of the atom reads at the atom's step k:
// its time argument evaluated with the step parameter at k (the replay reads
// steps after H as step H), clamped to the steps the plot shows (outputs are
// read up to H, states and inputs up to H+1).
int readStep(const Replay& r, Inequality* a, const LinearTerm* t, int k) {
  a->stepParameter()->data[0] = std::min(k, r.H);
  const int step = std::max(0, stepOf(firstElement(t->time->evaluate(a->scope))));
  return std::min(step, t->variable->kind == KIND_OUTPUT ? r.H : r.H + 1);
}

// An atom that compares one signal with a constant: the signal, the value at
// which the relation turns, and the steps its occurrences read the signal at
// (one step for an atom at a fixed step, such as x(0) = 0).
struct Threshold {
  const Inequality* atom;
  int kind, component;
  double value;
  int first, last;
  bool fixed;
};

bool thresholdOf(const Replay& r, Inequality* a, Threshold* out) {
  const LinearTerm* signal = nullptr;
  double sign = 0, constant = 0;  // lhs - rhs = sign * coef * v + constant
  for (int side = 0; side < 2; ++side) {
    const double s = side == 0 ? 1.0 : -1.0;
    for (const LinearTerm* t = side == 0 ? a->lhs : a->rhs; t; t = t->next) {
      if (!t->variable) {
        constant += s * -t->coef;  // a constant term c carries the coefficient -c
      } else {
        if (signal) return false;
        signal = t;
        sign = s;
      }
    }
  }
  if (!signal || signal->coef == 0) return false;
  // (adding 0 turns a negative zero into 0)
  *out = {a, signal->variable->kind, signal->variable->offset + signal->index,
          -constant / (sign * signal->coef) + 0.0, 0, 0, true};
  out->first = out->last = readStep(r, a, signal, 0);
  for (int k = 1; k <= r.H + 1; ++k) {
    const int s = readStep(r, a, signal, k);
    out->fixed = out->fixed && s == out->first;
    out->first = std::min(out->first, s);
    out->last = std::max(out->last, s);
  }
  return std::isfinite(out->value);
}

// How the atom's signal is read relative to its step, for its strip's label:
// "at k+30", "at step 0"; empty when every term reads at the atom's own step
// (or the terms read in different ways).
std::string readNote(const Replay& r, Inequality* a) {
  auto raw = [&](const LinearTerm* t, int k) {
    a->stepParameter()->data[0] = k;
    return stepOf(firstElement(t->time->evaluate(a->scope)));
  };
  std::string note;
  bool first = true;
  for (const LinearTerm* t : {a->lhs, a->rhs})
    for (; t; t = t->next) {
      if (!t->variable) continue;
      const int at = raw(t, 0), shift = raw(t, r.H) - r.H;
      bool fixed = true, shifted = true;
      for (int k = 0; k <= r.H; ++k) {
        fixed = fixed && raw(t, k) == at;
        shifted = shifted && raw(t, k) == std::max(0, k + shift);
      }
      const std::string mine = shifted && shift == 0 ? ""
                               : fixed               ? "at step " + std::to_string(at)
                               : shifted ? "at k" + std::string(shift > 0 ? "+" : "") + std::to_string(shift)
                                         : "";
      if (!first && mine != note) return "";
      note = mine;
      first = false;
    }
  return note;
}

std::string escape(const std::string& s) {
  std::string e;
  for (char c : s) e += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return e;
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v + 0.0);
  return buf;
}

// The smallest of 1, 2, 5 times a power of ten that is at least `least`.
double niceStep(double least) {
  if (!(least > 0) || !std::isfinite(least)) return 1.0;
  const double base = std::pow(10.0, std::floor(std::log10(least)));
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (f * base >= least * (1 - 1e-12)) return f * base;
  return 10.0 * base;
}

// A tick value written with as many decimals as the tick step needs.
std::string tickLabel(double v, double step) {
  char buf[32];
  if (std::fabs(v) < step * 1e-6) v = 0.0;
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  if (decimals > 6 || std::fabs(v) >= 1e7)
    std::snprintf(buf, sizeof buf, "%.3g", v + 0.0);
  else
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v + 0.0);
  return buf;
}

// Ticks of the value axis: round values from lo to hi, 28 px apart or more
// (14 px when that gives fewer than two).
std::vector<double> valueTicks(double lo, double hi, double& step) {
  std::vector<double> ticks;
  // (a smaller step when a range that is not round holds fewer than two)
  for (double least = (hi - lo) * 28.0 / kPanel; ticks.size() < 2 && least > (hi - lo) * 1e-3; least = step * 0.4) {
    step = niceStep(least);
    ticks.clear();
    for (double j = std::ceil(lo / step - 1e-9); j * step <= hi + step * 1e-9; ++j) ticks.push_back(j * step);
  }
  return ticks;
}

// The time axis: ticks at round steps, or at round seconds when the sample
// time is known, at least 40 px apart.
struct TimeAxis {
  double unit;      // seconds per step, or 1 for steps
  double interval;  // between ticks, in the axis' unit
  std::vector<double> ticks;  // in steps (not necessarily whole)

  TimeAxis(int steps, double spacing, double sampleTime) : unit(sampleTime > 0 ? sampleTime : 1.0) {
    interval = niceStep(40.0 / spacing * unit);
    if (sampleTime <= 0) interval = std::max(interval, 1.0);
    for (double j = 0; j * interval / unit <= steps - 1 + 1e-9; ++j) ticks.push_back(j * interval / unit);
  }
  std::string label(double step) const { return tickLabel(step * unit, unit == 1.0 ? 1.0 : interval); }
};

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

// The height of one counterexample's panels, strips and step axis.
int columnHeight(int signals, int atoms) { return signals * (kPanel + kPanelGap) + atoms * kStrip + 40; }

struct Box {
  double x1, y1, x2, y2;
  bool overlaps(const Box& o) const { return x1 < o.x2 && o.x1 < x2 && y1 < o.y2 && o.y1 < y2; }
};

// Places a label of the given width near (x, y): to the left of x and above
// y if it can, else below, else further left, always inside the panel and
// clear of the labels placed before it. Returns the box's left edge and the
// text's baseline.
std::pair<double, double> placeLabel(std::vector<Box>& placed, double textWidth, double x, double y, double left,
                                     double right, double top, double bottom) {
  const double h = 12;
  auto clampBox = [&](double x1, double base) {
    x1 = std::clamp(x1, left + 2, std::max(left + 2, right - 2 - textWidth));
    base = std::clamp(base, top + h, bottom - 4);
    return Box{x1, base - 10, x1 + textWidth, base + 3};
  };
  Box best = clampBox(x - textWidth, y - 4);
  for (double shift = 0; shift <= right - left; shift += textWidth + 8) {
    for (double base : {y - 4, y + 13}) {
      const Box b = clampBox(x - textWidth - shift, base);
      bool clear = true;
      for (const Box& p : placed) clear = clear && !b.overlaps(p);
      if (clear) {
        placed.push_back(b);
        return {b.x1, b.y2 - 3};
      }
    }
  }
  placed.push_back(best);
  return {best.x1, best.y2 - 3};
}

// One counterexample: its panels and strips, from (x0, y0).
void drawColumn(std::ostringstream& svg, const Replay& r, int number, double x0, int y0, int width,
                double sampleTime) {
  const int steps = r.H + 2;
  const double spacing = steps == 1 ? width : static_cast<double>(width) / (steps - 1);
  auto xAt = [&](double k) { return x0 + k * spacing; };
  const double cell = std::max(1.0, std::min(spacing, 14.0));
  const TimeAxis axis(steps, spacing, sampleTime);
  std::vector<Threshold> thresholds;
  for (Inequality* a : r.atoms) {
    Threshold t;
    if (thresholdOf(r, a, &t)) thresholds.push_back(t);
  }
  // The steps each signal is read at by the occurrences that make the claim fail.
  std::map<SignalKey, std::vector<bool>> witnessRead;
  for (size_t a = 0; a < r.atoms.size(); ++a)
    for (int k = 0; k < steps; ++k) {
      if (!r.witnessed[a][k]) continue;
      for (const LinearTerm* t : {r.atoms[a]->lhs, r.atoms[a]->rhs})
        for (; t; t = t->next) {
          if (!t->variable) continue;
          auto& read = witnessRead[{t->variable->kind, t->variable->offset + t->index}];
          read.resize(steps, false);
          read[readStep(r, r.atoms[a], t, k)] = true;
        }
    }

  svg << "<text x=\"" << x0 << "\" y=\"" << y0 - 32 << "\" font-size=\"13\" font-weight=\"bold\">counterexample "
      << number << (r.confirmed() ? " (confirmed)" : " (NOT confirmed: " + escape(r.reason) + ")") << "</text>\n";
  // Of the occurrences that make the claim fail, the one nearest to turning
  // (its margin: at least 0 where the atom holds).
  int nearAtom = -1, nearStep = 0;
  for (size_t a = 0; a < r.atoms.size(); ++a)
    for (int k = 0; k < steps; ++k)
      if (r.witnessed[a][k] &&
          (nearAtom < 0 || std::fabs(r.atomMargin[a][k]) < std::fabs(r.atomMargin[nearAtom][nearStep])))
        nearAtom = static_cast<int>(a), nearStep = k;
  if (nearAtom >= 0)
    svg << "<text x=\"" << x0 << "\" y=\"" << y0 - 18 << "\" font-size=\"10\" fill=\"#555\">nearest to turning of the "
        << "failing occurrences: " << escape(r.atoms[nearAtom]->name) << " at step " << nearStep << ", margin "
        << num(r.atomMargin[nearAtom][nearStep]) << "</text>\n";
  auto stepTicks = [&](int bottom, bool withLabels) {
    for (double k : axis.ticks) {
      svg << "<line x1=\"" << xAt(k) << "\" x2=\"" << xAt(k) << "\" y1=\"" << bottom << "\" y2=\"" << bottom + 4
          << "\" stroke=\"#333\"/>\n";
      if (withLabels)
        svg << "<text x=\"" << xAt(k) << "\" y=\"" << bottom + 15 << "\" text-anchor=\"middle\" font-size=\"10\">"
            << axis.label(k) << "</text>\n";
    }
  };
  int top = y0;
  const std::vector<Series> series = seriesOf(r);
  for (const Series& s : series) {
    const SignalKey key{s.kind, s.component};
    double lo = *std::min_element(s.values.begin(), s.values.end());
    double hi = *std::max_element(s.values.begin(), s.values.end());
    for (const Threshold& t : thresholds)
      if (t.kind == s.kind && t.component == s.component) lo = std::min(lo, t.value), hi = std::max(hi, t.value);
    if (!(hi - lo > 1e-9 * std::max(1.0, std::max(std::fabs(lo), std::fabs(hi))))) lo -= 1, hi += 1;
    const double pad = (hi - lo) * 0.08;
    lo -= pad, hi += pad;
    auto yAt = [&](double v) { return top + kPanel - (v - lo) / (hi - lo) * kPanel; };
    const auto witnessed = witnessRead.find(key);
    if (witnessed != witnessRead.end())
      for (int k = 0; k < steps; ++k)
        if (witnessed->second[k])
          svg << "<rect x=\"" << std::max(x0, xAt(k) - cell / 2) << "\" y=\"" << top << "\" width=\""
              << std::min(xAt(k) + cell / 2, x0 + width) - std::max(x0, xAt(k) - cell / 2) << "\" height=\"" << kPanel
              << "\" fill=\"#f4c7c3\"/>\n";
    svg << "<rect x=\"" << x0 << "\" y=\"" << top << "\" width=\"" << width << "\" height=\"" << kPanel
        << "\" fill=\"none\" stroke=\"#999\"/>\n";
    svg << "<text x=\"" << x0 << "\" y=\"" << top - 5 << "\" font-weight=\"bold\">" << escape(s.name) << "</text>\n";
    double tickStep = 1;
    for (double v : valueTicks(lo, hi, tickStep)) {
      svg << "<line x1=\"" << x0 << "\" x2=\"" << x0 + width << "\" y1=\"" << yAt(v) << "\" y2=\"" << yAt(v)
          << "\" stroke=\"#eee\"/>\n";
      svg << "<text x=\"" << x0 - 6 << "\" y=\"" << yAt(v) + 4 << "\" text-anchor=\"end\" font-size=\"10\">"
          << tickLabel(v, tickStep) << "</text>\n";
    }
    svg << "<text transform=\"translate(" << x0 - 66 << "," << top + kPanel / 2
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"10\" fill=\"#555\">value</text>\n";
    svg << "<line x1=\"" << xAt(r.H) << "\" x2=\"" << xAt(r.H) << "\" y1=\"" << top << "\" y2=\"" << top + kPanel
        << "\" stroke=\"#888\" stroke-dasharray=\"2,3\"/>\n";
    // The thresholds and their labels first, placed clear of the curve (its
    // points and every few pixels of its segments), which is drawn over them.
    std::vector<Box> labels;
    for (int k = 0; k + 1 < steps; ++k)
      for (double f = 0; f < 1; f += std::min(1.0, 3.0 / std::max(1.0, std::hypot(spacing, yAt(s.values[k + 1]) -
                                                                                            yAt(s.values[k])))))
        labels.push_back({xAt(k + f) - 2, yAt(s.values[k] + f * (s.values[k + 1] - s.values[k])) - 2, xAt(k + f) + 2,
                          yAt(s.values[k] + f * (s.values[k + 1] - s.values[k])) + 2});
    labels.push_back({xAt(steps - 1) - 2, yAt(s.values[steps - 1]) - 2, xAt(steps - 1) + 2,
                      yAt(s.values[steps - 1]) + 2});
    for (const Threshold& t : thresholds) {
      if (t.kind != s.kind || t.component != s.component) continue;
      const double y = yAt(t.value);
      // An atom at a fixed step is drawn at that step only.
      const double from = t.fixed ? std::max(x0, xAt(t.first) - std::max(cell, 10.0)) : xAt(t.first);
      const double to = t.fixed ? std::min(x0 + width, xAt(t.first) + std::max(cell, 10.0)) : xAt(t.last);
      svg << "<line x1=\"" << from << "\" x2=\"" << to << "\" y1=\"" << y << "\" y2=\"" << y
          << "\" stroke=\"#e08000\" stroke-width=\"" << (t.fixed ? 2.5 : 1.5) << "\""
          << (t.fixed ? "" : " stroke-dasharray=\"6,4\"") << "/>\n";
      const std::string text = std::string(t.atom->name) + " = " + num(t.value);
      const double textWidth = kCharWidth * static_cast<double>(text.size());
      // A fixed step's label starts right of its mark; a line's ends at the line's end.
      const double anchor = t.fixed ? to + 4 + textWidth : to - 4;
      const auto [lx, ly] = placeLabel(labels, textWidth, anchor, y, x0, x0 + width, top, top + kPanel);
      svg << "<rect x=\"" << lx - 1 << "\" y=\"" << ly - 10 << "\" width=\"" << textWidth + 2
          << "\" height=\"13\" fill=\"white\" fill-opacity=\"0.8\"/>\n";
      svg << "<text x=\"" << lx << "\" y=\"" << ly << "\" font-size=\"10\" fill=\"#b06000\">" << escape(text)
          << "</text>\n";
    }
    svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"" << (steps > 60 ? 1.5 : 2) << "\" points=\"";
    for (int k = 0; k < steps; ++k) svg << xAt(k) << "," << yAt(s.values[k]) << " ";
    svg << "\"/>\n";
    for (int k = 0; k < steps; ++k) {
      const bool read = witnessed != witnessRead.end() && witnessed->second[k];
      if (read)
        svg << "<circle cx=\"" << xAt(k) << "\" cy=\"" << yAt(s.values[k])
            << "\" r=\"4\" fill=\"#1f5fbf\" stroke=\"black\" stroke-width=\"1.5\"/>\n";
      else if (steps <= 60)
        svg << "<circle cx=\"" << xAt(k) << "\" cy=\"" << yAt(s.values[k]) << "\" r=\"2.5\" fill=\"#1f5fbf\"/>\n";
    }
    stepTicks(top + kPanel, true);
    top += kPanel + kPanelGap;
  }
  for (size_t a = 0; a < r.atoms.size(); ++a) {
    const std::string note = readNote(r, r.atoms[a]);
    svg << "<text x=\"" << x0 - 12 << "\" y=\"" << top + 12 << "\" text-anchor=\"end\">" << escape(r.atoms[a]->name);
    if (!note.empty()) svg << " <tspan font-size=\"9\" fill=\"#555\">" << escape(note) << "</tspan>";
    svg << "</text>\n";
    for (int k = 0; k < steps; ++k) {
      svg << "<rect x=\"" << xAt(k) - cell / 2 << "\" y=\"" << top + 2 << "\" width=\"" << cell << "\" height=\""
          << kStrip - 4 << "\" fill=\"" << (r.atomHolds[a][k] ? "#7cc47f" : "#d4d4d4") << "\"";
      if (r.witnessed[a][k])
        svg << " stroke=\"#c00000\" stroke-width=\"2\"";
      else if (r.premised[a][k])
        svg << " stroke=\"#777\" stroke-width=\"1\" stroke-dasharray=\"2,2\"";
      // The margin as a tooltip: at least 0 where the atom holds.
      svg << "><title>" << escape(r.atoms[a]->name) << " at step " << k << ": margin " << num(r.atomMargin[a][k])
          << (r.witnessed[a][k] ? ", makes the claim fail" : "") << "</title></rect>\n";
    }
    top += kStrip;
  }
  stepTicks(top + 2, true);
  svg << "<text x=\"" << x0 + width / 2.0 << "\" y=\"" << top + 34 << "\" text-anchor=\"middle\">"
      << (sampleTime > 0 ? "time (s)" : "step") << "</text>\n";
}

}  // namespace

std::string replaySvg(const std::vector<Replay>& replays, const std::string& title, double sampleTime) {
  if (replays.empty()) return "";
  const Replay& first = replays.front();
  const int steps = first.H + 2;
  const int n = static_cast<int>(replays.size());
  // Several counterexamples are small multiples: narrower columns in a grid
  // about as wide as it is tall, at most kMaxWidth wide.
  const int width = std::clamp(10 * steps, 360, n > 1 ? 560 : 960);
  int left = kMinLeft;
  for (Inequality* a : first.atoms)
    left = std::max(left, static_cast<int>(20 + 7.5 * static_cast<double>(std::string(a->name).size()) +
                                           kCharWidth * static_cast<double>(readNote(first, a).size())));
  const int fit = std::max(1, (kMaxWidth - 50) / (width + left));
  const int columns = std::min({n, fit, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))))});
  const int rows = (n + columns - 1) / columns;
  const int signals = static_cast<int>(seriesOf(first).size());
  const int cellHeight = columnHeight(signals, static_cast<int>(first.atoms.size()));
  const int total = columns * (width + left) + 50;
  const int height = kTop + rows * (cellHeight + kRowGap) - kRowGap + 130;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << total << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << "<text x=\"10\" y=\"20\" font-size=\"14\">" << escape(title) << "</text>\n";
  for (int c = 0; c < n; ++c)
    drawColumn(svg, replays[c], c + 1, left + static_cast<double>(c % columns) * (width + left),
               kTop + (c / columns) * (cellHeight + kRowGap), width, sampleTime);
  const char* legend[] = {
      "atoms: green holds, grey does not (as written, within the tolerance);",
      "  a note by an atom's name: the step its signal is read at (k: the atom's step)",
      "outlined red: the occurrences that make the claim fail;",
      "  shaded in the panels, with a ringed point: the steps those occurrences read",
      "dashed grey outline: the occurrences that meet the premise P of a claim P -&gt; Q;",
      "  margin (a cell's tooltip): by how much the relation holds, below 0 where it fails",
      "orange: the threshold of an atom on one signal, dashed over the steps it reads,",
      "  solid at a fixed step; dotted: step H, from which the run rests"};
  const int lines = static_cast<int>(sizeof legend / sizeof legend[0]);
  for (int i = 0; i < lines; ++i)
    svg << "<text x=\"10\" y=\"" << height - 14 - 14 * (lines - 1 - i) << "\" font-size=\"11\" fill=\"#444\""
        << " xml:space=\"preserve\">" << legend[i] << "</text>\n";
  svg << "</svg>\n";
  return svg.str();
}
