/*
 * Draws the GPS map window: background tiles, the recorded track, a gate and the car.
 * show_map_windows places the window and calls map_view_ui, which refreshes the track, finds the
 * car at the cursor, draws the title bar, fits the view and passes a MapTrackPlugin to slippy_map,
 * whose callback paints the overlay. A click made while picking comes back through the plugin and
 * is handled after the map. MapView carries what lasts between frames: tile sources, track
 * picture, view position and picking state. Track points are (longitude, latitude) but LatLng is
 * (latitude, longitude), so the gate code swaps indices.
 */
#include "geo/ui/map_window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/version.h"
#include "compute/pixel_raster.h"
#include "editors/channel_picker.h"
#include "editors/small_editors.h"
#include "editors/window_title.h"
#include "geo/map_fetch.h"
#include "geo/ui/scene3d_paint.h"
#include "platform/fonts.h"
#include "platform/pixel_picture.h"
#include "platform/theme.h"

namespace tv {

namespace {

// The track's points closer than this to the last one kept are left out: at the pixel scale
// they change nothing but the joins, whose turns of a fraction of a point would stick out of
// the line's width.
constexpr float kTrackStep = 1.0f;
constexpr ImU32 kTrackColour = IM_COL32(0, 120, 255, 255);
constexpr float kTrackWidth = 2.5f;

// The projected track, thinned to the pixel scale.
void projected_track(std::span<const std::array<double, 2>> track, const MapProjector& proj,
                     std::vector<ImVec2>& out) {
  // Points are projected before thinning, so the step is measured on screen: zooming in keeps more
  // of the track.
  std::vector<RasterPoint> pts;
  pts.reserve(track.size());
  for (const auto& p : track) {
    const auto s = proj.project(p[0], p[1]);
    pts.push_back({static_cast<float>(s[0]), static_cast<float>(s[1])});
  }
  std::vector<RasterPoint> thin;
  thin_polyline(pts, kTrackStep, thin);
  // The output is cleared first, so a caller can reuse one vector for several lines.
  out.clear();
  out.reserve(thin.size());
  for (const RasterPoint& p : thin) out.emplace_back(p.x, p.y);
}

constexpr ImU32 kPickColour = IM_COL32(245, 166, 35, 255);
constexpr ImU32 kDark = IM_COL32(32, 36, 42, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kCarColour = IM_COL32(230, 50, 50, 255);

// A tile request's body is a picture of a few tens of KiB; the cap leaves a wide margin.
constexpr std::size_t kMaxTileBytes = std::size_t{4} << 20;

std::shared_ptr<TileCache> make_source(const std::optional<WebSettings>& web, std::string url_template,
                                       const char* attribution, const char* link) {
  HttpLimits limits = web ? http_limits(*web) : HttpLimits{};
  // The settings can shorten these timeouts but not lengthen them; the total below is fixed
  // whatever the settings say.
  limits.connect_timeout_s = std::min(limits.connect_timeout_s, 10.0);
  limits.low_speed_time_s = std::min(limits.low_speed_time_s, 15.0);
  limits.total_timeout_s = 30.0;
  limits.max_body_bytes = std::min(limits.max_body_bytes, kMaxTileBytes);
  TileCacheOptions opt;
  opt.user_agent = map_user_agent(web);
  // An absent or zero count leaves the cache's default capacity. Others are held between 16 and
  // 4096: 5 becomes 16, 100000 becomes 4096.
  if (web && web->map_cache_tiles && *web->map_cache_tiles > 0)
    opt.capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(*web->map_cache_tiles, 16, 4096));
  TileSourceInfo info;
  info.url_template = std::move(url_template);
  info.attribution = attribution;
  info.attribution_url = link;
  info.tile_size = 256;
  info.max_zoom = 19;
  return std::make_shared<TileCache>(std::move(info), make_curl_client(limits), std::move(opt));
}

ImVec2 to_im(const std::array<double, 2>& p) {
  return ImVec2(static_cast<float>(p[0]), static_cast<float>(p[1]));
}

void chunked_polyline(ImDrawList* dl, const ImVec2* pts, std::size_t n, ImU32 colour, float width) {
  // The cast below reads ImVec2 values as pairs of floats, which needs the two types to have the
  // same size.
  static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
  tv::chunked_polyline(dl, reinterpret_cast<const std::array<float, 2>*>(pts), n, colour, width);
}

// The track's picture: its runs of the segments that paint something the laps before did
// not (as the render window's replay track), each as one polyline.
void paint_track_picture(ImDrawList* dl, std::span<const ImVec2> line, const ScreenRect& rect) {
  std::vector<RasterPoint> pts(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) pts[i] = {line[i].x, line[i].y};
  paint_uncovered_polyline(dl, pts, RasterClip{rect.x0, rect.y0, rect.x1, rect.y1}, kTrackColour,
                           kTrackWidth);
}

bool painter_visible(ImDrawList* dl) {
  // A fully transparent style or an empty clip rectangle means that nothing drawn would show.
  const ImVec2 lo = dl->GetClipRectMin(), hi = dl->GetClipRectMax();
  return ImGui::GetStyle().Alpha > 0.0f && hi.x > lo.x && hi.y > lo.y;
}

// The source the map shows now, made on first use; a source whose settings changed is made
// again.
TileCache* current_source(MapView& map) {
  // Each background has its own slot, so switching to the other and back keeps the source already
  // made.
  std::shared_ptr<TileCache>& slot = map.satellite ? map.esri_source : map.osm_source;
  const std::string want = map.satellite ? esri_imagery_tiles_template(map.web) : osm_tiles_template(map.web);
  // The address template decides whether a source is still current. Resetting drops this map's
  // share, and the next line makes a new source.
  if (slot && slot->info().url_template != want) slot.reset();
  if (!slot) slot = map.satellite ? esri_imagery_tiles(map.web) : osm_tiles(map.web);
  // The slot in the map owns the source; the raw pointer is meant for the current frame, since a
  // later call may replace it.
  return slot.get();
}

}  // namespace

std::string map_user_agent(const std::optional<WebSettings>& web) {
  // An empty setting counts as unset, so requests still carry a name.
  if (web && web->map_user_agent && !web->map_user_agent->empty()) return *web->map_user_agent;
  return fmt::format("Telvarin/{} (GPS map)", kAppVersion);
}

std::string osm_tiles_template(const std::optional<WebSettings>& web) {
  return map_services(web).osm + "/{z}/{x}/{y}.png";
}

std::string esri_imagery_tiles_template(const std::optional<WebSettings>& web) {
  // The row comes before the column in this service's path, the reverse of the OpenStreetMap
  // template.
  return map_services(web).esri + "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}";
}

std::shared_ptr<TileCache> osm_tiles(const std::optional<WebSettings>& web) {
  return make_source(web, osm_tiles_template(web), "OpenStreetMap contributors",
                     "https://www.openstreetmap.org/copyright");
}

std::shared_ptr<TileCache> esri_imagery_tiles(const std::optional<WebSettings>& web) {
  return make_source(web, esri_imagery_tiles_template(web),
                     "Esri, Maxar, Earthstar Geographics, and the GIS User Community",
                     "https://www.esri.com");
}

// ---- overlay ------------------------------------------------------------------------------------

std::vector<GateDash> gate_dashes(ImVec2 a, ImVec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float L = std::sqrt(dx * dx + dy * dy);
  // A floor of one pixel avoids dividing by zero and yields at least one dash, even when both ends
  // coincide.
  const float l = std::max(L, 1.0f);
  // Dashes are 8 pixels long and the last is cut short. Example: a length of 20 gives 3 dashes, 0
  // to 8, 8 to 16 and 16 to 20, coloured white, dark, white.
  const int n = static_cast<int>(std::ceil(l / 8.0f));
  std::vector<GateDash> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    const float f0 = 8.0f * static_cast<float>(m) / l;
    const float f1 = std::min(8.0f * static_cast<float>(m + 1), l) / l;
    out.push_back({ImVec2(a.x + dx * f0, a.y + dy * f0), ImVec2(a.x + dx * f1, a.y + dy * f1), m % 2 == 0});
  }
  return out;
}

std::array<ImVec2, 6> car_polygon(ImVec2 p, double heading) {
  const float s = static_cast<float>(std::sin(heading)), c = static_cast<float>(std::cos(heading));
  // f points forward and r to the right, with screen y growing downward. Heading 0 gives f = (0,
  // −1), up the screen; π/2 gives f = (1, 0), to the right, so headings are radians turning
  // clockwise.
  const ImVec2 f(s, -c), r(c, s);
  auto at = [&](float kf, float kr) { return ImVec2(p.x + kf * f.x + kr * r.x, p.y + kf * f.y + kr * r.y); };
  // Pixel offsets (forward, right) around the outline, nose first. The shape must stay convex,
  // because the overlay fills it with AddConvexPolyFilled.
  return {at(12, -6), at(12, 6), at(3, 9), at(-12, 8), at(-12, -8), at(3, -9)};
}

// The layers are painted bottom to top, so the car covers the gate and the track. Apart from
// drawing, this refreshes the track picture's source and reports a picking click.
void paint_map_overlay(const MapTrackPlugin& plugin, ImDrawList* dl, const MapResponse& response,
                       const MapProjector& proj) {
  // An invisible map skips everything below, the click report included.
  if (!painter_visible(dl)) return;
  const std::size_t n = plugin.track.size();
  // 1. The track and its followed part.
  if (n >= 2) {
    std::vector<ImVec2> pts;
    MapTrackPicture* pic = plugin.picture;
    if (pic && use_picture(n)) {
      // A long track: its picture at the map's pixels, made off the frame.
      if (plugin.shared_track && plugin.shared_track->size() == n) {
        // Comparing pointers detects a new track without reading its points. The picture holds a
        // share of the old one, so its address cannot be reused by the new one meanwhile.
        if (pic->track != plugin.shared_track) {
          pic->track = plugin.shared_track;
          ++pic->generation;
        }
      } else if (!pic->track || pic->track->size() != n ||
                 pic->track->front() != plugin.track.front() ||
                 pic->track->back() != plugin.track.back()) {
        // Without a shared owner the points are copied. The length and the two end points decide
        // whether a copy is due, so an unchanged long track is not copied every frame.
        pic->track = std::make_shared<const std::vector<std::array<double, 2>>>(
            plugin.track.begin(), plugin.track.end());
        // The generation is part of the picture's key, so a new track asks for a new picture even
        // when the view has not moved.
        ++pic->generation;
      }
      const ImRect clip(dl->GetClipRectMin(), dl->GetClipRectMax());
      const ScreenRect rect{clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y};
      // The order matters: the placement function below reads the first five values by index.
      std::vector<double> key{proj.centre_ux,        proj.centre_uy,
                              proj.world_px,         proj.screen_centre[0],
                              proj.screen_centre[1], static_cast<double>(pic->generation)};
      // The previous picture where the track now lies: the view only moved or zoomed.
      const PicturePlace place =
          [proj](std::span<const double> k) -> std::optional<std::array<float, 4>> {
        // The key received here is longer than the one above: five more values follow, and the
        // first four of them are the corners of the old picture. The second test keeps a zero or
        // NaN scale out of the divisions.
        if (k.size() < 11 || !(k[2] > 0.0)) return std::nullopt;
        const std::size_t r = k.size() - 5;
        auto to_now = [&](double sx, double sy) {
          // Undoes the old view to world coordinates, then applies the present one. Example on one
          // axis: centre 0.5, scale 1000, screen centre 400; pixel 500 is world 0.6, and at scale
          // 2000 it lands on 400 + 0.1 × 2000 = 600.
          const double ux = k[0] + (sx - k[3]) / k[2], uy = k[1] + (sy - k[4]) / k[2];
          return std::array<double, 2>{
              proj.screen_centre[0] + (ux - proj.centre_ux) * proj.world_px,
              proj.screen_centre[1] + (uy - proj.centre_uy) * proj.world_px};
        };
        const auto a = to_now(k[r], k[r + 1]), b = to_now(k[r + 2], k[r + 3]);
        return std::array<float, 4>{static_cast<float>(a[0]), static_cast<float>(a[1]),
                                    static_cast<float>(b[0]), static_cast<float>(b[1])};
      };
      // The painting function captures the shared track, projector and rectangle by value, because
      // it may run when this frame's plugin and its spans are gone.
      pic->picture.draw(
          dl, rect, std::move(key),
          [track = pic->track, proj, rect](OffscreenList& off) {
            std::vector<ImVec2> line;
            projected_track(*track, proj, line);
            paint_track_picture(&off.list(), line, rect);
          },
          place);
    } else {
      // A shorter track is projected and drawn afresh in each frame.
      projected_track(plugin.track, proj, pts);
      chunked_polyline(dl, pts.data(), pts.size(), kTrackColour, kTrackWidth);
    }
    if (plugin.highlight) {
      const std::size_t i0 = plugin.highlight->first;
      // The range is half open and may reach past the track, so its end is cut to the point count.
      const std::size_t end = std::min(n, plugin.highlight->second);
      // A line needs two points: first 10 with end 11 holds one and draws nothing. The test also
      // stops a start beyond the track before subspan is called.
      if (i0 + 1 < end) {
        projected_track(plugin.track.subspan(i0, end - i0), proj, pts);
        chunked_polyline(dl, pts.data(), pts.size(), IM_COL32(255, 159, 26, 255), 4.0f);
      }
    }
  }
  // 2. The gate.
  if (plugin.gate) {
    // Gate ends are (latitude, longitude) while project takes longitude first, hence the swapped
    // indices.
    const ImVec2 a = to_im(proj.project(plugin.gate->first[1], plugin.gate->first[0]));
    const ImVec2 b = to_im(proj.project(plugin.gate->second[1], plugin.gate->second[0]));
    for (const GateDash& d : gate_dashes(a, b)) dl->AddLine(d.a, d.b, d.white ? kWhite : kDark, 4.0f);
    for (const ImVec2& e : {a, b}) {
      dl->AddCircleFilled(e, 5.0f, kDark);
      dl->AddCircle(e, 5.0f, kWhite, 0, 2.0f);
    }
  }
  // 3. Picking.
  if (plugin.picking) {
    if (plugin.first_point) {
      const ImVec2 a = to_im(proj.project((*plugin.first_point)[1], (*plugin.first_point)[0]));
      dl->AddCircleFilled(a, 5.0f, kPickColour);
      // The line from the first point follows the pointer only while it is over the map.
      if (response.hovered && response.pointer) dl->AddLine(a, *response.pointer, kPickColour, 2.0f);
    }
    // The click is only reported here; map_view_ui decides whether it is the first or the second
    // point.
    if (response.clicked && response.interact_pos && plugin.clicked) {
      const auto ll = proj.unproject(response.interact_pos->x, response.interact_pos->y);
      *plugin.clicked = LatLng{ll[1], ll[0]};
    }
  }
  // 4. The car.
  if (plugin.cursor_position) {
    const ImVec2 p = to_im(proj.project((*plugin.cursor_position)[0], (*plugin.cursor_position)[1]));
    // With no known heading a disc is drawn, which claims no direction.
    if (!plugin.heading) {
      dl->AddCircleFilled(p, 6.0f, kCarColour);
      dl->AddCircle(p, 6.0f, kWhite, 0, 2.0f);
    } else {
      const auto poly = car_polygon(p, *plugin.heading);
      dl->AddConvexPolyFilled(poly.data(), 6, kCarColour);
      dl->AddPolyline(poly.data(), 6, kWhite, ImDrawFlags_Closed, 1.5f);
      // The same axes as in car_polygon, used for a light bar 10 pixels wide, 6.5 pixels ahead of
      // the centre, that marks the front.
      const float s = static_cast<float>(std::sin(*plugin.heading));
      const float c = static_cast<float>(std::cos(*plugin.heading));
      const ImVec2 f(s, -c), r(c, s);
      dl->AddLine(ImVec2(p.x + 6.5f * f.x - 5 * r.x, p.y + 6.5f * f.y - 5 * r.y),
                  ImVec2(p.x + 6.5f * f.x + 5 * r.x, p.y + 6.5f * f.y + 5 * r.y),
                  IM_COL32(220, 235, 255, 255), 1.6f);
    }
  }
}

std::vector<ImVec2> thumbnail_track_points(const MapTrack& t, const ImRect& r) {
  std::vector<ImVec2> out;
  const std::size_t n = t.points.size();
  // Both extents are divisors below, so a single point or a track without width or height gives no
  // line. The negated tests refuse NaN bounds too.
  if (n <= 1 || !(t.min_lat < t.max_lat) || !(t.max_lng > t.min_lng)) return out;
  // Every k-th point is kept: 1000 points give k = 2 and 500 points, while 799 points give k = 1
  // and all stay. The result is always under 800 points.
  const std::size_t k = std::max<std::size_t>(n / 400, 1);
  const double w = r.GetWidth(), h = r.GetHeight();
  out.reserve(n / k + 1);
  for (std::size_t i = 0; i < n; i += k) {
    const auto& [lng, lat] = t.points[i];
    // Each axis is stretched on its own to fill the rectangle, so the track's proportions are not
    // kept. Latitude is measured up from the bottom because screen y grows downward.
    out.emplace_back(static_cast<float>(r.Min.x + w * (lng - t.min_lng) / (t.max_lng - t.min_lng)),
                     static_cast<float>(r.Max.y - h * (lat - t.min_lat) / (t.max_lat - t.min_lat)));
  }
  return out;
}

void paint_track_thumbnail(const MapView& map, ImDrawList* dl, const ImRect& card) {
  ImRect r = card;
  r.Expand(-8.0f);
  const std::vector<ImVec2> pts = thumbnail_track_points(map.track, r);
  // An empty list means no drawable track; a centred symbol takes its place.
  if (!pts.empty()) {
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), IM_COL32(60, 156, 255, 255), 0, 1.6f);
    return;
  }
  ImFont* font = ui_font(24.0f);
  const std::string sym = ui_text("\xF0\x9F\x97\xBA");
  const ImVec2 ts = font->CalcTextSizeA(24.0f, FLT_MAX, 0.0f, sym.c_str());
  dl->AddText(font, 24.0f, ImVec2(r.GetCenter().x - ts.x / 2, r.GetCenter().y - ts.y / 2),
              IM_COL32(160, 160, 160, 255), sym.c_str());
}

// ---- window -------------------------------------------------------------------------------------

void map_title_bar_ui(MapView& map, const Dataset& ds) {
  // The tooltip belongs to the item submitted last, so each call must directly follow its button.
  auto tip = [](const char* fr, const char* en) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(fr, en));
  };
  // In a narrow window the row goes on to a second line rather than losing its last entries.
  const float icon = std::clamp(ImGui::GetFrameHeight(), 16.0f, 22.0f);
  if (close_icon_button("##map_close")) map.open = false;
  tip("Fermer", "Close");
  same_line_if_fits(icon);
  // Only a request is noted: the window has already begun, so show_map_windows applies it in the
  // next frame.
  if (maximize_icon_button("##map_maximize")) map.maximize_requested = true;
  tip("Agrandir au maximum", "Maximize");
  same_line_if_fits(small_button_width("Auto-zoom"));
  // Clearing the flag leaves the work to auto_fit, which map_view_ui calls later in the same
  // frame.
  if (ImGui::SmallButton("Auto-zoom")) map.fitted = false;
  tip("Recadrer la carte sur tout le trajet", "Fit the map to the whole track");
  const auto toggle = [](const char* label, bool& flag) {
    // The size counts only the visible text before the ### mark. Passing it to Selectable keeps
    // the entry from taking the whole row.
    const ImVec2 sz = ImGui::CalcTextSize(label, nullptr, true);
    same_line_if_fits(sz.x);
    if (ImGui::Selectable(label, flag, 0, sz)) flag = !flag;
  };
  // The part after ### fixes the widget's identity, so it stays the same when the language changes
  // the label.
  toggle(tr("Centrage###map_center", "Center###map_center"), map.follow_car);
  tip("Garder la voiture au centre de l'écran (suit le curseur)",
      "Keep the car centered on screen (follows the cursor)");
  toggle("Satellite###map_satellite", map.satellite);
  tip("Basculer plan (OSM) / vue satellite (Esri)", "Toggle map (OSM) / satellite (Esri)");
  bool changed = false;
  same_line_if_fits(small_button_width("\xE2\x9A\x99###map_channels"));
  if (ImGui::SmallButton("\xE2\x9A\x99###map_channels")) ImGui::OpenPopup("##map_channels_menu");
  tip("Choisir les canaux latitude / longitude", "Pick the latitude / longitude channels");
  if (ImGui::BeginPopup("##map_channels_menu")) {
    map_position_channels_menu(map.lat_name, map.lng_name, ds, changed);
    ImGui::EndPopup();
  }
  // The refit waits until the popup is closed off and both channel names hold their final values.
  if (changed) refit_map_view(map, ds);
  const std::string title = ui_text(tr("\xF0\x9F\x97\xBA  Carte GPS", "\xF0\x9F\x97\xBA  GPS map"));
  same_line_if_fits(title_text_width(title));
  title_text(title, window_title_colour(static_cast<unsigned>(current_visuals().theme)), true);
}

// The order of the steps matters: the title bar runs before the fit and the source choice, so its
// buttons act in the same frame, and the view is centred on the car after the fit, so following
// wins.
void map_view_ui(MapView& map, const Dataset& ds, double cursor) {
  // 0. The track, made on a worker for a long recording (its end wakes the loop).
  update_map_track(map, ds);
  // 1–2. The car's position and heading at the cursor.
  std::optional<std::array<double, 2>> car;
  // Times and points share their indices. With no nearest sample the car stays unset and neither
  // the marker nor the following takes effect.
  if (const auto i = nearest_time_index(map.track.times, cursor)) car = map.track.points[*i];
  std::optional<double> heading;
  if (const auto yi = find_channel(ds, "fused_yaw")) {
    const Channel& yaw = ds.channels[*yi];
    // The yaw channel can have a time base other than the track's, so the cursor is looked up in
    // it separately. A value that is missing or not finite leaves the heading unset; otherwise
    // degrees become radians.
    const std::vector<double>& base = ds.channel_time(yaw);
    if (base.size() >= 2)
      if (const auto k = nearest_time_index(base, cursor);
          k && *k < yaw.values.size() && std::isfinite(yaw.values[*k]))
        heading = yaw.values[*k] * std::numbers::pi / 180.0;
  }
  const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  map.shown_rect = std::array<float, 4>{at.x, at.y, at.x + size.x, at.y + size.y};
  // 3. Title bar.
  ImGui::PushID(static_cast<int>(map.id));
  map_title_bar_ui(map, ds);
  // 4. Gate picking prompt.
  const ImVec4 pick = ImGui::ColorConvertU32ToFloat4(kPickColour);
  // Escape also drops the first point, so the next picking starts from nothing.
  if (map.picking_gate) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      map.picking_gate = false;
      map.gate_first.reset();
    } else {
      ImGui::TextColored(pick, "%s",
                         ui_text(map.gate_first
                                     ? tr("🏁 Porte : cliquez le SECOND point (Échap : annuler)",
                                          "🏁 Gate: click the SECOND point (Esc: cancel)")
                                     : tr("🏁 Porte : cliquez le PREMIER point sur la carte (Échap : annuler)",
                                          "🏁 Gate: click the FIRST point on the map (Esc: cancel)"))
                             .c_str());
    }
  }
  // 5. Empty track, or one still being made.
  if (map.track.empty() && map_track_pending(map))
    ImGui::TextDisabled("%s", ui_text(tr("Préparation…", "Preparing…")).c_str());
  else if (map.track.empty())
    ImGui::TextColored(pick, "%s",
                       tr("Aucune trace exploitable — choisissez les canaux latitude/longitude (menu ⚙).",
                          "No usable track — pick the latitude/longitude channels (⚙ menu)."));
  // 6. Automatic fit.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The available size is taken after the title bar and the messages, so the fit uses the room
  // actually left for the map.
  auto_fit(map, avail.x, avail.y);
  // 7. Follow the car.
  if (map.follow_car && car) map.map_memory.center_at((*car)[0], (*car)[1]);
  // 8–10. Tiles and overlay.
  TileCache* source = current_source(map);
  // Filled by the overlay through the plugin's pointer during slippy_map and read just after it.
  std::optional<LatLng> clicked;
  MapTrackPlugin plugin;
  plugin.highlight = highlight_range(map.track.times, map.follow_range);
  plugin.cursor_position = car;
  plugin.heading = heading;
  plugin.gate = map.gate;
  plugin.first_point = map.gate_first;
  // The span only borrows the points for drawing now; the shared pointer beside it lets the
  // picture keep them longer.
  plugin.track = map.track.points;
  plugin.shared_track = map.track.points.share();
  plugin.picking = map.picking_gate;
  plugin.clicked = &clicked;
  // Made once and kept in the map, so the finished picture survives from frame to frame.
  if (!map.track_picture) map.track_picture = std::make_shared<MapTrackPicture>();
  plugin.picture = map.track_picture.get();
  slippy_map("##slippy_map", source, map.map_memory, map.home_position, ImVec2(0, 0),
             [&plugin](ImDrawList* dl, const MapResponse& r, const MapProjector& p) {
               paint_map_overlay(plugin, dl, r, p);
             });
  // 11. A click while picking.
  if (clicked) {
    // The first click is stored and picking goes on; the second completes the gate and ends it.
    // The result goes to picked_gate, and the gate being shown is left as it is.
    if (map.gate_first) {
      map.picked_gate = Gate{*map.gate_first, *clicked};
      map.gate_first.reset();
      map.picking_gate = false;
    } else {
      map.gate_first = *clicked;
    }
  }
  ImGui::PopID();
}

// Returns the window's rectangle, or nothing when the map is closed or ImGui reports its content
// as not visible.
std::optional<ImRect> show_map_windows(MapView& map, const Dataset& ds, const ImRect& central,
                                       double& cursor) {
  if (!map.open) return std::nullopt;
  // The text after ### identifies the window, so each map id has its own.
  const std::string name = fmt::format("Carte GPS###gps_map_window{}", map.id);
  if (map.maximize_requested) {
    map.maximize_requested = false;
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const ImVec2 m(2 * pad.x, 2 * pad.y);
    map.window_pos = {central.Min.x, central.Min.y};
    // The minimum applies to the content, with the padding added back. With 8 pixels of padding, a
    // central width of 800 stays 800, and one of 50 gives max(34, 60) + 16 = 76.
    map.window_size = {std::max(central.GetWidth() - m.x, 60.0f) + m.x,
                       std::max(central.GetHeight() - m.y, 30.0f) + m.y};
    // Maximising becomes an ordinary geometry request, handled below like one set elsewhere.
    map.geometry_request = true;
  }
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoScrollWithMouse;
  const ImVec2 first_size(520, 420);
  ImGuiWindow* existing = ImGui::FindWindowByName(name.c_str());
  ImVec2 size = existing ? existing->SizeFull : first_size;
  std::optional<ImVec2> pos;
  // A window that ImGui does not know yet starts at the central area's corner with the default
  // size; a geometry request below overrides both.
  if (!existing) {
    pos = central.Min;
    ImGui::SetNextWindowSize(first_size, ImGuiCond_Always);
  }
  if (map.geometry_request) {
    pos = ImVec2(map.window_pos[0], map.window_pos[1]);
    size = ImVec2(std::max(map.window_size[0], 60.0f), std::max(map.window_size[1], 30.0f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Equal minimum and maximum pin the size for this frame.
    ImGui::SetNextWindowSizeConstraints(size, size);
    flags |= ImGuiWindowFlags_NoResize;
  }
  // Kept inside the central area.
  const ImVec2 at = pos ? *pos : existing->Pos;
  ImVec2 p = at;
  // The outer max wins when the window is wider than the area: with an area from 0 to 800 and a
  // width of 900, the inner result is at most −100 and the window sits at 0, so its left edge
  // stays in view.
  p.x = std::max(central.Min.x, std::min(p.x, central.Max.x - size.x));
  p.y = std::max(central.Min.y, std::min(p.y, central.Max.y - size.y));
  // The position is set only when it has to change, so a window dragged within the area is left
  // where it is.
  if (pos || p.x != at.x || p.y != at.y) ImGui::SetNextWindowPos(p, ImGuiCond_Always);

  std::optional<ImRect> out;
  if (ImGui::Begin(name.c_str(), nullptr, flags)) {
    // Cleared only once the window has really begun; otherwise the request is applied again in the
    // next frame.
    map.geometry_request = false;
    map_view_ui(map, ds, cursor);
    out = ImGui::GetCurrentWindow()->Rect();
  }
  // ImGui requires End after every Begin, even one that returned false.
  ImGui::End();
  return out;
}

}  // namespace tv
