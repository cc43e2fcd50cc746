#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/dataset.h"
#include "geo/buildings.h"
#include "geo/scene_frame.h"
#include "geo/scene_model.h"
#include "geo/terrain.h"
#include "support/dataset_fixture.h"

namespace tv {
namespace {

using Vec3 = std::array<double, 3>;

Vec3 centroid(const SceneFace& f) {
  Vec3 c{0, 0, 0};
  for (const auto& p : f.points)
    for (int i = 0; i < 3; ++i) c[i] += p[i] / f.points.size();
  return c;
}
Vec3 normal(const SceneFace& f) {
  const auto& a = f.points[0];
  const auto& b = f.points[1];
  const auto& c = f.points[2];
  const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Dataset timeline(std::vector<double> t) {
  Dataset ds;
  ds.time = std::move(t);
  return ds;
}

TEST(SceneSampling, ChannelValueAtNearestMasterSample) {
  Dataset ds = timeline({0.0, 1.0, 2.0, 3.0});
  ds.channels.push_back(test::make_channel("v", {10, 11, std::nan(""), 13}));
  ds.channels.push_back(test::make_channel("short", {5, 6}));
  ds.channels.push_back(
      test::make_channel("v", {99, 99, 99, 99}));  // a second of that name is never read
  struct Case {
    const char* name;
    double t;
    std::optional<double> want;
  } cases[] = {
      {"v", 0.5, 10},                                          // half-way: the earlier sample
      {"v", 0.51, 11},                                         // strictly nearer the later one
      {"v", -4.0, 10},                                         // before the first
      {"v", 9.0, 13},                                          // after the last
      {"v", 2.1, std::nullopt},                                // NaN stored
      {"short", 0.9, 6},        {"short", 2.9, std::nullopt},  // past a shorter channel's end
      {"V", 1.0, std::nullopt},                                // exact names only
  };
  for (const Case& c : cases)
    EXPECT_EQ(channel_value_at(ds, c.name, c.t), c.want) << c.name << " at " << c.t;
  Dataset one = timeline({0.0});
  one.channels.push_back(test::make_channel("v", {1}));
  EXPECT_EQ(channel_value_at(one, "v", 0.0), std::nullopt);
}

TEST(SceneSampling, ElevationServiceGrid) {
  ElevationServiceGrid g;
  g.n = 17;
  g.half_size_m = 220;
  g.lat = 45.0;
  g.lon = 6.0;
  for (std::uint32_t r = 0; r < 17; ++r)
    for (std::uint32_t c = 0; c < 17; ++c) g.heights.push_back(r * 100.0 + c);
  const TerrainGrid grid{g};
  const double dlat = 220.0 / 6378137.0 * 180.0 / M_PI;
  EXPECT_NEAR(*sample_terrain_height(grid, 45.0, 6.0), 808.0, 1e-6);
  EXPECT_NEAR(*sample_terrain_height(grid, 45.0 + dlat, 6.0), 1608.0, 1e-6);  // the northern row
  EXPECT_EQ(sample_terrain_height(grid, 45.0 + dlat * 221.0 / 220.0, 6.0), std::nullopt);
  // Half a cell east of the centre: between columns 8 and 9.
  const double dlon = 220.0 / 16.0 / (6378137.0 * std::cos(45.0 * M_PI / 180.0)) * 180.0 / M_PI;
  EXPECT_NEAR(*sample_terrain_height(grid, 45.0, 6.0 + dlon), 808.5, 1e-6);
}

TEST(SceneSampling, TerrainRgbGridEdgesAndHoles) {
  TerrainRgbGrid g;
  g.zoom = 12;
  g.size = 4;
  g.x0 = 2048;
  g.y0 = 2048;  // the pixel (2048 × 512, 2048 × 512) is (0°, 0°)
  g.heights.assign(16, 0.0f);
  for (int i = 0; i < 16; ++i) g.heights[i] = static_cast<float>(i);
  g.heights[10] = std::numeric_limits<float>::quiet_NaN();  // row 2, column 2
  const TerrainGrid grid{g};
  const double px = 360.0 / (4096.0 * 512.0);  // one pixel of longitude
  auto lat_of_row = [](double r) {
    return std::atan(std::sinh(M_PI * (1.0 - 2.0 * (2048.0 * 512 + r) / (4096.0 * 512)))) * 180 /
           M_PI;
  };
  EXPECT_NEAR(*sample_terrain_height(grid, 0.0, 0.0), 0.0, 1e-9);
  EXPECT_NEAR(*sample_terrain_height(grid, 0.0, 1.5 * px), 1.5, 1e-6);
  EXPECT_NEAR(*sample_terrain_height(grid, 0.0, 3 * px), 3.0,
              1e-6);  // last column, neighbour clamped
  EXPECT_NEAR(*sample_terrain_height(grid, lat_of_row(3.0), 0.0), 12.0, 1e-4);  // last row
  EXPECT_EQ(sample_terrain_height(grid, 0.0, 3.01 * px), std::nullopt);
  EXPECT_EQ(sample_terrain_height(grid, 0.0, -0.01 * px), std::nullopt);
  EXPECT_EQ(sample_terrain_height(grid, lat_of_row(3.01), 1 * px), std::nullopt);
  // One of the four cells without a height (a tile that did not arrive): no value.
  EXPECT_EQ(sample_terrain_height(grid, lat_of_row(1.5), 1.5 * px), std::nullopt);
}

TEST(VehicleModel, FacesCountNoseAndOutwardNormals) {
  const auto level = vehicle_attitude(0, 0, 0);
  const auto faces = build_vehicle_model(level);
  ASSERT_EQ(faces.size(), 123u);
  double max_north = -1e9, max_east = -1e9, min_east = 1e9;
  for (const auto& f : faces) {
    EXPECT_TRUE(f.lit);
    EXPECT_FALSE(f.outline);
    for (const auto& p : f.points) {
      max_north = std::max(max_north, p[1]);
      max_east = std::max(max_east, p[0]);
      min_east = std::min(min_east, p[0]);
    }
  }
  // Nose at 2.05 × 40/41 (headlights 2.06 × 40/41); width from the wing and mirrors × 19/18.
  EXPECT_NEAR(max_north, 2.06 * 40 / 41, 1e-9);
  EXPECT_NEAR(max_east, 0.95 * 19 / 18, 1e-9);
  EXPECT_NEAR(min_east, -0.95 * 19 / 18, 1e-9);
  // Segments 0-2 and 6 have 3 faces, 3-5 have 5: the ends are faces 27 and 28.
  const SceneFace& front = faces[27];
  const SceneFace& rear = faces[28];
  EXPECT_GT(normal(front)[1], 0.0);
  EXPECT_LT(normal(rear)[1], 0.0);
  // Every body face and light points away from the body centre (the stretch by positive
  // factors keeps the sign for these shapes).
  const Vec3 body{0, -0.05 * 40 / 41, 0.72};
  for (std::size_t i = 0; i < 33; ++i) {
    const Vec3 c = centroid(faces[i]);
    EXPECT_GT(dot(normal(faces[i]), {c[0] - body[0], c[1] - body[1], c[2] - body[2]}), 0.0) << i;
  }
}

TEST(VehicleModel, RollNinetyLiesOnItsRightSide) {
  const auto faces = build_vehicle_model(vehicle_attitude(0, 0, M_PI / 2));
  // The roof (segment 3's top, the 1st face of segment 3) now faces east and lies east.
  const SceneFace& f = faces[9];
  const Vec3 n = normal(f);
  EXPECT_GT(n[0], 0.9 * std::sqrt(dot(n, n)));
  EXPECT_GT(centroid(f)[0], 1.2);
}

TEST(VehicleModel, BoxFacesPointOutward) {
  const auto faces = box_faces({0, 0, 0}, {1, 2, 3}, 0.4f);
  ASSERT_EQ(faces.size(), 6u);
  for (const auto& f : faces) {
    const Vec3 c = centroid(f);
    EXPECT_GT(dot(normal(f), {c[0] - 0.5, c[1] - 1.0, c[2] - 1.5}), 0.0);
    EXPECT_EQ(f.colour, (std::array<std::uint8_t, 4>{29, 32, 38, 255}));
    EXPECT_FLOAT_EQ(f.gloss, 0.4f);
  }
  // make_outward_face reverses an inward order.
  const auto f =
      make_outward_face({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}, {1, 2, 3, 4}, 0.5f);
  EXPECT_GT(normal(f)[2], 0.0);
  EXPECT_EQ(f.points.front(), (Vec3{1, 0, 0}));
}

}  // namespace
}  // namespace tv
