// The program's one HTTP client: blocking GETs from worker threads. Every request has a connect
// time-out, a stall time-out and a total deadline kept on our own clock, a cap on the decoded
// body counted as it arrives, and a cancellation asked about ten times a second, so that a
// silent, trickling or endless server ends as a transport failure instead of holding a job.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // A transfer that receives no byte at all (headers included) for this long is abandoned,
  // this long after its last byte.
  double low_speed_time_s = 60.0;
  // Decoded body bytes (after any gzip or deflate of the transport).
  std::size_t max_body_bytes = std::size_t{256} << 20;
  // A whole request, redirects included, may take at most this long.
  double total_timeout_s = 600.0;
  // Redirects are followed only to https addresses (and never more than this many).
  int max_redirects = 5;
  // Plain http allowed (loopback test servers and services that speak nothing else).
  bool allow_http = true;
  // Replies without an HTTP status line accepted (an NTRIP 1 caster answers its source table
  // with a bare "SOURCETABLE 200 OK" line); such a reply reads as status 200.
  bool allow_http09 = false;
};

// Why a request ended without a response.
enum class HttpFailure : std::uint8_t {
  None,
  Transport,       // name, connection, TLS, reset: another try may succeed
  Stalled,         // no byte for the stall time
  TimedOut,        // the request's deadline passed
  TooLarge,        // the body passed the cap
  NotHttp,         // the server does not speak HTTP
  HeaderTooLarge,  // a header line or all of them over the cap
  Refused,         // an address or redirect the client does not follow, a bad header
  Cancelled,       // the caller gave up (its job was dropped)
};

// Whether another try of the same request may give another outcome.
inline bool http_failure_is_transient(HttpFailure f) {
  return f == HttpFailure::Transport || f == HttpFailure::Stalled;
}

// What one request adds to the client's limits (each bound is the smaller of the two).
struct HttpCall {
  std::span<const HttpHeader> headers;
  std::size_t max_body_bytes = 0;  // 0: the client's cap
  double total_timeout_s = 0.0;    // 0: the client's deadline
  // Asked about ten times a second while the request runs; true abandons it at once.
  std::function<bool()> cancelled;
  // When set, receives why the request failed (None when it did not).
  HttpFailure* failure = nullptr;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A blocking GET. A transport failure (name, connection, TLS, time-out, body over the cap)
  // is the error text "Réseau : …" / "Network: …" in the current language; an HTTP status is
  // not a failure here (see HttpResponse::is_error).
  virtual Result<HttpResponse> get(const std::string& url,
                                   std::span<const HttpHeader> headers = {}) = 0;
  // The same GET under the call's own limits. This version, for scripted clients, asks the
  // cancellation before sending and applies the cap to the finished reply.
  virtual Result<HttpResponse> fetch(const std::string& url, const HttpCall& call);
};

// The end of a whole job of several requests (its pauses included).
struct HttpJobDeadline {
  std::chrono::steady_clock::time_point at;
  double seconds = 0.0;  // the whole allowance, for the message
  // A deadline `seconds` from now.
  static HttpJobDeadline in(double seconds);
  // Seconds left, 0 once passed.
  double left() const;
};

// `client.fetch` within what is left of `job` (when set): past it the request is not sent, and a
// request cut short by it fails with the job's "took longer than N s".
Result<HttpResponse> fetch_within(HttpClient& client, const std::string& url, HttpCall call,
                                  const std::optional<HttpJobDeadline>& job);

// The transport failure text of every client: "Réseau : <detail>" / "Network: <detail>".
std::string http_network_error(std::string_view detail);

// The texts of the limits, each after "Network: ".
std::string http_too_large_error(std::size_t cap);
std::string http_stalled_error(double seconds);
std::string http_timed_out_error(double seconds);
std::string http_cancelled_error();

// Loads and initialises libcurl once for the process. The curl client does it itself with its
// first request (a failure to load then becomes that request's network error); calling it
// earlier only moves that cost.
void http_global_init();

// The real client.
std::shared_ptr<HttpClient> make_curl_client(HttpLimits limits = {});

}  // namespace tv
