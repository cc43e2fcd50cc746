// A scripted HTTP client for the map-data tests: a handler answers each GET, and every request
// is remembered with its headers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/http.h"

namespace tv::test {

struct SeenRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  std::string header(const std::string& name) const {
    for (const auto& h : headers)
      if (h.name == name) return h.value;
    return {};
  }
};

class ScriptedHttp : public HttpClient {
 public:
  using Handler = std::function<Result<HttpResponse>(const std::string& url)>;
  explicit ScriptedHttp(Handler h) : handler_(std::move(h)) {}

  Result<HttpResponse> get(const std::string& url, std::span<const HttpHeader> headers) override {
    {
      std::lock_guard l(m_);
      seen_.push_back(SeenRequest{url, {headers.begin(), headers.end()}});
    }
    return handler_(url);
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard l(m_);
    return seen_;
  }

 private:
  Handler handler_;
  mutable std::mutex m_;
  std::vector<SeenRequest> seen_;
};

inline HttpResponse reply(long status, std::string body = {}) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

}  // namespace tv::test
