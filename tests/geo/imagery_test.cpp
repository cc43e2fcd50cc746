/*
 * Checks the fetching of ground imagery, a 768-pixel square made of 3 × 3 tiles of 256, from its
 * geometry to its worker jobs. The fetch tests pass in a fake HTTP client whose script answers
 * each request, then look at the pixels, the recorded requests and the error text. The last test
 * runs real transfers against a local server to see that dropped jobs stop. Messages depend on the
 * global UI_LANG, so the tests that compare them set it first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "base/lang.h"
#include "geo/texture.h"
#include "geo/image_fixture.h"
#include "geo/imagery.h"
#include "geo/job_wait.h"
#include "geo/scripted_http.h"
#include "support/hostile_server.h"

namespace tv {
namespace {

MapFetchContext ctx_of(std::shared_ptr<FakeHttpClient> http) {
  MapFetchContext ctx;
  ctx.http = std::move(http);
  ctx.services.esri = "http://127.0.0.1:9";
  ctx.services.osm = "http://127.0.0.1:9/osm/";
  ctx.services.maptiler = "http://127.0.0.1:9";
  return ctx;
}

TEST(GroundImagery, TileGeometry) {
  auto g = ground_tile_geometry(16, 45.0, 7.0);
  ASSERT_TRUE(g);
  // A pixel at zoom 0 spans about 156543 m at the equator; the cosine of the latitude and 2^16
  // bring it down: 0.7071 * 156543 / 65536 = 1.689.
  EXPECT_NEAR(g->metres_per_pixel, std::cos(M_PI / 4) * 156543.033928 / 65536, 1e-12);
  EXPECT_NEAR(g->metres_per_pixel, 1.689, 0.001);
  EXPECT_GE(g->centre_x, 256);
  EXPECT_LT(g->centre_x, 512);
  EXPECT_GE(g->centre_y, 256);
  EXPECT_LT(g->centre_y, 512);
  // A centre exactly on a tile edge: x0 = x − 1 and centre_x = 256.
  auto edge = ground_tile_geometry(1, 10.0, 0.0);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->x0, 0);
  EXPECT_DOUBLE_EQ(edge->centre_x, 256.0);

  UI_LANG = 1;
  EXPECT_EQ(ground_tile_geometry(31, 45, 7).error(), "zoom level out of range: 31");
  EXPECT_EQ(ground_tile_geometry(16, NAN, 7).error(), "no map tile");
  EXPECT_EQ(ground_tile_geometry(16, 45, INFINITY).error(), "no map tile");
  EXPECT_EQ(ground_tile_geometry(16, 95, 7).error(), "no map tile");
}

TEST(GroundImagery, RasterSquare) {
  UI_LANG = 1;
  const std::string red = test::png_bytes(256, 256, {}, 0xFF0000FF);
  auto http = test::scripted_http([&](const std::string&) { return test::reply(200, red); });
  // Zoom 14 near longitude −180: the westmost column is off the world and stays transparent.
  auto img = fetch_ground_imagery(ctx_of(http), 14, ImageryKind::Satellite, "", 45.0, -179.99);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->image.width, 768u);
  ASSERT_EQ(img->image.pixels.size(), 768u * 768 * 4);
  EXPECT_EQ(img->zoom, 14u);
  EXPECT_EQ(img->kind, ImageryKind::Satellite);
  EXPECT_DOUBLE_EQ(img->lat, 45.0);
  auto px = [&](int x, int y) { return &img->image.pixels[(static_cast<std::size_t>(y) * 768 + x) * 4]; };
  EXPECT_EQ(px(100, 400)[3], 0);    // west stripe: transparent
  EXPECT_EQ(px(300, 400)[0], 255);  // a tile
  EXPECT_EQ(px(300, 400)[3], 255);
  const auto seen = http->requests();
  // Longitude -179.99 is in column 0, so the square spans columns -1 to 1 and the three tiles of
  // column -1 are not requested: 9 - 3 = 6. The URL below has the row before the column, 5892
  // being one above the centre's row 5893.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].url, "http://127.0.0.1:9/ArcGIS/rest/services/World_Imagery/MapServer/tile/14/5892/0");
  EXPECT_EQ(test::header_of(seen[0], "User-Agent"), "Brelix-Viewer/1.0 (3D view)");

  auto map_http = test::scripted_http([&](const std::string&) { return test::reply(200, red); });
  ASSERT_TRUE(fetch_ground_imagery(ctx_of(map_http), 1, ImageryKind::Map, "", 10.0, 0.0));
  // The row above is off the world too: latitude 10 is in row 0 of zoom 1, so the first tile asked
  // for is 0/0, not 0/-1.
  EXPECT_EQ(map_http->requests()[0].url, "http://127.0.0.1:9/osm/1/0/0.png");

  struct Case {
    std::function<Result<HttpResponse>()> answer;
    std::string message;
  };
  const std::string big = test::png_bytes(512, 512, {});
  // A picture that arrives but cannot be used leaves the general “no map tile”; a refused or
  // failed request gives its own message.
  const std::vector<Case> cases = {
      {[] { return test::reply(403); }, "tuile : HTTP 403"},
      {[&] { return test::reply(200, big); }, "no map tile"},  // wrong size: skipped, no error
      {[] { return test::reply(200, "not an image"); }, "no map tile"},
      {[]() -> Result<HttpResponse> { return fail("Network: connection refused"); }, "network: connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto h = test::scripted_http([&](const std::string&) { return c.answer(); });
    auto r = fetch_ground_imagery(ctx_of(h), 16, ImageryKind::Map, "", 45.0, 7.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    // A bad tile does not end the fetch: all nine are asked for before it gives up.
    EXPECT_EQ(h->requests().size(), 9u);
  }
  UI_LANG = 0;
  auto h = test::scripted_http([&](const std::string&) { return test::reply(200, big); });
  EXPECT_EQ(fetch_ground_imagery(ctx_of(h), 16, ImageryKind::Map, "", 45.0, 7.0).error(), "aucune tuile carto");
  UI_LANG = 1;
}

TEST(GroundImagery, OversizedTileRefusedFromItsHeader) {
  UI_LANG = 1;
  // A tile announcing a huge picture is refused from its header: no decode, no allocation.
  const std::string good = test::png_bytes(256, 256, {}, 0x00FF00FF);
  std::string hostile = test::png_bytes(1, 1, {});
  // IHDR width and height (bytes 16..23) set to 16000 × 16000, the rest left as it was.
  for (int i : {16, 20}) {
    // PNG stores sizes big-endian, so 00 00 3E 80 is 0x3E80 = 16000. Decoded, the picture would
    // take 16000 * 16000 * 4 bytes, about 1 GB.
    hostile[i] = 0;
    hostile[i + 1] = 0;
    hostile[i + 2] = 0x3E;
    hostile[i + 3] = static_cast<char>(0x80);
  }
  auto size = read_image_size(as_bytes(hostile));
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 16000u);
  EXPECT_EQ(decode_image_rgba(as_bytes(hostile)).error(), "image too large: 16000 × 16000");
  int n = 0;
  auto http = test::scripted_http([&](const std::string&) {
    // Request 4, counted from 0, is the middle one of nine whether the tiles are taken by rows or
    // by columns.
    return test::reply(200, n++ == 4 ? good : hostile);
  });
  auto img = fetch_ground_imagery(ctx_of(http), 16, ImageryKind::Satellite, "", 45.0, 7.0);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->image.pixels[(400 * 768 + 400) * 4 + 1], 255);  // the middle tile only
  EXPECT_EQ(img->image.pixels[(10 * 768 + 10) * 4 + 3], 0);
}

TEST(GroundImagery, VectorKindAndJob) {
  UI_LANG = 1;
  // The empty body is a tile with nothing to draw, so what comes back is the background alone.
  auto http = test::scripted_http([](const std::string&) { return test::reply(200); });
  auto v = fetch_ground_imagery(ctx_of(http), 16, ImageryKind::Vector, "key", 45.0, 7.0);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->kind, ImageryKind::Vector);
  EXPECT_EQ(v->image.pixels[3], 255);  // painted background, opaque
  EXPECT_EQ(v->image.pixels[0], 236);
  // Zoom 16 was asked for, but the vector tiles come from level 14.
  EXPECT_NE(http->requests()[0].url.find("/tiles/v3/14/"), std::string::npos);
  EXPECT_EQ(fetch_ground_imagery(ctx_of(http), 16, ImageryKind::Vector, "", 45.0, 7.0).error(),
            "MapTiler key required (Tools ▸ MapTiler key…)");

  // Through the worker thread.
  ImageryJob job{ctx_of(http), 16, ImageryKind::Vector, " key ", 45.0, 7.0};
  auto r = test::finish_job(start_imagery_job(job));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->image.width, 768u);
  // The blanks around the job's key are trimmed before it enters the URL.
  EXPECT_NE(http->requests().back().url.find("?key=key"), std::string::npos);
}

// Ten jobs dropped while a server trickles their first tile: each transfer ends at once, and
// their threads, connections and descriptors go with them.
TEST(GroundImagery, DroppedJobsEndTheirTransfersAndFreeTheirThreads) {
  http_global_init();
  test::HostileServer srv;
  srv.set_fallback("/trickle-body");
  // Counted once the server exists, so that what it already holds is part of the baseline.
  const std::size_t threads0 = test::working_threads(),
                    fds0 = test::count_entries("/proc/self/fd");
  MapFetchContext ctx;
  ctx.http = make_curl_client();
  ctx.services.esri = srv.base();
  {
    std::vector<ImageryJobHandle> jobs;
    for (int i = 0; i < 10; ++i) {
      auto job = start_imagery_job(ImageryJob{ctx, 18, ImageryKind::Satellite, "", 45.0, 7.0});
      ASSERT_TRUE(job) << job.error();
      jobs.push_back(std::move(*job));
    }
    // All ten transfers have to be under way before the handles go at the end of this block;
    // otherwise the test could pass on jobs that never connected.
    ASSERT_TRUE(test::eventually([&] { return srv.open_connections() == 10; }));
  }
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(test::eventually([&] {
    return srv.open_connections() == 0 && test::working_threads() <= threads0 &&
           test::count_entries("/proc/self/fd") <= fds0;
  })) << srv.open_connections()
      << " connections, " << test::working_threads() << " threads";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
}

}  // namespace
}  // namespace tv
