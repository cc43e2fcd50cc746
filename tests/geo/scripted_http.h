// The scripted client of the map-data tests: a responder answers each GET by address.
#pragma once

#include <memory>
#include <string>

#include "base/http_fake.h"

namespace tv::test {

inline std::shared_ptr<FakeHttpClient> scripted_http(FakeHttpClient::Responder r) {
  auto h = std::make_shared<FakeHttpClient>();
  h->set_responder(std::move(r));
  return h;
}

inline HttpResponse reply(long status, std::string body = {}) {
  return FakeHttpClient::response(status, std::move(body));
}

// The value of a request's header, "" when it has none.
inline std::string header_of(const FakeHttpClient::Request& r, const std::string& name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return {};
}

}  // namespace tv::test
