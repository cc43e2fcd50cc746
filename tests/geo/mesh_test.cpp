#include "geo/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/lang.h"
#include "support/byte_fixture.h"
#include "support/realdata.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A binary PPM of w × h whose pixel (x, y) is (x, y, 7).
std::string ppm(std::uint32_t w, std::uint32_t h) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      s.push_back(static_cast<char>(x & 0xFF));
      s.push_back(static_cast<char>(y & 0xFF));
      s.push_back(7);
    }
  return s;
}

std::array<std::uint8_t, 4> pixel(const RgbaImage& t, std::uint32_t x = 0, std::uint32_t y = 0) {
  const std::size_t i = (std::size_t{y} * t.width + x) * 4;
  return {t.pixels[i], t.pixels[i + 1], t.pixels[i + 2], t.pixels[i + 3]};
}

float length(const std::array<float, 3>& n) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); }

class ObjFiles : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
  Result<ObjMesh> load(const std::string& obj, const std::string& name = "model.obj") {
    return load_obj_mesh(dir_.write(name, obj));
  }
  TempDir dir_;
};

TEST_F(ObjFiles, NoLibraryGivesOneGreyMaterialAndComputedNormals) {
  // A large and a small triangle share vertex 1; no vn lines. A library that is not a plain
  // file is not read (nor waited on).
  auto m = load(
      "mtllib /dev/zero\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 10 0 1\nv 10.1 0 1\n"
      "f 1 2 3\nf 2 4 5\n");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->materials.size(), 1u);
  EXPECT_EQ(pixel(m->materials[0]), (std::array<std::uint8_t, 4>{170, 170, 170, 255}));
  ASSERT_EQ(m->ranges.size(), 1u);
  EXPECT_EQ(m->ranges[0].first, 0u);
  EXPECT_EQ(m->ranges[0].count, 6u);
  EXPECT_EQ(m->ranges[0].material, 0u);
  ASSERT_EQ(m->vertices.size(), 5u);
  for (const auto& v : m->vertices) {
    EXPECT_NEAR(length(v.normal), 1.0f, 1e-6f);
    EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
  }
  EXPECT_NEAR(m->vertices[0].normal[2], 1.0f, 1e-6f);
  // The shared vertex leans toward the large triangle's normal (+z) rather than the small one's (+y).
  EXPECT_GT(m->vertices[1].normal[2], 0.99f);
  EXPECT_GT(m->vertices[1].normal[1], 0.0f);
  EXPECT_EQ(m->centre, (std::array<float, 3>{5.05f, 5.0f, 0.5f}));
  EXPECT_EQ(m->path.filename(), "model.obj");
}

TEST_F(ObjFiles, SingleIndexVerticesFlippedTexcoordsAndFileNormals) {
  auto m = load(
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.25 0.25\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
      "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->indices.size(), 6u);  // a quad, triangulated
  ASSERT_EQ(m->vertices.size(), 4u);  // each (v, vt, vn) triple once
  EXPECT_EQ(m->vertices[0].uv, (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_EQ(m->vertices[0].normal, (std::array<float, 3>{0, 0, 1}));

  // Texture coordinates on some vertices only: none for any of them.
  m = load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nf 1/1 2 3\n");
  ASSERT_TRUE(m) << m.error();
  for (const auto& v : m->vertices) EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
  // The same position with two texture coordinates is two vertices.
  m = load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\nf 1/1 2/1 3/1\nf 1/2 3/1 2/1\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->vertices.size(), 4u);
}

TEST_F(ObjFiles, MaterialsRangesAndTextures) {
  dir_.write("tex/a.ppm", ppm(8193, 3));
  dir_.write("lib.mtl",
             "newmtl red\nKd 1.5 0.2 -1\n"
             "newmtl grey\n"
             "newmtl textured\r\nmap_Kd tex\\a.ppm\r\n"
             "newmtl lost\nKd 0 0 1\nmap_Kd missing.png\n"
             "newmtl huge\nmap_Kd huge.ppm\n");
  // The header of a 20000 × 20000 image: refused before decoding.
  dir_.write("huge.ppm", "P6\n20000 20000\n255\n");
  auto m = load(
      "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "o first\nusemtl grey\nf 1 2 3\nusemtl red\nf 1 3 2\n"
      "o second\nusemtl textured\nf 1 2 3\n"
      "o third\nf 2 3 1\n"
      "o fourth\nusemtl nosuch\nf 3 1 2\n");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->materials.size(), 5u);
  EXPECT_EQ(pixel(m->materials[0]), (std::array<std::uint8_t, 4>{255, 51, 0, 255}));
  EXPECT_EQ(pixel(m->materials[1]), (std::array<std::uint8_t, 4>{178, 178, 178, 255}));  // no Kd: 0.7
  // Named with Windows separators, 8193 × 3 scaled to 8192 × 2.
  EXPECT_EQ(m->materials[2].width, 8192u);
  EXPECT_EQ(m->materials[2].height, 2u);
  EXPECT_EQ(m->materials[2].pixels.size(), 8192u * 2 * 4);
  EXPECT_EQ(pixel(m->materials[2], 0, 0)[2], 7);
  EXPECT_EQ(pixel(m->materials[3]), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));  // texture missing
  EXPECT_EQ(pixel(m->materials[4]), (std::array<std::uint8_t, 4>{178, 178, 178, 255}));
  EXPECT_EQ(m->materials[4].width, 1u);

  // One range per object, split where the material changes, following each other.
  ASSERT_EQ(m->ranges.size(), 5u);
  const std::uint32_t want_material[] = {1, 0, 2, 2, 4};  // "third" keeps the current material
  for (std::size_t i = 0; i < m->ranges.size(); ++i) {
    EXPECT_EQ(m->ranges[i].first, 3 * i);
    EXPECT_EQ(m->ranges[i].count, 3u);
    EXPECT_EQ(m->ranges[i].material, want_material[i]) << i;
  }
  for (std::uint32_t i : m->indices) EXPECT_LT(i, m->vertices.size());
}

TEST_F(ObjFiles, Failures) {
  struct Case {
    std::string obj;
    std::string message;
  };
  const Case cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "OBJ: no triangle."},
      {"", "OBJ: no triangle."},
      {"v 0 0 0\nv 1 0 0\nl 1 2\n", "OBJ: no triangle."},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "OBJ : face vertex index out of bounds"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -4\n", "OBJ : face vertex index out of bounds"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n", "OBJ : face normal index out of bounds"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", "OBJ : face texcoord index out of bounds"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "OBJ : face parse error"},
  };
  for (const auto& c : cases) {
    auto m = load(c.obj);
    ASSERT_FALSE(m) << c.obj;
    EXPECT_EQ(m.error(), c.message) << c.obj;
  }
  EXPECT_EQ(load_obj_mesh(dir_.path() / "absent.obj").error(), "OBJ : open file failed");
  EXPECT_EQ(load_obj_mesh(dir_.path()).error(), "OBJ : read error");
  UI_LANG = 0;
  EXPECT_EQ(load("v 1 2 3\n").error(), "OBJ : aucun triangle.");
  EXPECT_EQ(mesh_range_material(5, 2), 1u);
  EXPECT_EQ(mesh_range_material(-1, 3), 2u);
  EXPECT_EQ(mesh_range_material(0, 3), 0u);
}

TEST(Textures, FitSizeAndResampling) {
  struct Case {
    std::uint32_t w, h, fw, fh;
  };
  for (const Case& c : {Case{16384, 4096, 8192, 2048}, Case{8193, 3, 8192, 2}, Case{100000, 1, 8192, 1},
                        Case{8192, 8192, 8192, 8192}, Case{3, 8200, 2, 8192}, Case{640, 480, 640, 480}}) {
    EXPECT_EQ(texture_fit_size(c.w, c.h), std::make_pair(c.fw, c.fh)) << c.w << "x" << c.h;
  }
  RgbaImage flat;
  flat.width = 100000;
  flat.height = 1;
  flat.pixels.resize(std::size_t{flat.width} * 4);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 200;
    flat.pixels[i + 1] = (i / 4) % 2 ? 255 : 0;  // stripes average out
    flat.pixels[i + 3] = 255;
  }
  const RgbaImage small = resize_rgba_triangle(flat, 8192, 1);
  ASSERT_EQ(small.pixels.size(), 8192u * 4);
  for (std::uint32_t x = 0; x < 8192; x += 511) {
    EXPECT_EQ(pixel(small, x)[0], 200);
    EXPECT_NEAR(pixel(small, x)[1], 128, 4);
    EXPECT_EQ(pixel(small, x)[3], 255);
  }
  // A linear ramp stays a ramp when halved.
  RgbaImage ramp;
  ramp.width = 8;
  ramp.height = 2;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) ramp.pixels.insert(ramp.pixels.end(), {std::uint8_t(x * 10), 0, 0, 255});
  const RgbaImage half = resize_rgba_triangle(ramp, 4, 1);
  const int want[] = {7, 25, 45, 63};  // triangle weights over each pair and its neighbours
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(pixel(half, x)[0], want[x], 1) << x;
}

TEST(ObjReal, FuzeWithItsTexture) {
  TV_REQUIRE_REALDATA();
  auto m = load_obj_mesh(test::realdata_dir("obj/fuze.obj"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->indices.size(), 3000u);
  ASSERT_GT(m->vertices.size(), 502u);  // texture seams split positions
  ASSERT_EQ(m->ranges.size(), 1u);
  EXPECT_EQ(m->ranges[0].count, 3000u);
  ASSERT_EQ(m->materials.size(), 1u);
  EXPECT_EQ(m->materials[0].width, 1024u);  // "fuze uv.jpg": a name with a space
  EXPECT_EQ(m->materials[0].height, 1024u);
  EXPECT_NEAR(m->centre[0], -0.0001, 1e-3);
  EXPECT_NEAR(m->centre[1], 0.0, 1e-3);
  EXPECT_NEAR(m->centre[2], 0.1116, 1e-3);
  // The file's normals are kept as written (this export's are 2π long).
  EXPECT_NEAR(length(m->vertices[0].normal), 6.283185f, 1e-4f);
}

}  // namespace
}  // namespace tv
