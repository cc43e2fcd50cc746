// What the 3D view's web jobs share: the services' base addresses, the client, the requests
// with the view's User-Agent, and error texts that never show a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/result.h"
#include "settings/web_settings.h"

namespace tv {

inline constexpr const char* kMapTilerPublicUrl = "https://api.maptiler.com";
inline constexpr const char* kEsriPublicUrl = "https://server.arcgisonline.com";
inline constexpr const char* kOsmPublicUrl = "https://tile.openstreetmap.org";
inline constexpr const char* kOverpassPublicUrl = "https://overpass-api.de";

// Base addresses (scheme, host and optional port) of the services the 3D view downloads from.
struct MapServices {
  std::string maptiler = kMapTilerPublicUrl;  // vector tiles and Terrain-RGB
  std::string esri = kEsriPublicUrl;          // World Imagery
  std::string osm = kOsmPublicUrl;            // standard map tiles
  std::string overpass = kOverpassPublicUrl;  // building outlines
};

// The addresses of the settings file, public ones where it names none.
MapServices map_services(const std::optional<WebSettings>& web);

// What one reply of the map services may weigh (a tile or a picture is far below it), how long
// one request and one whole job may take.
inline constexpr std::size_t kMapReplyMaxBytes = std::size_t{4} << 20;
inline constexpr std::size_t kBuildingsReplyMaxBytes = std::size_t{32} << 20;
inline constexpr double kMapRequestTimeoutS = 30.0;
inline constexpr double kMapJobTimeoutS = 120.0;

// What a job needs to download: the client (its limits bound every request: connect time-out,
// stall time-out, body cap), the addresses, the service's own cap and deadlines, and whether the
// job was dropped (asked before every request and while it runs).
struct MapFetchContext {
  std::shared_ptr<HttpClient> http;
  MapServices services;
  std::function<bool()> cancelled;
  std::size_t max_body_bytes = kMapReplyMaxBytes;
  double request_timeout_s = kMapRequestTimeoutS;
  // The whole job's end, set when the job starts.
  std::optional<HttpJobDeadline> deadline;
};

// The context of the settings' addresses, with that client.
MapFetchContext map_fetch_context(const std::optional<WebSettings>& web, std::shared_ptr<HttpClient> client);

// Web-Mercator zoom levels the jobs accept (the 3D view offers 14 to 19).
inline constexpr std::uint32_t kMaxMapZoom = 30;

// "zoom level out of range: {}".
std::string zoom_out_of_range(std::uint32_t zoom);

inline constexpr const char* kMapUserAgent = "Brelix-Viewer/1.0 (3D view)";

// Base address + path, with one "/" between them.
std::string service_url(std::string_view base, std::string_view path);

// The client's transport failure text without its own "Network: " / "Réseau : " prefix, with
// any occurrence of `secret` (as given or encoded) masked.
std::string transport_error_text(std::string_view client_error, std::string_view secret = {});

// "network: {}" / "réseau : {}".
std::string network_failure(std::string_view client_error, std::string_view secret = {});

// An outgoing request: the address and its extra headers.
struct TileRequest {
  std::string url;
  std::vector<HttpHeader> headers;
};
void add_request_header(TileRequest& request, std::string name, std::string value);

// A GET of `url` with the view's User-Agent; the client's failure text as it comes (callers
// wrap it). A dropped job fails here before sending anything.
Result<HttpResponse> get_with_user_agent(const MapFetchContext& ctx, const std::string& url);

// The message of a job the user abandoned (never shown: its result is thrown away).
std::string job_cancelled_text();

// The cancellation of a running Job, for the fetch context.
inline std::function<bool()> cancelled_by(const JobContext& job) {
  return [job] { return job.cancelled(); };
}

// The context of a job that starts now: dropped with `job`, and ending kMapJobTimeoutS from now.
void bind_to_job(MapFetchContext& ctx, const JobContext& job);

}  // namespace tv
