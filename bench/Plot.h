// A small SVG line chart, written directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Draws named series of points as an SVG document returned as a string. lineChart passes over the
// points first to find the ranges, then fixes the mappings X and Y from data to pixels, and only
// then writes the frame, labels, curves and legend through them.
struct Line {
  std::string name;
  std::string colour;
  // (x, y) pairs, joined in the order given; nothing sorts them.
  std::vector<std::pair<double, double>> points;
};

// Logarithmic y axis (times span orders of magnitude).
inline std::string lineChart(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                             const std::vector<Line>& lines) {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (const Line& l : lines)
    for (auto [x, y] : l.points) {
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      // Values below 1e-6 are raised to it, because zero has no logarithm; Y applies the same
      // floor.
      y0 = std::min(y0, std::max(y, 1e-6)), y1 = std::max(y1, std::max(y, 1e-6));
    }
  // A single x would make X divide by zero; this puts it at the left edge.
  if (x1 <= x0) x1 = x0 + 1;
  // Widens the range to whole decades: times from 0.03 to 7 give -2 and 1, an axis from 0.01 to
  // 10.
  double ly0 = std::floor(std::log10(y0)), ly1 = std::ceil(std::log10(y1));
  if (ly1 <= ly0) ly1 = ly0 + 1;
  // The plot area is 340 by 230; the 150 on the right hold the legend, the 50 below the x labels.
  const int W = 560, Hh = 320, left = 70, top = 40, w = W - left - 150, h = Hh - top - 50;
  auto X = [&](double x) { return left + (x - x0) / (x1 - x0) * w; };
  // SVG's y grows downwards, hence the subtraction: on an axis from -2 to 1, y = 1 lands at 270 -
  // 2/3 * 230, about 117.
  auto Y = [&](double y) { return top + h - (std::log10(std::max(y, 1e-6)) - ly0) / (ly1 - ly0) * h; };
  std::ostringstream s;
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << Hh
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s << "<text x=\"" << left << "\" y=\"20\" font-size=\"14\">" << title << "</text>\n";
  s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << w << "\" height=\"" << h
    << "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (double e = ly0; e <= ly1; ++e)
    s << "<text x=\"" << left - 6 << "\" y=\"" << Y(std::pow(10, e)) + 4 << "\" text-anchor=\"end\">1e" << e << "</text>\n";
  // Labels sit at the data's own x values; lines sharing an x write the same label on the same
  // spot.
  for (const Line& l : lines)
    for (auto [x, y] : l.points) {
      (void)y;
      s << "<text x=\"" << X(x) << "\" y=\"" << top + h + 16 << "\" text-anchor=\"middle\">" << x << "</text>\n";
    }
  s << "<text x=\"" << left + w / 2 << "\" y=\"" << Hh - 10 << "\" text-anchor=\"middle\">" << xLabel << "</text>\n";
  s << "<text x=\"14\" y=\"" << top + h / 2 << "\" transform=\"rotate(-90 14 " << top + h / 2
    << ")\" text-anchor=\"middle\">" << yLabel << "</text>\n";
  int legend = top + 10;
  for (const Line& l : lines) {
    s << "<polyline fill=\"none\" stroke=\"" << l.colour << "\" stroke-width=\"2\" points=\"";
    for (auto [x, y] : l.points) s << X(x) << "," << Y(y) << " ";
    s << "\"/>\n";
    for (auto [x, y] : l.points) s << "<circle cx=\"" << X(x) << "\" cy=\"" << Y(y) << "\" r=\"3\" fill=\"" << l.colour << "\"/>\n";
    s << "<rect x=\"" << left + w + 12 << "\" y=\"" << legend - 9 << "\" width=\"12\" height=\"3\" fill=\"" << l.colour
      << "\"/><text x=\"" << left + w + 30 << "\" y=\"" << legend - 4 << "\">" << l.name << "</text>\n";
    legend += 18;
  }
  s << "</svg>\n";
  return s.str();
}

}  // namespace bench
