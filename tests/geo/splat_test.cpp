/*
 * Builds .ply and .splat models as bytes in memory, runs them through the splat reader and
 * compares the resulting cloud, or the exact error text, with expected values. PLY input is
 * assembled in two steps: header text first, then little-endian floats appended in the order the
 * header announces, so a change to one side needs the same change to the other. Tests on files on
 * disk go through read_splat_file, the others through read_splat_bytes. Error texts depend on the
 * global UI_LANG, which the fixture puts back to 1 around each test.
 */
#include "geo/splat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/lang.h"
#include "support/byte_fixture.h"
#include "support/realdata.h"

namespace tv {
namespace {

using test::ByteVec;

// The order matters: gs_record emits its values in the same sequence, and the layout test swaps
// entries 0 and 13 by index. Fourteen floats make a record of 56 bytes.
const char* const k3dgs[] = {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity",
                              "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"};

// The count is unsigned, so the malformed counts (-3, +, 12a, 2^64) can't be made here and are
// spelled out by hand in the error table.
std::string ply_header(std::uint64_t n, const std::string& props, const std::string& eol = "\n") {
  return "ply" + eol + "format binary_little_endian 1.0" + eol + "element vertex " + std::to_string(n) + eol +
         props + "end_header" + eol;
}

std::string float_props(const std::vector<std::string>& names, const std::string& eol = "\n") {
  std::string s;
  for (const auto& n : names) s += "property float " + n + eol;
  return s;
}

std::vector<std::string> gs_names() { return {std::begin(k3dgs), std::end(k3dgs)}; }

ByteVec bytes_of(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// Writing at offset b.size() makes each float land right behind the previous one, so calls can be
// chained to append record after record.
void put_floats(ByteVec& b, const std::vector<float>& v) {
  for (float f : v) test::put_le(b, b.size(), f);
}

// One 3DGS record in header order: position, f_dc, opacity, log scales, quaternion.
std::vector<float> gs_record(float x, float dc, float opacity, float log_scale = 0.0f,
                             std::array<float, 4> q = {1, 0, 0, 0}) {
  // y and z are fixed at 2 and 3, distinct from each other, so a mix-up of columns shows in the
  // position check. The scale is a logarithm: the default 0 stands for a scale of 1.
  return {x, 2, 3, dc, dc, dc, opacity, log_scale, log_scale, log_scale, q[0], q[1], q[2], q[3]};
}

// A budget of 0 means no limit, so tests that don't care about thinning get each record back.
Result<SplatCloud> read_ply_bytes(const ByteVec& b, std::uint64_t budget = 0) {
  return read_splat_bytes(b, "ply", budget);
}

class SplatFiles : public ::testing::Test {
 protected:
  // 1 selects the English messages and 0 the French ones. Tests switch to 0 midway, and the reset
  // on both sides keeps that from leaking into the next test.
  void SetUp() override { UI_LANG = 1; }
  void TearDown() override { UI_LANG = 1; }
};

TEST_F(SplatFiles, PlyHeaderMessages) {
  // A complete property list, so that a case using it fails for the one defect it adds and not for
  // a missing property.
  const std::string gs = float_props(gs_names());
  struct Case {
    std::string text;
    std::string message;
  };
  // Most headers announce 0 vertices, so the header checks are reached without any data. An
  // end_header with no line ending after it is a truncated header, while a missing or cut marker
  // is no end_header at all. The count 18446744073709551616 is 2^64, one more than 64 bits can
  // hold. In the data cases, 3 records need 168 bytes and 112 are there; 2^62 × 56 is 14 × 2^64,
  // which wraps to exactly 0.
  const Case cases[] = {
      {"ply\nend_hea", "PLY: header has no end_header."},
      {"ply\nformat binary_little_endian 1.0\nelement vertex 0\n", "PLY: header has no end_header."},
      {"ply\nformat binary_little_endian 1.0\nend_header", "PLY: truncated header."},
      {"PLY\nformat binary_little_endian 1.0\nend_header\n", "Not a PLY file."},
      {"ply\nformat ascii 1.0\nelement vertex 0\n" + gs + "end_header\n",
       "PLY: only little-endian binary is supported."},
      {"ply\nformat binary_big_endian 1.0\nelement vertex 0\n" + gs + "end_header\n",
       "PLY: only little-endian binary is supported."},
      {ply_header(0, "property double x\n" + gs), "PLY: property x of type double (float expected)."},
      {"ply\nformat binary_little_endian 1.0\nelement vertex -3\n" + gs + "end_header\n", "PLY: vertex count."},
      {"ply\nformat binary_little_endian 1.0\nelement vertex +\n" + gs + "end_header\n", "PLY: vertex count."},
      {"ply\nformat binary_little_endian 1.0\nelement vertex 12a\n" + gs + "end_header\n", "PLY: vertex count."},
      {"ply\nformat binary_little_endian 1.0\nelement vertex 18446744073709551616\nend_header\n",
       "PLY: vertex count."},
      {ply_header(0, ""), "PLY: x/y/z properties missing."},
      {ply_header(0, float_props({"x", "y", "opacity"})), "PLY: x/y/z properties missing."},
      {ply_header(0, float_props({"x", "y", "z", "f_dc_0", "f_dc_2"})), "PLY: not a 3DGS model (f_dc_* missing)."},
      {ply_header(0, float_props({"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "scale_0", "scale_1", "scale_2"})),
       "PLY: opacity/scales missing."},
      {ply_header(0, float_props({"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1",
                                  "scale_2", "rot_0", "rot_1", "rot_2"})),
       "PLY: rotation missing."},
      // 3 records announced, 2 present.
      {ply_header(3, gs) + std::string(2 * 14 * 4, '\0'), "PLY: truncated data."},
      // 2^62 × 56 bytes wraps around 2^64 to a small number: still truncated.
      {ply_header(std::uint64_t{1} << 62, gs) + std::string(64, '\0'), "PLY: truncated data."},
  };
  for (const auto& c : cases) {
    auto r = read_ply_bytes(bytes_of(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
  // Overwriting the first three bytes breaks the signature, and that error must win over whatever
  // the uchar property would give.
  UI_LANG = 0;
  EXPECT_EQ(read_ply_bytes(bytes_of(ply_header(0, "property uchar red\n" + gs).replace(0, 3, "xyz"))).error(),
            "Pas un fichier PLY.");
  // x and z are absent too, yet the message is about y: a wrong type is reported before missing
  // properties.
  EXPECT_EQ(read_ply_bytes(bytes_of(ply_header(0, "property int y\n"))).error(),
            "PLY : propriété y de type int (float attendu).");
  EXPECT_EQ(read_ply_bytes(bytes_of(ply_header(1, gs))).error(), "PLY : données tronquées.");
}

TEST_F(SplatFiles, PlyRecordLayoutAndConversion) {
  // Floats before the vertex element and under the face element are not part of the record; a
  // list property is ignored; unknown floats are skipped; the required ones stand anywhere.
  std::vector<std::string> names = gs_names();
  std::swap(names[0], names[13]);  // rot_3 first, x last
  // The extra column makes the record 15 floats, 60 bytes. If the reader left it out of the
  // stride, the second record would be read 4 bytes too early.
  names.insert(names.begin() + 3, "nx");
  const std::string eol = "\r\n";
  std::string header = "ply" + eol + "format binary_little_endian 1.0" + eol + "comment made by hand" + eol +
                       "property float stray" + eol + "element vertex +2" + eol + float_props(names, eol) +
                       "property list uchar int vertex_indices" + eol + "element face 7" + eol +
                       "property float area" + eol + "end_header" + eol;
  ByteVec b = bytes_of(header);
  // Repeats on the values the swap and the insertion made on the names, in the same order;
  // otherwise the columns would no longer match the header.
  auto record = [&](std::vector<float> gs) {
    std::swap(gs[0], gs[13]);
    gs.insert(gs.begin() + 3, 99.0f);  // nx
    put_floats(b, gs);
  };
  record(gs_record(10, 0.0f, 0.0f, 0.0f));
  // Values far out of range: colour and opacity must saturate at 255 instead of wrapping. The
  // quaternion has length zero, so normalising it can't give a rotation.
  record(gs_record(20, 100.0f, 40.0f, std::log(2.0f), {0, 0, 0, 0}));
  put_floats(b, {1, 2, 3});  // trailing bytes (the face element) are ignored
  auto c = read_ply_bytes(b);
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(c->size(), 2u);
  EXPECT_EQ(c->total, 2u);
  EXPECT_EQ(c->positions[0], (std::array<float, 3>{10, 2, 3}));
  EXPECT_EQ(c->positions[1][0], 20.0f);
  // Both inputs map to the middle of the range, 0.5 × 255 = 127.5, and the fraction is cut off:
  // 127, not 128.
  EXPECT_EQ(c->colours[0], (std::array<std::uint8_t, 4>{127, 127, 127, 127}));  // f_dc 0, opacity 0
  EXPECT_EQ(c->colours[1], (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  // All four bytes are equal, so this check says nothing about the order in which they are packed.
  EXPECT_EQ(splat_colour_word(c->colours[0]), 0x7F7F7F7Fu);
  // Six terms hold the upper triangle of the symmetric matrix row by row: xx, xy, xz, yy, yz, zz.
  // The diagonal is therefore at indices 0, 3 and 5.
  const std::array<float, 6> unit{1, 0, 0, 1, 0, 1};
  EXPECT_EQ(c->covariances[0], unit);
  for (float v : c->covariances[1]) EXPECT_TRUE(std::isnan(v));  // zero quaternion, no error

  // NaN colour coefficients and opacity become 0; a count of 0 gives an empty model.
  ByteVec n = bytes_of(ply_header(1, float_props(gs_names())));
  // Converting NaN to an integer is undefined in C++, so the reader has to settle on a value
  // before the cast.
  put_floats(n, gs_record(0, NAN, NAN));
  c = read_ply_bytes(n);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->colours[0], (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  c = read_ply_bytes(bytes_of(ply_header(0, float_props(gs_names()))));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 0u);
  EXPECT_EQ(c->total, 0u);
}

TEST_F(SplatFiles, EndHeaderMustEndWithinTheFirst64KiB) {
  // The marker end_header has 10 characters. Starting at 65526 it ends exactly at 65536, the
  // limit; starting at 65527 it ends one byte beyond. Its newline may lie outside the window.
  for (std::size_t at : {std::size_t{65526}, std::size_t{65527}}) {
    std::string h = "ply\nformat binary_little_endian 1.0\nelement vertex 0\n" + float_props(gs_names()) + "comment ";
    // Pads the comment line so that, newline included, the header is exactly `at` bytes long and
    // the marker starts there.
    h += std::string(at - h.size() - 1, 'x') + "\n";
    ASSERT_EQ(h.size(), at);
    h += "end_header\n";
    auto c = read_ply_bytes(bytes_of(h));
    if (at == 65526) {
      EXPECT_TRUE(c) << c.error();
    } else {
      ASSERT_FALSE(c);
      EXPECT_EQ(c.error(), "PLY: header has no end_header.");
    }
  }
}

// Lays out one 32-byte record: three position floats, three scale floats, four colour bytes, four
// quaternion bytes. There is no header, so the size alone gives the record count.
ByteVec splat_record(float x, std::array<float, 3> s, std::array<std::uint8_t, 8> bytes) {
  ByteVec b;
  for (float f : {x, 0.0f, 0.0f, s[0], s[1], s[2]}) test::put_le(b, b.size(), f);
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}

TEST_F(SplatFiles, DotSplatRecordsSizesAndExtensions) {
  const ByteVec r = splat_record(1.5f, {2, 3, 4}, {1, 2, 3, 4, 255, 128, 128, 128});
  auto c = read_splat_bytes(r, "SpLaT", 0);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->positions[0][0], 1.5f);
  EXPECT_EQ(c->colours[0], (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  // (255, 128, 128, 128) is the quaternion (0.9921875, 0, 0, 0): the identity once normalised.
  EXPECT_EQ(c->covariances[0], (std::array<float, 6>{4, 0, 0, 9, 0, 16}));

  // An empty buffer is refused with the same words as one byte too many, whereas a PLY that
  // announces 0 vertices loads as an empty model.
  for (std::size_t size : {std::size_t{0}, std::size_t{33}}) {
    ByteVec b(size, 0);
    EXPECT_EQ(read_splat_bytes(b, "splat", 0).error(), "Invalid .splat file (size not a multiple of 32).");
  }
  // The bytes are a valid record each time, so the refusal comes from the extension alone.
  for (const char* ext : {"txt", "", "splat2"})
    EXPECT_EQ(read_splat_bytes(r, ext, 0).error(), "Unsupported format (expected a 3DGS .ply or a .splat).");
  UI_LANG = 0;
  EXPECT_EQ(read_splat_bytes(r, "\xff", 0).error(), "Format non géré (attendu : .ply 3DGS ou .splat).");

  test::TempFile upper(r, ".SPLAT");
  c = read_splat_file(upper.path(), 0);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->path, upper.path());
  UI_LANG = 1;
  auto missing = read_splat_file("/nonexistent/site.ply", 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Cannot open file: ")) << missing.error();
  // The content starts like a PLY file, but the extension decides here too.
  test::TempFile text(bytes_of("ply"), ".txt");
  EXPECT_EQ(read_splat_file(text.path(), 0).error(), "Unsupported format (expected a 3DGS .ply or a .splat).");
}

TEST_F(SplatFiles, ThinningToABudget) {
  struct Case {
    std::uint64_t n, budget, step, kept;
  };
  // The step is n / budget rounded up, and the kept count is n / step rounded up. For 1000001 and
  // 300000: 3.33 gives step 4, and 250000.25 gives 250001. For 7 and 2: step 4 keeps records 0 and
  // 4.
  for (const Case& t : {Case{1000000, 300000, 4, 250000}, Case{1000001, 300000, 4, 250001}, Case{10, 0, 1, 10},
                        Case{10, 10, 1, 10}, Case{10, 20, 1, 10}, Case{7, 2, 4, 2}}) {
    ByteVec b(t.n * 32, 0);
    for (std::uint64_t i = 0; i < t.n; ++i) {
      // Each record carries its own index as x, so the last position tells which record was kept.
      // A float holds integers exactly up to 2^24, well above the counts used here.
      const float x = static_cast<float>(i);
      std::memcpy(b.data() + i * 32, &x, 4);
      b[i * 32 + 28] = 255;
    }
    auto c = read_splat_bytes(b, "splat", t.budget);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->total, t.n);
    ASSERT_EQ(c->size(), t.kept) << t.n << " / " << t.budget;
    EXPECT_EQ(c->colours.size(), t.kept);
    EXPECT_EQ(c->covariances.size(), t.kept);
    EXPECT_EQ(c->positions.capacity(), t.kept);  // reserved once at the final size
    // With 1000000 records the last one kept is 249999 × 4 = 999996; a reader that took a
    // contiguous run would fail here.
    EXPECT_EQ(c->positions.back()[0], static_cast<float>((t.kept - 1) * t.step));
  }
}

void expect_near_all(const std::array<float, 6>& got, const std::array<double, 6>& want, double rel) {
  // The absolute term is needed for values near zero: for -1.3042e-8 a relative 1e-4 would allow
  // only about 1.3e-12, tighter than float results can be expected to meet.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * rel + 1e-9) << "term " << i;
}

TEST_F(SplatFiles, RealCaptures) {
  TV_REQUIRE_REALDATA();
  const std::string dir = test::realdata_dir("splat").string() + "/";
  auto ply = read_splat_file(dir + "test-splat.3-points-from-train.ply", 0);
  ASSERT_TRUE(ply) << ply.error();
  ASSERT_EQ(ply->size(), 3u);
  EXPECT_EQ(ply->total, 3u);
  EXPECT_NEAR(ply->positions[0][0], 2.007854, 1e-6);
  EXPECT_NEAR(ply->positions[0][1], 0.081049, 1e-6);
  EXPECT_NEAR(ply->positions[0][2], 1.328505, 1e-6);
  EXPECT_EQ(ply->colours[0], (std::array<std::uint8_t, 4>{207, 182, 132, 178}));
  EXPECT_EQ(ply->colours[1], (std::array<std::uint8_t, 4>{108, 127, 116, 9}));
  EXPECT_EQ(ply->colours[2], (std::array<std::uint8_t, 4>{127, 159, 101, 35}));
  expect_near_all(ply->covariances[0], {4.06843e-4, -1.3042e-8, 6.92742e-5, 2.04123e-5, 2.10342e-5, 7.78472e-5}, 1e-4);

  auto one = read_splat_file(dir + "OneSplat.splat", 0);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_NEAR(one->positions[0][0], -21.430897, 1e-5);
  EXPECT_NEAR(one->positions[0][2], -22.633759, 1e-5);
  EXPECT_EQ(one->colours[0], (std::array<std::uint8_t, 4>{117, 201, 255, 255}));
  expect_near_all(one->covariances[0], {10.0148, 0.994226, -10.0122, 1.22505, 0.106272, 16.5462}, 1e-4);

  // Logarithmic scales stored by an early converter are taken as they are.
  auto early = read_splat_file(dir + "test.splat", 0);
  ASSERT_TRUE(early) << early.error();
  ASSERT_EQ(early->size(), 3u);
  // Exact comparison on purpose: both files hold the same three points as floats, and positions
  // are copied without conversion.
  for (int i = 0; i < 3; ++i)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(early->positions[i][a], ply->positions[i][a]);
  // Logarithms may be negative, but scales enter the covariance squared, so the diagonal stays
  // positive. Only that is checked, not the values.
  for (const auto& cov : early->covariances) {
    EXPECT_GT(cov[0], 0.0f);
    EXPECT_GT(cov[3], 0.0f);
    EXPECT_GT(cov[5], 0.0f);
  }

  auto two = read_splat_file(dir + "two.splat", 1);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->total, 2u);
  ASSERT_EQ(two->size(), 1u);  // budget 1: step 2
  // Thinning starts at record 0, so the survivor is the first of the two, while total still
  // reports both.
  EXPECT_NEAR(two->positions[0][0], 0.165069, 1e-6);
  EXPECT_NEAR(two->positions[0][1], -1.993355, 1e-6);
  EXPECT_EQ(two->colours[0], (std::array<std::uint8_t, 4>{38, 7, 0, 254}));
}

}  // namespace
}  // namespace tv
