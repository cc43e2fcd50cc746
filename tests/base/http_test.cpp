#include "base/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "base/http_fake.h"
#include "base/lang.h"
#include "support/hostile_server.h"
#include "support/loopback.h"
#include "support/sanitizer.h"

namespace tv {
namespace {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_global_init();
    UI_LANG = 1;
    auto& s = srv.server();
    s.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Echo-Key", req.get_header_value("X-Key"));
      res.set_header("X-Agent", req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "none");
      res.set_content("hello", "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'x'), "text/plain");
    });
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(1024, 'y');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    s.Get("/to_http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(srv.base() + "/ok");
    });
    srv.start();
  }
  void TearDown() override { UI_LANG = 0; }
  test::LoopbackServer srv;
};

TEST_F(HttpTest, GetReturnsStatusHeadersAndBody) {
  auto client = make_curl_client();
  const HttpHeader key{"X-Key", "abc"};
  auto r = client->get(srv.base() + "/ok", std::span(&key, 1));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->is_error());
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->header("x-echo-key"), "abc");  // any case
  EXPECT_EQ(r->header("X-AGENT"), "none");    // no User-Agent of our own
  EXPECT_FALSE(r->header("X-Absent"));

  auto nf = client->get(srv.base() + "/missing");
  ASSERT_TRUE(nf);  // a status is not a transport failure
  EXPECT_EQ(nf->status, 404);
  EXPECT_TRUE(nf->is_error());
  EXPECT_EQ(nf->body, "nope");
}

TEST_F(HttpTest, LimitsEndAsNetworkFailures) {
  HttpLimits small;
  small.max_body_bytes = 1000;
  auto capped = make_curl_client(small);
  auto big = capped->get(srv.base() + "/big");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Network: response larger than 1000 bytes");
  auto endless = capped->get(srv.base() + "/endless");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "Network: response larger than 1000 bytes");

  // Redirects go to https only.
  auto redir = make_curl_client()->get(srv.base() + "/to_http");
  ASSERT_FALSE(redir);
  EXPECT_EQ(redir.error().rfind("Network: ", 0), 0u) << redir.error();

  HttpLimits https_only;
  https_only.allow_http = false;
  auto plain = make_curl_client(https_only)->get(srv.base() + "/ok");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Network: address refused: " + srv.base() + "/ok");
  EXPECT_FALSE(make_curl_client()->get("file:///etc/passwd"));

  const HttpHeader injected{"X-Key", "a\r\nHost: elsewhere"};
  EXPECT_FALSE(make_curl_client()->get(srv.base() + "/ok", std::span(&injected, 1)));
}

// kB of a field of /proc/self/status.
long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

#ifdef TV_UNDER_ASAN
constexpr bool kPlainAllocator = false;  // the sanitizer's allocator and shadow have their own cost
#else
constexpr bool kPlainAllocator = true;
#endif

// Every way a server can hold a request, with 1 s limits (connection and stall) and 2 s for the
// whole request: each ends within 10 s with its own message (a reply over its cap as soon as it
// passes the cap), and a reply over the cap costs at most the cap and a small buffer.
TEST(HttpHostile, EveryCaseEndsInTimeWithItsOwnMessage) {
  UI_LANG = 1;
  http_global_init();
  test::HostileServer srv;
  HttpLimits limits;
  limits.connect_timeout_s = 1.0;
  limits.low_speed_time_s = 1.0;
  limits.total_timeout_s = 2.0;
  auto client = make_curl_client(limits);
  // The replies over their cap are judged by their size alone: they get time enough to reach it
  // on a loaded machine or under the sanitizers.
  HttpLimits size_limits = limits;
  size_limits.total_timeout_s = 60.0;
  auto size_client = make_curl_client(size_limits);
  struct Case {
    const char* path;
    std::size_t cap_mib;
    HttpFailure kind;
    const char* message;
  };
  const Case cases[] = {
      {"/silent", 4, HttpFailure::Stalled, "Network: stalled: no data for 1 s"},
      {"/trickle-body", 4, HttpFailure::TimedOut, "Network: took longer than 2 s"},
      {"/trickle-headers", 4, HttpFailure::TimedOut, "Network: took longer than 2 s"},
      {"/stall", 4, HttpFailure::Stalled, "Network: stalled: no data for 1 s"},
      {"/bomb", 16, HttpFailure::TooLarge, "Network: response larger than 16777216 bytes"},
      {"/endless", 48, HttpFailure::TooLarge, "Network: response larger than 50331648 bytes"},
      {"/not-http", 4, HttpFailure::NotHttp, "Network: not an HTTP reply"},
      {"/giant-header", 4, HttpFailure::HeaderTooLarge, "Network: header too large"},
      {"/many-headers", 4, HttpFailure::HeaderTooLarge, "Network: header too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long rss0 = status_kb("VmRSS");
    HttpFailure why = HttpFailure::None;
    HttpCall call;
    call.max_body_bytes = c.cap_mib << 20;
    call.failure = &why;
    const auto t0 = std::chrono::steady_clock::now();
    const bool by_size = c.kind == HttpFailure::TooLarge;
    auto r = (by_size ? size_client : client)->fetch(srv.base() + c.path, call);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak_mib = double(status_kb("VmHWM") - rss0) / 1024.0;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(why, c.kind);
    EXPECT_LT(took, by_size ? 60.0 : 10.0);
    if (c.kind == HttpFailure::Stalled) {
      EXPECT_GE(took, 0.95);  // not before its time
    }
    if (kPlainAllocator) {
      // A reply that announces no length grows its room by doubling, holding the old room and
      // the new one for a moment.
      const double room = std::string_view(c.path) == "/endless" ? 2.0 * double(c.cap_mib) : double(c.cap_mib);
      EXPECT_LT(peak_mib, room + 16.0);
    }
  }
  // A small reply under a large cap holds the memory of what it received, not of its cap.
  {
    HttpCall call;
    call.max_body_bytes = std::size_t{1} << 30;
    auto r = client->fetch(srv.base() + "/ok", call);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "ok");
    EXPECT_LE(r->body.capacity(), std::size_t{16} << 20);
  }
  // A French reply to the same stall.
  UI_LANG = 0;
  auto fr = client->get(srv.base() + "/stall");
  ASSERT_FALSE(fr);
  EXPECT_EQ(fr.error(), "Réseau : bloqué : aucune donnée depuis 1 s");
}

TEST_F(HttpTest, SilentOrClosedServerEndsWithinTheTimeOut) {
  test::SilentServer silent;
  HttpLimits quick;
  quick.connect_timeout_s = 1.0;
  quick.low_speed_time_s = 1.0;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = make_curl_client(quick)->get(silent.base() + "/v1/elevation");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Network: stalled: no data for 1 s");
  EXPECT_LT(took, 10.0);

  const std::string base = srv.base();
  srv.stop();  // nothing listens there any more
  UI_LANG = 0;
  auto refused = make_curl_client(quick)->get(base + "/ok");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Réseau : connexion impossible");
}

TEST(HttpFake, RepliesByPrefixThenInOrderAndRecordsRequests) {
  FakeHttpClient fake;
  fake.push(200, "first");
  fake.push(FakeHttpClient::transport_failure("down"));
  fake.push_for("https://a.test/x", FakeHttpClient::response(429, "", {{"Retry-After", "3"}}));
  auto a = fake.get("https://a.test/x?q=1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 429);
  EXPECT_EQ(a->header("retry-after"), "3");
  EXPECT_EQ(fake.get("https://a.test/x")->body, "first");  // prefix queue empty: in order
  EXPECT_FALSE(fake.get("https://b.test/"));
  fake.set_responder([](const std::string& url) { return FakeHttpClient::response(200, url); });
  EXPECT_EQ(fake.get("https://c.test/")->body, "https://c.test/");
  ASSERT_EQ(fake.request_count(), 4u);
  EXPECT_EQ(fake.requests()[0].url, "https://a.test/x?q=1");
}

}  // namespace
}  // namespace tv
