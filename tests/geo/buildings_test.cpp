/*
 * Tests building outlines fetched from an Overpass server, from the numbers in their tags up to a
 * whole job. Tag text becomes a height, the query becomes a percent-encoded URL, and a JSON reply
 * becomes rings in metres around the requested position. The fetch runs first on a scripted
 * client, then on the real client against a loopback server, so no public server is contacted.
 * Messages depend on the global UI_LANG, so the tests that compare them set it first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "base/lang.h"
#include "geo/buildings.h"
#include "geo/job_wait.h"
#include "geo/scripted_http.h"
#include "support/loopback.h"

namespace tv {
namespace {

TEST(Buildings, HeightRuleAndTagNumbers) {
  // The first number counts and a comma works as decimal point: "3;4" gives 3 and "12,5" gives
  // 12.5. A leading ~ or a second point, as in "1.2.3", gives no number at all.
  const std::pair<const char*, std::optional<double>> numbers[] = {
      {"12 m", 12}, {"12,5", 12.5}, {"3;4", 3}, {"~10", std::nullopt}, {"-", std::nullopt},
      {"1.2.3", std::nullopt}, {"  7.5  ", 7.5}, {"", std::nullopt}, {".5", 0.5},
  };
  for (const auto& [text, want] : numbers) EXPECT_EQ(parse_tag_number(text), want) << text;

  auto tags = [](std::optional<std::string> h, std::optional<std::string> l) {
    return std::optional<BuildingTags>(BuildingTags{std::move(h), std::move(l)});
  };
  EXPECT_EQ(building_height_from_tags(std::nullopt), 5.0);
  EXPECT_EQ(building_height_from_tags(tags("0.5", std::nullopt)), 2.0);
  EXPECT_EQ(building_height_from_tags(tags("1200", std::nullopt)), 400.0);
  // An unreadable height falls back to the levels at 3 m each, so 4 levels give 12 m. By that rule
  // 200 levels would be 600 m and are cut to 400; 0 levels end at 2.5, not at the 2.0 that a low
  // height tag gets.
  EXPECT_EQ(building_height_from_tags(tags("abc", "4")), 12.0);
  EXPECT_EQ(building_height_from_tags(tags(std::nullopt, "0")), 2.5);
  EXPECT_EQ(building_height_from_tags(tags(std::nullopt, "200")), 400.0);
  EXPECT_EQ(building_height_from_tags(tags(std::nullopt, std::nullopt)), 5.0);
}

TEST(Buildings, QueryText) {
  EXPECT_EQ(overpass_query_text(45.5, 6.25, 400),
            "[out:json][timeout:25];way[\"building\"](around:400,45.500000,6.250000);out geom 600;");
  MapServices s;
  s.overpass = "http://127.0.0.1:9/";
  const std::string url = overpass_request_url(s, 45.5, 6.25, 400);
  // The base address ends in a slash, yet the path must follow after a single one. rfind from
  // position 0 is a prefix test.
  EXPECT_EQ(url.rfind("http://127.0.0.1:9/api/interpreter?data=%5Bout%3Ajson%5D", 0), 0u) << url;
  EXPECT_NE(url.find("way%5B%22building%22%5D%28around%3A400%2C45.500000%2C6.250000%29%3Bout%20geom%20600%3B"),
            std::string::npos);
}

// Points are (lat, lon). tags goes in as raw JSON, and when it is empty the member is left out.
// The {} format prints enough digits to read the same double back, which the 0.02 m offset below
// needs.
std::string way(const std::vector<std::pair<double, double>>& pts, const std::string& tags = "") {
  std::string g;
  for (const auto& [lat, lon] : pts) g += fmt::format("{}{{\"lat\":{},\"lon\":{}}}", g.empty() ? "" : ",", lat, lon);
  return "{\"type\":\"way\",\"geometry\":[" + g + "]" + (tags.empty() ? "" : ",\"tags\":" + tags) + "}";
}

TEST(Buildings, ReplyDecoding) {
  UI_LANG = 1;
  const double lat0 = 45.0, lon0 = 6.0;
  const double m = 1.0 / (M_PI / 180.0 * 6378137.0);  // one metre north, in degrees
  // A degree of longitude shrinks with the cosine of the latitude, so at 45° a metre east takes
  // about 1.27e-5 degrees against 8.98e-6 for a metre north.
  const double e = m / std::cos(lat0 * M_PI / 180.0);  // one metre east
  const std::string body =
      "{\"version\":0.6,\"elements\":[" +
      // Five points, the last repeating the first: four.
      way({{lat0, lon0}, {lat0, lon0 + 10 * e}, {lat0 + 10 * m, lon0 + 10 * e}, {lat0 + 10 * m, lon0}, {lat0, lon0}},
          "{\"height\":\"12 m\",\"name\":\"x\"}") +
      "," +
      // The last point 0.02 m from the first: all kept.
      way({{lat0, lon0}, {lat0, lon0 + 5 * e}, {lat0 + 5 * m, lon0}, {lat0 + 0.02 * m, lon0}},
          "{\"height\":7,\"building:levels\":\"2\"}") +
      "," +
      // Three points, the last repeating the first: dropped.
      way({{lat0, lon0}, {lat0, lon0 + e}, {lat0, lon0}}) + "," +
      // A node, a relation, a way without usable points, a point without lon, integer degrees.
      "{\"type\":\"node\",\"lat\":45,\"lon\":6}," +
      "{\"type\":\"relation\",\"geometry\":[]}," + "{\"type\":\"way\",\"geometry\":{}}," +
      "{\"type\":\"way\",\"tags\":null,\"geometry\":[{\"lat\":45},{\"lat\":45,\"lon\":6},{\"lat\":46,\"lon\":6},"
      "{\"lat\":\"45\",\"lon\":7},{\"lat\":45,\"lon\":7}]}" +
      "]}";
  auto set = parse_overpass_buildings(body, lat0, lon0);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->lat, lat0);
  // The first two ways and the last one remain. The last loses the point without lon and the one
  // whose lat is a string, which leaves exactly three points, the fewest that still make a
  // building.
  ASSERT_EQ(set->buildings.size(), 3u);
  const auto& a = set->buildings[0];
  ASSERT_EQ(a.ring.size(), 4u);
  // Ring points are (east, north) in metres from lat0, lon0, the reverse of the lat, lon order in
  // the reply.
  EXPECT_NEAR(a.ring[1][0], 10.0, 1e-6);
  EXPECT_NEAR(a.ring[2][1], 10.0, 1e-6);
  EXPECT_EQ(a.height, 12.0);
  EXPECT_EQ(set->buildings[1].ring.size(), 4u);
  EXPECT_EQ(set->buildings[1].height, 6.0);  // a numeric height is ignored
  EXPECT_EQ(set->buildings[2].ring.size(), 3u);
  EXPECT_EQ(set->buildings[2].height, 5.0);

  EXPECT_TRUE(parse_overpass_buildings("{\"elements\":[]}", 1, 2)->buildings.empty());
  EXPECT_EQ(parse_overpass_buildings("{\"remark\":\"x\"}", 1, 2).error(), "response without “elements”");
  EXPECT_EQ(parse_overpass_buildings("[1]", 1, 2).error(), "response without “elements”");
  EXPECT_EQ(parse_overpass_buildings("{\"elements\":5}", 1, 2).error(), "response without “elements”");
  const auto bad = parse_overpass_buildings("<html>busy</html>", 1, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("unreadable response: ", 0), 0u) << bad.error();
  EXPECT_FALSE(parse_overpass_buildings("{\"elements\":[]} x", 1, 2));
  UI_LANG = 0;
  EXPECT_EQ(parse_overpass_buildings("{}", 1, 2).error(), "réponse sans « elements »");
  UI_LANG = 1;
}

TEST(Buildings, FetchMessages) {
  UI_LANG = 1;
  std::string huge_way = R"({"elements":[{"type":"way","geometry":[)";
  // Counts to 2000 inclusive, so 2001 points, one over the limit. At about 48 kB the reply stays
  // far below the size limit, so the point count alone causes the refusal.
  for (int i = 0; i <= 2000; ++i) huge_way += std::string(i ? "," : "") + R"({"lat":45.5,"lon":6.25})";
  huge_way += "]}]}";
  struct Case {
    Result<HttpResponse> reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {test::reply(429), "Overpass : HTTP 429"},
      {FakeHttpClient::transport_failure("host name not found"), "network: host name not found"},
      {test::reply(200, "{\"elements\":[]}"), ""},
      {test::reply(200, std::string(kMapReplyMaxBytes + 1, ' ')), "network: response larger than 4194304 bytes"},
      {test::reply(200, huge_way), "response refused: a building of more than 2000 points"},
  };
  for (const auto& c : cases) {
    auto http = test::scripted_http([&](const std::string&) { return c.reply; });
    MapFetchContext ctx;
    ctx.http = http;
    auto r = fetch_osm_buildings(ctx, 45.5, 6.25, 400);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.message);
    }
    // Each case costs one request: a 429 is reported at once, without a retry.
    ASSERT_EQ(http->request_count(), 1u);
    EXPECT_EQ(http->requests()[0].url.rfind("https://overpass-api.de/api/interpreter?data=", 0), 0u);
    EXPECT_EQ(test::header_of(http->requests()[0], "User-Agent"), "Brelix-Viewer/1.0 (3D view)");
  }
}

// The whole road through the real client: a loopback Overpass server.
TEST(Buildings, JobAgainstLoopbackServer) {
  test::LoopbackServer srv;
  // Written by the server's handler and read after finish_job has returned.
  std::string seen_query, seen_agent;
  srv.server().Get("/api/interpreter", [&](const httplib::Request& req, httplib::Response& res) {
    seen_query = req.get_param_value("data");
    seen_agent = req.get_header_value("User-Agent");
    res.set_content("{\"elements\":[" + way({{45.5, 6.25}, {45.5001, 6.25}, {45.5001, 6.2501}}) + "]}",
                    "application/json");
  });
  srv.start();
  WebSettings web;
  web.overpass_url = srv.base();
  BuildingsJob job{map_fetch_context(web, make_curl_client()), 45.5, 6.25};
  auto r = test::finish_job(start_buildings_job(job));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->buildings.size(), 1u);
  // The server hands over the decoded parameter, so equality shows that the encoding loses
  // nothing. The job names no radius, which makes 400 m its default.
  EXPECT_EQ(seen_query, overpass_query_text(45.5, 6.25, 400));
  EXPECT_EQ(seen_agent, "Brelix-Viewer/1.0 (3D view)");
}

}  // namespace
}  // namespace tv
