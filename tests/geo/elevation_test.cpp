/*
 * Tests the lookup of terrain heights for a recorded track and for a square grid. Samples are
 * gathered into grid cells, the cells are requested in batches of up to 100 positions, and the
 * replies are spread back over the samples by interpolation in time. The fixture puts a fake HTTP
 * client and a recording sleep into the service, so pauses and retries are checked without
 * waiting. The last test covers the step before the lookup, where channels with different time
 * bases are brought onto the latitude's. UI_LANG is global, so the fixture sets it before each of
 * its tests and resets it afterwards.
 */
#include "geo/elevation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/http_fake.h"
#include "base/lang.h"
#include "support/dataset_fixture.h"

namespace tv {
namespace {

const double kNaN = std::nan("");

// The positions of one request: Open-Meteo latitudes, or OpenTopoData "lat,lng" pairs.
std::vector<std::string> positions(const std::string& url) {
  std::vector<std::string> out;
  std::string list;
  std::string sep = ",";
  if (auto p = url.find("latitude="); p != std::string::npos) {
    // The 9 is the length of "latitude=" and the 10 below that of "locations=". The list ends
    // before the next &.
    list = url.substr(p + 9, url.find('&', p) - p - 9);
  } else if (auto q = url.find("locations="); q != std::string::npos) {
    list = url.substr(q + 10, url.find('&', q) - q - 10);
    // Splitting at the encoded bar keeps each "lat,lng" pair together as one position; a comma
    // would cut it in two.
    sep = "%7C";
  }
  // An empty list gives no positions. Otherwise the break ends the loop: "45.0,46.0" yields "45.0"
  // with e = 4, restarts at s = 5, finds no further separator, yields "46.0" and stops.
  for (std::size_t s = 0; !list.empty();) {
    const std::size_t e = list.find(sep, s);
    out.push_back(list.substr(s, e == std::string::npos ? std::string::npos : e - s));
    if (e == std::string::npos) break;
    s = e + sep.size();
  }
  return out;
}

// Heights rise by 1 from first, so n = 3 gives 100, 101, 102 and a value that lands on the wrong
// position would show.
std::string open_meteo_body(std::size_t n, double first = 100.0) {
  std::string b = "{\"elevation\":[";
  for (std::size_t i = 0; i < n; ++i) b += fmt::format("{}{}", i ? "," : "", first + static_cast<double>(i));
  return b + "]}";
}

class ElevationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UI_LANG = 1;
    service.client = fake;
    service.open_meteo_url = "http://127.0.0.1:9/om";
    service.opentopodata_url = "http://127.0.0.1:9/otd";
    // Stands in for real waiting and records the seconds asked for. Returning true lets the work
    // go on; false means that the job was dropped.
    service.sleep = [this](double s) {
      sleeps.push_back(s);
      return true;
    };
    // Each Open-Meteo request answers 100, 101, … for its positions.
    fake->set_responder([](const std::string& url) {
      // The number of heights follows the number of positions in the URL, since a reply with too
      // few is refused.
      return FakeHttpClient::response(200, open_meteo_body(positions(url).size()));
    });
  }
  void TearDown() override { UI_LANG = 0; }

  // Sample i is given the time i seconds, which the interpolation tests rely on. An empty valid
  // marks every sample as valid.
  Result<std::vector<double>> lookup(ElevationSource src, const std::vector<double>& lat,
                                     const std::vector<double>& lng, std::vector<std::uint8_t> valid = {}) {
    std::vector<double> t(lat.size());
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);
    if (valid.empty()) valid.assign(lat.size(), 1);
    return lookup_track_elevation(service, src, t, lat, lng, valid);
  }

  std::shared_ptr<FakeHttpClient> fake = std::make_shared<FakeHttpClient>();
  ElevationService service;
  std::vector<double> sleeps;
};

TEST_F(ElevationTest, CellsBatchesAndPauses) {
  // Nothing valid: invalid flag, non-finite, exactly (0, 0), off the globe.
  auto none = lookup(ElevationSource::OpenMeteo, {45.0, kNaN, 0.0, 95.0}, {7.0, 7.0, 0.0, 7.0}, {0, 1, 1, 1});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No valid GPS position to query elevation for.");
  EXPECT_EQ(fake->request_count(), 0u);

  // 250 distinct cells: 100 + 100 + 50 with two pauses of 0.4 s.
  std::vector<double> lat, lng;
  // Steps of 0.001° match the Open-Meteo grid, so each sample falls into a cell of its own and
  // none are merged.
  for (int i = 0; i < 250; ++i) {
    lat.push_back(45.0 + 0.001 * i);
    lng.push_back(7.0);
  }
  auto r = lookup(ElevationSource::OpenMeteo, lat, lng);
  ASSERT_TRUE(r) << r.error();
  const auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(positions(reqs[0].url).size(), 100u);
  EXPECT_EQ(positions(reqs[1].url).size(), 100u);
  EXPECT_EQ(positions(reqs[2].url).size(), 50u);
  // Pauses stand between batches only: three requests, two waits, none after the last.
  EXPECT_EQ(sleeps, (std::vector<double>{0.4, 0.4}));
  EXPECT_TRUE(reqs[0].headers.empty());
  EXPECT_EQ(reqs[0].url.rfind("http://127.0.0.1:9/om/v1/elevation?latitude=45.00000,45.00100,", 0), 0u);

  // 45.00049 and 45.00051 fall into cells 45000 and 45001; a repeated cell costs one position.
  // A latitude of 0 with a longitude is kept.
  auto two = lookup(ElevationSource::OpenMeteo, {45.00049, 45.00049, 45.00051, 0.0}, {7.0, 7.0, 7.0, 7.0});
  ASSERT_TRUE(two);
  // Four samples cost three positions. The URL carries the cell's rounded coordinates, not the
  // sample's own, so 45.00049 is sent as 45.00000.
  EXPECT_EQ(fake->requests().back().url,
            "http://127.0.0.1:9/om/v1/elevation?latitude=45.00000,45.00100,0.00000"
            "&longitude=7.00000,7.00000,7.00000");

  // OpenTopoData: pairs joined by an encoded bar, bilinear, 1.1 s pauses.
  sleeps.clear();
  // A pushed reply is used before the fixture's responder, whose Open-Meteo body would not suit
  // this source.
  fake->push(200, "{\"results\":[{\"elevation\":1},{\"elevation\":2}],\"status\":\"OK\"}");
  ASSERT_TRUE(lookup(ElevationSource::EuDem25m, {45.0, 45.001}, {7.0, 7.0}));
  EXPECT_EQ(fake->requests().back().url,
            "http://127.0.0.1:9/otd/v1/eudem25m?locations=45.00000,7.00000%7C45.00100,7.00000"
            "&interpolation=bilinear");
  EXPECT_EQ(elevation_grid_step(ElevationSource::Srtm30m), 0.0003);
  EXPECT_EQ(elevation_pause_s(ElevationSource::Srtm30m), 1.1);
  // −0.00075 / 0.001 is −0.75, which rounds to −1, where a plain cast would cut it to 0. A
  // quotient beyond the 32-bit range is held at INT32_MAX instead of overflowing.
  EXPECT_EQ(elevation_cell(-0.00075, 1e300, 0.001), (std::pair<std::int32_t, std::int32_t>{-1, INT32_MAX}));
}

TEST_F(ElevationTest, RepliesAndTheirMessages) {
  struct Case {
    const char* name;
    ElevationSource source;
    FakeHttpClient::Reply reply;
    // Compared as a prefix, because some messages go on with details, such as the parser's text
    // after "Unreadable response: ".
    const char* want_error;  // null: accepted
  };
  // A status other than OK is refused even when heights are present, while a reply without any
  // status is accepted. The huge body comes to over 1.2 million bytes, past the limit of 1048576.
  const Case cases[] = {
      {"status text", ElevationSource::Srtm30m,
       FakeHttpClient::response(200, "{\"results\":[{\"elevation\":1}],\"status\":\"INVALID_REQUEST\"}"),
       "Elevation API: INVALID_REQUEST"},
      {"no status", ElevationSource::Srtm30m, FakeHttpClient::response(200, "{\"results\":[{\"elevation\":1}]}"),
       nullptr},
      {"unreadable", ElevationSource::OpenMeteo, FakeHttpClient::response(200, "<html>"), "Unreadable response: "},
      {"too short", ElevationSource::OpenMeteo, FakeHttpClient::response(200, "{\"elevation\":[]}"),
       "Incomplete elevation response."},
      {"404 at once", ElevationSource::OpenMeteo, FakeHttpClient::response(404, "{}"),
       "API élévation : HTTP 404 (limite de débit ? réessayez plus tard)"},
      {"transport", ElevationSource::OpenMeteo, FakeHttpClient::transport_failure("could not connect"),
       "Network: could not connect"},
      // Far more than 100 heights: refused by the reply's size before anything is read.
      {"huge", ElevationSource::OpenMeteo, FakeHttpClient::response(200, open_meteo_body(200000)),
       "Network: response larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    // A fresh client per case has no responder and a request count starting at zero, which the
    // check for a single request below needs.
    auto client = std::make_shared<FakeHttpClient>();
    client->push(c.reply);
    service.client = client;
    auto r = lookup(c.source, {45.0}, {7.0});
    if (!c.want_error) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().rfind(c.want_error, 0), 0u) << c.name << ": " << r.error();
    // None of these failures is retried, neither the 404 nor the lost connection.
    EXPECT_EQ(client->request_count(), 1u) << c.name;
  }

  // 99 heights for 100 positions.
  auto short_client = std::make_shared<FakeHttpClient>();
  // One missing height refuses the whole lookup; the 99 that arrived are not used.
  short_client->push(200, open_meteo_body(99));
  service.client = short_client;
  std::vector<double> lat, lng(100, 7.0);
  for (int i = 0; i < 100; ++i) lat.push_back(45.0 + 0.001 * i);
  auto r = lookup(ElevationSource::OpenMeteo, lat, lng);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Incomplete elevation response.");
}

TEST_F(ElevationTest, RetryAfterRulesAndAtMostSixRequests) {
  struct Case {
    const char* retry_after;  // null: no header
    long status;
    std::vector<double> waits;
  };
  // Waits given by the server are held between 1 and 60 s: "120" becomes 60 and "0" becomes 1.
  // Spaces and a plus sign are accepted. A date is not read as a number, so it waits like a
  // missing header, doubling from 1 to 16 s. Five waits separate six requests.
  const Case cases[] = {
      {"120", 429, {60, 60, 60, 60, 60}},
      {"0", 429, {1, 1, 1, 1, 1}},
      {" +7 ", 503, {7, 7, 7, 7, 7}},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 429, {1, 2, 4, 8, 16}},
      {nullptr, 500, {1, 2, 4, 8, 16}},
  };
  for (const Case& c : cases) {
    auto client = std::make_shared<FakeHttpClient>();
    std::vector<HttpHeader> h;
    if (c.retry_after) h.push_back({"Retry-After", c.retry_after});
    client->set_responder([&](const std::string&) { return FakeHttpClient::response(c.status, "", h); });
    service.client = client;
    sleeps.clear();
    // Called directly, below the batching, so sleeps holds retry waits and no pauses between
    // batches.
    auto r = http_get_with_retry(service, ElevationSource::OpenMeteo, "http://127.0.0.1:9/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("API élévation : HTTP {} (limite de débit ? réessayez plus tard)", c.status));
    EXPECT_EQ(sleeps, c.waits) << (c.retry_after ? c.retry_after : "none");
    EXPECT_EQ(client->request_count(), 6u);  // never a seventh
  }

  // A retry that succeeds; a dropped job sends nothing more.
  auto client = std::make_shared<FakeHttpClient>();
  client->push(503, "");
  client->push(200, "{\"elevation\":[5]}");
  service.client = client;
  auto ok = http_get_with_retry(service, ElevationSource::OpenMeteo, "http://127.0.0.1:9/x");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, std::vector<double>{5.0});

  client->push(429, "");
  // The queued 429 would normally lead to a wait and another try. With the sleep returning false
  // the call gives up, so the count goes from 2 to 3 and no further.
  service.sleep = [](double) { return false; };
  EXPECT_FALSE(http_get_with_retry(service, ElevationSource::OpenMeteo, "http://127.0.0.1:9/x"));
  EXPECT_EQ(client->request_count(), 3u);
}

TEST_F(ElevationTest, KnotsSmoothTheCellValues) {
  // One cell: the per-cell value for every sample.
  auto flat = lookup(ElevationSource::OpenMeteo, {45.0, 45.0001, 45.0002}, {7.0, 7.0, 7.0});
  ASSERT_TRUE(flat);
  // All three latitudes round to the same cell. With a single knot there is nothing to interpolate
  // between, so its value holds throughout.
  EXPECT_EQ(*flat, (std::vector<double>{100, 100, 100}));

  // Cells A (t 0-1, 100 m), B (t 2-3, null), C (t 4-5, 300 m) on OpenTopoData: B stays NaN, A and C
  // are interpolated between their knots at 0.5 and 4.5; an invalid sample stays NaN.
  fake->push(200, "{\"results\":[{\"elevation\":100},{\"elevation\":null},{\"elevation\":300}]}");
  auto r = lookup(ElevationSource::Srtm30m, {45.0, 45.0, 45.01, 45.01, 45.02, 45.02, 45.02},
                  {7.0, 7.0, 7.0, 7.0, 7.0, 7.0, 7.0}, {1, 1, 1, 1, 1, 1, 0});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 7u);
  // t = 0 lies before the first knot at 0.5, so the knot's value is held, not extrapolated. The
  // same holds for t = 5 after the last knot at 4.5.
  EXPECT_EQ((*r)[0], 100.0);
  EXPECT_EQ((*r)[1], 125.0);  // 100 + 200 × (1 − 0.5) / 4
  // The null cell supplies no knot, which is why A and C are joined directly over 4 s. Its own
  // samples stay NaN and are not filled from that line.
  EXPECT_TRUE(std::isnan((*r)[2]));
  EXPECT_TRUE(std::isnan((*r)[3]));
  // 100 + 200 × (4 − 0.5) / 4 = 275.
  EXPECT_EQ((*r)[4], 275.0);
  EXPECT_EQ((*r)[5], 300.0);
  // This sample lies in cell C, whose height is known, but its valid flag is 0.
  EXPECT_TRUE(std::isnan((*r)[6]));
}

TEST_F(ElevationTest, GridOfHeights) {
  auto g = fetch_elevation_grid(service, 1, 45.0, 7.0, 220.0);  // made as 2 × 2
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->size(), 4u);
  const std::string url = fake->requests().back().url;
  // 220 m as degrees of latitude, about 0.00198. The expected positions lie at 45 ± dlat, so the
  // size passed in is the distance from the centre to an edge, not the full width.
  const double dlat = 220.0 / 6378137.0 * 180.0 / M_PI;
  // Rows run from south to north, with both points of a row next to each other. Grid positions
  // carry six decimals, against five for track cells.
  EXPECT_EQ(positions(url), (std::vector<std::string>{fmt::format("{:.6f}", 45.0 - dlat), fmt::format("{:.6f}", 45.0 - dlat),
                                                     fmt::format("{:.6f}", 45.0 + dlat), fmt::format("{:.6f}", 45.0 + dlat)}));
  sleeps.clear();
  auto big = fetch_elevation_grid(service, 17, 45.0, 7.0, 220.0);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 289u);
  EXPECT_EQ(sleeps.size(), 2u);  // 100 + 100 + 89
}

TEST(ElevationInput, PositionsLiveOnTheLatitudeTimeBase) {
  // 100 Hz positions on the master axis, gps_valid on its own 10 Hz base covering 0.2 - 0.7 s
  // and valid from 0.4 s on; gps_lng on its own 50 Hz base.
  Dataset ds;
  for (int i = 0; i < 100; ++i) ds.time.push_back(i * 0.01);
  ds.channels.push_back(test::make_channel("run1:gps_lat", std::vector<double>(100, 45.0)));
  Channel lng = test::make_channel("run1:gps_lng", {});
  // A channel without a time of its own uses the master axis; emplace creates the empty vector
  // that the loop fills.
  lng.time.emplace();
  for (int i = 0; i < 50; ++i) {
    lng.time->push_back(i * 0.02);
    // The value is 7 plus the time in seconds, so a resampled longitude can be read off directly:
    // 7.11 at t = 0.11.
    lng.values.push_back(7.0 + i * 0.02);
  }
  ds.channels.push_back(lng);
  Channel valid = test::make_channel("gps_valid", {0, 0, 1, 1, 1, 1});
  valid.time = std::vector<double>{0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  ds.channels.push_back(valid);

  auto in = elevation_job_input(ds, ElevationSource::OpenMeteo);
  ASSERT_TRUE(in);  // the prefixed channels are found
  EXPECT_FALSE(in->lat_has_own_time);
  EXPECT_EQ(in->valid.size(), 6u);  // the mask keeps its own length
  const ElevationTrack t = align_elevation_track(*in);
  ASSERT_EQ(t.valid.size(), 100u);
  EXPECT_EQ(t.valid[19], 0);  // before gps_valid's span
  // t = 0.34 is 0.04 from the flag at 0.3 and 0.06 from the one at 0.4. Flags are taken from the
  // nearest sample, not blended.
  EXPECT_EQ(t.valid[34], 0);  // nearest 0.3
  EXPECT_EQ(t.valid[36], 1);  // nearest 0.4
  EXPECT_EQ(t.valid[69], 1);
  EXPECT_EQ(t.valid[71], 0);  // after the span
  EXPECT_NEAR(t.lng[11], 7.11, 1e-12);  // resampled between 0.10 and 0.12
  EXPECT_TRUE(std::isnan(t.lng[99]));   // past gps_lng's span

  // No gps_valid: every sample valid; a latitude past the time axis is not a position.
  ds.channels.pop_back();
  // Two values more than the 100 entries of the time axis.
  ds.channels[0].values.resize(102, 45.0);
  in = elevation_job_input(ds, ElevationSource::OpenMeteo);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->valid, std::vector<std::uint8_t>(102, 1));
  const ElevationTrack t2 = align_elevation_track(*in);
  // The flag is 1 although the longitude at t = 0.99 is NaN: the mask does not take the
  // longitude's span into account.
  EXPECT_EQ(t2.valid[99], 1);
  EXPECT_EQ(t2.valid[100], 0);

  // Index 1 is gps_lng. Without a longitude channel there is no job input at all.
  ds.channels.erase(ds.channels.begin() + 1);
  EXPECT_FALSE(elevation_job_input(ds, ElevationSource::OpenMeteo));
}

}  // namespace
}  // namespace tv
