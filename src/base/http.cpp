#include "base/http.h"

#include <curl/curl.h>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "base/file.h"
#include "base/lang.h"
#include "base/shared_library.h"

namespace tv {

namespace {

// libcurl's entry points, loaded with the first request (its TLS and protocol libraries are
// dozens of files the start-up would otherwise load).
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
};

// Loaded and initialised once, whichever thread asks first (the initialisation is serialised
// here, and nothing else in the program initialises the TLS libraries).
const Result<CurlApi>& curl() {
  static const Result<CurlApi> api = []() -> Result<CurlApi> {
    CurlApi a;
    if (auto r = load_shared_library(
            "libcurl.so.4", {symbol_slot("curl_global_init", a.global_init),
                             symbol_slot("curl_easy_init", a.easy_init),
                             symbol_slot("curl_easy_cleanup", a.easy_cleanup),
                             symbol_slot("curl_easy_setopt", a.easy_setopt),
                             symbol_slot("curl_easy_getinfo", a.easy_getinfo),
                             symbol_slot("curl_easy_perform", a.easy_perform),
                             symbol_slot("curl_easy_strerror", a.easy_strerror),
                             symbol_slot("curl_slist_append", a.slist_append),
                             symbol_slot("curl_slist_free_all", a.slist_free_all),
                             symbol_slot("curl_multi_init", a.multi_init),
                             symbol_slot("curl_multi_cleanup", a.multi_cleanup),
                             symbol_slot("curl_multi_add_handle", a.multi_add_handle),
                             symbol_slot("curl_multi_remove_handle", a.multi_remove_handle),
                             symbol_slot("curl_multi_perform", a.multi_perform),
                             symbol_slot("curl_multi_poll", a.multi_poll),
                             symbol_slot("curl_multi_info_read", a.multi_info_read)});
        !r)
      return fail(r.error());
    if (const CURLcode rc = a.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      return fail(a.easy_strerror(rc));
    return a;
  }();
  return api;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequal(s.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Largest header section of one response (curl refuses a single line above 100 KiB itself).
constexpr std::size_t kMaxHeaderBytes = std::size_t{256} << 10;
constexpr std::size_t kMaxHeaderLines = 1000;
// How often the transfer loop looks at its clocks and its cancellation.
constexpr int kTickMs = 50;
// The body's first room, or more when the reply announces more; past it, the room doubles.
// Reserved, not touched: only the pages the body fills are resident, and a body below it is
// never copied to grow.
constexpr std::size_t kFirstRoom = std::size_t{16} << 20;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// What a transfer collects while it runs.
struct Transfer {
  HttpResponse response;
  std::size_t cap = 0;
  std::size_t header_bytes = 0;  // of the current response
  std::uint64_t seen_bytes = 0;  // headers and decoded body, all responses
  int status_lines = 0;
  std::uint64_t announced = 0;  // Content-Length of the current response, 0 when none
  HttpFailure abort = HttpFailure::None;  // why a callback stopped the transfer
  std::vector<int> sockets;               // the connections' descriptors while they are open
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  std::string& body = t->response.body;
  if (len > t->cap - std::min(t->cap, body.size())) {
    t->abort = HttpFailure::TooLarge;
    return 0;  // curl ends the transfer with a write error
  }
  // The room the reply announces is reserved once (a decoded body past it, or one past the
  // first room, doubles its room): a request holds the address space of what it really
  // receives, not of its cap.
  try {
    if (body.capacity() < body.size() + len) {
      const std::size_t need = body.size() + len;
      std::size_t room = std::max(need, body.capacity() * 2);
      if (body.empty())
        room = std::max({need, kFirstRoom, static_cast<std::size_t>(std::min<std::uint64_t>(t->announced, t->cap))});
      const bool grows = !body.empty();
      body.reserve(std::min(t->cap, room));
      // A grown room is half filled at once by the copy: its pages are taken in one step.
      if (grows) prepare_large_buffer(body.data(), body.capacity());
    }
    body.append(data, len);
  } catch (const std::bad_alloc&) {
    t->abort = HttpFailure::TooLarge;
    return 0;
  }
  t->seen_bytes += len;
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t->seen_bytes += len;
  std::string_view line(data, len);
  // Each response of a redirect chain starts again with its status line.
  if (starts_with_nocase(line, "HTTP/")) {
    t->response.headers.clear();
    t->announced = 0;
    t->header_bytes = len;
    ++t->status_lines;
    return len;
  }
  t->header_bytes += len;
  if (t->header_bytes > kMaxHeaderBytes || t->response.headers.size() >= kMaxHeaderLines) {
    t->abort = HttpFailure::HeaderTooLarge;
    return 0;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return len;
  t->response.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  if (iequal(t->response.headers.back().name, "Content-Length")) {
    const std::string& v = t->response.headers.back().value;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    t->announced = ec == std::errc() && end == v.data() + v.size() ? n : 0;
  }
  return len;
}

// The descriptor of the connection is kept so that the stall clock sees every byte the kernel
// received, also those of a header line that has not ended yet.
curl_socket_t on_socket_opened(void* user, curlsocktype, struct curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  const int fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  t->sockets.push_back(fd);
  return fd;
}

int on_socket_closed(void* user, curl_socket_t fd) {
  auto* t = static_cast<Transfer*>(user);
  std::erase(t->sockets, static_cast<int>(fd));
  return ::close(fd);
}

// Bytes the kernel received on the open connections so far.
std::uint64_t socket_bytes(const std::vector<int>& fds) {
  std::uint64_t sum = 0;
  for (int fd : fds) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) continue;
    if (len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) continue;
    sum += info.tcpi_bytes_received;
  }
  return sum;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl()->easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl()->multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl()->slist_free_all(l); }
};

std::string seconds_text(double s) {
  if (s == std::floor(s)) return fmt::format("{:.0f}", s);
  return fmt::format("{:.1f}", s);
}

// A failure text with its kind.
struct Failure {
  HttpFailure kind;
  std::string text;
};

Failure transfer_failure(CURLcode code, const char* errbuf, const Transfer& t, std::size_t cap,
                         const HttpLimits& limits, CURL* easy) {
  const CurlApi& api = *curl();
  if (t.abort == HttpFailure::TooLarge || code == CURLE_FILESIZE_EXCEEDED)
    return {HttpFailure::TooLarge, http_too_large_error(cap)};
  if (t.abort == HttpFailure::HeaderTooLarge)
    return {HttpFailure::HeaderTooLarge,
            http_network_error(tr("en-tête trop grand", "header too large"))};
  // curl's own refusal of a reply whose header lines add up to more than it takes.
  if (std::string_view(errbuf).starts_with("Too large response headers"))
    return {HttpFailure::HeaderTooLarge,
            http_network_error(tr("en-tête trop grand", "header too large"))};
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {HttpFailure::Transport,
              http_network_error(tr("nom d'hôte introuvable", "host name not found"))};
    case CURLE_COULDNT_CONNECT:
      return {HttpFailure::Transport,
              http_network_error(tr("connexion impossible", "could not connect"))};
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connect_us = 0;
      api.easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_us);
      if (connect_us == 0)
        return {HttpFailure::Transport,
                http_network_error(trf("pas de connexion après {} s", "no connection after {} s",
                                       seconds_text(limits.connect_timeout_s)))};
      break;
    }
    case CURLE_OUT_OF_MEMORY:
      // curl's own refusal of a giant header line.
      if (t.response.body.empty())
        return {HttpFailure::HeaderTooLarge,
                http_network_error(tr("en-tête trop grand", "header too large"))};
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      return {HttpFailure::NotHttp,
              http_network_error(tr("ce n'est pas une réponse HTTP", "not an HTTP reply"))};
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Without any status line the server answered something that is not HTTP; after one, a
      // redirect went where the client does not follow.
      if (t.status_lines == 0)
        return {HttpFailure::NotHttp,
                http_network_error(tr("ce n'est pas une réponse HTTP", "not an HTTP reply"))};
      return {HttpFailure::Refused,
              http_network_error(tr("adresse refusée (https seulement, redirections comprises)",
                                    "address refused (https only, redirects included)"))};
    case CURLE_TOO_MANY_REDIRECTS:
      return {HttpFailure::Refused,
              http_network_error(tr("trop de redirections", "too many redirects"))};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return {HttpFailure::Transport,
              http_network_error(trf("échec TLS ({})", "TLS failure ({})",
                                     errbuf[0] ? errbuf : api.easy_strerror(code)))};
    default: break;
  }
  return {
      HttpFailure::Transport,
      http_network_error(errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(code)))};
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpLimits limits) : limits_(limits) {}

  Result<HttpResponse> get(const std::string& url, std::span<const HttpHeader> headers) override {
    HttpCall call;
    call.headers = headers;
    return fetch(url, call);
  }

  Result<HttpResponse> fetch(const std::string& url, const HttpCall& call) override {
    HttpFailure ignored = HttpFailure::None;
    HttpFailure& why = call.failure ? *call.failure : ignored;
    why = HttpFailure::None;
    auto failed = [&why](HttpFailure kind, std::string text) {
      why = kind;
      return fail(std::move(text));
    };
    if (call.cancelled && call.cancelled())
      return failed(HttpFailure::Cancelled, http_cancelled_error());
    const Result<CurlApi>& loaded = curl();
    if (!loaded) return failed(HttpFailure::Transport, http_network_error(loaded.error()));
    const CurlApi& api = *loaded;
    const bool https = starts_with_nocase(url, "https://");
    const bool http = starts_with_nocase(url, "http://");
    if (!https && !(http && limits_.allow_http))
      return failed(HttpFailure::Refused,
                    http_network_error(trf("adresse refusée : {}", "address refused: {}", url)));

    // Before the handles: the multi handle's clean-up closes the connection through the
    // transfer's socket callback.
    Transfer t;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<CURL, EasyDeleter> easy(api.easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(api.multi_init());
    if (!easy || !multi)
      return failed(HttpFailure::Transport,
                    http_network_error(tr("client indisponible", "client unavailable")));
    CURL* c = easy.get();

    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const HttpHeader& h : call.headers) {
      // A name or value carrying a line break would inject further headers.
      const auto bad = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
      if (h.name.empty() || bad(h.name) || bad(h.value) || h.name.find(':') != std::string::npos)
        return failed(HttpFailure::Refused, http_network_error(trf("en-tête invalide : {}",
                                                                   "invalid header: {}", h.name)));
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* next = api.slist_append(list.get(), line.c_str());
      if (!next)
        return failed(HttpFailure::Transport,
                      http_network_error(tr("mémoire insuffisante", "out of memory")));
      list.release();
      list.reset(next);
    }

    const std::size_t cap = call.max_body_bytes > 0
                                ? std::min(call.max_body_bytes, limits_.max_body_bytes)
                                : limits_.max_body_bytes;
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    double deadline_s = positive(limits_.total_timeout_s) ? limits_.total_timeout_s : 0.0;
    if (positive(call.total_timeout_s))
      deadline_s =
          deadline_s > 0.0 ? std::min(deadline_s, call.total_timeout_s) : call.total_timeout_s;
    deadline_s = std::min(deadline_s > 0.0 ? deadline_s : 86400.0, 86400.0);
    const double stall_s = std::clamp(
        positive(limits_.low_speed_time_s) ? limits_.low_speed_time_s : 60.0, 0.05, 86400.0);

    t.cap = cap;

    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, limits_.allow_http ? "http,https" : "https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, limits_.max_redirects > 0 ? 1L : 0L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, limits_.max_redirects)));
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(
        c, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::clamp(limits_.connect_timeout_s, 0.001, 3600.0) * 1000.0));
    // The stall and the deadline are kept by the loop below, on our own clock; curl's own
    // deadline only backs it up.
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline_s * 1000.0) + 2000L);
    api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    api.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // what libcurl can decode; the cap applies after
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_socket_opened);
    api.easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    api.easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, on_socket_closed);
    api.easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &t);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (list) api.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (limits_.allow_http09) api.easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L);

    if (api.multi_add_handle(multi.get(), c) != CURLM_OK)
      return failed(HttpFailure::Transport,
                    http_network_error(tr("client indisponible", "client unavailable")));
    // Removes the transfer from the loop whatever way this ends (the easy handle then closes
    // its connection).
    struct Detach {
      const CurlApi& api;
      CURLM* m;
      CURL* e;
      ~Detach() { api.multi_remove_handle(m, e); }
    } detach{api, multi.get(), c};

    const Clock::time_point start = Clock::now();
    Clock::time_point last_byte = start;
    std::uint64_t last_seen = 0, last_socket = 0;
    bool connected = false;
    CURLcode code = CURLE_OK;
    for (;;) {
      int running = 0;
      if (api.multi_perform(multi.get(), &running) != CURLM_OK)
        return failed(HttpFailure::Transport,
                      http_network_error(tr("client indisponible", "client unavailable")));
      if (running == 0) {
        int left = 0;
        code = CURLE_OK;
        while (CURLMsg* m = api.multi_info_read(multi.get(), &left))
          if (m->msg == CURLMSG_DONE) code = m->data.result;
        break;
      }
      if (call.cancelled && call.cancelled())
        return failed(HttpFailure::Cancelled, http_cancelled_error());
      if (seconds_since(start) >= deadline_s)
        return failed(HttpFailure::TimedOut, http_timed_out_error(deadline_s));
      // Any byte counts: a header line still arriving, a compressed body that decodes to
      // nothing yet.
      const std::uint64_t sock = socket_bytes(t.sockets);
      if (t.seen_bytes != last_seen || sock != last_socket) {
        last_seen = t.seen_bytes;
        last_socket = sock;
        last_byte = Clock::now();
      }
      if (!connected) {
        // The connect time-out is curl's; the stall clock starts with the connection.
        curl_off_t connect_us = 0;
        api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect_us);
        if (connect_us > 0) {
          connected = true;
          last_byte = Clock::now();
        }
      } else if (seconds_since(last_byte) >= stall_s) {
        return failed(HttpFailure::Stalled, http_stalled_error(stall_s));
      }
      api.multi_poll(multi.get(), nullptr, 0, kTickMs, nullptr);
    }
    if (code == CURLE_OPERATION_TIMEDOUT && connected)
      return failed(HttpFailure::TimedOut, http_timed_out_error(deadline_s));
    if (code != CURLE_OK) {
      Failure f = transfer_failure(code, errbuf, t, cap, limits_, c);
      return failed(f.kind, std::move(f.text));
    }
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A reply without a status line (allowed above) has no code: it is the whole answer.
    if (status == 0 && limits_.allow_http09) status = 200;
    t.response.status = status;
    return std::move(t.response);
  }

 private:
  HttpLimits limits_;
};

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const HttpHeader& h : headers)
    if (iequal(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::string http_network_error(std::string_view detail) {
  return std::string(tr("Réseau : ", "Network: ")) + std::string(detail);
}

std::string http_too_large_error(std::size_t cap) {
  return http_network_error(
      trf("réponse de plus de {} octets", "response larger than {} bytes", cap));
}
std::string http_stalled_error(double seconds) {
  return http_network_error(trf("bloqué : aucune donnée depuis {} s", "stalled: no data for {} s",
                                seconds_text(seconds)));
}
std::string http_timed_out_error(double seconds) {
  return http_network_error(
      trf("a pris plus de {} s", "took longer than {} s", seconds_text(seconds)));
}
std::string http_cancelled_error() {
  return http_network_error(tr("requête abandonnée", "request abandoned"));
}

HttpJobDeadline HttpJobDeadline::in(double seconds) {
  HttpJobDeadline d;
  d.seconds = seconds;
  d.at = Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  return d;
}

double HttpJobDeadline::left() const {
  return std::max(0.0, std::chrono::duration<double>(at - Clock::now()).count());
}

Result<HttpResponse> fetch_within(HttpClient& client, const std::string& url, HttpCall call,
                                  const std::optional<HttpJobDeadline>& job) {
  HttpFailure ignored = HttpFailure::None;
  HttpFailure* why = call.failure ? call.failure : &ignored;
  call.failure = why;
  bool cut_by_job = false;
  if (job) {
    const double left = job->left();
    if (left <= 0.0) {
      *why = HttpFailure::TimedOut;
      return fail(http_timed_out_error(job->seconds));
    }
    if (!(call.total_timeout_s > 0.0) || left < call.total_timeout_s) {
      call.total_timeout_s = left;
      cut_by_job = true;
    }
  }
  auto r = client.fetch(url, call);
  if (!r && cut_by_job && *why == HttpFailure::TimedOut)
    return fail(http_timed_out_error(job->seconds));
  return r;
}

Result<HttpResponse> HttpClient::fetch(const std::string& url, const HttpCall& call) {
  HttpFailure ignored = HttpFailure::None;
  HttpFailure& why = call.failure ? *call.failure : ignored;
  why = HttpFailure::None;
  if (call.cancelled && call.cancelled()) {
    why = HttpFailure::Cancelled;
    return fail(http_cancelled_error());
  }
  auto r = get(url, call.headers);
  if (!r) {
    why = HttpFailure::Transport;
    return r;
  }
  if (call.max_body_bytes > 0 && r->body.size() > call.max_body_bytes) {
    why = HttpFailure::TooLarge;
    return fail(http_too_large_error(call.max_body_bytes));
  }
  return r;
}

void http_global_init() { (void)curl(); }

std::shared_ptr<HttpClient> make_curl_client(HttpLimits limits) {
  return std::make_shared<CurlClient>(limits);
}

}  // namespace tv
