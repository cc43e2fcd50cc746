// The GPS map drawn in a pane and as a floating window: its title bar, the tiles, the overlay
// of the track, gate and car, and the track's miniature.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "geo/map_view.h"
#include "platform/pixel_picture.h"
#include "platform/slippy_map.h"

namespace tv {

// The two tile sources of the map, on the settings' hosts and User-Agent.
std::shared_ptr<TileCache> osm_tiles(const std::optional<WebSettings>& web);
std::shared_ptr<TileCache> esri_imagery_tiles(const std::optional<WebSettings>& web);
// Their tile addresses ("{z}", "{x}", "{y}" replaced per tile).
std::string osm_tiles_template(const std::optional<WebSettings>& web);
std::string esri_imagery_tiles_template(const std::optional<WebSettings>& web);
// The User-Agent of the map's tile requests: the setting, else the program's own.
std::string map_user_agent(const std::optional<WebSettings>& web);

// The track's picture and the copy of the track the workers paint it from.
struct MapTrackPicture {
  PixelPicture picture;
  std::shared_ptr<const std::vector<std::array<double, 2>>> track;
  std::uint64_t generation = 0;
};

// What the overlay draws over the tiles in one frame.
struct MapTrackPlugin {
  std::optional<std::pair<std::size_t, std::size_t>> highlight;
  std::optional<std::array<double, 2>> cursor_position;  // (lng, lat)
  std::optional<double> heading;                         // radians clockwise from north
  std::optional<Gate> gate;
  std::optional<LatLng> first_point;
  std::span<const std::array<double, 2>> track;  // (lng, lat)
  // The same points held for the picture's worker; without them the picture copies the span.
  std::shared_ptr<const std::vector<std::array<double, 2>>> shared_track;
  bool picking = false;
  std::optional<LatLng>* clicked = nullptr;
  // Where the track's picture is kept; without it the track is drawn in the frame.
  MapTrackPicture* picture = nullptr;
};

// The overlay's run: track, highlighted period, gate, picking line, car marker.
void paint_map_overlay(const MapTrackPlugin& plugin, ImDrawList* dl, const MapResponse& response,
                       const MapProjector& projector);

// The gate's chequered line: segments of 8 points from A to B, white for even ones.
struct GateDash {
  ImVec2 a, b;
  bool white = true;
};
std::vector<GateDash> gate_dashes(ImVec2 a, ImVec2 b);

// The car seen from above at P, nose along heading ψ (radians clockwise from north): the six
// corners of its outline.
std::array<ImVec2, 6> car_polygon(ImVec2 p, double heading);

// The thumbnail's points: every k-th track point (k = max(n / 400, 1)) stretched to `r`, north
// up; empty when the track has no extent on either axis.
std::vector<ImVec2> thumbnail_track_points(const MapTrack& track, const ImRect& r);
// The miniature of the map in a card of the window picker.
void paint_track_thumbnail(const MapView& map, ImDrawList* dl, const ImRect& card);

// The title strip: close, maximize, Auto-zoom, Center, Satellite, ⚙ and the title.
void map_title_bar_ui(MapView& map, const Dataset& ds);
// One map drawn in the current window's remaining space.
void map_view_ui(MapView& map, const Dataset& ds, double cursor);
// The floating GPS map window kept inside `central`; its outer rectangle, or none.
std::optional<ImRect> show_map_windows(MapView& map, const Dataset& ds, const ImRect& central,
                                       double& cursor);

}  // namespace tv
