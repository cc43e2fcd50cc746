/*
 * Checks how a base station's position errors are taken off a recorded GPS track. Hand-made
 * channels and error series go to apply_base_correction with the channel names and the recording's
 * start time; the start plus a sample's own time gives the instant at which the errors are
 * interpolated. What comes back is either a message or new channels in a fixed order: latitude,
 * longitude, altitude if there is one, then the east and north shifts, which are the errors with
 * their sign reversed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/lang.h"
#include "gnss/track_correction.h"
#include "net_fixture.h"

namespace tv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without a time argument the samples lie on the dataset's own axis; with one, the channel carries
// its own timestamps, and their count may differ from that of the values.
Channel channel(std::string name, std::vector<double> values, std::optional<std::vector<double>> time = std::nullopt) {
  Channel c;
  c.name = std::move(name);
  c.values = std::move(values);
  c.time = std::move(time);
  return c;
}

// The lengths are not compared, so a test can build an inconsistent series; epoch_count follows t
// alone.
BaseCorrection correction(std::vector<double> t, std::vector<double> de, std::vector<double> dn, std::vector<double> du) {
  BaseCorrection c;
  c.t = std::move(t);
  c.de = std::move(de);
  c.dn = std::move(dn);
  c.du = std::move(du);
  c.epoch_count = c.t.size();
  return c;
}

TEST(GnssTrackCorrection, InterpClamped) {
  const std::vector<double> xs = {10, 20, 40}, ys = {1, 3, -1};
  // Inside, 15 lies halfway from 1 to 3 and gives 2, and 30 lies halfway from 3 to -1 and gives 1.
  // Outside, the end values hold.
  const std::pair<double, double> cases[] = {{-5, 1}, {10, 1}, {15, 2}, {20, 3}, {30, 1}, {40, -1}, {99, -1}};
  for (const auto& [x, want] : cases) EXPECT_DOUBLE_EQ(interp_clamped(xs, ys, x), want) << x;
  EXPECT_EQ(interp_clamped({5}, {7}, -1e9), 7);
  EXPECT_EQ(interp_clamped({5}, {7}, 1e9), 7);
}

TEST(GnssTrackCorrection, NorthErrorAt45Degrees) {
  Dataset ds;
  ds.time = {0, 1, 2, 3};
  ds.channels.push_back(channel("lat", {45, 45, 45, 45}));
  ds.channels.push_back(channel("lon", {5, 5, 5, 5}));
  // A single epoch at the start time applies its error to all four samples, as the end values are
  // held.
  auto out = apply_base_correction(ds, correction({100}, {0}, {1}, {0}), "lat", "lon", std::nullopt, 100);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 4u);  // no altitude channel
  const char* names[] = {"gps_rtk_lat", "gps_rtk_lng", "gps_rtk_de", "gps_rtk_dn"};
  const char* units[] = {"deg", "deg", "m", "m"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*out)[i].name, names[i]);
    EXPECT_EQ((*out)[i].unit, units[i]);
    EXPECT_FALSE((*out)[i].time);  // the master axis
  }
  // One metre divided by the meridian radius of curvature at 45°, about 6367382 m, is 8.998e-6
  // degrees.
  for (double v : (*out)[0].values) EXPECT_NEAR(45 - v, 8.998326340746919e-06, 1e-14);  // to the rounding of 45
  for (double v : (*out)[1].values) EXPECT_EQ(v, 5);
  for (double v : (*out)[3].values) EXPECT_EQ(v, -1);
}

TEST(GnssTrackCorrection, TimesAltitudeAndNoFix) {
  // Own timestamps, one missing at the end; a no-fix (0) sample; altitude by its own median.
  Dataset ds;
  ds.time = {0, 100};
  ds.channels.push_back(channel("gps_lat", {0.0, 45.0, kNaN, 45.0, 45.0}, std::vector<double>{0, 10, 20, 30}));
  ds.channels.push_back(channel("gps_lat", {1, 1, 1}));  // the first of a name wins
  ds.channels.push_back(channel("gps_lon", {0.0, 2.0, 2.0, 2.0}, std::vector<double>{0, 10, 20, 30}));
  ds.channels.push_back(channel("alt", {100, 0, kNaN, 100}, std::vector<double>{0, 10, 20, 30}));
  // Errors: 0 before t = 1010, ramping to 2 m at t = 1030, held after.
  auto c = correction({1010, 1030}, {0, 2}, {0, 2}, {0, 2});
  // Samples at 0, 10, 20 and 30 s fall at 1000, 1010, 1020 and 1030, so their errors are 0, 0, 1
  // and 2 m.
  auto out = apply_base_correction(ds, c, "gps_lat", "gps_lon", std::string("alt"), 1000);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 5u);
  const auto& lat = (*out)[0];
  const auto& lng = (*out)[1];
  const auto& alt = (*out)[2];
  const auto& de = (*out)[3];
  EXPECT_EQ(alt.name, "gps_rtk_alt");
  EXPECT_EQ(alt.unit, "m");
  EXPECT_EQ(lat.time, ds.channels[0].time);
  ASSERT_EQ(lat.values.size(), 5u);
  EXPECT_EQ(lat.values[0], 0.0);  // no fix stays no fix
  EXPECT_EQ(lat.values[1], 45.0);  // before the first epoch: the first error (0)
  EXPECT_TRUE(std::isnan(lat.values[2]));
  EXPECT_LT(lat.values[3], 45.0);
  EXPECT_TRUE(std::isnan(lat.values[4]));  // more values than timestamps
  EXPECT_EQ(lng.values[0], 0.0);
  EXPECT_GT(2.0 - lng.values[2], 0.0);
  // Altitude: h0 = upper median of {100, 0, 100} = 100; a zero altitude is corrected.
  ASSERT_EQ(alt.values.size(), 4u);
  EXPECT_EQ(alt.values[0], 100);
  EXPECT_EQ(alt.values[1], 0);
  EXPECT_TRUE(std::isnan(alt.values[2]));
  // The error at 1030 is 2 m, so 100 - 2 = 98.
  EXPECT_EQ(alt.values[3], 98);
  // de/dn follow the latitude's time series, whatever its values.
  EXPECT_EQ(de.values, (std::vector<double>{0, 0, -1, -2}));
  // The shifts have one value per timestamp, four here, while the corrected latitude keeps its
  // five values.
  EXPECT_EQ(de.time, ds.channels[0].time);
}

TEST(GnssTrackCorrection, Refusals) {
  test::EnglishUi en;
  Dataset ds;
  ds.time = {0, 1};
  // A no-fix zero and a NaN leave no usable latitude. The two cases with a bad correction use this
  // channel as well and still expect the correction's message, so the correction has to be tested
  // before the latitude samples.
  ds.channels.push_back(channel("lat", {0, kNaN}));
  ds.channels.push_back(channel("lon", {1, 1}));
  const BaseCorrection ok = correction({0}, {0}, {0}, {0});
  struct Case {
    BaseCorrection c;
    std::string lat, lon;
    std::string message;
  };
  const Case cases[] = {
      {ok, "gps_lat", "lon", "Canal gps_lat introuvable."},
      {ok, "lat", "gps_lon", "Canal gps_lon introuvable."},
      {ok, "lat", "lon", "Canal latitude vide."},
      {correction({}, {}, {}, {}), "lat", "lon", "Empty or inconsistent base correction."},
      {correction({0, 1}, {0, 0}, {0}, {0, 0}), "lat", "lon", "Empty or inconsistent base correction."},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_base_correction(ds, c.c, c.lat, c.lon, "alt", 0).error(), c.message);
  // From here on the French text of the correction message is expected.
  UI_LANG = 0;
  EXPECT_EQ(apply_base_correction(Dataset{}, ok, "lat", "lon", std::nullopt, 0).error(), "Canal lat introuvable.");
  EXPECT_EQ(apply_base_correction(ds, BaseCorrection{}, "lat", "lon", std::nullopt, 0).error(),
            "Correction de base vide ou incohérente.");
}

}  // namespace
}  // namespace tv
