// Where the web services are reached and what one request may cost. Every key may be left out
// of the settings file: an absent address is the service's public one, an absent limit the
// client's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/http.h"

namespace tv {

struct WebSettings {
  // Base addresses (scheme, host and optional port, no path), e.g. "https://api.open-meteo.com".
  std::optional<std::string> open_meteo_url;
  std::optional<std::string> opentopodata_url;
  // The 3D view's map data: MapTiler (vector tiles, Terrain-RGB), Esri World Imagery,
  // OpenStreetMap tiles, the Overpass interpreter.
  std::optional<std::string> maptiler_url;
  std::optional<std::string> esri_url;
  std::optional<std::string> osm_url;
  std::optional<std::string> overpass_url;
  // GNSS post-processing: EUREF/IGS archive, NOAA CORS archive, NGS coordinates, EPN station
  // list, the NOAA CORS feature service (host and account segment), the NTRIP caster.
  std::optional<std::string> euref_url;
  std::optional<std::string> noaa_url;
  std::optional<std::string> ngs_url;
  std::optional<std::string> epn_url;
  std::optional<std::string> arcgis_url;
  std::optional<std::string> caster_url;
  // Seconds to wait for a connection, and for the next byte of a stalled transfer.
  std::optional<double> connect_timeout_s;
  std::optional<double> stall_timeout_s;
  // Largest reply body, in MiB.
  std::optional<std::uint64_t> max_response_mb;
  // The GPS map's tile requests: the User-Agent they carry and the tiles kept in memory.
  std::optional<std::string> map_user_agent;
  std::optional<std::uint64_t> map_cache_tiles;
  bool operator==(const WebSettings&) const = default;
};

// The client limits the settings give; values that are not positive and finite keep the default.
HttpLimits http_limits(const WebSettings& s);

// The configured base address, or `fallback` when none (or an empty one) is set; a trailing
// "/" is dropped.
std::string web_base_url(const std::optional<std::string>& configured, const char* fallback);

}  // namespace tv
