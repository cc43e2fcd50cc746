/*
 * Exercises the fetching of terrain heights from both sources, MapTiler Terrain-RGB tiles and the
 * elevation service used without a key. Most tests script the HTTP replies and then examine the
 * grid, the error text and the recorded requests; the last one sends real requests to a loopback
 * server. A Terrain-RGB grid is a block of 2 × 2 tiles of 512 pixels, and the tests deliver only
 * the first tile, so the top-left quarter has heights and the rest must be NaN. Messages depend on
 * the global UI_LANG.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "base/lang.h"
#include "geo/image_fixture.h"
#include "geo/job_wait.h"
#include "geo/scripted_http.h"
#include "geo/terrain.h"
#include "geo/texture.h"
#include "support/loopback.h"
#include "support/realdata.h"

namespace tv {
namespace {

// Stream-buffer iterators copy the raw bytes without skipping whitespace. A file that can't be
// opened gives an empty string, so callers check for the real data first.
std::string fuji_png() {
  std::ifstream f(test::realdata_dir("terrain_rgb/fuji.png"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The address only shows up in the recorded URLs: requests end in the fake client and no
// connection is made.
MapFetchContext ctx_of(std::shared_ptr<FakeHttpClient> http) {
  MapFetchContext ctx;
  ctx.http = std::move(http);
  ctx.services.maptiler = "http://127.0.0.1:9";
  return ctx;
}

// The manifest's figures of the real tile, read through the grid's top-left quarter.
void expect_fuji_quarter(const TerrainRgbGrid& g) {
  ASSERT_EQ(g.size, 1024u);
  ASSERT_EQ(g.heights.size(), 1024u * 1024);
  // Rows are stored one after the other, top row first. With 1024 columns, (308, 178) is index 178
  // × 1024 + 308 = 182580.
  auto h = [&](std::size_t x, std::size_t y) { return g.heights[y * g.size + x]; };
  EXPECT_NEAR(h(0, 0), 497.8, 0.01);
  EXPECT_NEAR(h(256, 256), 1315.5, 0.01);
  EXPECT_NEAR(h(308, 178), 3751.0, 0.01);
  // Starting from the infinities, the first sample replaces both. A NaN would slip through min and
  // max, since comparisons with it are false, but it would turn the sum into NaN and fail the
  // mean.
  float lo = INFINITY, hi = -INFINITY;
  double sum = 0;
  for (std::size_t y = 0; y < 512; ++y)
    for (std::size_t x = 0; x < 512; ++x) {
      lo = std::min(lo, h(x, y));
      hi = std::max(hi, h(x, y));
      sum += h(x, y);
    }
  EXPECT_NEAR(lo, 13.7, 0.01);
  EXPECT_NEAR(hi, 3751.0, 0.01);
  EXPECT_NEAR(sum / (512.0 * 512.0), 929.3, 0.05);
  // The three other tiles did not arrive: NaN quarters.
  EXPECT_TRUE(std::isnan(h(600, 10)));
  EXPECT_TRUE(std::isnan(h(10, 600)));
  EXPECT_TRUE(std::isnan(h(1023, 1023)));
}

TEST(TerrainGrid, HeightsFromPixels) {
  // The three bytes form one number in steps of 0.1 m above -10000 m: 65536 + 134 × 256 + 160 =
  // 100000, and 100000 × 0.1 - 10000 = 0.
  EXPECT_EQ(terrain_rgb_height(1, 134, 160), 0.0f);
  EXPECT_EQ(terrain_rgb_height(0, 0, 0), -10000.0f);
  auto o = terrain_block_origin(12, 35.36, 138.73);
  ASSERT_TRUE(o);
  // At zoom 12 the world is 4096 tiles wide, so x is about 3626.44. Rounding picks the nearest
  // tile edge, 3626, and the block starts one tile before it: columns 3625 and 3626 surround the
  // point.
  const double x = 4096 * (138.73 + 180) / 360;
  EXPECT_EQ((*o)[0], static_cast<std::int64_t>(std::round(x)) - 1);
  EXPECT_FALSE(terrain_block_origin(12, NAN, 0));
}

TEST(TerrainGrid, RealTileAsPngAndAsWebp) {
  TV_REQUIRE_REALDATA();
  const std::string png = fuji_png();
  auto decoded = decode_image_rgba(as_bytes(png));
  ASSERT_TRUE(decoded) << decoded.error();
  // The encoding has to be lossless: the colour bytes are digits of a height, and a change of 1 in
  // red would move it by 6553.6 m.
  const std::string webp = test::webp_lossless_bytes(512, 512, decoded->pixels);
  ASSERT_EQ(sniff_image_format(as_bytes(webp)), ImageFormat::Webp);
  for (const std::string* body : {&png, &webp}) {
    int n = 0;
    // Only the first request succeeds, and one tile is enough for a grid. The counter lives inside
    // the loop so that the second format also starts with a 200.
    auto http = test::scripted_http([&](const std::string&) { return test::reply(n++ == 0 ? 200 : 404, *body); });
    auto grid = fetch_terrain_grid(ctx_of(http), "a b", 35.36, 138.73);
    ASSERT_TRUE(grid) << grid.error();
    const TerrainRgbGrid* g = grid->terrain_rgb();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->zoom, 12u);
    EXPECT_EQ(g->size, 1024u);
    EXPECT_EQ(g->heights.size(), 1024u * 1024);
    expect_fuji_quarter(*g);
    const auto reqs = http->requests();
    // Four requests mean that the 404s didn't trigger a second attempt at a lower zoom. The URL
    // asks for .webp in both passes, so the PNG pass shows that the content decides how a tile is
    // decoded.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].url, fmt::format("http://127.0.0.1:9/tiles/terrain-rgb-v2/12/{}/{}.webp?key=a%20b", g->x0, g->y0));
    EXPECT_EQ(reqs[1].url, fmt::format("http://127.0.0.1:9/tiles/terrain-rgb-v2/12/{}/{}.webp?key=a%20b", g->x0 + 1, g->y0));
    EXPECT_EQ(test::header_of(reqs[0], "User-Agent"), "Brelix-Viewer/1.0 (3D view)");
  }
}

TEST(TerrainGrid, Failures) {
  UI_LANG = 1;
  const std::string small = test::png_bytes(256, 256, {});
  struct Case {
    Result<HttpResponse> reply;
    std::string message;
    std::size_t requests;
  };
  // A refused key ends the fetch after the 4 tiles of zoom 12; the other failures try 4 more at
  // zoom 11, hence 8. The small tile is a valid PNG with the wrong side, 256 instead of 512. In
  // the transport case the key s=k appears in its encoded form, s%3Dk, and must still be masked.
  const std::vector<Case> cases = {
      {test::reply(401), "Terrain-RGB : HTTP 401 — invalid MapTiler key?", 4},
      {test::reply(403), "Terrain-RGB : HTTP 403 — invalid MapTiler key?", 4},
      {test::reply(500), "Terrain-RGB : HTTP 500", 8},
      {test::reply(200, small), "taille de tuile inattendue : 256px", 8},
      {test::reply(200, "<html>"), "unreadable tile: unrecognised image format", 8},
      {FakeHttpClient::transport_failure("could not connect to ?key=s%3Dk"), "network: could not connect to ?key=***", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto http = test::scripted_http([&](const std::string&) { return c.reply; });
    auto r = fetch_terrain_grid(ctx_of(http), "s=k", 45.0, 7.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(http->request_count(), c.requests);
    if (c.requests == 8) {
      // Index 4 is the first request of the second round, after the four of zoom 12.
      EXPECT_NE(http->requests()[4].url.find("/terrain-rgb-v2/11/"), std::string::npos);
    }
  }
  UI_LANG = 0;
  auto http = test::scripted_http([&](const std::string&) { return test::reply(401); });
  EXPECT_EQ(fetch_terrain_grid(ctx_of(http), "k", 45.0, 7.0).error(), "Terrain-RGB : HTTP 401 — clé MapTiler invalide ?");
  UI_LANG = 1;
}

// A job without a key at (45, 7): the elevation service's grid, through `http`.
TerrainJob elevation_job(std::shared_ptr<FakeHttpClient> http) {
  TerrainJob job;
  job.ctx = ctx_of(http);
  // Uses the same client as the map context, so request_count covers whatever the job sends by
  // either route.
  job.elevation = elevation_service(std::nullopt, http);
  job.elevation.open_meteo_url = "http://127.0.0.1:9";
  // Returns at once, so any pause the service asks for costs the test no time.
  job.elevation.sleep = [](double) { return true; };
  job.lat = 45.0;
  job.lon = 7.0;
  return job;
}

// Without a key: the elevation service's 17 × 17 grid over ±220 m, through the job.
TEST(TerrainGrid, ElevationServiceFormWithoutKey) {
  auto http = test::scripted_http([](const std::string& url) {
    const auto from = url.find("latitude=") + 9;
    const auto to = url.find('&', from);
    // Counts the points asked for as commas plus one and answers with that many heights, beginning
    // at 100 in each reply. The latitude list must be followed by another parameter, whose & marks
    // its end.
    const auto n = std::count(url.begin() + from, url.begin() + to, ',') + 1;
    std::string body = "{\"elevation\":[";
    for (long i = 0; i < n; ++i) body += (i ? "," : "") + std::to_string(100 + i);
    return test::reply(200, body + "]}");
  });
  auto r = test::finish_job(start_terrain_job(elevation_job(http)));
  ASSERT_TRUE(r) << r.error();
  const ElevationServiceGrid* g = r->elevation_service();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->n, 17u);
  EXPECT_EQ(g->half_size_m, 220.0);
  EXPECT_EQ(g->lat, 45.0);
  ASSERT_EQ(g->heights.size(), 289u);
  EXPECT_EQ(g->heights[0], 100.0);
  EXPECT_EQ(g->heights[100], 100.0);  // the second batch starts again
  // 289 points are asked for in batches of up to 100: 100, 100 and 89.
  EXPECT_EQ(http->request_count(), 3u);
  EXPECT_EQ(http->requests()[0].url.rfind("http://127.0.0.1:9/v1/elevation?latitude=", 0), 0u);
}

// Without a key the elevation service words a transport failure as the client does; the
// 3D view's line reads as the other layers' do.
TEST(TerrainGrid, ElevationServiceTransportFailureReadsAsTheOtherLayers) {
  const unsigned char saved = UI_LANG.load();
  for (const auto& [lang, message] :
       {std::pair<unsigned char, std::string>{1, "network: host name not found"},
        std::pair<unsigned char, std::string>{0, "réseau : host name not found"}}) {
    // Set before the job starts, so that the message is worded in this language wherever the job
    // composes it.
    UI_LANG = lang;
    auto http = test::scripted_http(
        [](const std::string&) { return FakeHttpClient::transport_failure("host name not found"); });
    auto r = test::finish_job(start_terrain_job(elevation_job(http)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), message);
  }
  UI_LANG = saved;
}

// The whole road through the real client: WebP tiles from a loopback MapTiler server.
TEST(TerrainGrid, JobAgainstLoopbackServer) {
  TV_REQUIRE_REALDATA();
  auto decoded = decode_image_rgba(as_bytes(fuji_png()));
  ASSERT_TRUE(decoded);
  const std::string webp = test::webp_lossless_bytes(512, 512, decoded->pixels);
  test::LoopbackServer srv;
  int served = 0;
  std::string key_seen;
  // The pattern accepts any zoom and tile. The first request to arrive gets the image, so the
  // quarter check relies on the job asking for the top-left tile first.
  srv.server().Get(R"(/tiles/terrain-rgb-v2/(\d+)/(\d+)/(\d+)\.webp)",
                   [&](const httplib::Request& req, httplib::Response& res) {
                     key_seen = req.get_param_value("key");
                     if (served++ == 0)
                       res.set_content(webp, "image/webp");
                     else
                       res.status = 404;
                   });
  srv.start();
  WebSettings web;
  // The base address is read after the server has started and is handed over through the settings,
  // as a configured service address would be.
  web.maptiler_url = srv.base();
  TerrainJob job;
  job.ctx = map_fetch_context(web, make_curl_client());
  // Unencoded, the & would end the parameter and the server would see only k. Getting k&1 back
  // shows that the key was escaped on the way out.
  job.key = "k&1";
  job.use_maptiler = true;
  job.lat = 35.36;
  job.lon = 138.73;
  auto r = test::finish_job(start_terrain_job(job));
  ASSERT_TRUE(r) << r.error();
  ASSERT_NE(r->terrain_rgb(), nullptr);
  expect_fuji_quarter(*r->terrain_rgb());
  EXPECT_EQ(key_seen, "k&1");
}

}  // namespace
}  // namespace tv
