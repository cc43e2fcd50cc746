// The program's one HTTP client: blocking GETs from worker threads, with a connect time-out, a
// low-speed abort and a body cap on every request, so that a silent or endless server ends as a
// transport failure instead of holding a job for the rest of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tv {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // as received, in order
  std::string body;                 // raw bytes

  // 400 and up.
  bool is_error() const { return status >= 400; }
  // The first header of that name, compared without case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What every request may cost at most.
struct HttpLimits {
  double connect_timeout_s = 20.0;
  // A transfer slower than low_speed_bytes per second for low_speed_time_s is abandoned.
  long low_speed_bytes = 1;
  double low_speed_time_s = 60.0;
  std::size_t max_body_bytes = std::size_t{256} << 20;
  // A whole request, redirects included, may take at most this long; 0 = no such bound (the
  // low-speed abort still ends a stalled transfer).
  double total_timeout_s = 0.0;
  // Redirects are followed only to https addresses (and never more than this many).
  int max_redirects = 5;
  // Plain http allowed (loopback test servers and services that speak nothing else).
  bool allow_http = true;
  // Replies without an HTTP status line accepted (an NTRIP 1 caster answers its source table
  // with a bare "SOURCETABLE 200 OK" line); such a reply reads as status 200.
  bool allow_http09 = false;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A blocking GET. A transport failure (name, connection, TLS, time-out, body over the cap)
  // is the error text "Réseau : …" / "Network: …" in the current language; an HTTP status is
  // not a failure here (see HttpResponse::is_error).
  virtual Result<HttpResponse> get(const std::string& url,
                                   std::span<const HttpHeader> headers = {}) = 0;
};

// The transport failure text of every client: "Réseau : <detail>" / "Network: <detail>".
std::string http_network_error(std::string_view detail);

// Loads and initialises libcurl once for the process. The curl client does it itself with its
// first request (a failure to load then becomes that request's network error); calling it
// earlier only moves that cost.
void http_global_init();

// The real client.
std::shared_ptr<HttpClient> make_curl_client(HttpLimits limits = {});

}  // namespace tv
