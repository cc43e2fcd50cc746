// A scripted HTTP client for tests: replies queued per address prefix or in order, and a record
// of every request. Safe to use from a worker thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/http.h"

namespace tv {

class FakeHttpClient final : public HttpClient {
 public:
  struct Request {
    std::string url;
    std::vector<HttpHeader> headers;
  };
  using Reply = Result<HttpResponse>;
  // Builds the reply of a request no queued reply matches.
  using Responder = std::function<Reply(const std::string& url)>;

  static HttpResponse response(long status, std::string body, std::vector<HttpHeader> headers = {}) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  }
  static Reply transport_failure(std::string_view detail) { return fail(http_network_error(detail)); }

  // Served in order to any address (after the replies queued for a matching prefix).
  void push(Reply r) {
    std::lock_guard l(m_);
    any_.push_back(std::move(r));
  }
  void push(long status, std::string body, std::vector<HttpHeader> headers = {}) {
    push(response(status, std::move(body), std::move(headers)));
  }
  // Served, in order, to addresses starting with `prefix` (the first prefix queued that matches
  // and still holds replies).
  void push_for(std::string prefix, Reply r) {
    std::lock_guard l(m_);
    for (auto& [p, q] : by_prefix_)
      if (p == prefix) {
        q.push_back(std::move(r));
        return;
      }
    by_prefix_.emplace_back(std::move(prefix), std::deque<Reply>{});
    by_prefix_.back().second.push_back(std::move(r));
  }
  void set_responder(Responder f) {
    std::lock_guard l(m_);
    responder_ = std::move(f);
  }

  Result<HttpResponse> get(const std::string& url, std::span<const HttpHeader> headers = {}) override {
    Responder responder;
    {
      std::lock_guard l(m_);
      requests_.push_back({url, std::vector<HttpHeader>(headers.begin(), headers.end())});
      for (auto& [p, q] : by_prefix_)
        if (!q.empty() && url.compare(0, p.size(), p) == 0) {
          Reply r = std::move(q.front());
          q.pop_front();
          return r;
        }
      if (!any_.empty()) {
        Reply r = std::move(any_.front());
        any_.pop_front();
        return r;
      }
      responder = responder_;
    }
    if (responder) return responder(url);
    return transport_failure("no scripted reply");
  }

  std::vector<Request> requests() const {
    std::lock_guard l(m_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard l(m_);
    return requests_.size();
  }

 private:
  mutable std::mutex m_;
  std::vector<Request> requests_;
  std::deque<Reply> any_;
  std::vector<std::pair<std::string, std::deque<Reply>>> by_prefix_;
  Responder responder_;
};

}  // namespace tv
