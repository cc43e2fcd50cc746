/*
 * Paints the small pictures that stand for windows on cards, from a curve's data or as plain
 * shapes. The data painters fetch a curve's values and times through series_of, settle a value
 * range, turn each value into a fraction of it with frac, and pin that fraction to the card with
 * clamp01. Ranges are widened when flat, so the division in frac has a nonzero divisor. Long
 * recordings are thinned by index, which bounds the work per card. Everything goes straight to the
 * card's draw list, so call order decides what lies on top.
 */
#include "instruments/miniature.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compute/xy_maths.h"

namespace tv::miniature {

// The spans keep their own lengths; `n` is the part where both have a sample.
Series series_of(const PlotCurve& c, const Dataset& ds) {
  Series s;
  s.v = curve_values(c, ds);
  s.t = curve_times(c, ds);
  s.n = std::min(s.v.size(), s.t.size());
  return s;
}

std::pair<double, double> range_of(const PlotCurve& c, double dlo, double dhi) {
  const double lo = c.value_min, hi = c.value_max;
  if (std::isfinite(lo) && std::isfinite(hi)) {
    if (lo < hi) return {lo, hi};
    if (lo == hi) {
      // A flat 200 becomes 190 to 210, while a flat 0 becomes -0.5 to 0.5: the 0.5 floor keeps the
      // range open near zero.
      const double m = std::max(std::abs(lo) * 0.05, 0.5);
      return {lo - m, lo + m};
    }
  }
  return {dlo, dhi};
}

float clamp01(double f) { return static_cast<float>(std::clamp(f, 0.0, 1.0)); }

double value_at_cursor(const PlotCurve& c, const Dataset& ds, double cursor) {
  const Series s = series_of(c, ds);
  if (s.t.empty()) return NAN;
  // The shift is taken off the cursor rather than added to every time: cursor 12 with shift 2
  // looks up 10. The binary search needs ascending times.
  const double t = cursor - c.shift_x;
  const auto it = std::lower_bound(s.t.begin(), s.t.end(), t);
  std::size_t i = static_cast<std::size_t>(it - s.t.begin());
  // Past the end the last sample counts. Otherwise the nearer neighbour wins and a tie goes to the
  // earlier one: between times 1 and 2, 1.5 picks 1.
  if (i >= s.t.size())
    i = s.t.size() - 1;
  else if (i > 0 && !(std::abs(s.t[i] - t) < std::abs(t - s.t[i - 1])))
    i -= 1;
  return i < s.v.size() ? s.v[i] : NAN;
}

void grid_lines(const Miniature& m, int rows, int cols) {
  const ImRect& r = m.r;
  const float w = r.GetWidth(), h = r.GetHeight();
  m.dl->AddRectFilled(r.Min, ImVec2(r.Max.x, r.Min.y + 7), col(scale_colour(m.tc.muted, 0.55f)),
                      1.0f);
  // The last row line lies on the bottom edge, whereas the columns divide by cols + 1 and leave
  // both side edges free.
  for (int i = 1; i <= rows; ++i) {
    const float y = r.Min.y + 7 + (h - 7) * static_cast<float>(i) / static_cast<float>(rows);
    m.dl->AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y), col(m.tc.grid_minor), 0.8f);
  }
  for (int i = 1; i <= cols; ++i) {
    const float x = r.Min.x + w * static_cast<float>(i) / static_cast<float>(cols + 1);
    m.dl->AddLine(ImVec2(x, r.Min.y), ImVec2(x, r.Max.y), col(m.tc.grid_minor), 0.8f);
  }
}

void time_curves(const Miniature& m) {
  const ImRect& r = m.r;
  int drawn = 0;
  for (const PlotCurve& c : m.w.curves) {
    if (c.hidden) continue;
    // Counts visible curves, including those skipped below for lack of samples.
    if (drawn++ >= 4) break;
    const Series s = series_of(c, m.ds);
    if (s.n < 2) continue;
    const auto rg = range_of(c, 0.0, 1.0);
    const double t0 = s.t[0], t1 = s.t[s.n - 1];
    if (!(t1 > t0)) continue;
    std::vector<ImVec2> pts;
    for (std::size_t j = 0; j < 120; ++j) {
      // Spreads 120 picks evenly from the first sample to the last; short series repeat some.
      // Peaks between picks are not seen.
      const std::size_t i = (s.n - 1) * j / 119;
      if (!std::isfinite(s.v[i]) || !std::isfinite(s.t[i])) continue;
      pts.emplace_back(static_cast<float>(r.Min.x + r.GetWidth() * (s.t[i] - t0) / (t1 - t0)),
                       r.Max.y - r.GetHeight() * clamp01(frac(s.v[i], rg)));
    }
    if (pts.size() >= 2)
      m.dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), col(c.color), 0, 1.2f);
  }
}

namespace {

// The span a card shows of the values it draws: from their 1st to their 99th percentile, so
// that a few samples far from the others (a GPS position of (0, 0) before the first fix) do
// not squeeze the rest into a corner; the curve's range when they give none.
std::pair<double, double> drawn_range(std::vector<double> v, const PlotCurve& c) {
  if (v.empty()) return range_of(c, 0.0, 1.0);
  // Of 1000 values these are positions 10 and 989; below 100 values they are the minimum and
  // maximum. nth_element reorders its input, hence the vector passed by value.
  const std::size_t lo_at = v.size() / 100, hi_at = v.size() - 1 - v.size() / 100;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lo_at), v.end());
  const double lo = v[lo_at];
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(hi_at), v.end());
  const double hi = v[hi_at];
  if (lo < hi) return {lo, hi};
  const double m = std::max(std::abs(lo) * 0.05, 0.5);
  return {lo - m, lo + m};
}

}  // namespace

void xy_dots(const Miniature& m) {
  const PlotWindow& w = m.w;
  const ImRect& r = m.r;
  if (w.xy_x_curves.empty() || w.curves.empty()) return;
  const PlotCurve& xc = w.xy_x_curves.front();
  const PlotCurve& yc = w.curves.front();
  const Series xs = series_of(xc, m.ds), ys = series_of(yc, m.ds);
  // Y on X's samples, as the X/Y window pairs them.
  const auto resampled = xy_resampled_y(xs.t, ys.t, ys.v);
  const std::span<const double> yv = resampled ? std::span<const double>(*resampled) : ys.v;
  const std::size_t n = std::min(xs.v.size(), yv.size());
  // 1000 pairs give step 4 and 250 dots; below 440 every pair is taken.
  const std::size_t step = n / 220 >= 2 ? n / 220 : 1;
  std::vector<double> x_drawn, y_drawn;
  for (std::size_t i = 0; i < n; i += step)
    if (std::isfinite(xs.v[i]) && std::isfinite(yv[i])) {
      x_drawn.push_back(xs.v[i]);
      y_drawn.push_back(yv[i]);
    }
  const auto rx = drawn_range(x_drawn, xc), ry = drawn_range(y_drawn, yc);
  for (std::size_t i = 0; i < x_drawn.size(); ++i) {
    const double fx = frac(x_drawn[i], rx), fy = frac(y_drawn[i], ry);
    // Dots up to 2% outside are pinned to the edge by clamp01, farther ones dropped.
    if (fx < -0.02 || fx > 1.02 || fy < -0.02 || fy > 1.02) continue;  // outside the span shown
    const ImVec2 p(r.Min.x + r.GetWidth() * clamp01(fx), r.Max.y - r.GetHeight() * clamp01(fy));
    m.dl->AddRectFilled(ImVec2(p.x - 0.8f, p.y - 0.8f), ImVec2(p.x + 0.8f, p.y + 0.8f),
                        col(yc.color));
  }
}

void cube(const Miniature& m) {
  const float s = 0.28f * m.r.GetHeight();
  const ImVec2 c = m.r.GetCenter();
  const ImVec2 b[4] = {
      {c.x - s, c.y + 0.6f * s}, {c.x, c.y + s}, {c.x + s, c.y + 0.6f * s}, {c.x, c.y + 0.2f * s}};
  ImVec2 t[4];
  // The top face is the bottom one lifted by 1.1 s, so equal indices join into the uprights.
  for (int i = 0; i < 4; ++i) t[i] = ImVec2(b[i].x, b[i].y - 1.1f * s);
  m.dl->AddPolyline(b, 4, col(m.tc.muted), ImDrawFlags_Closed, 1.0f);
  m.dl->AddPolyline(t, 4, col(m.tc.muted), ImDrawFlags_Closed, 1.0f);
  for (int i = 0; i < 4; ++i) m.dl->AddLine(b[i], t[i], col(m.tc.muted), 1.0f);
}

}  // namespace tv::miniature
