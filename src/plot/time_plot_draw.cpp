/*
 * Draws a time window's curves or compare traces as plot lines, and their value axes in the left
 * margin. The frame passed in holds a slot and a value range per curve, both indexed like
 * w.curves, hidden curves included; with slots in use, lines, reference lines and axis labels go
 * through that same pair and so agree. Samples are cut, decimated, then mapped. time_plot_curves
 * works inside the plot and sets the Y axis last, since an automatic axis needs the extent
 * gathered while drawing; draw_margin_axes needs the resulting transform and so comes after it.
 */
#include "plot/time_plot_draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "compute/dsp.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "platform/plot_widget.h"
#include "plot_model/decimate.h"

namespace tv {

namespace {

// 2^-52, about 2.2e-16: the smallest width by which map_to_slot divides, so that a flat range
// gives no division by zero.
constexpr double kEps = 0x1p-52;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using LK = YLayout::Kind;

// An empty height list means one area over the whole plot. The count is thus at least 1, which
// area_of needs.
std::size_t area_count(const PlotWindow& w) {
  return std::max<std::size_t>(w.area_heights.size(), 1);
}

// A curve whose area lies past the last one is drawn in the last: area 5 of 3 areas gives index 2.
// With areas at 0, areas - 1 would wrap to the largest index.
std::size_t area_of(const PlotCurve& c, std::size_t areas) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.area, areas - 1));
}

// Null both for a trace without a source and for a source without the channel; the callers treat
// the two alike.
const Channel* trace_channel(const CompareTrace& tr, const std::string& name) {
  return tr.source ? find_exact_channel(*tr.source, name) : nullptr;
}

// A trace channel's usable samples: time base and values (calibrated and filtered when the
// channel has a filter; raw otherwise, `affine` telling the calibration still to apply).
struct TraceSamples {
  // Views, not copies: they stay valid while the trace's source does. When v looks into `owned`,
  // moving the struct keeps it good, because a moved vector keeps its buffer; copying the struct
  // would leave v on the old one.
  std::span<const double> t, v;
  std::vector<double> owned;  // display values made here when none were prepared
  bool affine = false;
  // A raw value is shown as offset + scale * value: with scale 2 and offset 10, raw 3 is shown as
  // 16. The defaults change nothing.
  double scale = 1.0, offset = 0.0;
};

// Filtered channels give display values, prepared ones if the trace has them and otherwise made
// here into `owned`. Other channels give their raw values and leave the calibration to the caller.
// In both cases t and v come out with the same length.
std::optional<TraceSamples> trace_samples(const CompareTrace& tr, const std::string& name) {
  const Channel* ch = trace_channel(tr, name);
  if (!ch) return std::nullopt;
  TraceSamples s;
  const std::vector<double>& times = tr.source->channel_time(*ch);
  // Times and values may differ in length; the shorter one counts, so an index below n is valid in
  // both.
  const std::size_t n = std::min(times.size(), ch->values.size());
  s.t = std::span<const double>(times).first(n);
  if (filter_applies(ch->filter)) {
    const std::vector<double>* prepared = tr.values ? tr.values->find(*tr.source, *ch) : nullptr;
    if (!prepared) {
      std::optional<std::vector<double>> shown = shown_values(*ch, times);
      s.owned = shown ? std::move(*shown) : ch->values;
      prepared = &s.owned;
    }
    s.v = std::span<const double>(*prepared).first(std::min(n, prepared->size()));
    // Prepared values can be fewer than n. The time base is cut to match, because trace_points_of
    // takes the same subspan of both and compare_trace_value uses an index found in t to read v.
    s.t = s.t.first(s.v.size());
  } else {
    s.v = std::span<const double>(ch->values).first(n);
    // The calibration is only noted here. trace_points_of applies it after decimation, to the few
    // points kept instead of the whole channel.
    if (ch->cal) s.affine = true, s.scale = ch->cal->scale, s.offset = ch->cal->offset;
  }
  return s;
}

ImU32 u32(Rgba c) { return to_u32(c); }

}  // namespace

Rgba curve_rgba(const CurveColor& c) { return Rgba{c[0], c[1], c[2], c[3]}; }
Rgba curve_rgba(const PlotCurve& c) { return curve_rgba(c.color); }

bool slots_in_use(const PlotWindow& w) {
  const LK k = w.y_layout.kind;
  return w.area_heights.size() >= 2 || k == LK::Overlay || k == LK::Lanes || k == LK::Manual;
}

// Curves are counted per area first, because a lane's height depends on how many share the area.
// Hidden curves count too and keep their lane, so hiding one does not move the others. The result
// has one entry per curve in the order of w.curves, which is how slot_of is indexed.
std::vector<ValueRange> curve_slots(const PlotWindow& w) {
  const std::vector<ValueRange> bands = area_bands(w.area_heights);
  const std::size_t areas = std::max<std::size_t>(bands.size(), 1);
  std::vector<std::size_t> count(areas, 0), seen(areas, 0);
  for (const PlotCurve& c : w.curves) ++count[area_of(c, areas)];
  std::vector<ValueRange> out;
  out.reserve(w.curves.size());
  for (const PlotCurve& c : w.curves) {
    const std::size_t a = area_of(c, areas);
    const double lo = bands.empty() ? 0.0 : bands[a].first,
                 hi = bands.empty() ? 1.0 : bands[a].second;
    const double d = hi - lo;
    // k is the curve's rank within its own area, n the number of curves there.
    const std::size_t k = seen[a]++, n = count[a];
    switch (w.y_layout.kind) {
      case LK::Manual: {
        // man_top and man_bottom are fractions of the area measured down from its top, hence the
        // subtraction from hi. In an area from 0.5 to 1, top 0.2 and bottom 0.6 give the slot 0.7
        // to 0.9. A fraction that is not finite means the area's edge. Holding the top to 0.98
        // leaves room for the least height of 0.02 and keeps the second clamp's bounds in order.
        double t = std::isfinite(c.man_top) ? std::clamp<double>(c.man_top, 0.0, 0.98) : 0.0;
        double b =
            std::isfinite(c.man_bottom) ? std::clamp<double>(c.man_bottom, t + 0.02, 1.0) : 1.0;
        out.emplace_back(hi - b * d, hi - t * d);
        break;
      }
      case LK::Lanes: {
        const double h = d / static_cast<double>(n);
        // The first curve gets the top lane. Two curves in one area from 0 to 1 have h = 0.5: the
        // first takes 0.53 to 0.98, the second 0.03 to 0.48, which leaves a gap around the
        // separator at 0.5.
        const double bottom = lo + d * static_cast<double>(n - 1 - k) / static_cast<double>(n);
        out.emplace_back(bottom + 0.06 * h, bottom + 0.96 * h);
        break;
      }
      default:
        // In the other layouts the curves of an area share one slot, inset by 3 % at both ends: an
        // area from 0 to 0.5 gives 0.015 to 0.485.
        out.emplace_back(lo + 0.03 * d, hi - 0.03 * d);
    }
  }
  return out;
}

float left_margin(const PlotWindow& w) {
  const LK k = w.y_layout.kind;
  if (k != LK::Overlay && k != LK::Manual) return 58.0f;
  const std::size_t areas = area_count(w);
  std::vector<std::size_t> shown(areas, 0);
  for (const PlotCurve& c : w.curves)
    if (!c.hidden) ++shown[area_of(c, areas)];
  // The most crowded area decides, as the plot has one left edge for all areas: three shown curves
  // in one and one in another give 3 * 52 + 6 = 162. With everything hidden the minimum of 1 gives
  // 58, the width of the other layouts.
  const std::size_t m = std::max<std::size_t>(*std::max_element(shown.begin(), shown.end()), 1);
  return 52.0f * static_cast<float>(m) + 6.0f;
}

float plot_split(float left, float right, float margin) {
  // The plot keeps 60 points of width before the margin gets its full size, and the split does not
  // go left of the area. From 0 to 300 with a margin of 162 the split is at 166; from 0 to 200 it
  // is at 140.
  return std::max(std::min(left + margin + 4.0f, right - 60.0f), left);
}

// Linear and not clamped: a value outside the range lands outside the slot. With range 10 to 20
// and slot 0.5 to 1, the value 15 lands at 0.75.
double map_to_slot(double v, ValueRange range, ValueRange slot) {
  return slot.first + (v - range.first) / std::max(range.second - range.first, kEps) *
                          (slot.second - slot.first);
}

ValueAxisTicks value_axis_ticks(double v_lo, double v_hi, float slot_height_pt) {
  ValueAxisTicks out;
  // Written as a negation so that a NaN bound is turned away along with an empty or reversed
  // range.
  if (!(v_lo < v_hi)) return out;
  // About one interval per 40 points of height. For 0 to 7 over 400 points, n is 10, raw 0.7, p
  // 0.1 and r about 7, so the step is 0.5 and the ticks run 0, 0.5 … 7 with one decimal. The step
  // is rounded to a near 1, 2, 5 or 10, not always up, so there can be more intervals than n.
  const double n = std::clamp(std::floor(static_cast<double>(slot_height_pt) / 40.0), 2.0, 12.0);
  const double raw = std::max(v_hi - v_lo, 1e-12) / n;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / p;
  const double step = p * (r < 1.5 ? 1.0 : r < 3.5 ? 2.0 : r < 7.5 ? 5.0 : 10.0);
  // A range too wide for a double makes the step infinite; the axis then has no ticks.
  if (!(step > 0.0) || !std::isfinite(step)) return out;
  const double first = step * std::ceil(v_lo / step);
  if (!std::isfinite(first)) return out;
  // Ticks are computed from the first one, not by repeated addition, so rounding errors do not
  // pile up. A step is at least raw / 1.75, so 12 intervals asked for become at most 21 in
  // ordinary ranges, well under the cap of 64.
  for (int i = 0; i < 64; ++i) {
    const double v = first + step * i;
    // The small tolerance keeps a last tick that rounding puts just above v_hi.
    if (v > v_hi + step * 1e-6) break;
    out.ticks.push_back(v);
  }
  out.step = step;
  // Enough decimals to tell neighbouring ticks apart, up to 6: step 0.5 gives 1, step 0.02 gives
  // 2.
  out.decimals = step >= 1.0 ? 0 : static_cast<int>(std::min(-std::floor(std::log10(step)), 6.0));
  return out;
}

std::optional<std::size_t> nearest_sample_index(std::span<const double> times, std::size_t n,
                                                double t) {
  n = std::min(n, times.size());
  // With samples present, a NaN time gives index 0, so the caller still gets a valid index; its
  // value then comes from the first sample.
  if (n == 0 || std::isnan(t)) return n == 0 ? std::nullopt : std::optional<std::size_t>(0);
  const auto b = times.begin();
  // i is the first sample not before t, so t lies between i - 1 and i. With times 0, 1, 2 and t =
  // 1.5, i is 2, both neighbours are 0.5 away, and the strict comparison below picks index 1.
  const std::size_t i =
      static_cast<std::size_t>(std::lower_bound(b, b + static_cast<std::ptrdiff_t>(n), t) - b);
  if (i == 0) return 0;
  if (i >= n) return n - 1;
  // The earlier of two equally near samples.
  return (times[i] - t < t - times[i - 1]) ? i : i - 1;
}

namespace {

std::vector<PlotXY> trace_points_of(const CompareTrace& tr, const std::optional<TraceSamples>& s,
                                    std::uint64_t width_px, double lo, double hi) {
  if (!s) return {};
  const auto b = s->t.begin();
  // Samples at exactly the trace's start and end are both included.
  const std::size_t i0 = static_cast<std::size_t>(std::lower_bound(b, s->t.end(), tr.start) - b);
  const std::size_t i1 = static_cast<std::size_t>(std::upper_bound(b, s->t.end(), tr.end) - b);
  // No sample in the span, or an end before the start. Without this return, i1 - i0 could wrap to
  // a huge length.
  if (i1 <= i0) return {};
  DecimationCache out;
  // The time shift puts the trace's start at its offset on the plot: with start 100 and offset 2,
  // the sample at 105 is shown at 7. compare_trace_value undoes the same shift.
  decimate_samples(s->t.subspan(i0, i1 - i0), s->v.subspan(i0, i1 - i0), tr.offset - tr.start,
                   width_px, lo, hi, out);
  if (s->affine)
    for (PlotXY& p : out.points) p.y = s->offset + s->scale * p.y;
  // The explicit move is needed: a member of a local variable would otherwise be copied on return.
  return std::move(out.points);
}

// Bit patterns let numbers and addresses share one key. A NaN also compares equal to itself this
// way, so it does not force the points to be made again at each call.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint64_t bits(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

std::vector<PlotXY> compare_trace_points(const CompareTrace& tr, const std::string& channel_name,
                                         std::uint64_t width_px, double lo, double hi) {
  return trace_points_of(tr, trace_samples(tr, channel_name), width_px, lo, hi);
}

const std::vector<PlotXY>& kept_compare_trace_points(const PlotCurve& curve, std::size_t index,
                                                     const CompareTrace& tr,
                                                     const std::string& channel_name,
                                                     std::uint64_t width_px, double lo, double hi) {
  // The points are kept in the curve although it is passed as const. The vector grows to the
  // highest index asked for, and growing may move its entries, so a returned reference must be
  // used before the next call for this curve.
  if (curve.trace_points.size() <= index) curve.trace_points.resize(index + 1);
  PlotCurve::TracePoints& kept = curve.trace_points[index];
  const auto s = trace_samples(tr, channel_name);
  // Values made here (a filter without prepared values) live only for this call: never kept.
  if (!s || !s->owned.empty()) {
    // Clearing the key makes the next call with lasting samples build its points again instead of
    // taking these for current.
    kept.key = {};
    kept.points = trace_points_of(tr, s, width_px, lo, hi);
    return kept.points;
  }
  // The key holds the samples' addresses and lengths, not their contents, and an address alone
  // cannot tell new values stored at the same place; the source's generation goes with it for
  // that. Anything new that changes the result of trace_points_of has to be added here, or old
  // points stay on screen.
  const std::array<std::uint64_t, 14> key{bits(s->t.data()),
                                          s->t.size(),
                                          bits(s->v.data()),
                                          s->v.size(),
                                          s->affine ? 1u : 2u,
                                          bits(s->scale),
                                          bits(s->offset),
                                          bits(tr.start),
                                          bits(tr.end),
                                          bits(tr.offset),
                                          width_px,
                                          bits(lo),
                                          bits(hi),
                                          tr.source->generation};
  if (kept.key != key) {
    kept.key = key;
    kept.points = trace_points_of(tr, s, width_px, lo, hi);
  }
  return kept.points;
}

double compare_trace_value(const CompareTrace& tr, const std::string& channel_name,
                           double plot_time) {
  const auto s = trace_samples(tr, channel_name);
  if (!s) return kNaN;
  // The inverse of the shift used for drawing: with start 100 and offset 2, plot time 7 reads the
  // sample nearest 105. The whole channel is searched, not just the part between the trace's start
  // and end.
  const auto i = nearest_sample_index(s->t, s->t.size(), tr.start - tr.offset + plot_time);
  if (!i) return kNaN;
  const double v = s->v[*i];
  return s->affine ? s->offset + s->scale * v : v;
}

void time_plot_curves(const PlotWindow& w, const Dataset& ds, const TimePlotFrame& f,
                      std::span<const CompareTrace> traces, const ThemeColors& theme) {
  std::vector<PlotXY> pts;
  // Y extent of what is drawn over lo … hi, for the shared automatic layout.
  double ext_lo = std::numeric_limits<double>::infinity(), ext_hi = -ext_lo;
  // Points outside lo … hi do not count, so a neighbour beyond the visible edge cannot stretch the
  // fitted axis.
  auto extend = [&](std::span<const PlotXY> p) {
    for (const PlotXY& q : p)
      if (std::isfinite(q.y) && q.x >= f.lo && q.x <= f.hi)
        ext_lo = std::min(ext_lo, q.y), ext_hi = std::max(ext_hi, q.y);
  };
  auto extend_value = [&](double v) {
    if (std::isfinite(v)) ext_lo = std::min(ext_lo, v), ext_hi = std::max(ext_hi, v);
  };
  // Maps into a scratch copy, because the source points are kept between frames in real values and
  // must not be changed. The buffer is reused from curve to curve.
  auto place = [&](std::size_t i, std::span<const PlotXY> src) {
    pts.assign(src.begin(), src.end());
    if (f.slots)
      for (PlotXY& p : pts) p.y = map_to_slot(p.y, f.range_of[i], f.slot_of[i]);
  };

  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const PlotCurve& c = w.curves[i];
    if (c.hidden) continue;
    const std::string label = curve_label(c, ds);
    if (!f.compare) {
      // `waiting` may be shorter than the curve list; a curve past its end counts as ready.
      if (i < f.waiting.size() && f.waiting[i]) continue;
      const DecimationCache& dc = decimate_curve(c, ds, w.width_px, f.lo, f.hi);
      place(i, dc.points);
      const bool selected = w.selected_curve && *w.selected_curve == i;
      plot_line(label, pts, PlotLineStyle{u32(curve_rgba(c)), selected ? 2.8f : 1.2f});
      extend(pts);
      const PlotLineStyle ref_style{u32(scale_colour(curve_rgba(c), 0.55f)), 1.0f, 6.0f};
      for (const RefLine& r : c.ref_lines) {
        // Min, max and mean wait for the range (the previous one serves meanwhile).
        if (r.kind != RefLine::Kind::Custom && c.range_state == CurveRangeState::Preparing) continue;
        double v = r.kind == RefLine::Kind::Min   ? c.value_min
                   : r.kind == RefLine::Kind::Max ? c.value_max
                   : r.kind == RefLine::Kind::Avg ? c.value_mean
                                                  : r.value;
        // Same mapping as the curve's own points, so the reference line stands at its value on
        // that curve's axis.
        if (f.slots) v = map_to_slot(v, f.range_of[i], f.slot_of[i]);
        plot_hline(label, v, ref_style);
        // Counts a reference line in the extent, so that one lying beyond the data still fits on
        // the automatic axis.
        extend_value(v);
      }
    } else {
      if (c.channel_index >= ds.channels.size()) continue;
      const std::string& name = ds.channels[c.channel_index].name;
      for (std::size_t t = 0; t < traces.size(); ++t) {
        const CompareTrace& tr = traces[t];
        const std::vector<PlotXY>& tp =
            kept_compare_trace_points(c, t, tr, name, w.width_px, f.lo, f.hi);
        // A trace is left out when its source lacks the channel; one that has the channel but no
        // points in the span is still passed to plot_line. Lines take the trace's colour, not the
        // curve's.
        if (tp.empty() && !trace_channel(tr, name)) continue;
        place(i, tp);
        plot_line(label + " \u2014 " + tr.label, pts,
                  PlotLineStyle{u32(curve_rgba(tr.colour)), tr.is_reference ? 2.4f : 1.4f});
        extend(pts);
      }
    }
  }

  // Separators.
  if (f.slots) {
    const std::vector<ValueRange> bands = area_bands(w.area_heights);
    // One line at the lower edge of each band but the last.
    for (std::size_t a = 0; a + 1 < bands.size(); ++a)
      plot_hline("", bands[a].first, PlotLineStyle{u32(theme.grid_major), 2.0f});
    if (w.y_layout.kind == LK::Lanes) {
      const std::size_t areas = std::max<std::size_t>(bands.size(), 1);
      std::vector<std::size_t> count(areas, 0);
      for (const PlotCurve& c : w.curves) ++count[area_of(c, areas)];
      for (std::size_t a = 0; a < bands.size(); ++a) {
        const double lo = bands[a].first, d = bands[a].second - bands[a].first;
        // Same division as in curve_slots, hidden curves counted, so the lines fall between the
        // lanes: two curves in 0 to 1 give one line at 0.5.
        for (std::size_t r = 1; count[a] >= 2 && r < count[a]; ++r)
          plot_hline("", lo + d * static_cast<double>(r) / static_cast<double>(count[a]),
                     PlotLineStyle{u32(theme.grid_minor), 1.0f});
      }
    }
  } else {
    // The zero line is part of the extent, so an automatic axis fitted to the drawing includes 0.
    plot_hline("", 0.0, PlotLineStyle{u32(theme.secondary), 1.0f});
    extend_value(0.0);
  }

  // Cursor and split lines.
  const CursorStyle cs = w.cursor_mode;
  // SingleCross marks the selected curve; with none selected there is nothing to put the cross on,
  // and the vertical line shows the cursor instead.
  if (cs == CursorStyle::Vertical || cs == CursorStyle::Horizontal ||
      cs == CursorStyle::Intersection || (cs == CursorStyle::SingleCross && !w.selected_curve))
    plot_vline("curseur", f.cursor, PlotLineStyle{u32(theme.accent), 1.0f});
  for (double t : w.split_marks)
    plot_vline("coupe", t, PlotLineStyle{u32(Rgba{224, 48, 48, 255}), 1.6f});

  // Y axis.
  if (f.slots) {
    // Slot layouts have a fixed axis just wider than 0 … 1; the extent gathered above is not used.
    plot_set_y(-0.015, 1.015);
  } else if (w.y_layout.kind == LK::SharedAutoVisible) {
    const ValueRange r = shared_visible_range(w, ds, f.lo, f.hi);
    const double m = std::max((r.second - r.first) * 0.05, kEps);
    plot_set_y(r.first - m, r.second + m);
  } else if (w.y_layout.kind == LK::SharedFixed) {
    plot_set_y(w.y_layout.min, w.y_layout.max);
  } else if (ext_lo <= ext_hi) {
    // Fitted to what is drawn, as the widget's automatic bounds do (5 % on each side).
    if (ext_hi > ext_lo) {
      // Values from 10 to 20 with the zero line give an extent of 0 to 20, a margin of 1 and an
      // axis from -1 to 21.
      const double m = (ext_hi - ext_lo) * 0.05;
      plot_set_y(ext_lo - m, ext_hi + m);
    } else {
      // Lower and upper extent are equal when all that is drawn lies at 0, as the zero line is
      // included. The 0.5 then gives an axis from -0.5 to 0.5 instead of an empty one.
      const double h = std::max(std::fabs(ext_lo) * 0.05, 0.5);
      plot_set_y(ext_lo - h, ext_hi + h);
    }
  }
}

bool any_curve_waiting(const PlotWindow& w, const TimePlotFrame& f) {
  // The compare branch of time_plot_curves does not look at `waiting`, so nothing is left out for
  // it there.
  if (f.compare) return false;
  for (std::size_t i = 0; i < w.curves.size() && i < f.waiting.size(); ++i)
    if (!w.curves[i].hidden && f.waiting[i]) return true;
  return false;
}

void draw_curve_axis(ImDrawList* dl, const PlotTransform& t, float x, ValueRange v, ValueRange slot,
                     Rgba colour) {
  if (!(v.first < v.second)) return;
  const float y0 = t.screen_y(slot.first), y1 = t.screen_y(slot.second);
  const ValueAxisTicks ticks = value_axis_ticks(v.first, v.second, std::fabs(y0 - y1));
  ImFont* font = ui_font(11.0f);
  const float size = 11.0f;
  const ImU32 col = u32(colour);
  // A label centred on its tick, moved inside its slot and the plot when its tick lies at an
  // edge (above the plot is the window's title bar, beside a lane the next lane's labels); one
  // that would then cover the label before it is left out.
  const float top = std::max(t.rect.y0, std::min(y0, y1));
  const float bottom = std::min(t.rect.y1, std::max(y0, y1));
  std::optional<std::pair<float, float>> last;  // the last label's top and bottom
  for (double tv : ticks.ticks) {
    const float y = t.screen_y(map_to_slot(tv, v, slot));
    dl->AddLine(ImVec2(x - 3.0f, y), ImVec2(x, y), col, 1.0f);
    // Rounding can leave the zero tick at something like -1e-17, which would print with a minus
    // sign; anything far below one step is printed as plain 0.
    const std::string s =
        fmt::format("{:.{}f}", std::fabs(tv) < ticks.step * 1e-9 ? 0.0 : tv, ticks.decimals);
    const ImVec2 sz =
        font ? font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str()) : ImGui::CalcTextSize(s.c_str());
    // A label taller than its slot is dropped while its tick stays. This also keeps the bounds of
    // the clamp below in order.
    if (sz.y > bottom - top) continue;
    const float ly = std::clamp(y - sz.y * 0.5f, top, bottom - sz.y);
    // The overlap is tested from both sides, so it holds whether labels run up or down the screen.
    if (last && ly < last->second && last->first < ly + sz.y) continue;
    last = std::pair(ly, ly + sz.y);
    dl->AddText(font, size, ImVec2(x - 5.0f - sz.x, ly), col, s.c_str());
  }
}

void draw_margin_axes(ImDrawList* dl, const PlotWindow& w, const TimePlotFrame& f,
                      const PlotTransform& t, float window_left, const ThemeColors& theme) {
  const float margin = left_margin(w);
  const ScreenRect& r = t.rect;
  const float sep = window_left + margin + 1.0f;
  dl->AddLine(ImVec2(sep, r.y0), ImVec2(sep, r.y1), u32(theme.grid_major), 1.0f);

  // Without slots the axis shows the plot's real Y bounds. Passing them as both range and slot
  // makes map_to_slot leave values as they are. `only` matters when exactly one curve is shown;
  // the axis then takes its colour.
  if (!f.slots) {
    std::size_t shown = 0, only = 0;
    for (std::size_t i = 0; i < w.curves.size(); ++i)
      if (!w.curves[i].hidden) ++shown, only = i;
    const Rgba col = shown == 1 ? curve_rgba(w.curves[only]) : theme.muted;
    const ValueRange y{t.bounds.y.min, t.bounds.y.max};
    draw_curve_axis(dl, t, sep, y, y, col);
    return;
  }
  const std::size_t areas = area_count(w);
  const LK k = w.y_layout.kind;
  auto waits = [&f](std::size_t i) { return i < f.waiting.size() && f.waiting[i]; };
  if (k == LK::Overlay || k == LK::Manual) {
    for (std::size_t a = 0; a < areas; ++a) {
      std::vector<std::size_t> in;
      for (std::size_t i = 0; i < w.curves.size(); ++i)
        if (!w.curves[i].hidden && !waits(i) && area_of(w.curves[i], areas) == a) in.push_back(i);
      for (std::size_t j = 0; j < in.size(); ++j) {
        // Spreads the area's axes evenly, the last one 4 points inside the margin. With a margin
        // of 162, three curves stand at about 52.7, 105.3 and 158, and a single curve in another
        // area stands at 158. left_margin also counts waiting curves, so the margin keeps its
        // width when one becomes ready.
        const float x = window_left + static_cast<float>(j + 1) * (margin - 4.0f) /
                                          static_cast<float>(std::max<std::size_t>(in.size(), 1));
        draw_curve_axis(dl, t, x, f.range_of[in[j]], f.slot_of[in[j]], curve_rgba(w.curves[in[j]]));
      }
    }
  } else if (k == LK::Lanes) {
    // Lanes lie one above the other, so all their axes can stand at the separator without covering
    // each other.
    for (std::size_t i = 0; i < w.curves.size(); ++i)
      if (!w.curves[i].hidden && !waits(i))
        draw_curve_axis(dl, t, sep, f.range_of[i], f.slot_of[i], curve_rgba(w.curves[i]));
  } else {
    // Curves of one area share a slot here, so one axis stands for the area: that of its first
    // curve that is shown and ready, in a neutral colour.
    for (std::size_t a = 0; a < areas; ++a)
      for (std::size_t i = 0; i < w.curves.size(); ++i)
        if (!w.curves[i].hidden && !waits(i) && area_of(w.curves[i], areas) == a) {
          draw_curve_axis(dl, t, sep, f.range_of[i], f.slot_of[i], theme.muted);
          break;
        }
  }
}

}  // namespace tv
