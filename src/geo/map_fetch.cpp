/*
 * Prepares and sends the requests of the map jobs and words their failures. A context starts with
 * the client and the service addresses; bind_to_job adds the drop test and the end time once the
 * job runs, and get_with_user_agent hands both to each request. Failure texts go through
 * network_failure, which replaces the client's prefix with its own and masks the key.
 */
#include "geo/map_fetch.h"

#include "base/percent_encode.h"

namespace tv {

MapServices map_services(const std::optional<WebSettings>& web) {
  MapServices s;
  if (!web) return s;
  s.maptiler = web_base_url(web->maptiler_url, kMapTilerPublicUrl);
  s.esri = web_base_url(web->esri_url, kEsriPublicUrl);
  s.osm = web_base_url(web->osm_url, kOsmPublicUrl);
  s.overpass = web_base_url(web->overpass_url, kOverpassPublicUrl);
  return s;
}

MapFetchContext map_fetch_context(const std::optional<WebSettings>& web, std::shared_ptr<HttpClient> client) {
  MapFetchContext c;
  c.http = std::move(client);
  c.services = map_services(web);
  return c;
}

// Trailing slashes of the base are dropped, then one is added unless the path brings its own:
// "base//" and "tile" give "base/tile". An empty path gives "base/".
std::string service_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  if (path.empty() || path.front() != '/') out += '/';
  out += path;
  return out;
}

namespace {

void mask_all(std::string& text, std::string_view needle) {
  // An empty needle matches at every position, so the loop below would not end.
  if (needle.empty()) return;
  const std::string_view mask = needle.substr(0, 4) == "key=" ? "key=***" : "***";
  // The search resumes after the inserted mask; otherwise a needle found inside the mask itself,
  // such as "*", would be replaced forever.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + mask.size()))
    text.replace(at, needle.size(), mask);
}

}  // namespace

std::string transport_error_text(std::string_view client_error, std::string_view secret) {
  for (std::string_view prefix : {std::string_view("Réseau : "), std::string_view("Network: ")}) {
    // Both languages are tried whatever the current one is, and one prefix at most is removed.
    if (client_error.substr(0, prefix.size()) == prefix) {
      client_error.remove_prefix(prefix.size());
      break;
    }
  }
  std::string out(client_error);
  if (!secret.empty()) {
    // An address carries the encoded key while other text may carry it raw, so both forms are
    // masked. They coincide when nothing needs encoding, and the second pass then finds nothing.
    const std::string encoded = percent_encode(secret);
    mask_all(out, "key=" + encoded);
    mask_all(out, "key=" + std::string(secret));
    // Anywhere else only when long enough not to hit ordinary words of the message.
    if (secret.size() >= 6) {
      mask_all(out, encoded);
      mask_all(out, secret);
    }
  }
  return out;
}

std::string network_failure(std::string_view client_error, std::string_view secret) {
  return trf("réseau : {}", "network: {}", transport_error_text(client_error, secret));
}

void add_request_header(TileRequest& request, std::string name, std::string value) {
  request.headers.push_back(HttpHeader{std::move(name), std::move(value)});
}

Result<HttpResponse> get_with_user_agent(const MapFetchContext& ctx, const std::string& url) {
  // The std::function may be empty, and calling an empty one throws, so it is tested first. The
  // same function goes into the call below to stop a request under way.
  if (ctx.cancelled && ctx.cancelled()) return fail(job_cancelled_text());
  if (!ctx.http) return fail(http_network_error(tr("aucun client HTTP", "no HTTP client")));
  TileRequest req{url, {}};
  add_request_header(req, "User-Agent", kMapUserAgent);
  HttpCall call;
  call.headers = req.headers;
  call.max_body_bytes = ctx.max_body_bytes;
  call.total_timeout_s = ctx.request_timeout_s;
  call.cancelled = ctx.cancelled;
  return fetch_within(*ctx.http, req.url, call, ctx.deadline);
}

// Call this when the work begins: the deadline counts from this moment, and any earlier
// cancellation or deadline in the context is replaced.
void bind_to_job(MapFetchContext& ctx, const JobContext& job) {
  ctx.cancelled = cancelled_by(job);
  ctx.deadline = HttpJobDeadline::in(kMapJobTimeoutS);
}

std::string zoom_out_of_range(std::uint32_t zoom) {
  return trf("niveau de zoom hors limites : {}", "zoom level out of range: {}", zoom);
}

std::string job_cancelled_text() { return tr("tâche abandonnée", "job abandoned"); }

}  // namespace tv
