/*
 * Checks the maths behind the 3D scene against hand-worked values, from camera and face shading to
 * track smoothing, refetch rules, texts and building faces. Scene coordinates are metres with x
 * east, y north and z up. The shading tests share one level camera and build small face lists
 * whose survivors can be told apart by position or colour. The track test instead compares
 * smooth_track with a slow reference walk over seeded random data, so a failure repeats on the
 * same build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "data/dataset.h"
#include "geo/buildings.h"
#include "geo/imagery.h"
#include "geo/scene_frame.h"
#include "geo/terrain.h"
#include "support/dataset_fixture.h"

namespace tv {
namespace {

using Vec3 = std::array<double, 3>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The 55° spans the 480-point height, so the focal length is 240 / tan 27.5° ≈ 461. The shading
// tests below depend on where this eye stands.
ViewCamera level_camera() {
  return chase_camera(vehicle_attitude(0, 0, 0), 2.0, 55.0, {0, 0, 640, 480});
}

TEST(SceneCamera, ChaseCameraBehindTheHeading) {
  const ViewCamera north = level_camera();
  EXPECT_NEAR(north.eye[0], 0.0, 1e-12);
  EXPECT_NEAR(north.eye[1], -5.0, 1e-12);  // no heading: 5 m south, looking north
  EXPECT_NEAR(north.eye[2], 2.0, 1e-12);
  EXPECT_NEAR(north.right[0], 1.0, 1e-12);
  EXPECT_GT(north.up[2], 0.9);
  EXPECT_NEAR(north.focal, 240.0 / std::tan(27.5 * M_PI / 180), 1e-9);
  // Yaw grows clockwise from north: π/2 points the car east and puts the eye 5 m west.
  const ViewCamera east =
      chase_camera(vehicle_attitude(M_PI / 2, 0, 0), 2.0, 55.0, {0, 0, 640, 480});
  EXPECT_NEAR(east.eye[0], -5.0, 1e-9);
  EXPECT_NEAR(east.eye[1], 0.0, 1e-9);
  // A level car pointing north: forward axis north, right axis east, down axis down.
  const auto a = vehicle_attitude(0, 0, 0);
  const std::array<double, 9> want{0, 1, 0, 1, 0, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], want[i], 1e-12) << i;
}

TEST(SceneCamera, NearestSampleTiesGoEarlier) {
  const std::vector<double> t{0, 1, 2};
  // 0.5 is equally far from samples 0 and 1. Times outside the list give its first or last index.
  EXPECT_EQ(nearest_sample(t, 0.5), 0u);
  EXPECT_EQ(nearest_sample(t, 1.6), 2u);
  EXPECT_EQ(nearest_sample(t, -3), 0u);
  EXPECT_EQ(nearest_sample(t, 7), 2u);
}

TEST(SceneShading, CullsDegenerateBackAndEdgeOnFaces) {
  const ViewCamera cam = level_camera();  // eye (0, −5, 2)
  // Alpha 7 is there to be replaced: each shaded face must come out with 255.
  auto face = [](std::vector<Vec3> pts, bool lit) {
    SceneFace f;
    f.points = std::move(pts);
    f.lit = lit;
    f.colour = {200, 100, 50, 7};
    return f;
  };
  // The third and fifth survive. They have the same three corners and so the same depth, which
  // leaves them in list order: out[0] is the lit one, out[1] the unlit one.
  const std::vector<SceneFace> faces{
      face({{-1, 5, 0}, {0, 5, 0}, {1, 5, 0}, {0, 5, 1}}, true),  // first three collinear
      face({{-1, 2, 0}, {-1, 2, 1}, {1, 2, 0}}, true),            // normal +y: seen from behind
      face({{-1, 2, 0}, {1, 2, 0}, {-1, 2, 1}}, true),            // normal −y: towards the eye
      face({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true),        // edge-on: plane x = 0 holds the eye
      face({{-1, 2, 0}, {-1, 2, 1}, {1, 2, 0}}, false),     // unlit: two-sided
      face({{-1, -6, 0}, {1, -6, 0}, {-1, -6, 1}}, false),  // behind the camera
  };
  const auto out = shade_faces(cam, faces);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& s : out) EXPECT_EQ(s.colour[3], 255);
  // Unlit: k = |n·L| × 0.45 + 0.55 with n = ±y.
  const double k = std::fabs(kSceneLight[1]) * 0.45 + 0.55;
  EXPECT_EQ(out[1].colour[0], static_cast<int>(k * 200));
  EXPECT_EQ(out[1].colour[2], static_cast<int>(k * 50));
  // Lit, facing the eye, away from the light (n·L < 0): the base 0.42 plus a highlight.
  EXPECT_GE(out[0].colour[0], static_cast<int>(0.42 * 200));
}

TEST(SceneShading, FarthestFirstAndStableOnTies) {
  const ViewCamera cam = level_camera();
  // The quads differ in distance and red value alone. Their normals are equal, so one shade factor
  // applies to them all and the order of the tags survives shading.
  auto quad = [](double north, std::uint8_t tag) {
    SceneFace f;
    f.points = {{-1, north, 0}, {1, north, 0}, {1, north, 1}, {-1, north, 1}};
    f.lit = false;
    f.colour = {tag, 0, 0, 255};
    return f;
  };
  const std::vector<SceneFace> faces{quad(3, 100), quad(20, 110), quad(3, 120), quad(10, 130)};
  const auto out = shade_faces(cam, faces);
  ASSERT_EQ(out.size(), 4u);
  std::vector<double> depths;
  for (const auto& s : out) depths.push_back(s.depth);
  // 20 m and 10 m come first, then the two at 3 m, whose identical corners make an exact
  // comparison of doubles right.
  EXPECT_GT(depths[0], depths[1]);
  EXPECT_GT(depths[1], depths[2]);
  EXPECT_EQ(depths[2], depths[3]);
  // The tie keeps list order: tag 100 before 120.
  EXPECT_LT(out[2].colour[0], out[3].colour[0]);
}

TEST(SceneShading, CarSeenFromBehindShowsItsRearNotItsFront) {
  const ViewCamera cam = level_camera();
  const auto faces = build_vehicle_model(vehicle_attitude(0, 0, 0));
  // Shades the face as a list of its own, so a result of size 1 means it was not culled.
  auto visible = [&](std::size_t i) {
    return shade_faces(cam, std::span(&faces[i], 1)).size() == 1;
  };
  // These indexes follow the model's build order: 27 faces around the body, the two ends, then the
  // lights. Faces inserted ahead of them would shift the numbers.
  EXPECT_FALSE(visible(27));  // front
  EXPECT_TRUE(visible(28));   // rear
  EXPECT_TRUE(visible(30));   // a tail light
  EXPECT_FALSE(visible(29));  // a headlight
  EXPECT_LT(shade_faces(cam, faces).size(), faces.size());
}

TEST(ScenePolygon, ConcaveOutlineIsCoveredExactly) {
  // An L: area 3 (unit squares), reflex corner at (1, 1).
  const std::vector<std::array<float, 2>> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  EXPECT_FALSE(polygon_is_convex(l));
  const auto tris = polygon_triangles(l);
  // Six corners give 6 − 2 = 4 triangles of three indices each.
  ASSERT_EQ(tris.size(), 12u);
  double area = 0;
  for (std::size_t i = 0; i < tris.size(); i += 3) {
    const auto &a = l[tris[i]], &b = l[tris[i + 1]], &c = l[tris[i + 2]];
    // Half the cross product, made positive so that winding does not matter and errors of opposite
    // sign cannot cancel.
    const double t = std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    area += t;
    // No triangle covers the notch's centre.
    const double cx = (a[0] + b[0] + c[0]) / 3, cy = (a[1] + b[1] + c[1]) / 3;
    // The notch is the square from (1, 1) to (2, 2). The area sum alone could miss a triangle
    // across it that is balanced by a gap elsewhere.
    EXPECT_FALSE(cx > 1 && cy > 1);
  }
  EXPECT_NEAR(area, 3.0, 1e-9);
  EXPECT_TRUE(polygon_is_convex(std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

// The walk of the definition, sample by sample.
void naive_track(const Dataset& ds, double ms, std::vector<double>& la, std::vector<double>& lo) {
  const auto& t = ds.time;
  // The caller must supply both position channels. gps_valid may be absent, and then no sample is
  // rejected for it.
  const auto* a = find_exact_channel(ds, "gps_lat");
  const auto* b = find_exact_channel(ds, "gps_lng");
  const auto* v = find_exact_channel(ds, "gps_valid");
  const std::size_t n = t.size();
  la.assign(n, kNaN);
  lo.assign(n, kNaN);
  // A usable sample lies inside every channel present, is flagged valid, is finite and is not
  // exactly (0, 0). A zero in one coordinate alone is accepted.
  auto ok = [&](std::size_t j) {
    if (j >= a->values.size() || j >= b->values.size()) return false;
    if (v && (j >= v->values.size() || v->values[j] == 0)) return false;
    return std::isfinite(a->values[j]) && std::isfinite(b->values[j]) &&
           !(a->values[j] == 0 && b->values[j] == 0);
  };
  // ms is the full window width, so 400 ms reaches 0.2 s to either side.
  const double h = ms / 1000 * 0.5;
  for (std::size_t i = 0; i < n; ++i) {
    // An unusable sample stays NaN even when good neighbours lie in its window.
    if (!ok(i)) continue;
    double sa = 0, sb = 0;
    int c = 0;
    // Decrementing inside the test visits i first and stops after index 0, although j is unsigned.
    // For i = 0 the body runs once, with j = 0.
    for (std::size_t j = i + 1; j-- > 0 && t[j] >= t[i] - h;)
      if (ok(j)) sa += a->values[j], sb += b->values[j], ++c;
    // Starts past i, which the backward walk has counted. Both window ends are inclusive, so
    // samples of equal time count even at width 0.
    for (std::size_t j = i + 1; j < n && t[j] <= t[i] + h; ++j)
      if (ok(j)) sa += a->values[j], sb += b->values[j], ++c;
    // c is at least 1, because sample i passed ok and lies in its own window.
    la[i] = sa / c;
    lo[i] = sb / c;
  }
}

TEST(SceneTrack, MatchesTheCentredWalk) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  Dataset ds;
  std::vector<double> la, lo, valid;
  double t = 0;
  for (int i = 0; i < 3000; ++i) {
    ds.time.push_back(t);
    // The time stands still after sample i is stored, so 0 and 1 share a time, as do 50 and 51.
    t += (i % 50 == 0) ? 0.0 : 0.01 + 0.02 * u(rng);  // some repeated times
    la.push_back(45.0 + 0.001 * std::sin(i * 0.01) + 1e-7 * u(rng));
    lo.push_back(6.0 + 0.001 * std::cos(i * 0.01));
    valid.push_back(u(rng) < 0.1 ? 0.0 : 1.0);
  }
  la[100] = 0.0, lo[100] = 0.0;  // no fix at (0, 0)
  la[200] = kNaN;
  ds.channels.push_back(test::make_channel("gps_lat", la));
  ds.channels.push_back(
      test::make_channel("gps_lng", std::vector<double>(lo.begin(), lo.end() - 40)));  // short
  ds.channels.push_back(test::make_channel("gps_valid", valid));
  // Width 0 averages samples of equal time; 400 ms spans about 20 samples and 2000 ms about 100.
  for (double ms : {0.0, 400.0, 2000.0}) {
    std::vector<double> a, b, wa, wb;
    smooth_track(ds, ms, a, b);
    naive_track(ds, ms, wa, wb);
    ASSERT_EQ(a.size(), 3000u);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // NaN has to match first, since it would fail the near checks. Their 1e-11 degrees is about
      // a micrometre on the ground, which leaves room for rounding.
      ASSERT_EQ(std::isnan(a[i]), std::isnan(wa[i])) << ms << " " << i;
      if (!std::isnan(a[i])) {
        ASSERT_NEAR(a[i], wa[i], 1e-11) << ms << " " << i;
        ASSERT_NEAR(b[i], wb[i], 1e-11) << ms << " " << i;
      }
    }
    EXPECT_TRUE(std::isnan(a[100]));
    // Longitude has 3000 − 40 = 2960 values, so index 2990 has none.
    EXPECT_TRUE(std::isnan(a[2990]));  // past the short channel's end
  }
  // Without the channels: all NaN, one per master sample.
  Dataset bare;
  bare.time = {0, 1};
  std::vector<double> a, b;
  smooth_track(bare, 400, a, b);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(std::isnan(a[0]) && std::isnan(b[1]));
}

TEST(SceneTrack, SourceKeyTellsRecordingsOfTheSameLengthApart) {
  Dataset a;
  a.time = {0, 1, 2};
  a.channels.push_back(test::make_channel("gps_lat", {45, 45.1, 45.2}));
  a.channels.push_back(test::make_channel("gps_lng", {6, 6, 6}));
  Dataset b = a;
  b.channels[0].values[2] = 46;
  b.generation = next_dataset_generation();  // as every reader, lap selection or fusion run gives
  const std::uint64_t ka = track_source_key(a);
  EXPECT_EQ(ka, track_source_key(a));
  EXPECT_NE(ka, track_source_key(b));
}

TEST(SceneJobs, ImageryRefetchDistance) {
  // Zoom 18 at 45°: 0.42 m per pixel, about 71.9 m; zoom 19: the 30 m floor.
  const auto z18 = ground_tile_geometry(18, 45.0, 6.0);
  const auto z19 = ground_tile_geometry(19, 45.0, 6.0);
  ASSERT_TRUE(z18 && z19);
  EXPECT_NEAR(imagery_refetch_distance_m(z18->metres_per_pixel), 71.9, 0.1);
  EXPECT_DOUBLE_EQ(imagery_refetch_distance_m(z19->metres_per_pixel), 30.0);
}

TEST(SceneJobs, TerrainNeed) {
  ElevationServiceGrid g;
  g.lat = 45.0;
  g.lon = 6.0;
  g.half_size_m = 220;
  const std::optional<TerrainGrid> grid = TerrainGrid{g};
  // Degrees of latitude per metre on a sphere of radius 6378137 m: 121 m is about 0.00109°.
  const double per_m = 180.0 / M_PI / 6378137.0;
  EXPECT_TRUE(terrain_needs_grid(std::nullopt, "", 45, 6));
  EXPECT_FALSE(terrain_needs_grid(grid, "", 45.0 + 120.9 * per_m, 6.0));
  EXPECT_TRUE(terrain_needs_grid(grid, "", 45.0 + 121.1 * per_m, 6.0));  // beyond 0.55 × 220
  EXPECT_TRUE(terrain_needs_grid(grid, "k", 45.0, 6.0));                 // the finer source exists
  // No heights are filled in: the answers depend on the kind of grid held, where it lies and
  // whether a key is set.
  TerrainRgbGrid r;
  r.zoom = 12;
  const auto origin = terrain_block_origin(12, 45.0, 6.0);
  r.x0 = (*origin)[0];
  r.y0 = (*origin)[1];
  const std::optional<TerrainGrid> rgb = TerrainGrid{r};
  EXPECT_FALSE(terrain_needs_grid(rgb, "k", 45.0, 6.0));
  EXPECT_TRUE(terrain_needs_grid(rgb, "", 45.0, 6.0));   // key removed
  EXPECT_TRUE(terrain_needs_grid(rgb, "k", 45.0, 7.0));  // another block
}

TEST(SceneJobs, ThrottleByDistanceAndAge) {
  using clock = std::chrono::steady_clock;
  const clock::time_point t0{};
  const double per_m = 180.0 / M_PI / 6378137.0;
  const std::optional<std::array<double, 2>> anchor = std::array<double, 2>{45.0, 6.0};
  EXPECT_TRUE(request_allowed(std::nullopt, t0, t0, 45, 6, 88, 19));
  // At the anchor itself age decides: 19.999 s is refused, exactly 20 s is allowed.
  EXPECT_FALSE(request_allowed(anchor, t0, t0 + std::chrono::milliseconds(19999), 45, 6, 88, 19));
  EXPECT_TRUE(request_allowed(anchor, t0, t0 + std::chrono::seconds(20), 45, 6, 88, 19));
  // 88.5 m is past the 88 m limit, which is enough even at age 0.
  EXPECT_TRUE(request_allowed(anchor, t0, t0, 45 + 88.5 * per_m, 6, 88, 19));
  EXPECT_TRUE(request_allowed(anchor, std::nullopt, t0, 45, 6, 88, 19));
  // A start 5 s later than now gives 0, not −5.
  EXPECT_EQ(age_seconds(t0 + std::chrono::seconds(5), t0), 0);
}

TEST(SceneText, StatusAndCutMessages) {
  EXPECT_EQ(attitude_status_text(271.6, -1.24, 0.06), "yaw 272°  pitch -1.2°  roll 0.1°");
  const std::string ninety(90, 'a');
  // 90 characters is the longest text kept whole. A longer one becomes 89 plus the ellipsis, again
  // 90.
  EXPECT_EQ(cut_scene_message(ninety), ninety);
  EXPECT_EQ(cut_scene_message(std::string(120, 'b')), std::string(89, 'b') + "…");
  // 100 two-byte letters: 89 of them, whole.
  std::string e;
  // In UTF-8 the text takes 200 bytes. A cut at byte 89 would leave 44 letters and half of the
  // 45th, so characters must be counted.
  for (int i = 0; i < 100; ++i) e += "é";
  std::string want;
  for (int i = 0; i < 89; ++i) want += "é";
  EXPECT_EQ(cut_scene_message(e), want + "…");
}

TEST(SceneBuildings, FacesWithin119Metres) {
  BuildingSet set;
  set.lat = 45.0;
  set.lon = 6.0;
  auto square = [](double e, double n) {
    Building b;
    b.ring = {{e - 1, n - 1}, {e + 1, n - 1}, {e + 1, n + 1}, {e - 1, n + 1}};
    b.height = 10;
    return b;
  };
  // The distance is not taken to the nearest wall: the second square has one at 118.5 m and is
  // still left out. The first, centred at exactly 119 m, is kept. The third has no ring and adds
  // nothing.
  set.buildings = {square(119.0, 0), square(0, 119.5), Building{}};
  std::vector<SceneFace> faces;
  append_building_faces(set, nullptr, 45.0, 6.0, 0.0, faces);
  ASSERT_EQ(faces.size(), 5u);  // four walls and a roof of the first only
  for (const auto& f : faces) {
    EXPECT_FALSE(f.lit);
    EXPECT_TRUE(f.outline);
  }
  ASSERT_EQ(faces[4].points.size(), 4u);
  EXPECT_DOUBLE_EQ(faces[4].points[0][2], 10.0);
  EXPECT_EQ(faces[0].colour, (std::array<std::uint8_t, 4>{154, 161, 172, 255}));
  // Seen from a vehicle 10 m east of the set's centre, the building is 10 m nearer.
  faces.clear();
  // 10 m as degrees of longitude: the circle at 45° has a radius of about 4510 km, which gives
  // about 0.000127°.
  const double dlon = 10.0 / (6378137.0 * std::cos(M_PI / 4)) * 180 / M_PI;
  append_building_faces(set, nullptr, 45.0, 6.0 + dlon, 0.0, faces);
  ASSERT_FALSE(faces.empty());
  // The first corner lies 119 − 1 = 118 m east of the set's centre, less the vehicle's 10 m.
  EXPECT_NEAR(faces[0].points[0][0], 108.0, 1e-6);
}

}  // namespace
}  // namespace tv
