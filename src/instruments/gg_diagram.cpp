// The G-G diagram: lateral against longitudinal acceleration as a cloud on rings, with the
// last 1.5 s before the cursor as a trail and the cursor's pair as a marker.
#include "instruments/gg_diagram.h"

#include <fmt/format.h>
#include <imgui.h>

#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/lang.h"
#include "compute/scatter.h"
#include "editors/curve_menu.h"
#include "editors/hints.h"
#include "editors/number_input.h"
#include "instruments/instrument_kind.h"
#include "instruments/instrument_work.h"
#include "instruments/scene_draw.h"
#include "instruments/miniature.h"
#include "platform/fonts.h"
#include "platform/pixel_picture.h"
#include "platform/plot_theme.h"
#include "plot/time_plot_draw.h"
#include "plot_model/ranges.h"

namespace tv {
namespace {

// A cloud of at least this many dots is drawn as its picture.
constexpr std::size_t kGgPicturePoints = 4'000;

// The cloud of one window with the key it was made from: channels, time span, fingerprint and
// value generations. gg_diagram_ui compares each of them and rebuilds when one differs.
struct GgCache : BodyCache {
  bool filled = false;
  std::vector<GgPoint> points;
  // The cloud shared with the worker that makes its picture, and its number.
  std::shared_ptr<const std::vector<GgPoint>> shared;
  // Goes up with each rebuild. It stands for the points in the picture's key, so the picture is
  // remade without comparing the points.
  std::uint64_t generation = 0;
  PixelPicture picture;
  std::size_t x_channel = 0, y_channel = 0;
  // Kept as bits so that the comparison is exact and a NaN would equal itself.
  std::uint64_t t0 = 0, t1 = 0;  // bit patterns
  std::uint64_t fingerprint = 0;
  std::uint64_t x_generation = 0, y_generation = 0;  // of the curves' shown values
};

// The times and values a curve shows: display values, else the channel's raw values; the
// channel's own timestamps, else the master time.
struct Series {
  std::span<const double> times;
  std::span<const double> values;
};

// The spans point into the dataset or the curve and own nothing, so they are good for the current
// frame only. A curve whose channel is missing still works if it has display values, on the master
// time.
Series series_of(const PlotCurve& c, const Dataset& ds) {
  if (c.channel_index >= ds.channels.size())
    return {ds.time, c.display_values ? std::span<const double>(*c.display_values)
                                      : std::span<const double>()};
  const Channel& ch = ds.channels[c.channel_index];
  return {ds.channel_time(ch),
          c.display_values ? std::span<const double>(*c.display_values) : ch.values};
}

// Mixes the number of x samples with the two maxima, which costs no pass over the samples. It is
// one part of the key, beside the generations.
std::uint64_t fingerprint_of(const PlotCurve& x, const PlotCurve& y, const Dataset& ds) {
  return std::bit_cast<std::uint64_t>(x.value_max) ^
         static_cast<std::uint64_t>(series_of(x, ds).values.size()) ^
         std::bit_cast<std::uint64_t>(y.value_max);
}

// NaN when there is no sample near t or when the times run longer than the values; callers test
// for it with isfinite.
double value_near(const Series& s, double t) {
  const auto i = nearest_sample(s.times, t);
  return i && *i < s.values.size() ? s.values[*i] : NAN;
}

ImU32 u32(Rgba c) { return to_u32(c); }

}  // namespace

void gg_scale_row(std::uint64_t window_id, double& gg_max, double auto_scale) {
  // gg_max is 0 for the automatic scale. The field then shows the scale in use, so an edit starts
  // from what is on the screen.
  double shown = gg_max > 0.0 ? gg_max : auto_scale;
  if (num_input({"gg_max", window_id, std::nullopt}, tr("échelle max", "max scale"), shown))
    // NaN and negatives: automatic; above the saved range, its top (what a layout keeps).
    gg_max = shown > 0.0 ? WindowSettings::gg_max_limits.clamp(shown, 0.0) : 0.0;
  // Tested after the field, so the button appears in the same frame in which a value is typed. It
  // goes back to automatic by storing 0.
  if (gg_max > 0.0) {
    ImGui::SameLine();
    if (ImGui::SmallButton(fmt::format("auto##gg_auto{}", window_id).c_str())) gg_max = 0.0;
  }
}

void gg_settings_ui(PlotWindow& w, double scale, const Dataset& ds) {
  ImGui::TextUnformatted(tr("Diagramme G-G", "G-G diagram"));
  ImGui::Checkbox(tr("Suivre le zoom des fenêtres temps", "Follow the time windows' zoom"),
                  &w.gg_follow);
  gg_scale_row(w.id, w.gg_max, scale);
  if (w.curves.size() >= 2 &&
      ImGui::Button(ui_text(tr("\u21c4  Échanger X et Y", "\u21c4  Swap X and Y")).c_str())) {
    std::swap(w.curves[0], w.curves[1]);
    // The cached cloud has the old order of the axes, so it is dropped and the next frame builds a
    // new one.
    w.cache.reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  channels_list_section(w, ds);
}

void gg_diagram_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  // 1. The hint, without a menu, until there are two curves.
  if (w.curves.size() < 2) {
    centered_hint(tr("Déposez 2 canaux : latéral (X) puis longitudinal (Y) — ex. acc_y, acc_x.",
                     "Drop 2 channels: lateral (X) then longitudinal (Y) — e.g. acc_y, acc_x."));
    return;
  }
  // The first curve is X and the second Y; further curves in the window are not drawn.
  const PlotCurve& cx = w.curves[0];
  const PlotCurve& cy = w.curves[1];
  const Series xs = series_of(cx, ds);
  const Series ys = series_of(cy, ds);

  // 2. Time span.
  double t0 = 0.0, t1 = 1.0;
  // An empty recording, or one without length, keeps the span 0 to 1, so the bounds still have a
  // width.
  if (!ds.time.empty() && ds.time.back() > ds.time.front()) {
    t0 = ds.time.front();
    t1 = ds.time.back();
  }
  // The followed period is cut to the recording: with data from 0 to 60 s, a period from -5 to 10
  // s gives 0 to 10 s. An empty or reversed period is ignored.
  if (w.gg_follow && w.followed_period && w.followed_period->second > w.followed_period->first) {
    t0 = std::max(w.followed_period->first, t0);
    t1 = std::min(w.followed_period->second, t1);
  }

  // 3–4. The cloud, rebuilt when its key changes: it reads only the samples it keeps, so it is
  // made in the frame at any length.
  auto& cache = cache_of<GgCache>(w);
  const std::uint64_t fp = fingerprint_of(cx, cy, ds);
  if (!cache.filled || cache.x_channel != cx.channel_index || cache.y_channel != cy.channel_index ||
      cache.t0 != std::bit_cast<std::uint64_t>(t0) ||
      cache.t1 != std::bit_cast<std::uint64_t>(t1) || cache.fingerprint != fp ||
      cache.x_generation != cx.values_generation || cache.y_generation != cy.values_generation) {
    cache.points = gg_cloud(xs.times, xs.values, ys.times, ys.values, t0, t1);
    cache.x_channel = cx.channel_index;
    cache.y_channel = cy.channel_index;
    cache.t0 = std::bit_cast<std::uint64_t>(t0);
    cache.t1 = std::bit_cast<std::uint64_t>(t1);
    cache.fingerprint = fp;
    cache.x_generation = cx.values_generation;
    cache.y_generation = cy.values_generation;
    cache.filled = true;
    // The shared copy belongs to the old points. A worker still drawing them holds its own
    // reference, so letting go here does not take them away from it.
    cache.shared.reset();
    ++cache.generation;
  }

  // 5. Geometry.
  const SceneArea area = scene_area("##gg_area");
  const ScreenRect rect = area.rect;
  const ImVec2 origin(rect.x0, rect.y0);
  const ImVec2 avail = area.size;
  [[maybe_unused]] const bool hovered = area.hovered, active = area.active;
  [[maybe_unused]] const bool clicked = area.clicked, secondary = area.secondary;
  const ImVec2 c((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f);
  // The radius leaves 22 px for the labels and never drops below 30: an area of 300 by 200 gives
  // 78, one of 400 by 60 gives 30.
  const float R = std::max(std::min(avail.x, avail.y) * 0.5f - 22.0f, 30.0f);

  // 6. Scale.
  const double scale = gg_scale(cache.points, w.gg_max);
  // Pixels per unit of acceleration: a radius of 78 px at a scale of 2 makes one unit 39 px.
  const float k = static_cast<float>(R / scale);
  const ThemeColors& theme = theme_colors();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // With a scale set by hand, points can lie far outside the outer ring; the clip keeps them
  // within the area.
  dl->PushClipRect(origin, ImVec2(rect.x1, rect.y1), true);
  // The origin is the centre of the area, and y is flipped so that positive values go up.
  auto at = [&](double x, double y) {
    return ImVec2(c.x + static_cast<float>(x) * k, c.y - static_cast<float>(y) * k);
  };

  // 7. Rings.
  const int decimals = gg_ring_decimals(gg_ring_step(scale));
  ImFont* mono10 = ui_font(10.0f, true);
  for (const double r : gg_rings(scale)) {
    const float rp = static_cast<float>(r) * k;
    dl->AddCircle(c, rp, u32(theme.grid_major), 0, 1.0f);
    const std::string label = fmt::format("{:.{}f}", r, decimals);
    // The label sits just above the top of its ring: 2 px of gap plus the 10 px height of the
    // text.
    dl->AddText(mono10, 10.0f, ImVec2(c.x + 2.0f, c.y - rp - 2.0f - 10.0f), u32(theme.muted),
                label.c_str());
  }
  // 8. Axes.
  dl->AddLine(ImVec2(c.x - R, c.y), ImVec2(c.x + R, c.y), u32(theme.muted), 1.0f);
  dl->AddLine(ImVec2(c.x, c.y - R), ImVec2(c.x, c.y + R), u32(theme.muted), 1.0f);
  // 9. Cloud.
  const ImU32 cloud = u32(scale_colour(curve_rgba(cy), 0.5f));
  if (use_picture(cache.points.size(), kGgPicturePoints)) {
    // Many more dots than the pixels they fall on: the cloud's picture, made off the frame.
    if (!cache.shared) cache.shared = std::make_shared<const std::vector<GgPoint>>(cache.points);
    // Whatever changes the picture has to be in this key: the points through their generation, the
    // centre, the scale and the colour. A dependency left out would keep an old picture on the
    // screen.
    std::vector<double> key{static_cast<double>(cache.generation), c.x, c.y, k,
                            static_cast<double>(cloud)};
    // Everything is captured by value because the picture is made off the frame. For that reason
    // the position is written out here instead of calling at(), which refers to locals of this
    // function.
    cache.picture.draw(
        dl, rect, std::move(key), [pts = cache.shared, c, k, cloud](OffscreenList& off) {
          std::size_t n = 0;
          for (const GgPoint& p : *pts) {
            off.list().AddCircleFilled(ImVec2(c.x + p.x * k, c.y - p.y * k), 1.3f, cloud, 6);
            // Every 4096 dots the list gets a chance to flush, which keeps it from growing with
            // the whole cloud. A false result ends the work early.
            if (++n % 4096 == 0 && !off.flush_if_large()) return;
          }
        });
  } else {
    for (const GgPoint& p : cache.points) dl->AddCircleFilled(at(p.x, p.y), 1.3f, cloud, 6);
  }

  // 10. Trail over the last 1.5 s, at full resolution.
  const double cursor = ctx.cursor;
  {
    // The range covers the x samples from 1.5 s before the cursor up to it.
    auto [lo, hi] = time_index_range(xs.times, cursor - 1.5, cursor);
    // Times can outnumber values, so the end is cut to the values and the start to the end. With
    // 80 values, a range of 90 to 95 becomes 80 to 80, which is empty rather than out of bounds.
    hi = std::min(hi, xs.values.size());
    lo = std::min(lo, hi);
    const std::vector<GgPoint> trail =
        gg_points(lo, hi, [&](std::size_t i) -> std::optional<GgPoint> {
          const double x = xs.values[i];
          // The two channels can have different rates, so y is looked up by the time of the x
          // sample and not by its index.
          const double y = value_near(ys, xs.times[i]);
          if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
          const ImVec2 s = at(x, y);
          // These points are already in pixels, unlike those of the cloud, so they go to the
          // polyline as they are.
          return GgPoint{s.x, s.y};
        });
    if (trail.size() >= 2) {
      std::vector<ImVec2> line;
      line.reserve(trail.size());
      for (const GgPoint& p : trail) line.emplace_back(p.x, p.y);
      dl->AddPolyline(line.data(), static_cast<int>(line.size()),
                      u32(scale_colour(theme.accent, 0.8f)), 0, 1.6f);
    }
  }
  // 11. Marker.
  const double mx = value_near(xs, cursor - cx.shift_x);
  const double my = value_near(ys, cursor - cy.shift_x);
  // A point needs both coordinates; if one is missing there is no marker, but the legend still
  // gives the other value.
  if (std::isfinite(mx) && std::isfinite(my)) {
    dl->AddCircleFilled(at(mx, my), 4.5f, u32(theme.accent));
    dl->AddCircle(at(mx, my), 7.0f, u32(theme.accent), 0, 1.5f);
  }
  // 12. Legend.
  ImFont* mono12 = ui_font(12.0f, true);
  const double marker[2] = {mx, my};
  for (int i = 0; i < 2; ++i) {
    const PlotCurve& cv = w.curves[static_cast<std::size_t>(i)];
    const std::string line = std::isfinite(marker[i])
                                 ? fmt::format("{} = {:.3f}", curve_label(cv, ds), marker[i])
                                 : fmt::format("{} = NaN", curve_label(cv, ds));
    // One line per axis in the colour of its curve, 16 px apart: the first at 6 px from the top,
    // the second at 22.
    dl->AddText(mono12, 12.0f, ImVec2(rect.x0 + 8.0f, rect.y0 + 6.0f + 16.0f * i),
                u32(curve_rgba(cv)), ui_text(line).c_str());
  }
  // Pairs with the clip pushed before the rings and has to come before the menu button, which
  // would otherwise be drawn under that clip.
  dl->PopClipRect();

  // 13. Settings.
  const std::string menu_id = fmt::format("gg_menu{}", w.id);
  // The menu has to stay last: it can swap the curves and drop the cache, and cx, cy and cache
  // above are references to them.
  touch_gear_button(menu_id.c_str(), rect, secondary, w.touch_input,
                    [&] { gg_settings_ui(w, scale, ds); });
}

// Tells the size of the cloud from the last rebuild; it does not start one.
std::size_t gg_cloud_size(PlotWindow& w) { return cache_of<GgCache>(w).points.size(); }

// An index past the end throws std::out_of_range, as at() checks it.
std::array<float, 2> gg_cloud_point(PlotWindow& w, std::size_t i) {
  const GgPoint& p = cache_of<GgCache>(w).points.at(i);
  return {p.x, p.y};
}

// The card of the window carousel.
void gg_diagram_miniature(const Miniature& m) {
  using miniature::col;
  using miniature::frac;
  const ImRect& r = m.r;
  const float rad = 0.42f * std::min(r.GetWidth(), r.GetHeight());
  const ImVec2 c = r.GetCenter();
  // Three rings at equal thirds of the radius, as decoration: they carry no scale.
  for (float k : {1.0f, 2.0f / 3.0f, 1.0f / 3.0f}) m.dl->AddCircle(c, rad * k, col(m.tc.grid_minor), 0, 1.0f);
  m.dl->AddLine(ImVec2(c.x - rad, c.y), ImVec2(c.x + rad, c.y), col(m.tc.muted), 1.0f);
  m.dl->AddLine(ImVec2(c.x, c.y - rad), ImVec2(c.x, c.y + rad), col(m.tc.muted), 1.0f);
  if (m.w.curves.size() >= 2) {
    const PlotCurve &xc = m.w.curves[0], &yc = m.w.curves[1];
    const miniature::Series xs = miniature::series_of(xc, m.ds), ys = miniature::series_of(yc, m.ds);
    // The card pairs samples by index and not by time, so it stops at the shorter series.
    const std::size_t n = std::min(xs.n, ys.n);
    const auto rx = miniature::range_of(xc, -1.0, 1.0), ry = miniature::range_of(yc, -1.0, 1.0);
    // Thins the cloud to a few hundred dots: 1000 samples give a step of 5 and 200 dots. Below 400
    // samples the step is 1, so it can never be 0 and stall the loop.
    const std::size_t step = n / 200 >= 2 ? n / 200 : 1;
    for (std::size_t i = 0; i < n; i += step) {
      if (!std::isfinite(xs.v[i]) || !std::isfinite(ys.v[i])) continue;
      // Half of the range falls on the centre and its ends on the radius, so the centre is the
      // middle of each curve's range, not necessarily zero.
      m.dl->AddCircleFilled(ImVec2(c.x + 2 * rad * static_cast<float>(frac(xs.v[i], rx) - 0.5),
                                   c.y - 2 * rad * static_cast<float>(frac(ys.v[i], ry) - 0.5)),
                            1.6f, col(yc.color));
    }
    return;
  }
  // Fixed dots, as fractions of the radius with negative y upwards, give the card a picture while
  // the window has fewer than two curves.
  const ImVec2 dots[] = {{0.3f, -0.5f}, {-0.4f, -0.2f}, {0.15f, 0.55f}, {-0.2f, 0.4f}, {0.5f, 0.1f}};
  for (const ImVec2& d : dots)
    m.dl->AddCircleFilled(ImVec2(c.x + rad * d.x, c.y + rad * d.y), 1.8f, col(m.tc.accent));
}

}  // namespace tv
