#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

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
};

// Loaded and initialised once, whichever thread asks first (the initialisation is serialised
// here, and nothing else in the program initialises the TLS libraries).
const Result<CurlApi>& curl() {
  static const Result<CurlApi> api = []() -> Result<CurlApi> {
    CurlApi a;
    if (auto r = load_shared_library("libcurl.so.4", {symbol_slot("curl_global_init", a.global_init),
                                                      symbol_slot("curl_easy_init", a.easy_init),
                                                      symbol_slot("curl_easy_cleanup", a.easy_cleanup),
                                                      symbol_slot("curl_easy_setopt", a.easy_setopt),
                                                      symbol_slot("curl_easy_getinfo", a.easy_getinfo),
                                                      symbol_slot("curl_easy_perform", a.easy_perform),
                                                      symbol_slot("curl_easy_strerror", a.easy_strerror),
                                                      symbol_slot("curl_slist_append", a.slist_append),
                                                      symbol_slot("curl_slist_free_all", a.slist_free_all)});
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

// What a transfer collects while it runs.
struct Transfer {
  HttpResponse response;
  std::size_t cap = 0;
  bool over_cap = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  if (len > t->cap - std::min(t->cap, t->response.body.size())) {
    t->over_cap = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->response.body.append(data, len);
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  // Each response of a redirect chain starts again with its status line.
  if (starts_with_nocase(line, "HTTP/")) {
    t->response.headers.clear();
    return len;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return len;
  // Headers are small; a server sending endless header lines still meets the body cap.
  if (t->response.headers.size() >= 1000) return len;
  t->response.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return len;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl()->easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl()->slist_free_all(l); }
};

std::string seconds_text(double s) {
  if (s == std::floor(s)) return fmt::format("{:.0f}", s);
  return fmt::format("{:.1f}", s);
}

std::string transfer_failure(CURLcode code, const char* errbuf, const Transfer& t,
                             const HttpLimits& limits, CURL* easy) {
  const CurlApi& api = *curl();
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return http_network_error(tr("nom d'hôte introuvable", "host name not found"));
    case CURLE_COULDNT_CONNECT:
      return http_network_error(tr("connexion impossible", "could not connect"));
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connect_us = 0;
      api.easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_us);
      if (connect_us == 0)
        return http_network_error(trf("pas de connexion après {} s", "no connection after {} s",
                                      seconds_text(limits.connect_timeout_s)));
      return http_network_error(trf("le serveur ne répond plus (rien reçu depuis {} s)",
                                    "the server stopped answering (nothing received for {} s)",
                                    seconds_text(std::max(1.0, std::ceil(limits.low_speed_time_s)))));
    }
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      if (t.over_cap || code == CURLE_FILESIZE_EXCEEDED)
        return http_network_error(trf("réponse de plus de {} octets", "response larger than {} bytes",
                                      limits.max_body_bytes));
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return http_network_error(tr("adresse refusée (https seulement, redirections comprises)",
                                   "address refused (https only, redirects included)"));
    case CURLE_TOO_MANY_REDIRECTS:
      return http_network_error(tr("trop de redirections", "too many redirects"));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return http_network_error(trf("échec TLS ({})", "TLS failure ({})",
                                    errbuf[0] ? errbuf : api.easy_strerror(code)));
    default: break;
  }
  return http_network_error(errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(code)));
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpLimits limits) : limits_(limits) {}

  Result<HttpResponse> get(const std::string& url, std::span<const HttpHeader> headers) override {
    const Result<CurlApi>& loaded = curl();
    if (!loaded) return fail(http_network_error(loaded.error()));
    const CurlApi& api = *loaded;
    const bool https = starts_with_nocase(url, "https://");
    const bool http = starts_with_nocase(url, "http://");
    if (!https && !(http && limits_.allow_http))
      return fail(http_network_error(trf("adresse refusée : {}", "address refused: {}", url)));

    std::unique_ptr<CURL, EasyDeleter> easy(api.easy_init());
    if (!easy) return fail(http_network_error(tr("client indisponible", "client unavailable")));
    CURL* c = easy.get();

    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const HttpHeader& h : headers) {
      // A name or value carrying a line break would inject further headers.
      const auto bad = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
      if (h.name.empty() || bad(h.name) || bad(h.value) || h.name.find(':') != std::string::npos)
        return fail(http_network_error(trf("en-tête invalide : {}", "invalid header: {}", h.name)));
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* next = api.slist_append(list.get(), line.c_str());
      if (!next) return fail(http_network_error(tr("mémoire insuffisante", "out of memory")));
      list.release();
      list.reset(next);
    }

    Transfer t;
    t.cap = limits_.max_body_bytes;
    char errbuf[CURL_ERROR_SIZE] = {0};

    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, limits_.allow_http ? "http,https" : "https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, limits_.max_redirects > 0 ? 1L : 0L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, limits_.max_redirects)));
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::clamp(limits_.connect_timeout_s, 0.001, 3600.0) * 1000.0));
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits_.low_speed_bytes));
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::clamp(std::ceil(limits_.low_speed_time_s), 1.0, 86400.0)));
    if (limits_.total_timeout_s > 0.0)
      api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total_timeout_s * 1000.0));
    api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_body_bytes));
    api.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // what libcurl can decode; the cap applies after
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (list) api.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (limits_.allow_http09) api.easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L);

    const CURLcode code = api.easy_perform(c);
    if (code != CURLE_OK) return fail(transfer_failure(code, errbuf, t, limits_, c));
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

void http_global_init() { (void)curl(); }

std::shared_ptr<HttpClient> make_curl_client(HttpLimits limits) {
  return std::make_shared<CurlClient>(limits);
}

}  // namespace tv
