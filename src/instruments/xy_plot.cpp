// The X/Y window's body: Y channels against one X channel, sample by sample, each Y curve in its
// band with its own axis, a readout of the values at the cursor, polynomial best fits, box and
// key zoom, hover scrubbing of the shared cursor, the settings menu and the coefficients window.
#include "instruments/xy_plot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/keyed_job.h"
#include "base/lang.h"
#include "compute/xy_maths.h"
#include "editors/channel_picker.h"
#include "editors/curve_menu.h"
#include "editors/curve_menu_entries.h"
#include "editors/hints.h"
#include "editors/marker_options.h"
#include "editors/number_input.h"
#include "editors/small_editors.h"
#include "instruments/instrument_kind.h"
#include "instruments/miniature.h"
#include "platform/clipboard.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/pixel_picture.h"
#include "platform/plot_theme.h"
#include "platform/plot_widget.h"
#include "plot/time_keys.h"

namespace tv {

namespace {

// The spacing of doubles at 1.0, used as the smallest width of a range so that a flat one does not
// divide by zero.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one Y curve is paired and fitted with, and the key it was made for.
struct XyCurveCache {
  // SIZE_MAX matches no real channel, so a new entry fails the comparison in refresh_pairs and
  // gets filled.
  std::size_t x_channel = SIZE_MAX, y_channel = SIZE_MAX;
  // Kept for comparison and never read through. An address alone is not enough, as new values can
  // sit in the same memory, so the sizes and generations are compared with it.
  const double* x_data = nullptr;
  const double* y_data = nullptr;
  std::size_t x_size = 0, y_size = 0;
  std::uint64_t x_generation = 0, y_generation = 0;
  double y_min = 0.0, y_max = 0.0, y_mean = 0.0;
  // Y on X's times; none when they share them. Shared with the worker mapping the pairs.
  std::shared_ptr<const std::vector<double>> resampled;
  // Tells a fit that was tried without a result from one not tried yet; an empty `coefficients`
  // alone would look the same in both cases.
  bool fit_done = false;
  std::uint64_t fit_degree = 0;
  std::optional<std::vector<double>> coefficients;
  // The finite pairs in plot units (Y in the curve's band), and the band and range they were
  // mapped for.
  // Shared with the worker that makes the curve's picture.
  std::shared_ptr<const std::vector<PlotXY>> mapped = std::make_shared<std::vector<PlotXY>>();
  // Goes up each time `mapped` is replaced. It stands for the points in the picture's key, so they
  // need not be compared one by one.
  std::uint64_t mapped_generation = 0;
  std::optional<std::pair<Band, std::pair<double, double>>> mapped_for;
  // A long curve's pairs are mapped on a worker for a (band, range); the entry is made anew
  // when its data change, which drops the worker.
  KeyedJob<std::pair<Band, std::pair<double, double>>, std::vector<PlotXY>> map_job;
  // A long curve is drawn as its picture at the plot's pixels.
  PixelPicture picture;
};

// Entry i of `curves` belongs to curve i of the window. refresh_pairs has to run first in a frame,
// as it gives both lists the same length.
struct XyCache : BodyCache {
  std::vector<XyCurveCache> curves;
  std::optional<XyMode> last_mode;  // the mode of the last frame drawn
  XyGridCache grid;                 // the Smooth and Percent views' counts
  std::vector<PlotXY> scratch;
};

ImU32 u32(Rgba c) { return to_u32(c); }
ImU32 u32(const CurveColor& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }

// The Y curve's values paired with X's samples (resampled when its time axis is another).
std::span<const double> paired_y(const XyCurveCache& c, std::span<const double> y) {
  // Either way, element j belongs to X's sample j, which lets the callers use one index for both.
  return c.resampled ? std::span<const double>(*c.resampled) : y;
}

// Curves of at least this many pairs are mapped to plot units on a worker.
constexpr std::size_t kXyWorkerPairs = 100'000;

// The finite pairs in plot units (Y in `band` over `range`); nothing when `stop` said so.
template <class Stop>
std::optional<std::vector<PlotXY>> map_pairs(std::span<const double> xv, std::span<const double> yv,
                                             std::pair<double, double> range, Band band,
                                             Stop&& stop);

// Equal as stored: a range that is not a number stays the same key.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Brings each curve's pairing up to date; drops the fit when its data changed.
void refresh_pairs(XyCache& cache, const PlotWindow& w, const Dataset& ds) {
  // Entries are matched by position: after a curve in the middle is removed, the following ones
  // meet another curve's key and are rebuilt. An X curve must exist, so normalise_curves has to
  // return true before this runs.
  cache.curves.resize(w.curves.size());
  const PlotCurve& xc = w.xy_x_curves.front();
  const std::span<const double> xv = curve_values(xc, ds), xt = curve_times(xc, ds);
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const PlotCurve& yc = w.curves[i];
    const std::span<const double> yv = curve_values(yc, ds);
    XyCurveCache& c = cache.curves[i];
    if (c.x_channel == xc.channel_index && c.y_channel == yc.channel_index &&
        c.x_data == xv.data() && c.x_size == xv.size() && c.y_data == yv.data() &&
        c.y_size == yv.size() && c.x_generation == xc.values_generation &&
        c.y_generation == yc.values_generation && same_bits(c.y_min, yc.value_min) &&
        same_bits(c.y_max, yc.value_max) && same_bits(c.y_mean, yc.value_mean))
      continue;
    // Replacing the whole entry drops the mapped pairs, the fit, the picture and a worker still
    // mapping the old data, so nothing made from the old values can land later.
    c = XyCurveCache{};
    c.x_channel = xc.channel_index;
    c.y_channel = yc.channel_index;
    c.x_data = xv.data();
    c.x_size = xv.size();
    c.y_data = yv.data();
    c.y_size = yv.size();
    c.x_generation = xc.values_generation;
    c.y_generation = yc.values_generation;
    c.y_min = yc.value_min;
    c.y_max = yc.value_max;
    c.y_mean = yc.value_mean;
    if (auto r = xy_resampled_y(xt, curve_times(yc, ds), yv))
      c.resampled = std::make_shared<const std::vector<double>>(std::move(*r));
  }
}

// The fit step: a fit for each curve asking for one whose cache is not current.
void fit_step(XyCache& cache, const PlotWindow& w, const Dataset& ds) {
  const std::span<const double> xv = curve_values(w.xy_x_curves.front(), ds);
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    XyCurveCache& c = cache.curves[i];
    const std::optional<std::uint64_t>& want = w.curves[i].best_fit;
    // Switching the fit off forgets its result, so switching it on again computes a new one, even
    // at the same degree.
    if (!want) {
      c.coefficients.reset();
      c.fit_done = false;
      continue;
    }
    if (c.coefficients && c.fit_degree == *want) continue;
    // Too few pairs are tried again next frame only when the data changes (the cache key).
    if (c.fit_done && c.fit_degree == *want) continue;
    // Reached for a new entry or another degree: going from 2 to 3 fails both tests above. The fit
    // uses raw data values, not band units, so changing the layout does not ask for a new one.
    c.coefficients = fit_polynomial(xv, paired_y(c, curve_values(w.curves[i], ds)), *want);
    c.fit_degree = *want;
    c.fit_done = true;
  }
}

// First Y becomes X when there is none; one X curve; every Y on it. False in the empty state.
bool normalise_curves(PlotWindow& w) {
  // With three Y curves and no X, the first becomes X and two stay. A single curve is left where
  // it is, since moving it would leave nothing to plot against it.
  if (w.xy_x_curves.empty() && w.curves.size() >= 2) {
    w.xy_x_curves.push_back(std::move(w.curves.front()));
    w.curves.erase(w.curves.begin());
  }
  if (w.xy_x_curves.empty() || w.curves.empty()) return false;
  // The first X curve is kept and the others are dropped.
  if (w.xy_x_curves.size() > 1) w.xy_x_curves.resize(1);
  for (PlotCurve& c : w.curves) c.x_axis = 0;
  if (w.xy_single_curve && *w.xy_single_curve >= w.curves.size()) w.xy_single_curve.reset();
  if (w.selected_curve && *w.selected_curve >= w.curves.size()) w.selected_curve.reset();
  return true;
}

// In these two layouts the curves' bands may share the same height, so each gets an axis column of
// its own; otherwise the axes sit one above the other on a single line.
bool own_axes(const YLayout& y) {
  return y.kind == YLayout::Kind::Overlay || y.kind == YLayout::Kind::Manual;
}

// The cast needs both enums to list their shapes in the same order; a shape added to one has to be
// added at the same place in the other.
PlotMarker marker_of(MarkerShape m) { return static_cast<PlotMarker>(static_cast<int>(m)); }

float text_width(const std::string& s, float size) {
  if (ImFont* f = ui_font(size)) return f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str()).x;
  return ImGui::CalcTextSize(s.c_str()).x;
}

void draw_text(ImDrawList* dl, float size, ImVec2 at, ImU32 col, const std::string& s) {
  dl->AddText(ui_font(size), size, at, col, s.c_str());
}

double band_y(double v, std::pair<double, double> range, Band band) {
  return band.first + (v - range.first) / std::max(range.second - range.first, kEps) *
                          (band.second - band.first);
}

template <class Stop>
std::optional<std::vector<PlotXY>> map_pairs(std::span<const double> xv, std::span<const double> yv,
                                             std::pair<double, double> range, Band band,
                                             Stop&& stop) {
  // Samples past the end of the shorter series have no partner and are left out.
  const std::size_t m = std::min(xv.size(), yv.size());
  std::vector<PlotXY> out;
  out.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    // Asked once every 65,536 pairs, which costs little and still ends a dropped job soon. The
    // test is also true at j = 0, so a job already cancelled stops before its first pair.
    if ((j & 0xFFFF) == 0 && stop()) return std::nullopt;
    // Skipped pairs close up the output, so an index in it is no longer a sample number. Code that
    // needs the sample's time has to walk the original values instead.
    if (std::isfinite(xv[j]) && std::isfinite(yv[j])) out.push_back({xv[j], band_y(yv[j], range, band)});
  }
  return out;
}

// The per-curve value axes of the left margin.
void draw_axes(ImDrawList* dl, const PlotWindow& w, const std::vector<std::size_t>& visible,
               const std::vector<Band>& bands, const std::vector<std::pair<double, double>>& ranges,
               const PlotTransform& t, float L, float M, const ThemeColors& theme) {
  // The clip reaches 9 pixels past the plot at the top and bottom, so a label centred on an edge
  // tick is not cut in half.
  dl->PushClipRect(ImVec2(L, t.rect.y0 - 9.0f), ImVec2(L + M + 2.0f, t.rect.y1 + 9.0f), true);
  dl->AddLine(ImVec2(L + M + 1.0f, t.rect.y0), ImVec2(L + M + 1.0f, t.rect.y1), u32(theme.muted),
              1.0f);
  // For two curves with their own axes M is 2 * 52 + 6 = 110, which gives columns of 53 pixels and
  // axes at L + 53 and L + 106.
  const float wdt = (M - 4.0f) / static_cast<float>(std::max<std::size_t>(visible.size(), 1));
  for (std::size_t p = 0; p < visible.size(); ++p) {
    const std::size_t k = visible[p];
    const auto [lo, hi] = ranges[k];
    // Written as a negation so that a range holding NaN is skipped as well.
    if (!(lo < hi)) continue;
    const float ax = own_axes(w.y_layout) ? L + wdt * static_cast<float>(p + 1) : L + M + 1.0f;
    // About one tick per 40 pixels of the band, rounded to a step of 1, 2, 5 or 10 times a power
    // of ten. A band of 200 pixels over 0 to 10 gives c = 5, s = 2, m = 1 and r = 2, so the step
    // is 2 and the ticks are 0, 2, 4, 6, 8 and 10.
    const float px = std::fabs(t.screen_y(bands[k].first) - t.screen_y(bands[k].second));
    const double c = std::clamp(std::floor(px / 40.0f), 2.0f, 12.0f);
    const double s = std::max(hi - lo, 1e-12) / c;
    const double m = std::pow(10.0, std::floor(std::log10(s)));
    const double r = s / m;
    const double step = m * (r < 1.5 ? 1.0 : r < 3.5 ? 2.0 : r < 7.5 ? 5.0 : 10.0);
    if (!(std::isfinite(step) && step > 0.0)) continue;
    // As many decimals as the step needs: for 0.05 the logarithm is about -1.3, its floor is -2,
    // and labels get two decimals.
    const int dec = step >= 1.0 ? 0 : std::min(static_cast<int>(-std::floor(std::log10(step))), 6);
    const ImU32 col = u32(w.curves[k].color);
    double v = step * std::ceil(lo / step);
    // The small slack keeps the tick at `hi` when the repeated additions land slightly above it.
    // The limit of 64 ends the loop even if the step is too small to change v.
    for (int n = 0; n < 64 && v <= hi + step * 1e-6; ++n, v += step) {
      const float y = t.screen_y(band_y(v, ranges[k], bands[k]));
      dl->AddLine(ImVec2(ax - 3.0f, y), ImVec2(ax, y), col, 1.0f);
      const std::string label = fmt::format("{:.{}f}", v, dec);
      draw_text(dl, 11.0f, ImVec2(ax - 5.0f - text_width(label, 11.0f), y - 5.5f), col, label);
    }
  }
  dl->PopClipRect();
}

// A curve's colour as the text colour of its menu entry.
ImU32 curve_text_colour(const PlotCurve& c) {
  // The alpha is forced to 255, so a nearly transparent curve still has a readable menu entry.
  return IM_COL32(c.color[0], c.color[1], c.color[2], 255);
}

// "Points": the scatter switch and the marker options, greyed out while the points are off.
void scatter_menu(PlotWindow& w) {
  ImGui::Checkbox(ui_text(tr("Nuage de points", "Scatter (points)")).c_str(), &w.xy_points);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ui_text(tr("Trace les couples (x, y) en points non connectés",
                                       "Draws the (x, y) pairs as unconnected points"))
                                .c_str());
  point_marker_options(w.xy_points, w.xy_marker, w.xy_point_radius, w.xy_point_filled);
}

void xy_zoom_entries(PlotWindow& w, const XyView& current, std::pair<double, double> x_extent) {
  if (ImGui::MenuItem(ui_text(tr("Tout afficher  (Début)", "Zoom max  (Home)")).c_str())) {
    // The view is left in xy_pending_view instead of being applied, because this frame's plot is
    // already drawn; xy_plot_ui applies it at the next one. A new zoom clears the redo list, which
    // belonged to the abandoned path.
    w.xy_zoom_undo.push_back(current);
    w.xy_zoom_redo.clear();
    // The bands fill 0 to 1 in plot units; 0.02 on each side keeps curves off the frame.
    w.xy_pending_view = XyView{x_extent.first, x_extent.second, -0.02, 1.02};
  }
  if (ImGui::MenuItem(ui_text(tr("Annuler le zoom  (Ctrl+Z)", "Zoom undo  (Ctrl+Z)")).c_str(),
                      nullptr, false, !w.xy_zoom_undo.empty())) {
    // The current view moves to the other list before the stored one is taken. After zooming from
    // A to B, undo holds A; choosing undo puts B on redo and makes A pending. The entry is
    // disabled while its list is empty, so back() has something to read.
    w.xy_zoom_redo.push_back(current);
    w.xy_pending_view = w.xy_zoom_undo.back();
    w.xy_zoom_undo.pop_back();
  }
  if (ImGui::MenuItem(ui_text(tr("Rétablir le zoom  (Ctrl+Y)", "Zoom redo  (Ctrl+Y)")).c_str(),
                      nullptr, false, !w.xy_zoom_redo.empty())) {
    w.xy_zoom_undo.push_back(current);
    w.xy_pending_view = w.xy_zoom_redo.back();
    w.xy_zoom_redo.pop_back();
  }
  small_dim_text(tr("Cadre : glisser bouton droit — +/− : zoom", "Box: right-drag — +/−: zoom"));
}

// The Smooth and Percent views of the first X/Y pair: the plot in data units with its grid of
// counts painted over it, and the share of the cursor's cell.
void grid_view(PlotWindow& w, const Dataset& ds, XyCache& cache, double cursor, bool mode_changed,
               float L, float R, float top, float H) {
  const ThemeColors& theme = theme_colors();
  const bool smooth = w.xy_mode == XyMode::Smooth;
  const PlotCurve& xc = w.xy_x_curves.front();
  const PlotCurve& yc = w.curves.front();
  const std::span<const double> xv = curve_values(xc, ds), xt = curve_times(xc, ds);
  // Read from the first cache entry, which refresh_pairs must have brought up to date in this
  // frame.
  const std::span<const double> yv = paired_y(cache.curves.front(), curve_values(yc, ds));
  const auto xr = xy_value_range(xc.value_min, xc.value_max);
  const auto yr = xy_value_range(yc.value_min, yc.value_max);
  // Percent uses 12 by 9 cells, large enough for a number in each; Smooth shows colour alone and
  // can use 48 by 36.
  const std::size_t cols = smooth ? 48 : 12, rows = smooth ? 36 : 9;
  // The key holds what the counts depend on: both series with their generations, the grid's size
  // and the ranges. Panning or zooming changes none of these.
  const XyGrid& g =
      cache.grid.get(xv, yv,
                     XyGridKey{xv.data(), yv.data(), xv.size(), yv.size(), xc.values_generation,
                               yc.values_generation, cols, rows, xr, yr});

  PlotOptions opt = themed_plot_options();
  const std::string x_label = ui_text(channel_label(ds, xc.channel_index));
  // Both labels are kept in named strings because the options hold bare pointers to their
  // characters, which must stay valid while the plot is being built.
  const std::string y_label = ui_text(channel_label(ds, yc.channel_index));
  opt.x_label = x_label.c_str();
  opt.y_label = y_label.c_str();
  opt.box_zoom = false;
  opt.pan_y = true;
  opt.default_bounds = PlotBounds{{xr.first, xr.second}, {yr.first, yr.second}};
  ImGui::SetCursorScreenPos(ImVec2(L, top));
  const std::string plot_id = fmt::format("xy_plot{}", w.id);
  begin_plot(plot_id.c_str(), R - L, H, opt);
  if (!opt.grid) {
    const ScreenRect& pr = plot_frame().transform.rect;
    paint_plot_background(ImGui::GetWindowDrawList(), {pr.x0, pr.y0}, {pr.x1, pr.y1});
  }
  // The plot keeps one view for all modes; a change of mode or Auto-zoom shows the data.
  if (w.fit_request || mode_changed) {
    plot_set_x(xr.first, xr.second);
    plot_set_y(yr.first, yr.second);
  }
  // Cleared in each frame, so a request shows the data once and then leaves the user free to pan
  // and zoom.
  w.fit_request = false;
  // The cells are placed with the final transform, so the plot is ended first. They then go
  // straight into the window's draw list, which is why they need their own clip.
  const PlotResponse resp = end_plot();
  const PlotTransform& t = resp.transform;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(t.rect.x0, t.rect.y0), ImVec2(t.rect.x1, t.rect.y1), true);
  // The floor keeps a range with equal ends from giving cells of no size.
  const double dx = std::max(xr.second - xr.first, kEps), dy = std::max(yr.second - yr.first, kEps);
  for (std::size_t r = 0; r < g.rows; ++r)
    for (std::size_t c = 0; c < g.cols; ++c) {
      const double x0 = xr.first + dx * c / g.cols, x1 = xr.first + dx * (c + 1) / g.cols;
      const double y0 = yr.first + dy * r / g.rows, y1 = yr.first + dy * (r + 1) / g.rows;
      // Screen y grows downwards, so the upper corner takes the cell's larger value y1 and the
      // lower one takes y0.
      const ImVec2 a(t.screen_x(x0), t.screen_y(y1)), b(t.screen_x(x1), t.screen_y(y0));
      if (b.x < t.rect.x0 || a.x > t.rect.x1 || b.y < t.rect.y0 || a.y > t.rect.y1) continue;
      const std::uint64_t n = g.counts[r * g.cols + c];
      if (smooth) {
        if (n == 0) continue;
        // The square root lifts sparse cells: a count of 25 against a peak of 100 is coloured at
        // 0.5 instead of 0.25, so thin regions remain visible next to a dense one.
        const auto rgb = density_colour(std::min(std::sqrt(static_cast<double>(n) / g.peak), 1.0));
        dl->AddRectFilled(a, b, IM_COL32(rgb[0], rgb[1], rgb[2], 190));
      } else {
        // In Percent the outline is drawn before the test for zero, so the grid stays complete and
        // empty cells just carry no number.
        dl->AddRect(a, b, u32(theme.grid_major), 0.0f, 0, 1.0f);
        if (n == 0) continue;
        const std::string text = fmt::format("{:.1f}", 100.0 * n / g.total);
        const float tw = text_width(text, 10.5f);
        draw_text(dl, 10.5f, ImVec2((a.x + b.x - tw) / 2, (a.y + b.y - 10.5f) / 2),
                  IM_COL32(200, 210, 224, 255), text);
      }
    }
  // The cursor is a time; the sample nearest to it gives one index for X and for the paired Y.
  // Both lengths are checked, since the values may be fewer than the times.
  const std::optional<std::size_t> at = nearest_sample(xt, cursor);
  if (at && *at < xv.size() && *at < yv.size() && std::isfinite(xv[*at]) &&
      std::isfinite(yv[*at])) {
    const ScreenPt p = t.to_screen({xv[*at], yv[*at]});
    dl->AddCircle(ImVec2(p.x, p.y), 6.0f, IM_COL32(255, 255, 255, 255), 0, 2.0f);
    const auto [c, r] = g.cell_of(xv[*at], yv[*at]);
    // The share is of all the counted pairs; the floor of 1 avoids dividing by zero when none was
    // counted.
    const double share = 100.0 * static_cast<double>(g.counts[r * g.cols + c]) /
                         static_cast<double>(std::max<std::uint64_t>(g.total, 1));
    draw_text(dl, 12.0f, ImVec2(p.x + 10.0f, p.y - 10.0f - 12.0f), u32(theme.accent),
              fmt::format("({:.1f} %)", share));
  }
  dl->PopClipRect();
  const std::string menu_id = fmt::format("xy_menu{}", w.id);
  // No current view is passed, which leaves the Zoom submenu out: its undo lists hold views in
  // band units, while this plot is in data units.
  touch_gear_button(menu_id.c_str(), t.rect, resp.secondary_clicked, w.touch_input,
                    [&] { xy_settings_ui(w, ds, std::nullopt, xr); });
}

}  // namespace

// Edits the window directly from the gear button's popup, after the plot was drawn. A changed
// curve list is therefore picked up by normalise_curves and refresh_pairs at the next frame.
// Without `current` there is no Zoom submenu, as in the empty state, where no plot exists.
void xy_settings_ui(PlotWindow& w, const Dataset& ds, std::optional<XyView> current,
                    std::pair<double, double> x_extent) {
  ImGui::TextDisabled("%s", ui_text(tr("Fenêtre X/Y", "X/Y window")).c_str());
  std::optional<CalEditRequest> cal_slot;
  if (w.xy_x_curves.empty()) {
    if (ImGui::BeginMenu(ui_text(tr("Axe X — choisir…", "X axis — pick…")).c_str())) {
      if (const auto pick = channel_picker(ds, std::nullopt)) {
        const Rgba c = theme_colors().palette[0];
        w.xy_x_curves.push_back(new_plot_curve(ds, *pick, CurveColor{c.r, c.g, c.b, c.a}));
      }
      ImGui::EndMenu();
    }
  } else {
    const std::string label = std::string(tr("Axe X —", "X axis —")) + " " +
                              channel_label(ds, w.xy_x_curves[0].channel_index);
    ImGui::PushStyleColor(ImGuiCol_Text, curve_text_colour(w.xy_x_curves[0]));
    const bool open = ImGui::BeginMenu(ui_text(label).c_str());
    // Popped before the submenu's contents and whether it is open or not, so the push stays
    // balanced and the entries inside keep the normal text colour.
    ImGui::PopStyleColor();
    if (open) {
      channel_entry(ds, tr("Canal →", "Channel →"), w.xy_x_curves, 0);
      color_row(w.xy_x_curves[0].color);
      signal_filter_entry(ds, w.xy_x_curves[0]);
      // The slot is filled when the entry returns a request, so an empty answer does not erase
      // one.
      if (auto r = linearization_entry(ds, w.xy_x_curves[0].channel_index)) cal_slot = std::move(r);
      ImGui::EndMenu();
    }
  }
  std::optional<std::size_t> removal;
  if (ImGui::BeginMenu(ui_text(tr("Canaux Y", "Y channels")).c_str())) {
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
      // Two curves may show the same channel and so the same label; the index keeps their submenus
      // apart.
      ImGui::PushID(static_cast<int>(i));
      std::string name = channel_label(ds, w.curves[i].channel_index);
      if (name.empty()) name = "?";
      const std::string label = "● " + name;
      ImGui::PushStyleColor(ImGuiCol_Text, curve_text_colour(w.curves[i]));
      const bool open = ImGui::BeginMenu(ui_text(label).c_str());
      ImGui::PopStyleColor();
      if (open) {
        // A removal is noted in `removal` and carried out after the loop; erasing here would shift
        // the curves still to be listed.
        curve_menu_ui(w.curves, i, ds, cal_slot, 1, w.y_layout.kind == YLayout::Kind::Manual,
                      removal);
        ImGui::EndMenu();
      }
      ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::BeginMenu(ui_text(tr("Ajouter un canal Y…", "Add a Y channel…")).c_str())) {
      if (const auto pick = channel_picker(ds, std::nullopt)) {
        const auto& pal = theme_colors().palette;
        // Counts the X curve too, so a new curve takes the next palette colour: with one X and two
        // Y it is entry 3. The modulo starts the palette again when there are more curves than
        // colours.
        const Rgba c = pal[(w.curves.size() + w.xy_x_curves.size()) % pal.size()];
        w.curves.push_back(new_plot_curve(ds, *pick, CurveColor{c.r, c.g, c.b, c.a}));
      }
      ImGui::EndMenu();
    }
    ImGui::EndMenu();
  }
  if (removal && *removal < w.curves.size()) {
    w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(*removal));
    // Erasing shifts the later curves down by one, so a kept index could point to another curve.
    // Both are cleared instead of adjusted.
    w.selected_curve.reset();
    w.xy_single_curve.reset();
  }
  // Assigned when something was asked, so a request already waiting in the window is not
  // overwritten by nothing.
  if (cal_slot) w.cal_edit_request = std::move(cal_slot);
  ImGui::Separator();
  if (ImGui::BeginMenu("Mode")) {
    if (ImGui::MenuItem(ui_text(tr("Graphe", "Graph")).c_str(), nullptr,
                        w.xy_mode == XyMode::Graph))
      w.xy_mode = XyMode::Graph;
    if (ImGui::MenuItem(ui_text(tr("Lissé (densité)", "Smooth (density)")).c_str(), nullptr,
                        w.xy_mode == XyMode::Smooth))
      w.xy_mode = XyMode::Smooth;
    if (ImGui::MenuItem(ui_text(tr("Pourcent", "Percent")).c_str(), nullptr,
                        w.xy_mode == XyMode::Percent))
      w.xy_mode = XyMode::Percent;
    small_dim_text(
        tr("Lissé/Pourcent : 1er couple X/Y uniquement", "Smooth/Percent: first X/Y pair only"));
    ImGui::EndMenu();
  }
  if (w.xy_mode == XyMode::Graph && ImGui::BeginMenu("Points")) {
    scatter_menu(w);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(ui_text(tr("Disposition Y", "Y layout")).c_str())) {
    using K = YLayout::Kind;
    // Read once before the entries, so the tick marks agree with each other even in the frame
    // where a click changes the layout. Each choice assigns a whole new YLayout, which puts its
    // other settings back to their defaults.
    const K k = w.y_layout.kind;
    if (ImGui::MenuItem(ui_text(tr("Parallèle", "Parallel")).c_str(), nullptr, k == K::Lanes))
      w.y_layout = YLayout{K::Lanes};
    if (ImGui::MenuItem(ui_text(tr("Superposé", "Overlay")).c_str(), nullptr, k == K::Overlay))
      w.y_layout = YLayout{K::Overlay};
    if (ImGui::MenuItem(ui_text(tr("Manuel", "Manual")).c_str(), nullptr, k == K::Manual))
      w.y_layout = YLayout{K::Manual};
    ImGui::EndMenu();
  }
  if (current && w.xy_mode == XyMode::Graph && ImGui::BeginMenu("Zoom")) {
    xy_zoom_entries(w, *current, x_extent);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::Selectable(ui_text("Best Fit — coefficients…").c_str(), w.fit_window_open))
    w.fit_window_open = !w.fit_window_open;
}

std::vector<PlotXY> collect_best_fit_points(std::span<const double> coefficients, double xlo,
                                            double xhi, Band band,
                                            std::pair<double, double> range) {
  std::vector<PlotXY> out;
  out.reserve(201);
  // 201 points make 200 equal steps with both ends included: from 0 to 10 they are 0.05 apart.
  for (int i = 0; i <= 200; ++i) {
    const double x = xlo + (xhi - xlo) * i / 200.0;
    // The polynomial is evaluated in data units and then mapped as the pairs are, so the fit lies
    // over its curve in whatever band that has.
    out.push_back({x, band_y(polynomial_value(coefficients, x), range, band)});
  }
  return out;
}

// `text` on as many lines as the window's width needs, broken at its spaces only (the
// toolkit's own wrapping also breaks after a full stop, inside a number).
void text_wrapped_at_spaces(const std::string& text) {
  // At least one pixel, so a collapsed window still gives a usable width.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    // The search starts one past `at`, which skips the word's own leading space and makes each
    // pass move forward. "a + b" is cut into "a", " +" and " b".
    std::size_t end = text.find(' ', at + 1);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);  // with its leading space
    if (!line.empty() && ImGui::CalcTextSize((line + word).c_str()).x > width) {
      ImGui::TextUnformatted(line.c_str());
      // A new line starts without the leading spaces, and a word made of spaces alone becomes
      // empty. A word wider than the window is not split: it stays whole on its line.
      line = word.substr(word.find_first_not_of(' ') == std::string::npos
                             ? word.size()
                             : word.find_first_not_of(' '));
    } else {
      line += word;
    }
    at = end;
  }
  if (!line.empty()) ImGui::TextUnformatted(line.c_str());
}

// Shows what fit_step left in the cache and computes no fit itself, so it belongs after that step.
// `clipboard` is written when Copy is pressed and otherwise left as it was.
void best_fit_table_ui(PlotWindow& w, const Dataset& ds, std::string& clipboard) {
  const XyCache& cache = cache_of<XyCache>(w);
  bool any = false;
  std::string text;
  // Bounded by both lists, because the cache may still have another length than the curves if they
  // changed since it was refreshed.
  for (std::size_t i = 0; i < w.curves.size() && i < cache.curves.size(); ++i) {
    const XyCurveCache& c = cache.curves[i];
    if (!c.coefficients) continue;
    any = true;
    const std::string label = channel_label(ds, w.curves[i].channel_index);
    const std::string eq = format_fit_equation(*c.coefficients);
    const CurveColor& col = w.curves[i].color;
    ImGui::TextColored(
        ImGui::ColorConvertU32ToFloat4(u32(col)), "%s",
        ui_text(fmt::format("{} — {} {}", label, tr("degré", "degree"), c.fit_degree)).c_str());
    text_wrapped_at_spaces(ui_text(eq));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // One line per curve with tabs between the fields, so it pastes into a spreadsheet as columns.
    text += fmt::format("{}\t{}\t{}\n", label, c.fit_degree, eq);
  }
  if (any) {
    ImGui::Separator();
    if (ImGui::Button(ui_text(tr("Copier", "Copy")).c_str())) clipboard = text;
  } else {
    ImGui::TextUnformatted(ui_text(tr("Aucun canal avec Best Fit actif (menu de la courbe).",
                                      "No channel with Best Fit enabled (curve menu)."))
                               .c_str());
  }
}

void best_fit_window(PlotWindow& w, const Dataset& ds) {
  if (!w.fit_window_open) return;
  // ImGui takes the window's identity from "###" onwards, so each plot window has its own
  // coefficients window, whatever the visible title says.
  const std::string title = ui_text(fmt::format("Best Fit — coefficients###bestfit{}", w.id));
  ImGui::SetNextWindowSize(ImVec2(460.0f, 220.0f), ImGuiCond_FirstUseEver);
  bool open = true;
  if (ImGui::Begin(title.c_str(), &open)) {
    std::string clip;
    // The labels and the message wrap at the window's edge; the equation breaks between its
    // terms on its own.
    ImGui::PushTextWrapPos(0.0f);
    best_fit_table_ui(w, ds, clip);
    ImGui::PopTextWrapPos();
    if (!clip.empty()) set_clipboard_text(clip);
  }
  // ImGui needs End after each Begin, even when Begin returned false for a collapsed window.
  ImGui::End();
  if (!open) w.fit_window_open = false;
}

std::uint64_t xy_grid_counts_made(PlotWindow& w) { return cache_of<XyCache>(w).grid.counts_made; }

std::size_t xy_curves_preparing(PlotWindow& w) {
  std::size_t n = 0;
  for (const XyCurveCache& c : cache_of<XyCache>(w).curves) n += c.map_job.running() ? 1 : 0;
  return n;
}

// The order matters: normalise_curves guarantees an X and a Y curve, refresh_pairs then gives each
// Y a current cache entry, and fit_step reads those entries. Only then is the plot drawn. Axes,
// box zoom, crosshair and readout follow end_plot, as they need its transform and response. Views
// chosen by box, key or menu wait in xy_pending_view for the next frame.
void xy_plot_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float L = origin.x, R = origin.x + std::max(avail.x, 1.0f);
  const float H = std::max(avail.y, 40.0f);
  const std::string menu_id = fmt::format("xy_menu{}", w.id);

  if (!normalise_curves(w)) {
    xy_empty_hint();
    ImGui::SetCursorScreenPos(origin);
    ImGui::PushID(static_cast<int>(w.id));
    // An invisible button over the same area as the hint lets a right click there reach the
    // settings menu, where the missing channels can be picked.
    ImGui::InvisibleButton("xy_empty", ImVec2(std::max(avail.x, 1.0f), H));
    ImGui::PopID();
    const bool right = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    const ScreenRect area{L, origin.y, R, origin.y + H};
    touch_gear_button(menu_id.c_str(), area, right, w.touch_input, [&] {
      xy_settings_ui(w, ds, std::nullopt, {0.0, 1.0});
    });
    return;
  }
  XyCache& cache = cache_of<XyCache>(w);
  refresh_pairs(cache, w, ds);
  fit_step(cache, w, ds);
  // A new cache (a window just made or opened) shows the data's view, as Auto-zoom does, so
  // the plot never fits itself to the items every frame.
  const bool mode_changed = !cache.last_mode || *cache.last_mode != w.xy_mode;
  cache.last_mode = w.xy_mode;
  if (w.xy_mode != XyMode::Graph) {
    grid_view(w, ds, cache, ctx.cursor, mode_changed, L, R, origin.y, H);
    best_fit_window(w, ds);
    return;
  }

  const ThemeColors& theme = theme_colors();
  const PlotCurve& xc = w.xy_x_curves.front();
  const std::span<const double> xv = curve_values(xc, ds), xt = curve_times(xc, ds);
  const std::size_t n = w.curves.size();
  std::vector<std::pair<float, float>> man;
  for (const PlotCurve& c : w.curves) man.emplace_back(c.man_top, c.man_bottom);
  // The bands and ranges cover all the curves, hidden ones too, so one index k serves for the
  // curves, the cache, the bands and the ranges.
  const std::vector<Band> bands = xy_bands(w.y_layout.kind, man, w.xy_single_curve);
  std::vector<std::pair<double, double>> ranges;
  for (const PlotCurve& c : w.curves) ranges.push_back(xy_value_range(c.value_min, c.value_max));
  const std::pair<double, double> xr = xy_value_range(xc.value_min, xc.value_max);
  // When a single curve is chosen, the others are left out here, but a hidden curve stays out even
  // if it is the chosen one.
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < n; ++i)
    if (!w.curves[i].hidden && (!w.xy_single_curve || *w.xy_single_curve == i))
      visible.push_back(i);
  const std::optional<std::size_t> at = nearest_sample(xt, ctx.cursor);

  // Layout.
  const float M = own_axes(w.y_layout)
                      ? static_cast<float>(std::max<std::size_t>(visible.size(), 1)) * 52.0f + 6.0f
                      : 58.0f;
  // The plot starts 4 pixels right of the axis margin: two own axes give L + 110 + 4. In a narrow
  // window the margin gives way so that 60 pixels remain for the plot, though never to the left of
  // L.
  const float split = std::max(std::min(L + M + 4.0f, R - 60.0f), L);

  PlotOptions opt = themed_plot_options();
  const std::string x_label = ui_text(channel_label(ds, xc.channel_index));
  opt.x_label = x_label.c_str();
  // The plot's own Y axis would show band units from 0 to 1, which mean nothing to the reader;
  // draw_axes writes the data values instead. The built-in box zoom is off because the one below
  // also fills the undo list.
  opt.show_y_axis = false;
  opt.box_zoom = false;
  opt.pan_y = true;
  opt.default_bounds = PlotBounds{{xr.first, xr.second}, {-0.02, 1.02}};
  ImGui::SetCursorScreenPos(ImVec2(split, origin.y));
  const std::string plot_id = fmt::format("xy_plot{}", w.id);
  begin_plot(plot_id.c_str(), R - split, H, opt);
  if (!opt.grid) {
    const ScreenRect& pr = plot_frame().transform.rect;
    paint_plot_background(ImGui::GetWindowDrawList(), {pr.x0, pr.y0}, {pr.x1, pr.y1});
  }
  // A view chosen by the user wins over Auto-zoom and over a change of mode. It is reset once
  // applied; otherwise it would undo each later pan.
  if (w.xy_pending_view) {
    plot_set_x(w.xy_pending_view->x_min, w.xy_pending_view->x_max);
    plot_set_y(w.xy_pending_view->y_min, w.xy_pending_view->y_max);
    w.xy_pending_view.reset();
  } else if (w.fit_request || mode_changed) {
    plot_set_x(xr.first, xr.second);
    plot_set_y(-0.02, 1.02);
  }
  w.fit_request = false;
  // Read after the view was set, so the fits below span the range shown in this frame.
  const PlotBounds drawn = plot_bounds();
  bool preparing = false;  // a curve's pairs are still being mapped
  for (std::size_t k : visible) {
    XyCurveCache& cc = cache.curves[k];
    const std::span<const double> yv = paired_y(cc, curve_values(w.curves[k], ds));
    const std::pair<Band, std::pair<double, double>> view{bands[k], ranges[k]};
    if (cc.mapped_for != view) {
      // The pairs go into a new vector instead of the old one being changed, because a worker
      // making the picture may still be reading the old one. The generation moves with it so that
      // the picture is made again.
      auto take = [&cc, &view](std::vector<PlotXY> pts) {
        cc.mapped = std::make_shared<std::vector<PlotXY>>(std::move(pts));
        ++cc.mapped_generation;
        cc.mapped_for = view;
      };
      // Polled before a start is considered: a result that lands here sets mapped_for, and the
      // test below then sees that nothing is left to do.
      const bool running = cc.map_job.poll(view, [&](std::optional<std::vector<PlotXY>> r) {
        if (r) take(std::move(*r));
      });
      if (!running && cc.mapped_for != view) {
        // A long curve: mapped on a worker reading the values in place (the recording's
        // columns under a lease, the shown and resampled values kept alive); the curve keeps
        // its last pairs, or shows "Preparing…", until they land.
        const bool started =
            std::min(xv.size(), yv.size()) >= kXyWorkerPairs &&
            cc.map_job.start(view, [xv, yv, view, lease = ds.readers.lease(),
                                    keep = std::array{xc.display_values,
                                                      w.curves[k].display_values, cc.resampled}](
                                       JobContext& ctx) mutable {
              // `view` holds the band first and the range second, while map_pairs takes the range
              // first, hence the crossed order. The work stops early when the lease goes stale or
              // the job is cancelled, and nothing is returned then.
              auto r = map_pairs(xv, yv, view.second, view.first,
                                 [&] { return lease.stale() || ctx.cancelled(); });
              lease.release();  // the columns are read
              return r;
            });
        // A short curve, or one whose worker did not start, is mapped within the frame. Its stop
        // test is always false, so map_pairs has a result and can be dereferenced directly.
        if (started)
          preparing = true;
        else
          take(*map_pairs(xv, yv, ranges[k], bands[k], [] { return false; }));
      } else if (running) {
        preparing = true;
      }
    }
    const PlotCurve& c = w.curves[k];
    const bool sel = w.selected_curve == k;
    const std::string name = channel_label(ds, c.channel_index);
    const PlotMarkerStyle marker{u32(c.color), marker_of(w.xy_marker),
                                 w.xy_point_radius + (sel ? 1.5f : 0.0f), w.xy_point_filled};
    const PlotLineStyle line{u32(c.color), sel ? 2.6f : 1.2f};
    if (use_picture(cc.mapped->size())) {
      // Far more points than pixels: the curve's picture, made off the frame.
      const bool points = w.xy_points;
      // This closure holds the cache entry by reference, so the entries must stay in place until
      // it has run. The one inside copies the shared pointer instead, since it runs off the frame
      // and the entry may have new pairs by then.
      plot_custom(name, *cc.mapped,
                  [&cc, points, marker, line](ImDrawList* dl, const PlotTransform& t) {
                    // The key lists what changes the pixels: the view, the generation of the pairs
                    // and the style. A new style setting has to be added here, or the old picture
                    // would stay on screen.
                    std::vector<double> key{t.bounds.x.min,
                                            t.bounds.x.max,
                                            t.bounds.y.min,
                                            t.bounds.y.max,
                                            static_cast<double>(cc.mapped_generation),
                                            points ? 1.0 : 0.0,
                                            static_cast<double>(marker.color),
                                            static_cast<double>(marker.shape),
                                            marker.radius,
                                            marker.filled ? 1.0 : 0.0,
                                            line.width};
                    cc.picture.draw(
                        dl, t.rect, std::move(key),
                        [pts = cc.mapped, t, points, marker, line](OffscreenList& off) {
                          if (points)
                            paint_points_picture(off, *pts, t, marker);
                          else
                            paint_line_picture(off, *pts, t, line);
                        },
                        plot_picture_place(t));
                  });
    } else if (w.xy_points) {
      plot_points_ref(name, *cc.mapped, marker);
    } else {
      plot_line_ref(name, *cc.mapped, line);
    }
    if (const auto& coef = cache.curves[k].coefficients) {
      // Sampled over the visible X range and not over the data's, so the fit reaches across the
      // plot and stays smooth when zoomed in.
      const auto fit =
          collect_best_fit_points(*coef, drawn.x.min, drawn.x.max, bands[k], ranges[k]);
      auto dim = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255.0, std::round(v * 0.75)));
      };
      plot_line("best fit", fit,
                {IM_COL32(dim(c.color[0]), dim(c.color[1]), dim(c.color[2]), dim(c.color[3])), 2.0f,
                 8.0f});
    }
    // A missing or non-finite sample at the cursor gets no marker; the readout then shows NaN.
    if (at && *at < xv.size() && *at < yv.size() && std::isfinite(xv[*at]) &&
        std::isfinite(yv[*at])) {
      const PlotXY p{xv[*at], band_y(yv[*at], ranges[k], bands[k])};
      plot_points("cursor", std::span<const PlotXY>(&p, 1),
                  {u32(theme.accent), PlotMarker::Circle, 5.0f, true});
    }
  }
  if (w.y_layout.kind == YLayout::Kind::Lanes && n >= 2)
    for (std::size_t i = 1; i < n; ++i)
      plot_hline("##lane", static_cast<double>(i) / static_cast<double>(n),
                 {u32(theme.grid_major), 1.0f});
  const PlotResponse resp = end_plot();
  const PlotTransform& t = resp.transform;
  // Written in the middle of the plot, above the last pairs if the curve still shows some.
  if (preparing) {
    const std::string text = ui_text(tr("Préparation…", "Preparing…"));
    const ImVec2 sz = ImGui::CalcTextSize(text.c_str());
    ImGui::GetWindowDrawList()->AddText(
        ImVec2((t.rect.x0 + t.rect.x1 - sz.x) * 0.5f, (t.rect.y0 + t.rect.y1 - sz.y) * 0.5f),
        u32(theme.muted), text.c_str());
  }
  // The view as really drawn, after any pan or zoom in this frame; this is what goes on the undo
  // list.
  const XyView current{t.bounds.x.min, t.bounds.x.max, t.bounds.y.min, t.bounds.y.max};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  draw_axes(dl, w, visible, bands, ranges, t, L, M, theme);

  // Box zoom with the secondary button.
  if (resp.secondary_drag_started && resp.pointer)
    w.box_zoom_start = std::array<float, 2>{io.MouseClickedPos[1].x, io.MouseClickedPos[1].y};
  // The corner is where the button went down, not where the drag was noticed, because ImGui
  // reports a drag after a few pixels of movement.
  if (w.box_zoom_start && resp.secondary_dragging) {
    const ImVec2 a(w.box_zoom_start->at(0), w.box_zoom_start->at(1)), b = io.MousePos;
    dl->PushClipRect(ImVec2(t.rect.x0, t.rect.y0), ImVec2(t.rect.x1, t.rect.y1), true);
    dl->AddRectFilled(ImMin(a, b), ImMax(a, b), IM_COL32(245, 166, 35, 16));
    dl->AddRect(ImMin(a, b), ImMax(a, b), u32(theme.accent), 0.0f, 0, 1.0f);
    dl->PopClipRect();
  }
  // Worked out before the release is handled, so the crosshair and the scrubbing stay off while
  // the box is being drawn.
  bool box_active = w.box_zoom_start.has_value() && resp.secondary_dragging;
  // The second condition clears a box whose release was not reported as the end of a drag; it is
  // then dropped without zooming. The corner is copied before the reset, since the zoom still
  // needs it.
  if (w.box_zoom_start && (resp.secondary_drag_stopped || !io.MouseDown[1])) {
    const ImVec2 a(w.box_zoom_start->at(0), w.box_zoom_start->at(1)), b = io.MousePos;
    w.box_zoom_start.reset();
    // Both sides must exceed 8 pixels, so a shaky right click does not zoom into a sliver.
    if (resp.secondary_drag_stopped && std::fabs(b.x - a.x) > 8.0f && std::fabs(b.y - a.y) > 8.0f) {
      const PlotXY p = t.to_plot({a.x, a.y}), q = t.to_plot({b.x, b.y});
      w.xy_zoom_undo.push_back(current);
      w.xy_zoom_redo.clear();
      // The drag may go in any direction, so the corners are sorted: dragging from x = 8 back to x
      // = 3 gives the view 3 to 8.
      w.xy_pending_view =
          XyView{std::min(p.x, q.x), std::max(p.x, q.x), std::min(p.y, q.y), std::max(p.y, q.y)};
    }
  }

  // Keys while the pointer is over the plot.
  if (resp.hovered)
    xy_plot_keys(frame_input(), w.curves, w.selected_curve, w.xy_single_curve, w.xy_zoom_undo,
                 w.xy_zoom_redo, w.xy_pending_view, current, xr);

  // Crosshair and scrubbing of the shared cursor.
  if (resp.hovered && !box_active && resp.pointer &&
      t.rect.contains({io.MousePos.x, io.MousePos.y})) {
    const ImVec2 m = io.MousePos;
    const ImU32 cross = IM_COL32(245, 166, 35, 110);
    dl->AddLine(ImVec2(t.rect.x0, m.y), ImVec2(t.rect.x1, m.y), cross, 1.0f);
    dl->AddLine(ImVec2(m.x, t.rect.y0), ImVec2(m.x, t.rect.y1), cross, 1.0f);
    double best = std::numeric_limits<double>::infinity();
    std::optional<std::size_t> best_j;
    ImVec2 best_p;
    for (std::size_t k : visible) {
      const std::span<const double> yv = paired_y(cache.curves[k], curve_values(w.curves[k], ds));
      const std::size_t len = std::min(xv.size(), yv.size());
      // Limits the search on long series: 600,000 samples give a step of 10 and 60,000 tests.
      // Below 120,000 each sample is tested. The original values are walked, not the mapped pairs,
      // so that j can look up a time in xt.
      const std::size_t step = std::max<std::size_t>(1, len / 60000);
      for (std::size_t j = 0; j < len; j += step) {
        if (!std::isfinite(xv[j]) || !std::isfinite(yv[j])) continue;
        const ScreenPt s = t.to_screen({xv[j], band_y(yv[j], ranges[k], bands[k])});
        const double dx = s.x - m.x, dy = s.y - m.y, d2 = dx * dx + dy * dy;
        if (d2 < best) {
          best = d2;
          best_j = j;
          best_p = ImVec2(s.x, s.y);
        }
      }
    }
    // Distances stay squared, so 26 pixels is compared as 26 * 26 and no square root is needed.
    if (best_j && best < 26.0 * 26.0) {
      dl->AddCircle(best_p, 7.0f, IM_COL32(255, 255, 255, 255), 0, 1.6f);
      // The small tolerance avoids writing the shared cursor again while the pointer rests near
      // the same sample.
      if (*best_j < xt.size() && std::fabs(xt[*best_j] - ctx.cursor) > 1e-9)
        ctx.cursor = xt[*best_j];
    }
  }

  // Readout.
  {
    float y = t.rect.y0 + 6.0f;
    const float right = t.rect.x1 - 8.0f;
    auto value_at = [&](std::span<const double> v) {
      return (at && *at < v.size()) ? v[*at] : kNaN;
    };
    // Returns the text's left edge and its width in one ImVec2, so pos.y below is a width and not
    // a height.
    auto line = [&](const std::string& text, ImU32 col) {
      const std::string shown = ui_text(text);
      const float tw = text_width(shown, 12.5f);
      draw_text(dl, 12.5f, ImVec2(right - tw, y), col, shown);
      return ImVec2(right - tw, tw);
    };
    line(fmt::format("{} = {:.3f}", channel_label(ds, xc.channel_index), value_at(xv)),
         u32(xc.color));
    y += 17.0f;
    std::optional<std::size_t> clicked;
    // Lists hidden curves as well, struck through, so that they can still be selected by a click.
    for (std::size_t i = 0; i < n; ++i) {
      const PlotCurve& c = w.curves[i];
      const double v = value_at(paired_y(cache.curves[i], curve_values(c, ds)));
      std::string text = fmt::format("{} = {:.3f}", channel_label(ds, c.channel_index), v);
      if (cache.curves[i].coefficients)
        text += fmt::format("  (BF°{})", cache.curves[i].fit_degree);
      const bool sel = w.selected_curve == i;
      // The arrow is added before the text is measured, so it counts in the clickable width and in
      // the underline.
      if (sel) text = "▶ " + text;
      const ImU32 col = u32(c.color);
      const ImVec2 pos = line(text, col);
      // The plot holds the pointer, so a click is matched against the line's place.
      const ImVec2 mp = io.MousePos;
      // Each line takes y up to but not including y + 17, so a click between two lines belongs to
      // exactly one.
      if (resp.clicked && mp.x >= pos.x && mp.x < pos.x + pos.y && mp.y >= y && mp.y < y + 17.0f)
        clicked = i;
      if (c.hidden || (w.xy_single_curve && *w.xy_single_curve != i))
        dl->AddLine(ImVec2(pos.x, y + 8.0f), ImVec2(pos.x + pos.y, y + 8.0f), col, 1.0f);
      if (sel) dl->AddLine(ImVec2(pos.x, y + 15.5f), ImVec2(pos.x + pos.y, y + 15.5f), col, 1.0f);
      y += 17.0f;
    }
    // A click on the selected curve clears the selection. It is applied after the loop, so the
    // lines of one frame are all drawn for the same selection.
    if (clicked) w.selected_curve = (w.selected_curve == clicked) ? std::nullopt : clicked;
    paint_plot_hint(dl, {t.rect.x0, t.rect.y0}, {t.rect.x1, t.rect.y1},
                    tr("clic droit : options — ←/→ : canal unique — cadre : glisser droit",
                       "right-click: options — ←/→: single channel — box: right-drag"));
  }

  // The current view is passed here, which makes the Zoom submenu available in this mode.
  touch_gear_button(menu_id.c_str(), t.rect, resp.secondary_clicked, w.touch_input,
                    [&] { xy_settings_ui(w, ds, current, xr); });
  best_fit_window(w, ds);
}

// The card of the window carousel.
void xy_plot_miniature(const Miniature& m) {
  miniature::xy_dots(m);
}

}  // namespace tv
