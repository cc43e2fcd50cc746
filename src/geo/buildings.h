// Building outlines around a position from an Overpass API interpreter (OpenStreetMap), as rings
// in local metres with a height from their tags.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/job.h"
#include "base/result.h"
#include "geo/map_fetch.h"

namespace tv {

struct Building {
  std::vector<std::array<double, 2>> ring;  // (east, north) metres from the query centre, open
  double height = 5.0;                      // metres, 2 … 400
};

// The job's result: the buildings in reply order and the centre their rings are relative to.
struct BuildingSet {
  std::vector<Building> buildings;
  double lat = 0;
  double lon = 0;
};

inline constexpr double kBuildingsRadiusM = 400.0;
// Points of one outline beyond which a reply is refused (the map data itself holds ways of at
// most 2000 nodes).
inline constexpr std::size_t kMaxBuildingPoints = 2000;

// The tags the height rule reads; a value that is not a text is left out.
struct BuildingTags {
  std::optional<std::string> height;
  std::optional<std::string> levels;  // "building:levels"
};

// The leading number of a tag value ("12 m" → 12, "12,5" → 12.5, "~10" → none).
std::optional<double> parse_tag_number(std::string_view text);
// `height`, else 3 m per level, else 5 m; at least 2 (2.5 from levels), at most 400.
double building_height_from_tags(const std::optional<BuildingTags>& tags);

// The Overpass QL text of the query and its request address.
std::string overpass_query_text(double lat, double lon, double radius_m);
std::string overpass_request_url(const MapServices& services, double lat, double lon, double radius_m);

// The buildings of a reply body around (lat, lon), or "unreadable response: …" /
// "response without “elements”".
Result<BuildingSet> parse_overpass_buildings(std::string_view body, double lat, double lon);

// Blocking: the query, the request and the reply.
Result<BuildingSet> fetch_osm_buildings(const MapFetchContext& ctx, double lat, double lon, double radius_m);

struct BuildingsJob {
  MapFetchContext ctx;
  double lat = 0;
  double lon = 0;
};

// The worker body: the buildings within 400 m, as the job's one result.
Result<BuildingSet> buildings_thread(BuildingsJob job, const JobContext& worker);
using BuildingsJobHandle = Job<Result<BuildingSet>>;
// Starts the worker; a thread that cannot start is the message here.
Result<BuildingsJobHandle> start_buildings_job(BuildingsJob job);

}  // namespace tv
