// What the 3D view's web jobs share: the services' base addresses, the client, the tile
// requests with the view's User-Agent, the error texts that never show a key, and the start of
// a one-result worker thread.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/http.h"
#include "base/lang.h"
#include "base/result.h"

namespace tv {

// Base addresses (scheme, host and optional port, no trailing slash needed) of the services the
// 3D view downloads from; the defaults are the public servers.
struct MapServices {
  std::string maptiler = "https://api.maptiler.com";  // vector tiles and Terrain-RGB
  std::string esri = "https://server.arcgisonline.com";  // World Imagery
  std::string osm = "https://tile.openstreetmap.org";
  std::string overpass = "https://overpass-api.de";
};

// What a job needs to download: the client (shared by the jobs; its limits bound every
// request) and the addresses.
struct MapFetchContext {
  std::shared_ptr<HttpClient> http;
  MapServices services;
};

// The limits the 3D view's client is made with: the client's time-outs, and a body cap that
// fits a tile or an Overpass reply with room to spare.
HttpLimits map_data_http_limits();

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
// wrap it).
Result<HttpResponse> get_with_user_agent(const MapFetchContext& ctx, const std::string& url);

// The job's result over its one-shot channel.
template <class T>
using JobReceiver = OneShotReceiver<Result<T>>;
template <class T>
using JobSender = OneShotSender<Result<T>>;

std::string job_start_failure(const char* what);

// Starts `body(inputs, sender)` on a detached thread. When the thread cannot be started, the
// receiver holds the failure message at once, so the job ends as failed rather than pending.
template <class T, class In, class Body>
JobReceiver<T> start_detached_job(In inputs, Body body) {
  auto [tx, rx] = make_oneshot<Result<T>>();
  auto keep = std::make_shared<JobSender<T>>(std::move(tx));
  try {
    std::thread([keep, in = std::move(inputs), body]() mutable {
      JobSender<T> s = std::move(*keep);
      keep.reset();
      body(std::move(in), std::move(s));
    }).detach();
  } catch (const std::system_error& e) {
    if (keep && keep.use_count() == 1) std::move(*keep).send(fail(job_start_failure(e.what())));
  }
  return std::move(rx);
}

}  // namespace tv
