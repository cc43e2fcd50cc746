/*
 * Turns plot data into screen geometry that stays cheap to draw however many points come in.
 * PlotTransform maps between data and screen, and axis_ticks and format_tick give the axis its
 * values and labels. For the curves, build_polylines thins and clips a line into pieces,
 * build_column_spans reduces a line with rising x to vertical extents per screen column, and
 * merge_column_runs thins points already on screen. The functions share no state; results go to
 * buffers or callbacks supplied by the caller, and a non-finite point breaks a line in two.
 */
#include "platform/plot_items.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tv {

namespace {
// Stands in for a zero span, so that the divisions below stay defined.
constexpr double kTinySpan = 1e-300;
// Screen coordinates are kept in a float range where the clipping arithmetic stays exact
// enough; a point past this is far outside any plot.
constexpr double kScreenLimit = 1e7;

// The tests are negated so that NaN, which fails every comparison, ends at the lower limit instead
// of passing through. Callers that want to keep NaN test for it first.
float clamp_screen(double v) {
  if (!(v > -kScreenLimit)) return static_cast<float>(-kScreenLimit);
  if (!(v < kScreenLimit)) return static_cast<float>(kScreenLimit);
  return static_cast<float>(v);
}
}  // namespace

// With a minimum of 0, a span of 10, a left edge of 100 and a width of 500, x = 5 lands at 350.
// Infinities end at the screen limit.
float PlotTransform::screen_x(double x) const {
  if (std::isnan(x)) return NAN;
  const double s = std::max(bounds.x.span(), kTinySpan);
  return clamp_screen(rect.x0 + (x - bounds.x.min) / s * rect.width());
}

// Measured up from the bottom edge, since screen y grows downwards while plot y grows upwards.
float PlotTransform::screen_y(double y) const {
  if (std::isnan(y)) return NAN;
  const double s = std::max(bounds.y.span(), kTinySpan);
  return clamp_screen(rect.y1 - (y - bounds.y.min) / s * rect.height());
}

// Inverts screen_x as long as that neither clamped nor met an empty span; the floor on the width
// guards a collapsed rectangle.
double PlotTransform::plot_x(float sx) const {
  const double w = std::max(static_cast<double>(rect.width()), 1e-6);
  return bounds.x.min + (sx - rect.x0) / w * bounds.x.span();
}

double PlotTransform::plot_y(float sy) const {
  const double h = std::max(static_cast<double>(rect.height()), 1e-6);
  return bounds.y.min + (rect.y1 - sy) / h * bounds.y.span();
}

double PlotTransform::x_per_point() const {
  return bounds.x.span() / std::max(static_cast<double>(rect.width()), 1e-6);
}
double PlotTransform::y_per_point() const {
  return bounds.y.span() / std::max(static_cast<double>(rect.height()), 1e-6);
}

// The result stays empty, with no ticks, for a range that is empty, reversed or not finite. For 0
// to 1 with at most 6 ticks the raw step is 0.167, rounded up to 0.2 with one decimal, and minor
// ticks fall every 0.05.
AxisTicks axis_ticks(double lo, double hi, double max_ticks) {
  AxisTicks out;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return out;
  const double n = std::clamp(max_ticks, 1.0, 100.0);
  const double raw = (hi - lo) / n;
  if (!(raw > 0) || !std::isfinite(raw)) return out;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  // Rounding up to 1, 2, 5 or 10 keeps the step at or above the raw one, so the range holds no
  // more than about n + 1 major ticks.
  const double mant = m <= 1.0 ? 1.0 : m <= 2.0 ? 2.0 : m <= 5.0 ? 5.0 : 10.0;
  const double step = mant * p;
  // Ticks too close to the magnitude of the values cannot be told apart: show none.
  if (!(step > 0) || !std::isfinite(step) || step < std::max(std::fabs(lo), std::fabs(hi)) * 1e-14)
    return out;
  out.step = step;
  // The small addend keeps a logarithm that falls just under a whole number, as may happen for
  // 0.001, from costing an extra decimal.
  out.decimals = step >= 1.0 ? 0 : std::min(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 15);
  const double first = std::ceil(lo / step);
  for (int i = 0; i < 200; ++i) {
    // Multiplying from the index instead of adding up steps keeps rounding errors from
    // accumulating; the tolerance below keeps a tick that lands on the upper end.
    const double v = (first + i) * step;
    if (v > hi + step * 1e-9) break;
    out.major.push_back(v);
  }
  // A step of 2 is cut into four parts of 0.5 and the others into five, so minor ticks also fall
  // on round values.
  const int sub = mant == 2.0 ? 4 : 5;
  const double ms = step / sub;
  const double mfirst = std::ceil(lo / ms);
  for (int i = 0; i < 1000; ++i) {
    const double k = mfirst + i;
    const double v = k * ms;
    if (v > hi + ms * 1e-9) break;
    // Multiples of sub coincide with major ticks and are left out.
    if (std::fmod(std::fabs(k), static_cast<double>(sub)) != 0.0) out.minor.push_back(v);
  }
  return out;
}

std::string format_tick(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 17);
  // Anything that would round to zero becomes plain zero: with two decimals the limit is 0.005, so
  // -0.004 prints as 0.00 and -0.006 as -0.01.
  if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;  // no "-0.00"
  return fmt::format("{:.{}f}", value, decimals);
}

// Cuts the segment to the rectangle in place; on false both ends are unchanged. From (-10, 5) to
// (10, 5) against a rectangle from 0 to 10 on both axes, the left edge gives t0 = 0.5, so a
// becomes (0, 5) and b stays.
bool clip_segment(ScreenPt& a, ScreenPt& b, const ScreenRect& r) {
  // Liang–Barsky on doubles.
  const double x0 = a.x, y0 = a.y, dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - r.x0, r.x1 - x0, y0 - r.y0, r.y1 - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: it is either wholly outside it or not limited by it.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const ScreenPt na{static_cast<float>(x0 + t0 * dx), static_cast<float>(y0 + t0 * dy)};
  const ScreenPt nb{static_cast<float>(x0 + t1 * dx), static_cast<float>(y0 + t1 * dy)};
  // An end that needed no clipping keeps its exact bits; build_polylines relies on this when it
  // compares the ends with the original points.
  if (t0 > 0.0) a = na;
  if (t1 < 1.0) b = nb;
  return true;
}

// The pattern runs on through the corners of the line. A straight line of length 10 with dash 4
// and gap 2 gives the pieces 0 to 4 and 6 to 10. The span passed to emit may view a buffer that is
// cleared right after the call, so the callee must use or copy it at once.
void dash_polyline(std::span<const ScreenPt> line, float dash, float gap,
                   const std::function<void(std::span<const ScreenPt>)>& emit) {
  if (line.size() < 2) return;
  if (!(dash > 0.0f)) {
    emit(line);
    return;
  }
  gap = std::max(gap, 0.0f);
  std::vector<ScreenPt> cur;
  bool on = true;
  float left = dash;  // length left in the current dash or gap
  cur.push_back(line[0]);
  for (std::size_t i = 1; i < line.size(); ++i) {
    ScreenPt a = line[i - 1];
    const ScreenPt b = line[i];
    float seg = std::hypot(b.x - a.x, b.y - a.y);
    while (seg > 0.0f) {
      if (seg < left) {
        left -= seg;
        // A corner inside a dash becomes part of it, so the dash bends with the line.
        if (on) cur.push_back(b);
        break;
      }
      const float f = left / seg;
      const ScreenPt m{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
      seg -= left;
      a = m;
      if (on) {
        cur.push_back(m);
        if (cur.size() >= 2) emit(cur);
        cur.clear();
        on = false;
        left = gap;
        if (!(left > 0.0f)) {  // no gap: the next dash starts here
          on = true;
          left = dash;
          cur.push_back(m);
        }
      } else {
        on = true;
        left = dash;
        cur.push_back(m);
      }
    }
  }
  if (on && cur.size() >= 2) emit(cur);
}

// run is the caller's scratch buffer, and the spans emitted view it, so they are valid only during
// the call. A piece of fewer than two points is not emitted.
void build_polylines(std::span<const PlotXY> points, const PlotTransform& t, const ScreenRect& clip,
                     std::vector<ScreenPt>& run,
                     const std::function<void(std::span<const ScreenPt>)>& emit) {
  // A point closer than this to the last point kept is left out (the line passes within this
  // distance of it); the last point of a piece is always kept.
  constexpr float kTol = 0.4f;
  run.clear();
  bool have_skipped = false;
  ScreenPt skipped{};
  auto commit = [&] {
    if (have_skipped) run.push_back(skipped);
    have_skipped = false;
  };
  auto flush = [&] {
    commit();
    if (run.size() >= 2) emit(run);
    run.clear();
  };
  // The transform of PlotTransform::to_screen, with its factors taken once.
  const double kx = t.rect.width() / std::max(t.bounds.x.span(), 1e-300);
  const double ky = t.rect.height() / std::max(t.bounds.y.span(), 1e-300);
  const double x0 = t.bounds.x.min, y0 = t.bounds.y.min;
  const double sx0 = t.rect.x0, sy1 = t.rect.y1;
  bool have_prev = false;
  ScreenPt prev{};
  for (const PlotXY& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      flush();
      have_prev = false;
      continue;
    }
    const ScreenPt s{clamp_screen(sx0 + (p.x - x0) * kx), clamp_screen(sy1 - (p.y - y0) * ky)};
    if (!have_prev) {
      prev = s;
      have_prev = true;
      continue;
    }
    if (clip.contains(prev) && clip.contains(s)) {
      if (run.empty()) run.push_back(prev);
      const ScreenPt& back = run.back();
      if (std::fabs(s.x - back.x) < kTol && std::fabs(s.y - back.y) < kTol) {
        // Only the latest skipped point is remembered. With flat points at 0, 0.2, 0.3 and 1.0,
        // the middle two are dropped once 1.0 is kept; had the piece ended at 0.3, that point
        // would have been added.
        skipped = s;
        have_skipped = true;
      } else {
        have_skipped = false;
        run.push_back(s);
      }
    } else {
      // The segment to be clipped starts at prev, which may be the point just skipped, so it has
      // to enter the run first.
      commit();
      ScreenPt a = prev, b = s;
      if (clip_segment(a, b, clip)) {
        // A start moved by clipping means the line comes in from outside, so a new piece begins at
        // the edge; otherwise the run already ends at prev.
        if (run.empty() || !(a == prev)) {
          flush();
          run.push_back(a);
        }
        run.push_back(b);
        // The line leaves the rectangle here, so the piece ends at the edge.
        if (!(b == s)) flush();
      } else {
        flush();
      }
    }
    prev = s;
  }
  flush();
}

// Needs screen x that does not decrease; at the first step back it empties the output and returns
// false, so the caller has to draw the line another way. Equal x is allowed.
bool build_column_spans(std::span<const PlotXY> points, const PlotTransform& t, const ScreenRect& clip,
                        std::vector<ColumnSpan>& out) {
  out.clear();
  const double kx = t.rect.width() / std::max(t.bounds.x.span(), 1e-300);
  const double ky = t.rect.height() / std::max(t.bounds.y.span(), 1e-300);
  const double x0 = t.bounds.x.min, y0 = t.bounds.y.min;
  const double sx0 = t.rect.x0, sy1 = t.rect.y1;
  // Columns are whole screen points; only those meeting the clip rectangle are kept.
  const double cmin = std::floor(clip.x0), cmax = std::floor(clip.x1);

  bool in_run = false, any = false;
  double px = 0.0, py = 0.0;     // previous point of the run
  double col = 0.0;              // the current column
  double lo = 0.0, hi = 0.0;     // its extent so far
  double from = 0.0;             // where the line enters it
  // Trims a span to the clip rectangle and drops it when its column or its whole height lies
  // outside.
  auto emit = [&](double c, double xa, double xb, double a, double b) {
    if (c < cmin || c > cmax) return;
    const double l = std::max(a, static_cast<double>(clip.y0)), h = std::min(b, static_cast<double>(clip.y1));
    if (l > h) return;
    out.push_back({static_cast<float>(std::max(xa, static_cast<double>(clip.x0))),
                   static_cast<float>(std::min(xb, static_cast<double>(clip.x1))), static_cast<float>(l),
                   static_cast<float>(h)});
  };
  auto end_run = [&] {
    if (in_run) emit(col, from, px, lo, hi);
    in_run = false;
  };
  for (const PlotXY& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      end_run();
      continue;
    }
    const double sx = clamp_screen(sx0 + (p.x - x0) * kx), sy = clamp_screen(sy1 - (p.y - y0) * ky);
    // The previous x survives a non-finite point, so the order is checked across gaps as well.
    if (any && sx < px) {
      out.clear();
      return false;
    }
    any = true;
    if (!in_run) {
      in_run = true;
      px = from = sx, py = sy;
      col = std::floor(sx);
      lo = hi = sy;
      continue;
    }
    const double c = std::floor(sx);
    if (c == col) {
      lo = std::min(lo, sy), hi = std::max(hi, sy);
    } else {
      // The segment (px, py) → (sx, sy) runs through the columns col … c.
      const double slope = (sy - py) / (sx - px);
      auto y_at = [&](double x) { return py + (x - px) * slope; };
      double y = y_at(col + 1.0);
      emit(col, from, col + 1.0, std::min(lo, y), std::max(hi, y));
      // The columns between, limited to those that can be kept.
      const double k0 = std::max(col + 1.0, cmin), k1 = std::min(c - 1.0, cmax);
      for (double k = k0; k <= k1; k += 1.0) {
        const double ya = y_at(k), yb = y_at(k + 1.0);
        emit(k, k, k + 1.0, std::min(ya, yb), std::max(ya, yb));
      }
      y = y_at(c);
      col = c;
      from = c;
      lo = std::min(y, sy), hi = std::max(y, sy);
    }
    px = sx, py = sy;
  }
  end_run();
  return true;
}

// Reduces each stretch of consecutive points in one column to at most four: first, lowest, highest
// and last, in their original order. Heights 5, 1, 9, 3, 6 become 5, 1, 9, 6. The output is
// cleared first, so the input must not view it.
void merge_column_runs(std::span<const ScreenPt> in, std::vector<ScreenPt>& out) {
  out.clear();
  std::size_t s = 0;
  while (s < in.size()) {
    const float col = std::floor(in[s].x);
    std::size_t e = s, lo = s, hi = s;
    while (e + 1 < in.size() && std::floor(in[e + 1].x) == col) {
      ++e;
      if (in[e].y < in[lo].y) lo = e;
      if (in[e].y > in[hi].y) hi = e;
    }
    out.push_back(in[s]);
    // Sorting the two extremes by index keeps the line's direction; the tests after it stop a
    // point that fills two roles from being added twice.
    const std::size_t a = std::min(lo, hi), b = std::max(lo, hi);
    if (a != s && a != e) out.push_back(in[a]);
    if (b != a && b != s && b != e) out.push_back(in[b]);
    if (e != s) out.push_back(in[e]);
    s = e + 1;
  }
}

}  // namespace tv
