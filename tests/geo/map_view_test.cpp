#include <gtest/gtest.h>

#include <mutex>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "base/thread.h"
#include "data/channel_change.h"
#include "geo/image_fixture.h"
#include "geo/map_tiles.h"
#include "geo/map_view.h"
#include "support/loader_busy.h"
#include "support/loopback.h"

namespace tv {
namespace {

Channel chan(std::string name, std::vector<double> v, std::optional<std::vector<double>> t = {}) {
  Channel c;
  c.name = std::move(name);
  c.values = std::move(v);
  c.time = std::move(t);
  return c;
}

Dataset positions(std::vector<double> lat, std::vector<double> lng) {
  Dataset ds;
  for (std::size_t i = 0; i < lat.size(); ++i) ds.time.push_back(static_cast<double>(i));
  ds.channels.push_back(chan("gps_lat", std::move(lat)));
  ds.channels.push_back(chan("gps_lng", std::move(lng)));
  return ds;
}

TEST(MapTrack, KeepsOnlyValidPositions) {
  struct Case {
    double lat, lng;
    bool kept;
  } cases[] = {
      {0.0, 10.0, true},   {0.0, 0.0, false},     {90.0, -180.0, true}, {90.0001, 5.0, false},
      {45.0, 180.5, false}, {NAN, 5.0, false},    {45.0, INFINITY, false}, {-89.9, 179.9, true},
  };
  for (const Case& c : cases) {
    const MapTrack t = extract_map_track(positions({c.lat}, {c.lng}), "gps_lat", "gps_lng");
    EXPECT_EQ(t.points.size(), c.kept ? 1u : 0u) << c.lat << ", " << c.lng;
    if (c.kept) {
      EXPECT_EQ(t.points[0], (std::array<double, 2>{c.lng, c.lat}));
      EXPECT_EQ(t.min_lat, c.lat);
      EXPECT_EQ(t.max_lng, c.lng);
    }
  }
  const MapTrack none = extract_map_track(positions({1}, {2}), "gps_lat", "lon");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.min_lat, INFINITY);
  EXPECT_EQ(none.max_lng, -INFINITY);
}

TEST(MapTrack, ValidityCalibrationAndOtherTimeBase) {
  Dataset ds = positions({1, 2, 3, 4}, {5, 6, 7, 8});
  // gps_valid shorter than the positions: the samples past its end go; 0.49 drops, 0.5 keeps.
  ds.channels.push_back(chan("gps_valid", {1.0, 0.49, 0.5}));
  MapTrack t = extract_map_track(ds, "gps_lat", "gps_lng");
  ASSERT_EQ(t.times, (std::vector<double>{0.0, 2.0}));

  // Calibrated latitude (raw 1e7 units); the channel's filter leaves the track alone.
  Dataset c = positions({450000000, 450000010}, {7, 7});
  c.channels[0].cal = ChannelCal{1e-7, 0.0, "deg"};
  c.channels[0].filter = Filter{};
  t = extract_map_track(c, "gps_lat", "gps_lng");
  ASSERT_EQ(t.points.size(), 2u);
  EXPECT_DOUBLE_EQ(t.points[1][1], 45.000001);

  // Longitude on its own timestamps, resampled on the latitude's; outside its span → dropped.
  Dataset o;
  o.time = {0, 1, 2, 3};
  o.channels.push_back(chan("lat", {10, 11, 12, 13}, std::vector<double>{0, 1, 2, 3}));
  o.channels.push_back(chan("lng", {20, 22}, std::vector<double>{1, 2}));
  t = extract_map_track(o, "lat", "lng");
  EXPECT_EQ(t.times, (std::vector<double>{1.0, 2.0}));
  EXPECT_DOUBLE_EQ(t.points[0][0], 20.0);
}

TEST(MapView, DefaultsAndRefit) {
  Dataset ds = positions({44, 46}, {6, 8});
  MapView m = new_default_map_view(ds, 7);
  EXPECT_EQ(m.id, 7u);
  EXPECT_EQ(m.lat_name, "gps_lat");
  EXPECT_EQ(m.home_position, (std::array<double, 2>{7.0, 45.0}));
  EXPECT_FALSE(m.fitted);

  // Without the channels the map still exists, on the plain names, with an empty track.
  Dataset none;
  MapView e = new_default_map_view(none, 1);
  EXPECT_EQ(e.lng_name, "gps_lng");
  EXPECT_TRUE(e.track.empty());
  EXPECT_EQ(e.home_position, (std::array<double, 2>{0.0, 0.0}));

  // Channels that went: the track empties, the home position stays, the fit runs again.
  m.fitted = true;
  refit_map_view(m, none);
  EXPECT_TRUE(m.track.empty());
  EXPECT_EQ(m.home_position, (std::array<double, 2>{7.0, 45.0}));
  EXPECT_FALSE(m.fitted);
}

// Polls the map's track as its frames do until no worker makes it (bounded).
bool settle_track(MapView& m, const Dataset& ds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (update_map_track(m, ds))
    if (std::chrono::steady_clock::now() > until) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// A long track is made on a worker reading the columns in place: the map opens without it
// and shows it once it lands. A channel change, a new recording or the recording's end while
// the worker reads waits for it (under the address sanitizer a read of a freed column would
// fail here) and the result made for the old data never lands.
TEST(MapView, ALongTrackIsMadeOnAWorkerAndDroppedWhenItsDataChange) {
  const std::size_t n = kMapTrackWorkerSamples * 8;
  auto circle = [n](double lat0) {
    std::vector<double> lat(n), lng(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
      lat[i] = lat0 + 0.004 * std::sin(a);
      lng[i] = 7.0 + 0.006 * std::cos(a);
    }
    return std::pair{lat, lng};
  };
  auto [lat, lng] = circle(45.0);
  std::optional<Dataset> ds{positions(lat, lng)};
  MapView m = new_default_map_view(*ds, 1);
  EXPECT_TRUE(map_track_pending(m));  // the opening did not extract it
  EXPECT_TRUE(m.track.empty());
  ASSERT_TRUE(settle_track(m, *ds));
  EXPECT_FALSE(map_track_pending(m));
  EXPECT_EQ(m.track.points.size(), n);
  EXPECT_NEAR(m.home_position[1], 45.0, 1e-3);

  // The latitude replaced while the worker reads it: the track of the new values lands.
  refit_map_view(m, *ds);
  ASSERT_TRUE(map_track_pending(m));
  ChannelChange change;
  change.replaced.emplace_back("gps_lat", chan("gps_lat", circle(46.0).first));
  change_channels(*ds, std::move(change));
  EXPECT_EQ(ds->readers.readers(), 0);  // the change waited for the worker
  ASSERT_TRUE(settle_track(m, *ds));
  ASSERT_EQ(m.track.points.size(), n);
  EXPECT_NEAR(m.track.points[0][1], 46.0, 1e-9);

  // A new recording while the worker reads the old one.
  refit_map_view(m, *ds);
  ds = positions(circle(44.0).first, lng);
  ASSERT_TRUE(settle_track(m, *ds));
  EXPECT_NEAR(m.track.points[0][1], 44.0, 1e-9);

  // The recording closed while the worker reads it: nothing lands on the map.
  refit_map_view(m, *ds);
  ds.reset();
  EXPECT_TRUE(map_track_pending(m));
  m.track_build.reset();
}

TEST(MapView, NearestSampleAndHighlight) {
  const std::vector<double> times{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(nearest_time_index(times, -5), 0u);
  EXPECT_EQ(nearest_time_index(times, 50), 10u);
  EXPECT_EQ(nearest_time_index(times, 2.5), 2u);  // halfway: the earlier one
  EXPECT_EQ(nearest_time_index(times, 2.51), 3u);
  EXPECT_FALSE(nearest_time_index({}, 1.0));

  EXPECT_FALSE(highlight_range(times, std::pair{0.04, 9.96}));  // whole track within 0.5 %
  EXPECT_FALSE(highlight_range(times, std::pair{2.5, 3.5}));    // one sample
  EXPECT_EQ(highlight_range(times, std::pair{2.0, 4.0}), (std::pair<std::size_t, std::size_t>{2, 5}));
  EXPECT_FALSE(highlight_range(times, std::nullopt));
}

TEST(MapView, AutoFit) {
  // A single point: the spans fall to 1e-9 and the zoom is clamped to 18.
  MapView one = new_map_view(positions({45, 45, 45}, {7, 7, 7}), 1, "gps_lat", "gps_lng");
  auto_fit(one, 0.5, 300);  // no room yet: tried again next frame
  EXPECT_FALSE(one.fitted);
  auto_fit(one, 400, 300);
  EXPECT_TRUE(one.fitted);
  EXPECT_DOUBLE_EQ(one.map_memory.zoom, 18.0);
  EXPECT_FALSE(one.map_memory.follow_home);
  EXPECT_EQ(one.map_memory.centre, (std::array<double, 2>{7.0, 45.0}));

  // A continent fits at 2 at least; a 1 km track near 15.
  EXPECT_DOUBLE_EQ(fit_zoom(extract_map_track(positions({-40, 70}, {-170, 170}), "gps_lat", "gps_lng"),
                            800, 600),
                   2.0);
  const double z = fit_zoom(extract_map_track(positions({45.0, 45.009}, {7.0, 7.0127}), "gps_lat", "gps_lng"),
                            800, 600);
  EXPECT_GT(z, 14.0);
  EXPECT_LT(z, 16.5);
  EXPECT_NE(z, std::floor(z));  // fractional

  MapView empty = new_default_map_view(Dataset{}, 2);
  auto_fit(empty, 0, 0);
  EXPECT_TRUE(empty.fitted);
  EXPECT_TRUE(empty.map_memory.follow_home);
}

TEST(MapProjection, RoundTripAndPointerZoom) {
  const std::array<double, 4> screen{100, 50, 800, 600};
  for (int z = 2; z <= 19; ++z) {
    MapMemory mem;
    mem.center_at(7.123456, 45.654321);
    mem.set_zoom(z + 0.37);
    const MapProjector p = map_projector(mem, {0, 0}, screen);
    for (const auto& [lng, lat] : {std::array{7.123456, 45.654321}, std::array{7.1301, 45.6499},
                                   std::array{-122.4, 37.8}}) {
      const auto s = p.project(lng, lat);
      const auto back = p.unproject(s[0], s[1]);
      EXPECT_NEAR(back[0], lng, 1e-9) << z;
      EXPECT_NEAR(back[1], lat, 1e-9) << z;
      // Through a float screen point (what the painter gets), near the centre.
      if (std::abs(lng - 7.12) < 0.1) {
        const float fx = static_cast<float>(s[0]), fy = static_cast<float>(s[1]);
        const auto again = p.project(p.unproject(fx, fy)[0], p.unproject(fx, fy)[1]);
        EXPECT_NEAR(again[0], fx, 0.01);
        EXPECT_NEAR(again[1], fy, 0.01);
      }
    }
    const auto c = p.project(7.123456, 45.654321);
    EXPECT_NEAR(c[0], 500, 1e-6);
    EXPECT_NEAR(c[1], 350, 1e-6);
  }

  // The wheel keeps the position under the pointer; a drag moves the map with the pointer.
  MapMemory mem;
  mem.set_zoom(15.0);
  const std::array<double, 2> home{7.0, 45.0};
  MapProjector p = map_projector(mem, home, screen);
  const auto under = p.unproject(250, 120);
  zoom_map_about(mem, p, 1.5, {250, 120});
  EXPECT_DOUBLE_EQ(mem.zoom, 16.5);
  p = map_projector(mem, home, screen);
  const auto s = p.project(under[0], under[1]);
  EXPECT_NEAR(s[0], 250, 1e-6);
  EXPECT_NEAR(s[1], 120, 1e-6);
  drag_map(mem, p, 30, -20);
  const MapProjector q = map_projector(mem, home, screen);
  const auto moved = q.project(under[0], under[1]);
  EXPECT_NEAR(moved[0], 280, 1e-6);
  EXPECT_NEAR(moved[1], 100, 1e-6);
  mem.set_zoom(40);
  EXPECT_DOUBLE_EQ(mem.zoom, 26.0);
}

TEST(MapTiles, VisibleTilesCoverTheView) {
  EXPECT_EQ(tile_url("http://h/t/{z}/{y}/{x}?s={q}", TileKey{3, 5, 6}), "http://h/t/3/6/5?s={q}");
  MapMemory mem;
  mem.center_at(0.0, 0.0);
  mem.set_zoom(2.5);
  const std::array<double, 4> screen{0, 0, 400, 300};
  const MapProjector p = map_projector(mem, {0, 0}, screen);
  const auto tiles = visible_tiles(p, screen, 19);
  ASSERT_FALSE(tiles.empty());
  double area = 0;
  for (const VisibleTile& t : tiles) {
    EXPECT_EQ(t.key.z, 2u);
    EXPECT_NEAR(t.screen[2] - t.screen[0], 256 * std::exp2(0.5), 1e-9);  // scaled tiles
    area += (std::min(t.screen[2], 400.0) - std::max(t.screen[0], 0.0)) *
            (std::min(t.screen[3], 300.0) - std::max(t.screen[1], 0.0));
  }
  EXPECT_NEAR(area, 400.0 * 300.0, 1e-6);
  // Past the source's last level the last level is drawn larger.
  mem.set_zoom(21.2);
  const auto deep = visible_tiles(map_projector(mem, {0, 0}, screen), screen, 19);
  ASSERT_FALSE(deep.empty());
  EXPECT_EQ(deep[0].key.z, 19u);
  // Columns wrap at the antimeridian.
  mem.center_at(179.99, 0.0);
  mem.set_zoom(3);
  bool wrapped = false;
  for (const VisibleTile& t : visible_tiles(map_projector(mem, {0, 0}, screen), screen, 19))
    wrapped = wrapped || t.key.x == 0;
  EXPECT_TRUE(wrapped);
}

// Waits until the cache has settled (nothing queued or running), at most 10 s.
void settle(TileCache& c) {
  for (int i = 0; i < 5000 && c.busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(MapTiles, DownloadedOnceFromTheServerAndCached) {
  // What the server's threads use is declared before the server, so that it outlives it.
  std::atomic<int> hits{0};
  std::mutex agent_mutex;
  std::string agent;
  const std::string png = test::png_bytes(256, 256, {}, 0xFF00FF00);
  test::LoopbackServer srv;
  srv.server().Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    {
      std::lock_guard lock(agent_mutex);
      agent = req.get_header_value("User-Agent");
    }
    if (req.matches[2] == "9") {
      res.status = 404;
      return;
    }
    res.set_content(png, "image/png");
  });
  srv.start();
  TileSourceInfo info;
  info.url_template = srv.base() + "/tiles/{z}/{x}/{y}.png";
  TileCacheOptions opt;
  opt.user_agent = "Telvarin-test/1";
  TileCache cache(info, make_curl_client(), opt);

  const TileKey a{3, 1, 2}, b{3, 2, 2}, missing{3, 9, 2};
  for (int frame = 0; frame < 200; ++frame) {
    cache.begin_frame();
    const bool all = cache.get(a) && cache.get(b);
    cache.get(missing);
    if (all && !cache.busy()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CachedTile* t = cache.get(a);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->image);
  EXPECT_EQ(t->image->width, 256u);
  {
    std::lock_guard lock(agent_mutex);
    EXPECT_EQ(agent, "Telvarin-test/1");
  }
  EXPECT_EQ(hits.load(), 3);
  EXPECT_EQ(cache.failures(), 1u);  // the 404, counted and not shown

  // A second view of the same tiles costs no request; the failed tile waits for its retry.
  for (int frame = 0; frame < 20; ++frame) {
    cache.begin_frame();
    cache.get(a);
    cache.get(b);
    cache.get(missing);
  }
  settle(cache);
  EXPECT_EQ(hits.load(), 3);
  EXPECT_EQ(cache.requests_sent(), 3u);
}

TEST(MapTiles, NoPrefetchAndBoundedMemory) {
  // What the server's threads use is declared before the server, so that it outlives it.
  std::atomic<int> hits{0};
  const std::string png = test::png_bytes(8, 8, {}, 0xFF0000FF);
  test::LoopbackServer srv;
  srv.server().Get(R"(/(\d+)/(\d+)/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    res.set_content(png, "image/png");
  });
  srv.start();
  TileSourceInfo info;
  info.url_template = srv.base() + "/{z}/{x}/{y}";
  TileCacheOptions opt;
  opt.capacity = 16;
  opt.workers = 1;
  TileCache cache(info, make_curl_client(), opt);
  // A view asked for 100 tiles once and then moved away: what was not started is forgotten.
  cache.begin_frame();
  for (std::uint32_t x = 0; x < 100; ++x) cache.get(TileKey{10, x, 0});
  cache.begin_frame();
  cache.begin_frame();
  settle(cache);
  EXPECT_LE(hits.load(), 3);
  // Many tiles over many frames: the cache keeps to its capacity.
  for (std::uint32_t x = 0; x < 40; ++x) {
    for (int f = 0; f < 200 && !cache.get(TileKey{11, x, 0}); ++f) {
      cache.begin_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cache.begin_frame();
  }
  cache.begin_frame();
  EXPECT_LE(cache.size(), 16u);
}

// The map opens on the frame's thread: its downloaders start without waiting for the system to
// make threads (which waits, among others, for a library being loaded on another thread).
TEST(MapTiles, MakingTheCacheDoesNotWaitForALibraryBeingLoadedElsewhere) {
  ASSERT_TRUE(start_worker_pool());
  TileSourceInfo info;
  info.url_template = test::SilentServer().base() + "/{z}/{x}/{y}";
  auto client = make_curl_client();  // loaded before the loader is held
  TileCacheOptions opt;
  opt.workers = 4;
  std::optional<TileCache> cache;
  double took = 0;
  {
    test::LoaderBusy busy;
    ASSERT_TRUE(busy.holding());
    const auto t0 = std::chrono::steady_clock::now();
    cache.emplace(info, client, opt);
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  EXPECT_LT(took, 2.0) << "making the cache waited for the library being loaded";
  for (int f = 0; f < 500 && cache->failures() == 0; ++f) {  // and its downloaders work
    cache->begin_frame();
    (void)cache->get(TileKey{1, 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(cache->failures(), 1u);
}

TEST(MapTiles, OfflineFailsQuietly) {
  TileSourceInfo info;
  info.url_template = test::SilentServer().base() + "/{z}/{x}/{y}";  // closed again: refused
  TileCache cache(info, make_curl_client(), {});
  for (int f = 0; f < 500 && cache.failures() == 0; ++f) {
    cache.begin_frame();
    EXPECT_FALSE(cache.get(TileKey{1, 0, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(cache.failures(), 1u);
  cache.begin_frame();
  EXPECT_FALSE(cache.get(TileKey{1, 0, 0}));
  settle(cache);
  EXPECT_EQ(cache.requests_sent(), 1u);  // not asked again before its retry time
}

}  // namespace
}  // namespace tv
