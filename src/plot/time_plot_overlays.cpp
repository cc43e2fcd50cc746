/*
 * Places and paints what lies over the plot: read-outs at the cursor, cursor and extreme marks,
 * lap marks, the time box and the hint. Layout is kept apart from painting: it takes a function
 * that measures text and returns rectangles, so the rectangles that are painted can also be tested
 * for clicks. Labels avoid each other through a growing list of taken rectangles, filled in a
 * fixed order: read-outs, then the time box, then the extreme labels curve by curve. Positions
 * come from the plot's transform, with curve values mapped through their slots as the lines are.
 */
#include "plot/time_plot_overlays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "plot_model/decimate.h"

namespace tv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// These sizes serve for measuring, for drawing and as the height of the text rectangles. Using
// another size in just one of these places would make text and rectangle disagree.
constexpr float kReadoutSize = 12.5f;
constexpr float kCompareReadoutSize = 11.5f;
constexpr float kMarkSize = 11.0f;

ImU32 u32(Rgba c) { return to_u32(c); }

void text_at(ImDrawList* dl, float size, ImVec2 pos, Rgba colour, const std::string& s) {
  const std::string shown = ui_text(s);
  dl->AddText(ui_font(size), size, pos, u32(colour), shown.c_str());
}

// Measures the string after ui_text, as text_at draws it; the width of the unconverted string
// could differ. Without a font of that size, ImGui's current font gives the measure.
ImVec2 text_size(float size, const std::string& s) {
  const std::string shown = ui_text(s);
  if (ImFont* f = ui_font(size)) return f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  return ImGui::CalcTextSize(shown.c_str());
}

// The height at which a value of curve i is drawn.
float value_y(const TimePlotFrame& f, const PlotTransform& t, std::size_t i, double v) {
  // Makes the same choice as the line drawing, through the slot when slots are in use and directly
  // otherwise, so marks sit on their curves.
  return t.screen_y(f.slots ? map_to_slot(v, f.range_of[i], f.slot_of[i]) : v);
}

// Strict comparisons: rectangles that just touch do not meet.
bool meets(const ScreenRect& a, const ScreenRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool meets_any(const ScreenRect& r, std::span<const ScreenRect> taken) {
  return std::any_of(taken.begin(), taken.end(), [&](const ScreenRect& o) { return meets(r, o); });
}

// `r` moved down, as little as needed, until it meets nothing of `taken`; kept above the
// plot's bottom (where it may then cover something: the plot is too short for all).
ScreenRect below_taken(ScreenRect r, std::span<const ScreenRect> taken, const ScreenRect& plot) {
  // One move can push the rectangle into the next obstacle, hence the repeated passes. A box from
  // 3 to 19.5 over lines at 6 to 18.5 and 23 to 35.5 moves first to 19.5, then to 36.5. It goes
  // only downwards, so an obstacle once passed is not met again, and one pass per obstacle plus a
  // last check is enough.
  for (std::size_t pass = 0; pass <= taken.size(); ++pass) {
    float lowest = r.y0;
    for (const ScreenRect& o : taken)
      if (meets(r, o)) lowest = std::max(lowest, o.y1 + 1.0f);
    if (lowest == r.y0) break;
    const float h = r.height();
    r.y0 = lowest;
    r.y1 = lowest + h;
  }
  // Staying inside the plot comes before avoiding the others, so a caller that needs a free place
  // has to test the result again. If the plot is shorter than the rectangle, their tops are
  // aligned.
  if (r.y1 > plot.y1) {
    const float h = r.height();
    r.y0 = std::max(plot.y0, plot.y1 - h);
    r.y1 = r.y0 + h;
  }
  return r;
}

}  // namespace

double curve_value_at(const PlotCurve& curve, const Dataset& ds, double t) {
  const CurveSamples s = curve_samples(curve, ds);
  // A curve is drawn at sample time plus shift_x, so the shift is taken off before the search:
  // with a shift of 2, the cursor at 10 reads the sample nearest 8. A curve without samples gives
  // NaN.
  const auto i = nearest_sample_index(s.t, s.v.size(), t - curve.shift_x);
  return i ? s.v[*i] : kNaN;
}

std::string readout_text(const std::string& label, double value, std::optional<double> ref_value,
                         bool selected) {
  std::string s = selected ? "\u25B6 " : "";
  s += label;
  s += fmt::format(" = {:.3f}", value);
  // The difference is left out unless both values are finite. Value 12.5 against reference 10
  // gives "label = 12.500  Δ+2.500".
  if (ref_value && std::isfinite(value) && std::isfinite(*ref_value))
    s += fmt::format("  \u0394{:+.3f}", value - *ref_value);
  return s;
}

std::string time_box_text(double cursor, std::optional<double> reference) {
  std::string s = fmt::format("{:.3f} s", cursor);
  // Cursor minus reference with its sign, so it is negative while the cursor stands before the
  // reference.
  if (reference) s += fmt::format("  \u0394{:+.3f} s", cursor - *reference);
  return s;
}

float readout_x(ValuePlacement placement, const ScreenRect& plot, float cursor_x, float text_w) {
  switch (placement) {
    case ValuePlacement::Left:
      return plot.x0 + 8.0f;
    case ValuePlacement::Follow:
      // The text stands 14 points right of the cursor and flips to its left when it would pass the
      // plot's edge: with the edge at 500, the cursor at 450 and 60 points of text, 524 is too far
      // and the text starts at 376.
      return cursor_x + 14.0f + text_w > plot.x1 ? cursor_x - 14.0f - text_w : cursor_x + 14.0f;
    case ValuePlacement::Right:
    default:
      return plot.x1 - 8.0f - text_w;
  }
}

namespace {

// The first n code points of a UTF-8 text.
std::string first_code_points(const std::string& s, std::size_t n) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the cut falls
  // just before a character's first byte and splits none. For "été" and n = 2 it stops at byte 3
  // and returns "ét". A text of n code points or fewer comes back whole.
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen++ == n) break;
  }
  return s.substr(0, i);
}

// Counts the same lead bytes as first_code_points, so the result is a valid upper limit for its n.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// "channel — file = value" within `room` points: the file's label is cut short first, then the
// channel's, each ending in "…"; the value is always whole.
std::string fit_compare_readout(const std::string& channel, const std::string& file,
                                const std::string& value, float room, const TextWidth& width) {
  const auto text = [&](const std::string& c, const std::string& f) {
    return c + " \u2014 " + f + value;
  };
  const auto fits = [&](const std::string& t) { return width(t, kCompareReadoutSize) <= room; };
  std::string whole = text(channel, file);
  if (fits(whole)) return whole;
  // The longest cut of `s` (ending in "…") for which make(cut) fits; "…" alone when none does.
  const auto cut = [&](const std::string& s, const auto& make) {
    // Binary search that relies on a longer cut being at least as wide. mid is rounded up so that
    // lo = mid makes progress: with lo 2 and hi 3, rounding down would try 2 again and again.
    std::size_t lo = 0, hi = code_points(s);  // make(first lo + "…") fits or lo = 0
    while (lo < hi) {
      const std::size_t mid = (lo + hi + 1) / 2;
      if (fits(make(first_code_points(s, mid) + "\u2026")))
        lo = mid;
      else
        hi = mid - 1;
    }
    return first_code_points(s, lo) + "\u2026";
  };
  // First the file label is shortened beside the whole channel label. If even "…" in its place is
  // too wide, the file stays at "…" and the channel label is cut instead.
  const std::string f = cut(file, [&](const std::string& x) { return text(channel, x); });
  if (fits(text(channel, f))) return text(channel, f);
  const std::string c = cut(channel, [&](const std::string& x) { return text(x, "\u2026"); });
  // The result may still be wider than the room when the value alone nearly fills it; the caller's
  // placement has to cope with that.
  return text(c, "\u2026");
}

// " = value" of a compare line, or what keeps its formula from being evaluated on that file.
std::string compare_readout_value(const CompareTrace& tr, const std::string& name, double cursor) {
  // Looked up before any value is read: a channel listed here gets a message naming its missing
  // inputs in place of a number.
  if (tr.missing_inputs)
    if (auto it = tr.missing_inputs->find(name); it != tr.missing_inputs->end()) {
      std::string names;
      for (const std::string& n : it->second) names += (names.empty() ? "" : ", ") + n;
      return it->second.size() == 1 ? trf(" : entrée {} absente de ce fichier",
                                          ": input {} missing from this file", names)
                                    : trf(" : entrées {} absentes de ce fichier",
                                          ": inputs {} missing from this file", names);
    }
  // A trace without a value at the cursor gives NaN, which fmt prints as "nan"; the line stays in
  // the list.
  return fmt::format(" = {:.3f}", compare_trace_value(tr, name, cursor));
}

}  // namespace

std::vector<ReadoutLine> layout_readouts(const PlotWindow& w, const Dataset& ds, double cursor,
                                         std::span<const CompareTrace> traces,
                                         const PlotTransform& t, const TextWidth& width) {
  std::vector<ReadoutLine> out;
  const ScreenRect& r = t.rect;
  // Without traces there is one line per curve; with traces, one per shown curve and trace that
  // has the channel.
  if (traces.empty()) {
    const float cx = t.screen_x(cursor);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
      const PlotCurve& c = w.curves[i];
      ReadoutLine line;
      line.curve = i;
      line.selected = w.selected_curve && *w.selected_curve == i;
      line.hidden = c.hidden;
      line.colour = curve_rgba(c);
      const double v = curve_value_at(c, ds, cursor);
      std::optional<double> ref;
      if (w.reference_time) ref = curve_value_at(c, ds, *w.reference_time);
      line.text = readout_text(curve_label(c, ds), v, ref, line.selected);
      const float tw = width(line.text, kReadoutSize);
      const float x = readout_x(w.value_mode, r, cx, tw);
      // The row follows the curve's index, hidden curves included, so hiding a curve leaves the
      // other lines in place and its own line can still be clicked. Index 2 stands 6 + 34 points
      // below the plot's top.
      const float y = r.y0 + 6.0f + 17.0f * static_cast<float>(i);
      // This rectangle serves for painting the text, for finding the clicked line and for keeping
      // other labels away.
      line.rect = {x, y, x + tw, y + kReadoutSize};
      out.push_back(std::move(line));
    }
    return out;
  }
  // In compare mode y moves on only when a line is made, so hidden curves and traces without the
  // channel leave no gaps.
  float y = r.y0 + 6.0f;
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const PlotCurve& c = w.curves[i];
    if (c.hidden || c.channel_index >= ds.channels.size()) continue;
    const std::string& name = ds.channels[c.channel_index].name;
    for (const CompareTrace& tr : traces) {
      if (!tr.source || !find_exact_channel(*tr.source, name)) continue;
      ReadoutLine line;
      line.curve = i;
      line.compare = true;
      line.colour = curve_rgba(tr.colour);
      // 16 is the 8 points kept free at both sides of the plot.
      line.text =
          fit_compare_readout(curve_label(c, ds), tr.label, compare_readout_value(tr, name, cursor),
                              r.width() - 16.0f, width);
      const float tw = width(line.text, kCompareReadoutSize);
      // Compare lines do not follow the cursor: any placement other than Left puts them at the
      // right. The max keeps the start of a line too long for the plot at the left edge, so its
      // beginning stays in view.
      const float x = w.value_mode == ValuePlacement::Left
                          ? r.x0 + 8.0f
                          : std::max(r.x0 + 8.0f, r.x1 - 8.0f - tw);
      line.rect = {x, y, x + tw, y + kCompareReadoutSize};
      y += 15.0f;
      out.push_back(std::move(line));
    }
  }
  return out;
}

bool click_readout(PlotWindow& w, std::span<const ReadoutLine> lines, ScreenPt at) {
  for (const ReadoutLine& l : lines) {
    // Compare lines do not react to clicks. Hidden curves do: their line selects them like any
    // other.
    if (l.compare || !l.rect.contains(at)) continue;
    // A click on the selected curve's line clears the selection. The result tells the caller
    // whether a line took the click.
    if (w.selected_curve && *w.selected_curve == l.curve)
      w.selected_curve.reset();
    else
      w.selected_curve = l.curve;
    return true;
  }
  return false;
}

std::optional<CurveExtremes> curve_extremes(const PlotCurve& curve, const Dataset& ds, double lo,
                                            double hi) {
  const CurveSamples s = curve_samples(curve, ds);
  const double sh = curve.shift_x;
  // The visible range is moved into the curve's own sample times, and the times found are moved
  // back below, so the marks land where the curve is drawn.
  const SampleBounds b = sample_bounds(s.t, lo - sh, hi - sh);
  // Taking the larger bound keeps a reversed range from ending before it begins, and the limit to
  // the value count covers a time base longer than the values.
  const std::size_t end = std::min(std::max(b.lower, b.upper), s.v.size());
  // Read from the block summaries where whole blocks lie inside: drawn every frame.
  const ValueExtremes e = value_extremes(
      s.v, b.lower, end, matching_blocks(curve_value_blocks(curve), curve_values(curve, ds)));
  // The negated comparison also catches NaN; the sample indices are read only after it, when an
  // extreme was found.
  if (!(e.lo <= e.hi)) return std::nullopt;
  return CurveExtremes{s.v[e.imin], s.t[e.imin] + sh, s.v[e.imax], s.t[e.imax] + sh};
}

std::vector<LapMark> lap_marks(std::span<const Lap> laps, const PlotTransform& t) {
  std::vector<LapMark> out;
  const double lo = t.bounds.x.min, hi = t.bounds.x.max;
  float last_label = -std::numeric_limits<float>::infinity();
  // Begins at the second lap, so the start of the first gets no mark. A lap starting exactly on
  // the plot's edge is left out as well.
  for (std::size_t i = 1; i < laps.size(); ++i) {
    if (!(laps[i].start > lo && laps[i].start < hi)) continue;
    LapMark m;
    m.x = t.screen_x(laps[i].start);
    m.number = laps[i].number;
    // A mark is labelled when it is more than 34 points right of the last labelled one, not of the
    // last mark. For marks at 100, 120 and 140, the first and third get labels. The start at minus
    // infinity gives the first visible mark its label. This relies on laps in ascending order of
    // start.
    m.labelled = m.x - last_label > 34.0f;
    if (m.labelled) last_label = m.x;
    out.push_back(m);
  }
  return out;
}

const char* time_plot_hint() {
  return tr("clic droit : curseur \u00B7 zoom \u00B7 disposition \u2014 cadre : glisser droit",
            "right-click: cursor \u00B7 zoom \u00B7 layout \u2014 box: right-drag");
}

ScreenRect time_box_rect(const ScreenRect& plot, float cursor_x, float text_w, float text_h,
                         std::span<const ScreenRect> taken) {
  const float bw = text_w + 12.0f, bh = text_h + 4.0f;
  // Centred on the cursor, then held inside the plot: 60 points of text give a box 72 wide, and a
  // cursor 10 points from the left edge puts the box at that edge. The inner max keeps the clamp's
  // bounds in order when the box is wider than the plot.
  const float x = std::clamp(cursor_x - 0.5f * bw, plot.x0, std::max(plot.x1 - bw, plot.x0));
  const ScreenRect below =
      below_taken({x, plot.y0 + 3.0f, x + bw, plot.y0 + 3.0f + bh}, taken, plot);
  if (!meets_any(below, taken)) return below;
  // The plot is too short to hold the box under what it meets: the highest place, from the top
  // down, where the box moved left of what it meets (the read-outs stand at the right) is free.
  for (float y = plot.y0 + 3.0f; y + bh <= plot.y1; y += 2.0f) {
    ScreenRect c{x, y, x + bw, y + bh};
    // Within a row the box jumps left past what it meets until it is free or leaves the plot. A
    // box from 400 to 472 that meets a read-out starting at 380 moves to 307 … 379. The next row
    // starts again from the place at the cursor.
    for (std::size_t pass = 0; pass <= taken.size() && c.x0 >= plot.x0; ++pass) {
      float right = c.x1;
      for (const ScreenRect& o : taken)
        if (meets(c, o)) right = std::min(right, o.x0 - 1.0f);
      if (right == c.x1) return c;
      c = {right - bw, y, right, y + bh};
    }
  }
  return below;  // nowhere free: the bottom of the plot, as before
}

TimeLabels layout_time_labels(const PlotWindow& w, const Dataset& ds, const TimePlotFrame& f,
                              const PlotTransform& t, std::span<const ReadoutLine> readouts,
                              const TextWidth& width) {
  const ScreenRect& r = t.rect;
  std::vector<ScreenRect> taken;
  // Grown by one point so that labels placed later keep a small gap. The read-outs are fixed by
  // now and do not give way.
  for (const ReadoutLine& l : readouts) taken.push_back(l.rect.expanded(1.0f));

  TimeLabels out;
  out.time_box.text = time_box_text(f.cursor, w.reference_time);
  out.time_box.rect = time_box_rect(r, t.screen_x(f.cursor), width(out.time_box.text, kReadoutSize),
                                    kReadoutSize, taken);
  // The time box becomes an obstacle before the extreme labels are placed, so they make way for
  // it.
  taken.push_back(out.time_box.rect.expanded(1.0f));
  if (f.compare || !w.show_minmax) return out;

  // A label beside its mark: right of it, else left of it, else moved down from the right.
  const auto place = [&](float mark_x, float y, const std::string& text, Rgba colour) {
    const float tw = width(text, kMarkSize);
    // Keeps the label's height within the plot for a mark near its top or bottom; the inner max
    // holds the bounds in order when the plot is lower than the text.
    y = std::clamp(y, r.y0, std::max(r.y0, r.y1 - kMarkSize));
    const ScreenRect right{mark_x + 8.0f, y, mark_x + 8.0f + tw, y + kMarkSize};
    const ScreenRect left{mark_x - 8.0f - tw, y, mark_x - 8.0f, y + kMarkSize};
    ScreenRect at = right;
    if (right.x1 > r.x1 || meets_any(right, taken))
      at = left.x0 >= r.x0 && !meets_any(left, taken) ? left : below_taken(right, taken, r);
    // A placed label is an obstacle for the next ones, so earlier curves get the better places,
    // and a curve's maximum is placed before its minimum.
    taken.push_back(at.expanded(1.0f));
    out.extremes.push_back({at, text, colour});
  };
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const PlotCurve& c = w.curves[i];
    if (c.hidden) continue;
    const auto e = curve_extremes(c, ds, f.lo, f.hi);
    if (!e) continue;
    // With text 11 points high, the maximum's label spans 16 to 5 points above the value and the
    // minimum's 6 to 17 below it, about level with the triangles drawn by draw_time_overlays.
    place(t.screen_x(e->t_max), value_y(f, t, i, e->max) - 16.0f, fmt::format("{:.3f}", e->max),
          curve_rgba(c));
    place(t.screen_x(e->t_min), value_y(f, t, i, e->min) + 6.0f, fmt::format("{:.3f}", e->min),
          curve_rgba(c));
  }
  return out;
}

void draw_lap_marks(ImDrawList* dl, std::span<const Lap> laps, const PlotTransform& t,
                    const ThemeColors& theme) {
  const ScreenRect& r = t.rect;
  const Rgba col = scale_colour(theme.muted, 0.8f);
  // Has to be matched by the PopClipRect at the end; a return in between would leave the clip on
  // the draw list.
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  for (const LapMark& m : lap_marks(laps, t)) {
    dl->AddLine(ImVec2(m.x, r.y0), ImVec2(m.x, r.y1), u32(col), 1.0f);
    if (m.labelled) {
      const std::string s = fmt::format("L{}", m.number);
      const ImVec2 sz = text_size(10.5f, s);
      text_at(dl, 10.5f, ImVec2(m.x + 3.0f, r.y1 - 4.0f - sz.y), col, s);
    }
  }
  dl->PopClipRect();
}

void draw_time_overlays(ImDrawList* dl, const PlotWindow& w, const Dataset& ds,
                        const TimePlotFrame& f, const PlotTransform& t,
                        std::span<const ReadoutLine> readouts, const ThemeColors& theme) {
  const ScreenRect& r = t.rect;
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  const float cx = t.screen_x(f.cursor);

  // Reference band and line.
  if (w.reference_time) {
    const float rx = t.screen_x(*w.reference_time);
    // The cursor may stand on either side of the reference, so the band's corners are put in order
    // first.
    dl->AddRectFilled(ImVec2(std::min(rx, cx), r.y0), ImVec2(std::max(rx, cx), r.y1),
                      u32(Rgba{150, 160, 175, 16}));
    dl->AddLine(ImVec2(rx, r.y0), ImVec2(rx, r.y1), u32(Rgba{224, 48, 48, 255}), 1.6f);
  }

  // Readouts, above the curves on their backing.
  for (const ReadoutLine& l : readouts)
    paint_readout_backing(dl, {l.rect.x0, l.rect.y0}, {l.rect.x1, l.rect.y1});
  // Text is painted in a second loop, after all the backings, so that the backing of one line
  // cannot cover the text of its neighbour.
  for (const ReadoutLine& l : readouts) {
    const float size = l.compare ? kCompareReadoutSize : kReadoutSize;
    text_at(dl, size, ImVec2(l.rect.x0, l.rect.y0), l.colour, l.text);
    if (l.hidden) {
      // Strikes out the line of a hidden curve. Rounding down and adding 0.5 centres the one-point
      // stroke on a pixel row, which keeps it sharp.
      const float y = std::floor((l.rect.y0 + l.rect.y1) * 0.5f) + 0.5f;
      dl->AddLine(ImVec2(l.rect.x0, y), ImVec2(l.rect.x1, y), u32(l.colour), 1.0f);
    }
    if (l.selected) {
      const float y = l.rect.y1 + 1.0f;
      dl->AddLine(ImVec2(l.rect.x0, y), ImVec2(l.rect.x1, y), u32(l.colour), 1.0f);
    }
  }

  if (!f.compare) {
    // Cursor marks.
    const CursorStyle cs = w.cursor_mode;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
      const PlotCurve& c = w.curves[i];
      if (c.hidden) continue;
      // SingleCross marks just the selected curve. With none selected no cross is drawn here, and
      // time_plot_curves draws the vertical cursor line.
      const bool single =
          cs == CursorStyle::SingleCross && w.selected_curve && *w.selected_curve == i;
      if (!(cs == CursorStyle::Horizontal || cs == CursorStyle::Intersection ||
            cs == CursorStyle::MultipleCross || single))
        continue;
      const double v = curve_value_at(c, ds, f.cursor);
      // A curve without a finite value at the cursor gets no mark, as it has no height to draw it
      // at.
      if (!std::isfinite(v)) continue;
      const float y = value_y(f, t, i, v);
      if (cs == CursorStyle::Horizontal) {
        dl->AddLine(ImVec2(r.x0, y), ImVec2(r.x1, y), u32(scale_colour(curve_rgba(c), 0.7f)), 1.0f);
      } else {
        dl->AddLine(ImVec2(cx - 7.0f, y), ImVec2(cx + 7.0f, y), u32(curve_rgba(c)), 1.4f);
        dl->AddLine(ImVec2(cx, y - 7.0f), ImVec2(cx, y + 7.0f), u32(curve_rgba(c)), 1.4f);
      }
    }
    // Minimum and maximum marks (their labels are drawn with the time box).
    if (w.show_minmax) {
      for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        if (c.hidden) continue;
        // Same call and range as in layout_time_labels, so a triangle and its label belong to the
        // same sample. Change both together.
        const auto e = curve_extremes(c, ds, f.lo, f.hi);
        if (!e) continue;
        const ImU32 col = u32(curve_rgba(c));
        const float xM = t.screen_x(e->t_max), yM = value_y(f, t, i, e->max);
        // The tip stops 4 points above the value, so the curve's peak stays visible; the minimum's
        // triangle mirrors it from below.
        dl->AddTriangleFilled(ImVec2(xM - 5.0f, yM - 9.0f), ImVec2(xM + 5.0f, yM - 9.0f),
                              ImVec2(xM, yM - 4.0f), col);
        const float xm = t.screen_x(e->t_min), ym = value_y(f, t, i, e->min);
        dl->AddTriangleFilled(ImVec2(xm - 5.0f, ym + 9.0f), ImVec2(xm, ym + 4.0f),
                              ImVec2(xm + 5.0f, ym + 9.0f), col);
      }
    }
  }

  // Extreme labels and the cursor time box, placed clear of the readouts and of each other.
  const TimeLabels labels = layout_time_labels(
      w, ds, f, t, readouts, [](const std::string& s, float size) { return text_size(size, s).x; });
  // These labels were measured with text_size, which uses the same font and ui_text conversion as
  // text_at, so the painted text fills the rectangles that were kept free.
  for (const OverlayLabel& l : labels.extremes)
    text_at(dl, kMarkSize, ImVec2(l.rect.x0, l.rect.y0), l.colour, l.text);
  const ScreenRect& box = labels.time_box.rect;
  dl->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), u32(theme.accent), 4.0f);
  // The insets of 6 and 2 are half of the 12 and 4 points that time_box_rect adds to the text's
  // size, which centres the text in its box.
  text_at(dl, kReadoutSize, ImVec2(box.x0 + 6.0f, box.y0 + 2.0f), Rgba{26, 18, 6, 255},
          labels.time_box.text);

  // Hint.
  paint_plot_hint(dl, {r.x0, r.y0}, {r.x1, r.y1}, time_plot_hint());
  dl->PopClipRect();
}

}  // namespace tv
