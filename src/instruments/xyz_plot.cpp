// The X/Y/Z window: the samples of two or three channels as a point cloud inside a rotatable
// unit cube, orthographic or in perspective, coloured by Z when there is a Z axis.
#include "instruments/xyz_plot.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "base/lang.h"
#include "compute/resample.h"
#include "compute/scatter.h"
#include "data/in_place_value.h"
#include "editors/channel_picker.h"
#include "editors/curve_menu.h"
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

// All members are compared together, and any difference makes a new cloud. The range bounds are
// kept as bit patterns, so a NaN bound still equals itself; as doubles it would differ on every
// frame and rebuild without end.
struct XyzKey {
  std::size_t x = 0, y = 0;
  std::optional<std::size_t> z;
  std::size_t base_len = 0;
  std::uint64_t lo = 0, hi = 0;
  // What the shown values were computed as: length, range and generation of each axis's
  // values, so that a new calibration or filter rebuilds the cloud.
  std::array<std::uint64_t, 12> shown{};
  // The recording and the columns read: a new recording of the same length rebuilds too.
  std::uint64_t dataset = 0;
  // These addresses serve only for comparison. The entry of an absent Z axis stays null.
  std::array<const double*, 3> data{};
  bool operator==(const XyzKey&) const = default;
};

// A cloud of at least this many points is drawn as its picture.
constexpr std::size_t kXyzPicturePoints = 8'000;

// The kept samples as points of the unit cube, their times and the axes' ranges.
struct XyzCloud {
  // `make_cloud` adds one entry to `times` for each raw point it keeps, in the same order. The
  // click search relies on this when it uses the index of a point to look up its time.
  std::vector<Vec3> points;
  std::vector<double> times;
  std::pair<double, double> xr{0, 1}, yr{0, 1}, zr{0, 1};
  bool has_z = false;
};

// What a cloud is made of: the X curve's times and values and each other axis's, read in
// place (the shown values held alive beside them).
struct XyzInputs {
  // Views only, each time span paired with the values that follow it. The Z pair stays empty
  // without a Z axis.
  std::span<const double> base, xv, yt, yv, zt, zv;
  bool has_z = false;
  // Half-open range of indices into `base`: `last` itself is not read.
  std::size_t first = 0, last = 0;
  // Owns the display values of X, Y and Z. An entry is null when the curve shows its channel
  // directly, since those spans point into storage that this struct does not own.
  std::array<std::shared_ptr<const std::vector<double>>, 3> keep;
};

// Kept for the window between frames. A finished cloud goes from `cloud` to `shown`, which raises
// `generation`; that number is part of the picture's key, so the new cloud is also painted anew.
struct XyzCache : BodyCache {
  // A long recording's cloud is made on a worker; the last one stays shown until it lands.
  InPlaceValue<XyzKey, std::shared_ptr<const XyzCloud>> cloud;
  // Shared ownership lets a newer cloud replace this one while a picture's worker is still reading
  // the old points.
  std::shared_ptr<const XyzCloud> shown;  // the cloud of the last frame
  std::uint64_t generation = 0;           // of `shown`, for the picture's key
  PixelPicture picture;
};

ImU32 u32(Rgba c) { return to_u32(c); }

// Display values win over the channel's own. A channel index out of range gives an empty span,
// hence no value for that axis instead of a bad read. The span does not keep display values alive;
// `inputs_of` holds their owner for that reason.
std::span<const double> shown_values(const PlotCurve& c, const Dataset& ds) {
  if (c.display_values) return *c.display_values;
  if (c.channel_index < ds.channels.size()) return ds.channels[c.channel_index].values;
  return {};
}

std::span<const double> times_of(const PlotCurve& c, const Dataset& ds) {
  if (c.channel_index < ds.channels.size()) return ds.channel_time(ds.channels[c.channel_index]);
  return ds.time;
}

// The index wraps after eight entries, so 9 gives the colour of 1.
CurveColor palette_colour(std::size_t i) {
  const Rgba c = theme_colors().palette[i % 8];
  return {c.r, c.g, c.b, c.a};
}

std::string axis_entry(const char* fr, const char* en, const PlotCurve* c, const Dataset& ds) {
  return std::string(tr(fr, en)) + " — " + (c ? curve_label(*c, ds) : tr("(aucun)", "(none)"));
}

// Needs at least one X curve and one curve in `w.curves`, because both are indexed without a
// check; `xyz_plot_ui` tests this first. Curves after the second in `w.curves` are not read.
XyzInputs inputs_of(const PlotWindow& w, const Dataset& ds) {
  XyzInputs in;
  const PlotCurve& xc = w.xy_x_curves[0];
  in.base = times_of(xc, ds);
  in.xv = shown_values(xc, ds);
  in.yt = times_of(w.curves[0], ds);
  in.yv = shown_values(w.curves[0], ds);
  in.has_z = w.curves.size() >= 2;
  if (in.has_z) {
    in.zt = times_of(w.curves[1], ds);
    in.zv = shown_values(w.curves[1], ds);
  }
  in.keep = {xc.display_values, w.curves[0].display_values,
             in.has_z ? w.curves[1].display_values : nullptr};
  in.last = in.base.size();
  // The range is narrowed only when following is on and a period is known; otherwise the whole X
  // time base is used.
  if (w.xyz_follow && w.followed_period) {
    const auto r = time_index_range(in.base, w.followed_period->first, w.followed_period->second);
    in.first = r.first;
    in.last = r.second;
  }
  return in;
}

// Works from its argument alone, without the window, so it can run away from the frame. It picks
// indices on the X time base, reads Y and Z at those times, drops incomplete samples, and scales
// what is left by the ranges of the kept values.
XyzCloud make_cloud(const XyzInputs& in) {
  XyzCloud c;
  // The samples kept (a bounded number, whatever the recording's length) and only those read.
  const std::size_t step = xyz_step(in.last - in.first);
  std::vector<std::size_t> picked;
  std::vector<double> at;
  // With `first` 10, `last` 20 and a step of 3, the indices 10, 13, 16 and 19 are picked. The loop
  // also ends where the X values do, as they may be fewer than the times.
  for (std::size_t i = in.first; i < in.last && i < in.xv.size(); i += step) {
    picked.push_back(i);
    at.push_back(in.base[i]);
  }
  // A Y value missing past the end of a shared time base becomes NaN, and the sample is dropped
  // below. Z uses 0.0 in the same case, so there the point stays, at a Z value of zero.
  const std::vector<double> yv = xyz_series_at(in.yt, in.yv, in.base, picked, at,
                                                std::numeric_limits<double>::quiet_NaN());
  c.has_z = in.has_z;
  const std::vector<double> zv =
      c.has_z ? xyz_series_at(in.zt, in.zv, in.base, picked, at, 0.0) : std::vector<double>{};
  std::vector<XyzRaw> raw;
  std::vector<double> xs, ys, zs;
  for (std::size_t p = 0; p < picked.size(); ++p) {
    const std::size_t i = picked[p];
    const double x = in.xv[i], z = c.has_z ? zv[p] : 0.0;
    // A sample needs all its coordinates finite. Skipping before the first push keeps the raw
    // points, the three value lists and the times aligned.
    if (!std::isfinite(x) || !std::isfinite(yv[p]) || !std::isfinite(z)) continue;
    raw.push_back({x, yv[p], z, 0.0});
    xs.push_back(x);
    ys.push_back(yv[p]);
    zs.push_back(z);
    c.times.push_back(in.base[i]);
  }
  // The ranges come from the kept samples, so a dropped one cannot stretch an axis. Without Z,
  // each `zs` entry is 0.0.
  c.xr = xyz_axis_range(xs);
  c.yr = xyz_axis_range(ys);
  c.zr = xyz_axis_range(zs);
  c.points = xyz_normalize_points(raw, c.xr, c.yr, c.zr);
  return c;
}

// Must follow `inputs_of`: an input that changes the cloud but is absent from the key would leave
// the old cloud on screen. It has the same need for an X and a Y curve.
XyzKey key_of(const PlotWindow& w, const Dataset& ds) {
  XyzKey k;
  const PlotCurve* axes[3] = {&w.xy_x_curves[0], &w.curves[0],
                              w.curves.size() >= 2 ? &w.curves[1] : nullptr};
  k.x = axes[0]->channel_index;
  k.y = axes[1]->channel_index;
  if (axes[2]) k.z = axes[2]->channel_index;
  k.base_len = times_of(*axes[0], ds).size();
  // Infinite bounds stand for the whole recording, so switching the following on or off changes
  // the key, as does each move of the followed period.
  double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
  if (w.xyz_follow && w.followed_period) {
    lo = w.followed_period->first;
    hi = w.followed_period->second;
  }
  k.lo = std::bit_cast<std::uint64_t>(lo);
  k.hi = std::bit_cast<std::uint64_t>(hi);
  // Each axis owns four slots: 0 to 3 for X, 4 to 7 for Y, 8 to 11 for Z. Without Z, the last four
  // stay zero, and `k.z` stays empty.
  for (int i = 0; i < 3; ++i) {
    if (!axes[i]) continue;
    k.shown[4 * i] = shown_values(*axes[i], ds).size();
    k.shown[4 * i + 1] = std::bit_cast<std::uint64_t>(axes[i]->value_min);
    k.shown[4 * i + 2] = std::bit_cast<std::uint64_t>(axes[i]->value_max);
    k.shown[4 * i + 3] = axes[i]->values_generation;
    k.data[i] = shown_values(*axes[i], ds).data();
  }
  k.dataset = ds.generation;
  return k;
}

}  // namespace

std::vector<double> xyz_series_at(std::span<const double> times, std::span<const double> values,
                                  std::span<const double> base,
                                  std::span<const std::size_t> picked, std::span<const double> at,
                                  double missing) {
  // Sameness is judged by address and length, not by content: an equal time base stored elsewhere
  // is resampled. Only on the same base are the `picked` indices also valid for `values`, and a
  // values list that ends early leaves `missing` in the rest.
  if (times.data() == base.data() && times.size() == base.size()) {
    std::vector<double> out(picked.size(), missing);
    for (std::size_t p = 0; p < picked.size(); ++p)
      if (picked[p] < values.size()) out[p] = values[picked[p]];
    return out;
  }
  // `picked` and `missing` play no part here; the times in `at` decide alone.
  return resample_linear_sparse(times, values, at);
}

// X has its own list, while Y and Z share one as entries 0 and 1. The body runs on each frame the
// menu is open, but an empty list is filled just once, since it is no longer empty afterwards.
void xyz_axis_menu(const Dataset& ds, std::vector<PlotCurve>& curves, std::size_t palette_entry,
                   bool is_z, std::optional<CalEditRequest>& editor_slot) {
  const std::size_t index = is_z ? 1 : 0;
  if (curves.empty() && !is_z) {
    // Opening the menu makes the axis, on the first channel, when there is one.
    if (ds.channels.empty()) {
      ImGui::TextDisabled(
          "%s", tr("Aucun canal dans l'enregistrement.", "The recording has no channel."));
      return;
    }
    curves.push_back(new_plot_curve(ds, 0, palette_colour(palette_entry)));
  }
  // Covers a Z menu on a list with fewer than two curves.
  if (index >= curves.size()) return;
  channel_entry(ds, tr("Canal…", "Channel…"), curves, index);
  signal_filter_entry(ds, curves[index]);
  // The slot is written only when a request comes back, so a pending one is not erased by the
  // frames that follow.
  if (auto req = linearization_entry(ds, curves[index].channel_index)) editor_slot = req;
  if (is_z && ImGui::Button(tr("Retirer l'axe Z", "Remove Z axis"))) {
    // Keeps Y alone, so anything after the second curve goes as well. `curves[index]` no longer
    // exists from here on, which is why this step comes last.
    curves.resize(1);
    ImGui::CloseCurrentPopup();
  }
}

void xyz_add_z_axis(const Dataset& ds, std::vector<PlotCurve>& curves) {
  // The picker is drawn on every frame of the open menu; a curve is added only on a frame where it
  // returns a channel.
  if (auto pick = channel_picker(ds, std::nullopt))
    curves.push_back(new_plot_curve(ds, *pick, palette_colour(2)));
}

void xyz_settings_ui(PlotWindow& w, const Dataset& ds) {
  ImGui::TextUnformatted(tr("Fenêtre XYZ (3D)", "XYZ window (3D)"));
  ImGui::TextUnformatted(tr("Glisser : pivoter · molette : zoom · clic : curseur",
                            "Drag: rotate · wheel: zoom · click: cursor"));
  ImGui::Separator();
  ImGui::TextUnformatted(tr("Axes", "Axes"));
  const std::string xl =
      axis_entry("Axe X", "X axis", w.xy_x_curves.empty() ? nullptr : &w.xy_x_curves[0], ds);
  // ImGui takes the menu's identity from the part after `###`. The visible label changes with the
  // chosen channel, and without the fixed part the open menu would close as soon as another
  // channel is picked.
  if (ImGui::BeginMenu(ui_text(xl + "###xyz_x").c_str())) {
    xyz_axis_menu(ds, w.xy_x_curves, 0, false, w.cal_edit_request);
    ImGui::EndMenu();
  }
  const std::string yl =
      axis_entry("Axe Y", "Y axis", w.curves.empty() ? nullptr : &w.curves[0], ds);
  if (ImGui::BeginMenu(ui_text(yl + "###xyz_y").c_str())) {
    xyz_axis_menu(ds, w.curves, 1, false, w.cal_edit_request);
    ImGui::EndMenu();
  }
  // Once a second curve exists, this entry gives way to the Z menu. With no curve at all, the
  // channel picked here becomes Y.
  if (w.curves.size() <= 1) {
    if (ImGui::BeginMenu(ui_text(tr("Ajouter un axe Z…", "Add a Z axis…")).c_str())) {
      xyz_add_z_axis(ds, w.curves);
      ImGui::EndMenu();
    }
  } else if (ImGui::BeginMenu(
                 ui_text(axis_entry("Axe Z", "Z axis", &w.curves[1], ds) + "###xyz_z").c_str())) {
    xyz_axis_menu(ds, w.curves, 2, true, w.cal_edit_request);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  ImGui::Checkbox(tr("Perspective (sinon orthographique)", "Perspective (else orthographic)"),
                  &w.xyz_persp);
  ImGui::Checkbox(tr("Relier les points (chronologie)", "Connect points (time order)"),
                  &w.xyz_connect);
  ImGui::Checkbox(tr("Suivre le zoom (période visible)", "Follow zoom (visible period)"),
                  &w.xyz_follow);
  if (ImGui::Button(tr("Réinitialiser la vue", "Reset view"))) {
    // The view is reset to the defaults declared in the settings type, so they are not repeated
    // here.
    const WindowSettings d;
    w.xyz_yaw = d.xyz_yaw;
    w.xyz_pitch = d.xyz_pitch;
    w.xyz_zoom = d.xyz_zoom;
  }
}

// Runs once per frame. Mouse input changes the view first, then the cloud is refreshed, and the
// cube, labels, points and cursor marker are drawn with one projection. The click is handled after
// the marker, and the settings menu comes last, so an axis added or removed there cannot change
// the lists while the drawing code indexes them.
void xyz_plot_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  const ImGuiIO& io = ImGui::GetIO();
  // 1. The area and its background.
  const SceneCanvas area = begin_scene_canvas("##xyz_area");
  const ScreenRect rect = area.rect;
  ImDrawList* dl = area.dl;
  const ThemeColors& theme = theme_colors();

  // 2. Rotation and zoom.
  if (area.active) {
    // Angles are in radians: a drag of 100 pixels turns by 1 radian, about 57 degrees. Yaw is free
    // to grow, while pitch stops at 1.55, about 89 degrees, just short of vertical.
    w.xyz_yaw += io.MouseDelta.x * 0.01f;
    w.xyz_pitch = std::clamp(w.xyz_pitch + io.MouseDelta.y * 0.01f, -1.55f, 1.55f);
  }
  if (area.hovered && io.MouseWheel != 0.0f)  // one wheel notch counts as 50 points
    w.xyz_zoom = std::clamp(w.xyz_zoom * std::exp(0.002f * io.MouseWheel * 50.0f), 0.2f, 10.0f);

  // 3. Points.
  auto& c = cache_of<XyzCache>(w);
  // Guards `inputs_of` and `key_of`, which index the first entry of both lists.
  const bool axes = !w.xy_x_curves.empty() && !w.curves.empty();
  bool preparing = false;
  if (axes) {
    XyzInputs in = inputs_of(w, ds);
    // The job takes its own copy of `in`, so the display values it reads stay alive even if the
    // window's curves change before it has finished.
    preparing = c.cloud.refresh(key_of(w, ds), in.last - in.first, ds,
                                [in](auto&&) mutable {
                                  return std::optional(
                                      std::make_shared<const XyzCloud>(make_cloud(in)));
                                });
    // Compares pointers, not points: each newly made cloud counts as new, even with equal
    // contents.
    if (c.cloud.value() && *c.cloud.value() != c.shown) {
      c.shown = *c.cloud.value();
      ++c.generation;
    }
  }
  // Stands in when an axis is missing, so a cloud left in the cache from earlier axes is not
  // drawn.
  static const XyzCloud kNoCloud;
  const XyzCloud& cloud = axes && c.shown ? *c.shown : kNoCloud;

  if (cloud.points.empty() && preparing) {
    scene_text(dl, 12.0f, ImVec2((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f), 0.5f,
               0.5f, theme.muted, tr("Préparation…", "Preparing…"));
  } else if (cloud.points.empty()) {
    scene_text_wrapped(dl, 11.0f, ImVec2((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f),
                       0.5f, 0.5f, theme.muted,
                       tr("Choisissez les axes X, Y (et Z) — clic droit, ou glissez des canaux.",
                          "Pick the X, Y (and Z) axes — right-click, or drop channels."),
                       rect.x1 - rect.x0 - 16.0f);
  } else {
    // 5–7. View and cube.
    const XyzProjection proj =
        xyz_projection(w.xyz_yaw, w.xyz_pitch, w.xyz_zoom, (rect.x0 + rect.x1) * 0.5f,
                       (rect.y0 + rect.y1) * 0.5f, area.size.x, area.size.y, w.xyz_persp);
    const auto corners = xyz_project_points(xyz_cube_corners(), proj);
    auto cv = [&](std::size_t i) { return ImVec2(corners[i].x, corners[i].y); };
    // The first four edges close one face, the next four the opposite face, and the last four join
    // them. The labels rely on this numbering: X runs along 0–1, Y along 1–2 and Z along 0–4.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) dl->AddLine(cv(e[0]), cv(e[1]), u32(theme.muted), 1.0f);
    // 8. Axis labels. Each is moved down by its own height until it covers no label placed
    // before it: the X maximum and the Y minimum share corner 1, and a short Z edge brings the
    // Z name onto the Z range.
    std::vector<ImRect> taken;
    // `ax` and `ay` say which fraction of the text box lies before `p`. A text 40 wide at x = 100
    // spans 80 to 120 with `ax` 0.5, and 60 to 100 with 1.0. Earlier labels keep their place, so
    // the order of the calls decides which ones move.
    auto label = [&](float size, ImVec2 p, float ax, float ay, Rgba col, const std::string& text) {
      const std::string shown = ui_text(text);
      ImFont* f = ui_font(size, true);
      const ImVec2 box = f ? f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str()) : ImVec2(0, 0);
      ImRect r(ImVec2(p.x - box.x * ax, p.y - box.y * ay),
               ImVec2(p.x - box.x * ax + box.x, p.y - box.y * ay + box.y));
      auto covers = [&] {
        return std::any_of(taken.begin(), taken.end(), [&](const ImRect& t) {
          return t.Min.x < r.Max.x + 2.0f && r.Min.x < t.Max.x + 2.0f && t.Min.y < r.Max.y &&
                 r.Min.y < t.Max.y;
        });
      };
      // Twelve moves at most, so the loop ends even in a crowded view, where an overlap may
      // remain.
      for (int i = 0; i < 12 && covers(); ++i) r.Translate(ImVec2(0.0f, box.y + 1.0f));
      taken.push_back(r);
      dl->AddText(f, size, r.Min, to_u32(col), shown.c_str());
    };
    auto label_axis = [&](int a, int b, std::pair<double, double> r, const char* name,
                          const PlotCurve& curve) {
      const Rgba col = curve_rgba(curve);
      const int d = span_decimals(r.second - r.first);
      label(11.0f, ImVec2(cv(a).x, cv(a).y + 12.0f), 0.5f, 0.0f, scale_colour(col, 0.7f),
            fmt::format("{:.{}f}", r.first, d));
      label(11.0f, ImVec2(cv(b).x, cv(b).y + 12.0f), 0.5f, 0.0f, scale_colour(col, 0.7f),
            fmt::format("{:.{}f}", r.second, d));
      const ImVec2 mid((cv(a).x + cv(b).x) * 0.5f, (cv(a).y + cv(b).y) * 0.5f);
      label(12.0f, ImVec2(mid.x, mid.y + 10.0f), 0.5f, 0.0f, col,
            std::string(name) + " — " + curve_label(curve, ds));
    };
    label_axis(0, 1, cloud.xr, "X", w.xy_x_curves[0]);
    label_axis(1, 2, cloud.yr, "Y", w.curves[0]);
    // Both tests are needed. The cloud shown may be older than the curve list, so it can still
    // have a Z after the second curve was removed, and `w.curves[1]` would then be out of range.
    if (cloud.has_z && w.curves.size() >= 2) {
      const Rgba col = curve_rgba(w.curves[1]);
      const int d = span_decimals(cloud.zr.second - cloud.zr.first);
      label(11.0f, ImVec2(cv(0).x - 8.0f, cv(0).y), 1.0f, 0.5f, scale_colour(col, 0.7f),
            fmt::format("{:.{}f}", cloud.zr.first, d));
      label(11.0f, ImVec2(cv(4).x - 8.0f, cv(4).y), 1.0f, 0.5f, scale_colour(col, 0.7f),
            fmt::format("{:.{}f}", cloud.zr.second, d));
      const ImVec2 mid((cv(0).x + cv(4).x) * 0.5f, (cv(0).y + cv(4).y) * 0.5f);
      label(12.0f, ImVec2(mid.x - 8.0f, mid.y), 1.0f, 0.5f, col,
            "Z — " + curve_label(w.curves[1], ds));
    }
    // 9. Cloud: many points as the picture made off the frame; the screen points themselves
    // only when a click or few points need them.
    const bool picture = use_picture(cloud.points.size(), kXyzPicturePoints);
    std::vector<GgPoint> screen;
    if (!picture || area.clicked) screen = xyz_project_points(cloud.points, proj);
    const ImU32 ycol = u32(curve_rgba(w.curves[0]));
    const bool has_z = cloud.has_z, connect = w.xyz_connect;
    // Captures plain values and no references, because the picture's worker may call it after this
    // frame's locals are gone.
    auto paint_cloud = [has_z, connect, ycol](ImDrawList& dl, std::span<const GgPoint> screen,
                                              std::span<const Vec3> points,
                                              const std::function<bool()>& flush) {
      // The line goes in before the squares, so the points stay visible on top of it.
      if (connect && screen.size() >= 2) {
        std::vector<ImVec2> line;
        line.reserve(screen.size());
        for (const GgPoint& p : screen) line.emplace_back(p.x, p.y);
        dl.AddPolyline(line.data(), static_cast<int>(line.size()), u32(Rgba{70, 80, 94, 255}), 0,
                       1.0f);
      }
      for (std::size_t i = 0; i < screen.size(); ++i) {
        // Adding 0.5 brings Z from the cube's −0.5 to 0.5 onto the 0 to 1 of the legend: a Z of
        // −0.5 gets the colour of its lowest band, and 0.25 gives 0.75.
        const ImU32 col = has_z ? u32(fade_colour(0.5f + points[i].z)) : ycol;
        dl.AddRectFilled(ImVec2(screen[i].x - 1.2f, screen[i].y - 1.2f),
                         ImVec2(screen[i].x + 1.2f, screen[i].y + 1.2f), col);
        // Called after points 8191, 16383 and so on; a false result abandons the painting. The
        // direct path passes an empty function, which skips this.
        if (flush && i % 8192 == 8191 && !flush()) return;
      }
    };
    if (picture) {
      // The points shared with the picture's worker, not copied.
      std::shared_ptr<const std::vector<Vec3>> shared(c.shown, &c.shown->points);
      // Lists what the painting depends on: the cloud's number, the projection and the colouring
      // choices. A new setting that affects `paint_cloud` has to be added here, or a picture made
      // with the old setting could stay in use.
      std::vector<double> key{static_cast<double>(c.generation),
                              proj.cos_yaw,
                              proj.sin_yaw,
                              proj.cos_pitch,
                              proj.sin_pitch,
                              proj.cx,
                              proj.cy,
                              proj.scale,
                              proj.perspective ? 1.0 : 0.0,
                              has_z ? 1.0 : 0.0,
                              connect ? 1.0 : 0.0,
                              static_cast<double>(ycol)};
      c.picture.draw(dl, rect, std::move(key),
                     [pts = std::move(shared), proj, paint_cloud](OffscreenList& off) {
                       const std::vector<GgPoint> s = xyz_project_points(*pts, proj);
                       paint_cloud(off.list(), s, *pts, [&off] { return off.flush_if_large(); });
                     });
    } else {
      paint_cloud(*dl, screen, cloud.points, {});
    }
    if (cloud.has_z) {
      const float top = rect.y0 + 24.0f, bottom = rect.y1 - 24.0f;
      // In an area 368 high, the bar takes 320 and each of the 32 bands is 10 high, stacked from
      // the bottom up.
      const float band = (bottom - top) / 32.0f;
      for (int i = 0; i < 32; ++i)
        dl->AddRectFilled(ImVec2(rect.x1 - 18.0f, bottom - band * (i + 1)),
                          ImVec2(rect.x1 - 8.0f, bottom - band * i),
                          u32(fade_colour(static_cast<float>(i) / 32.0f)));
      const int d = span_decimals(cloud.zr.second - cloud.zr.first);
      scene_text(dl, 11.0f, ImVec2(rect.x1 - 13.0f, rect.y0 + 21.0f), 0.5f, 1.0f, theme.muted,
                 fmt::format("{:.{}f}", cloud.zr.second, d));
      scene_text(dl, 11.0f, ImVec2(rect.x1 - 13.0f, rect.y1 - 21.0f), 0.5f, 0.0f, theme.muted,
                 fmt::format("{:.{}f}", cloud.zr.first, d));
    }
    // 11. Cursor marker.
    if (const auto i = nearest_sample(cloud.times, ctx.cursor); i && *i < cloud.points.size()) {
      // Projects this single point, since `screen` is empty when the cloud is drawn as a picture
      // and there was no click.
      const GgPoint p = xyz_project_points(std::span<const Vec3>(&cloud.points[*i], 1), proj).front();
      dl->AddCircle(ImVec2(p.x, p.y), 5.0f, u32(theme.accent), 0, 1.6f);
    }
    // 13. A click on a point moves the cursor.
    if (area.clicked) {
      std::size_t best = 0;
      // Starting at infinity makes an empty `screen` fail the limit below, so `cloud.times` is not
      // read. Distances stay squared: a point off by 15 and 18 pixels gives 549, under 576, and is
      // taken. On a tie the earlier sample wins.
      float best_d = INFINITY;
      for (std::size_t i = 0; i < screen.size(); ++i) {
        const float dx = screen[i].x - io.MousePos.x, dy = screen[i].y - io.MousePos.y;
        const float d = dx * dx + dy * dy;
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      if (best_d < 24.0f * 24.0f) ctx.cursor = cloud.times[best];
    }
  }
  // 12. Status line.
  if (!cloud.points.empty())
    scene_text(dl, 11.0f, ImVec2(rect.x0 + 6.0f, rect.y1 - 4.0f), 0.0f, 1.0f, theme.muted,
               fmt::format("\u03b8 {:4.0f}\u00b0   \u03c6 {:3.0f}\u00b0   \u00d7{:.2f}   {} pts{}",
                           yaw_degrees(w.xyz_yaw), w.xyz_pitch * 57.29578, w.xyz_zoom,
                           cloud.points.size(), w.xyz_persp ? "   persp." : ""));
  // Matches the clip rectangle already in force when the canvas was begun; a return placed above
  // this line would leave it pushed.
  dl->PopClipRect();

  // 14. Settings.
  const std::string menu_id = fmt::format("xyz_menu{}", w.id);
  touch_gear_button(menu_id.c_str(), rect, area.secondary, w.touch_input,
                    [&] { xyz_settings_ui(w, ds); });
}

bool xyz_cloud_preparing(PlotWindow& w) { return cache_of<XyzCache>(w).cloud.running(); }

// A cloud must already be shown, as the pointer is not tested. An index past the end throws
// `std::out_of_range`.
std::array<float, 3> xyz_cloud_point(PlotWindow& w, std::size_t i) {
  const Vec3 p = cache_of<XyzCache>(w).shown->points.at(i);
  return {p.x, p.y, p.z};
}

// Null until a first cloud has been shown. The pointer belongs to that cloud, so it should not be
// kept across frames.
const std::vector<double>* xyz_cloud_times(PlotWindow& w) {
  const auto& shown = cache_of<XyzCache>(w).shown;
  return shown ? &shown->times : nullptr;
}

// The card of the window carousel.
void xyz_plot_miniature(const Miniature& m) {
  miniature::xy_dots(m);
  miniature::cube(m);
}

}  // namespace tv
