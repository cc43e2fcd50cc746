/*
 * Builds little MAT v5 files byte by byte and checks what the reader makes of them. Most tests go
 * through load, which parses the bytes into variables and then turns these into the channels of a
 * Dataset; others call one stage alone, or the entry points for a file on disk or in a zip. The
 * result is flattened by summary into one line, either the samples of each channel or the error
 * text, so a table of cases needs just one expected string. Messages depend on the global UI_LANG,
 * which the fixture sets to 1 for English before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/file.h"
#include "base/lang.h"
#include "data/mat.h"
#include "support/mat_fixture.h"
#include "support/realdata.h"
#include "support/zip_fixture.h"

namespace tv {
namespace {

using namespace tv::test;
using Buf = std::vector<std::uint8_t>;
// NaN and infinity mark samples whose time cannot be placed; a NaN in the value column is legal
// and stays in the channel.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Holds the language setting and the list of temporary files, so that a test which writes to disk
// leaves nothing behind even when one of its assertions ends it early.
class Mat : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
  void TearDown() override {
    for (const auto& p : written_) std::filesystem::remove(p);
  }
  std::filesystem::path write_temp(const std::string& name, const Buf& bytes) {
    // The process id keeps test processes running side by side from overwriting each other's
    // files. Within one process the name has to differ per file, otherwise the second write
    // replaces the first.
    auto p = std::filesystem::temp_directory_path() / ("tv_mat_" + std::to_string(::getpid()) + "_" + name);
    // EXPECT rather than ASSERT, since ASSERT returns void and cannot be used in a function that
    // returns a path.
    EXPECT_TRUE(write_file_atomic(p, bytes));
    written_.push_back(p);
    return p;
  }

 private:
  std::vector<std::filesystem::path> written_;
};

// "name t0,t1|v0,v1; ..." of a dataset, or its message.
std::string summary(const Result<Dataset>& r) {
  // A failed load yields its message in place of the samples, so success and failure are compared
  // in the same way.
  if (!r) return r.error();
  std::string s;
  for (const Channel& c : r->channels) {
    if (!s.empty()) s += "; ";
    s += c.name + " ";
    // The time is dereferenced unchecked and indexed by the number of values: summary may only be
    // given datasets whose channels have their own time, at least as long as their values.
    for (std::size_t k = 0; k < c.values.size(); ++k) s += (k ? "," : "") + fmt::format("{}", (*c.time)[k]);
    s += "|";
    for (std::size_t k = 0; k < c.values.size(); ++k) s += (k ? "," : "") + fmt::format("{}", c.values[k]);
  }
  return s;
}

// Runs both stages in memory, without a file. Times therefore come out counted from the earliest
// start, unlike those parse_mat_matrix returns, which are still the stored ones.
Result<Dataset> load(const Buf& file) {
  auto vars = parse_mat_v5(file);
  if (!vars) return fail(vars.error());
  return build_mat_channels("x.mat", std::move(*vars));
}

// The defaults describe doubles stored as doubles (data type 9, class 6). Nothing here checks the
// dimensions against the bytes, which lets the cases build matrices that contradict themselves.
MatMatrix matrix(std::string name, std::vector<std::int32_t> dims, Buf real, std::uint32_t real_type = 9,
                 std::uint8_t cls = 6) {
  MatMatrix m;
  m.name = std::move(name);
  m.dims = std::move(dims);
  m.real = std::move(real);
  m.real_type = real_type;
  m.cls = cls;
  return m;
}

Buf doubles(const std::vector<double>& v) { return mat_le_bytes(v); }

TEST_F(Mat, FileLevelOutcomes) {
  // Four bytes are cut from the last double, so the length in the element's tag now points beyond
  // the end of the buffer.
  Buf past_end = mat_file({mat_doubles("v", 2, 1, {1, 2})});
  past_end.resize(past_end.size() - 4);
  // The four 2 x 1 matrices hold two sound doubles and have a shape that is accepted elsewhere, so
  // their class number alone must get them refused.
  const Buf not_numeric = mat_file({
      mat_matrix(matrix("txt", {1, 4}, mat_le_bytes(std::vector<std::uint16_t>{'a', 'b', 'c', 'd'}), 4, 4)),
      mat_matrix(matrix("cell", {2, 1}, doubles({1, 2}), 9, 1)),
      mat_matrix(matrix("st", {2, 1}, doubles({1, 2}), 9, 2)),
      mat_matrix(matrix("sp", {2, 1}, doubles({1, 2}), 9, 5)),
      mat_matrix(matrix("obj", {2, 1}, doubles({1, 2}), 9, 16)),
  });
  struct Case {
    const char* what;
    Buf bytes;
    std::string outcome;
  };
  // A 2 x 1 matrix is one sample, time then value: {1, 2} starts at 1 and gives "0|2". A 1 x 2
  // matrix is likewise one row of time and value. In the case without a finite first time, the
  // later time 1 of "a" does not help, because the origin is sought among the first times.
  const Case cases[] = {
      {"127 bytes", Buf(127, 0), "Truncated MAT file."},
      {"big-endian marker", mat_header("MI"), "Unrecognised MAT file (not little-endian v5)."},
      {"header only", mat_header(), "No usable channel in the MAT file."},
      {"only non-numeric classes", not_numeric, "No usable channel in the MAT file."},
      {"element past the end", past_end, "No usable channel in the MAT file."},
      {"other top-level types skipped", mat_file({mat_element(2, Buf(13, 7)), mat_doubles("v", 2, 1, {1, 2})}),
       "v 0|2"},
      {"no finite first time", mat_file({mat_doubles("a", 2, 2, {kNaN, 1, 5, 6}), mat_doubles("b", 1, 2, {kInf, 1})}),
       "No time-stamped sample in the MAT file."},
      {"no kept sample", mat_file({mat_doubles("a", 1, 2, {-kInf, 1})}), "No time-stamped sample in the MAT file."},
      {"single samples at one time", mat_file({mat_doubles("a", 1, 2, {7, 1}), mat_doubles("b", 2, 1, {7, 2})}),
       "a 0|1; b 0|2"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed text tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(summary(load(c.bytes)), c.outcome) << c.what;

  auto one = load(mat_file({mat_doubles("a", 1, 2, {7, 1}), mat_doubles("b", 2, 1, {7, 2})}));
  ASSERT_TRUE(one);
  // Both samples lie at 7, which becomes 0, so the recording has no duration. The master axis
  // still needs two increasing points and ends at 1e-6.
  EXPECT_EQ(one->time, (std::vector<double>{0, 1e-6}));
}

// Feeds single matrices to parse_mat_matrix, which settles three things: whether the shape is a
// time and value pair, how the stored number type is read, and whether the name is usable.
TEST_F(Mat, VariableLayoutsAndDataTypes) {
  struct Case {
    const char* what;
    MatMatrix m;
    std::string outcome;  // "t0,t1|v0,v1" or "skipped"
  };
  // Data is stored by columns. In 3 x 2 the three times come first and then the three values; in 2
  // x 3 time and value alternate. 2 x 2 fits both readings and the columns win. The dimensions -1
  // and -2 multiply to 2, exactly the number of elements given, so a check of the product alone
  // would let them through.
  const Case cases[] = {
      {"N x 2 by columns", matrix("v", {3, 2}, doubles({0, 1, 2, 10, 11, 12})), "0,1,2|10,11,12"},
      {"2 x N by alternate elements", matrix("v", {2, 3}, doubles({0, 10, 1, 11, 2, 12})), "0,1,2|10,11,12"},
      {"2 x 2 by columns", matrix("v", {2, 2}, doubles({0, 1, 10, 11})), "0,1|10,11"},
      {"N x 3", matrix("v", {3, 3}, doubles({0, 1, 2, 3, 4, 5, 6, 7, 8})), "skipped"},
      {"1 x N", matrix("v", {1, 4}, doubles({0, 1, 2, 3})), "skipped"},
      {"three dimensions", matrix("v", {2, 2, 1}, doubles({0, 1, 2, 3})), "skipped"},
      {"dimensions against element count", matrix("v", {3, 2}, doubles({0, 1, 2, 3, 4})), "skipped"},
      {"zero rows", matrix("v", {0, 2}, {}), "skipped"},
      {"negative dimensions", matrix("v", {-1, -2}, doubles({0, 1})), "skipped"},
      {"trailing partial element ignored", matrix("v", {2, 1}, [] {
         // 16 bytes of doubles and 3 stray ones: 19 / 8 gives two whole elements, which is what 2
         // x 1 asks for.
         Buf b = doubles({1, 2});
         b.insert(b.end(), {1, 2, 3});
         return b;
       }()), "1|2"},
      {"double class stored as uint8", matrix("v", {2, 1}, {5, 250}, 2), "5|250"},
      {"int8", matrix("v", {2, 1}, {0xFF, 0x80}, 1), "-1|-128"},
      {"int16", matrix("v", {2, 1}, mat_le_bytes(std::vector<std::int16_t>{-2, 30000}), 3), "-2|30000"},
      {"uint16", matrix("v", {2, 1}, mat_le_bytes(std::vector<std::uint16_t>{65535, 1}), 4), "65535|1"},
      {"int32", matrix("v", {2, 1}, mat_le_bytes(std::vector<std::int32_t>{-70000, 3}), 5), "-70000|3"},
      {"uint32", matrix("v", {2, 1}, mat_le_bytes(std::vector<std::uint32_t>{4000000000u, 3}), 6), "4000000000|3"},
      {"single", matrix("v", {2, 1}, mat_le_bytes(std::vector<float>{0.5f, -2.25f}), 7, 7), "0.5|-2.25"},
      {"uint64 class holding doubles", matrix("v", {2, 1}, doubles({1, 2}), 9, 15), "1|2"},
      {"int64 data", matrix("v", {2, 1}, mat_le_bytes(std::vector<std::int64_t>{1, 2}), 12), "skipped"},
      {"uint64 data", matrix("v", {2, 1}, mat_le_bytes(std::vector<std::uint64_t>{1, 2}), 13), "skipped"},
      {"logical class 9 stored as uint8", matrix("flag", {2, 1}, {1, 0}, 2, 9), "1|0"},
      {"white-space name", matrix(" \t\xC2\xA0 ", {2, 1}, doubles({1, 2})), "skipped"},
      {"empty name", matrix("", {2, 1}, doubles({1, 2})), "skipped"},
  };
  for (const Case& c : cases) {
    // The parser takes the contents of a matrix element without its outer tag, hence
    // mat_matrix_data here and mat_matrix where a whole file is built. The times are compared as
    // stored, with no origin subtracted: {5, 250} stays "5|250".
    auto v = parse_mat_matrix(mat_matrix_data(c.m));
    std::string got = "skipped";
    if (v) {
      got.clear();
      for (std::size_t k = 0; k < v->times.size(); ++k) got += (k ? "," : "") + fmt::format("{}", v->times[k]);
      got += "|";
      for (std::size_t k = 0; k < v->values.size(); ++k) got += (k ? "," : "") + fmt::format("{}", v->values[k]);
    }
    EXPECT_EQ(got, c.outcome) << c.what;
  }
}

TEST_F(Mat, DamagedSubElementsSkipTheVariable) {
  // The undamaged matrix has to parse first; otherwise the refusals below would prove nothing
  // about the damage.
  const Buf good = mat_matrix_data(matrix("speed", {2, 1}, doubles({1, 2})));
  ASSERT_TRUE(parse_mat_matrix(good));

  Buf cut = good;
  cut.resize(cut.size() - 1);  // real part one byte short of its count
  Buf empty_flags;
  put_bytes(empty_flags, mat_element(6, {}));
  // The first 16 bytes are the array flags, a tag of 8 and data of 8. They give way to an element
  // of the same type 6 with no data, so there is no class to read.
  put_bytes(empty_flags, Buf(good.begin() + 16, good.end()));
  Buf huge_count = good;
  // The dimensions tag starts at byte 16, its little-endian count at byte 20. Setting the lowest
  // and highest byte turns 8 into 0x7F0000FF, about 2.1 billion, which is still positive in a
  // signed 32-bit integer.
  huge_count[16 + 4] = 0xFF, huge_count[16 + 7] = 0x7F;  // dimensions byte count far past the end

  for (const Buf& b : {cut, empty_flags, huge_count, Buf{}, Buf(3, 0)})
    EXPECT_FALSE(parse_mat_matrix(b));

  // Trailing NULs, then Unicode white space, are trimmed from the name; an invalid byte becomes U+FFFD.
  auto named = parse_mat_matrix(mat_matrix_data(matrix(std::string("\xE2\x80\x83oil\xFF \0\0", 9), {2, 1},
                                                       doubles({1, 2}))));
  ASSERT_TRUE(named);
  // The name is built with an explicit length of 9, because a plain literal would end at its first
  // NUL. The NUL must be removed before the white space, as it stands behind the space to be
  // trimmed.
  EXPECT_EQ(named->name, "oil\xEF\xBF\xBD");
}

// The origin is 100, the earliest first time. In "gear" the second sample at 101 and the one at
// NaN are dropped, so 1, 2, 3, 4 remain at 0 to 3. "never" has no finite time and yields no
// channel, whereas the NaN in "nan value" is kept.
TEST_F(Mat, ChannelsKeepTheirOwnTimeFromTheEarliestStart) {
  const Buf file = mat_file({
      mat_doubles("rpm", 3, 2, {100.0, 100.1, 100.2, 3000, 3100, 3200}),
      mat_doubles("lambda", 2, 2, {100.5, 101.5, 0.9, 1.1}),
      mat_doubles("gear", 6, 2, {100, 101, 101, 102, kNaN, 103, 1, 2, 9, 3, 9, 4}),
      mat_doubles("never", 2, 2, {kNaN, kNaN, 1, 2}),
      mat_doubles("nan value", 2, 2, {100, 100.25, kNaN, 5}),
  });
  auto ds = read_mat_file(write_temp("channels.mat", file));
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(summary(ds),
            "rpm 0,0.09999999999999432,0.20000000000000284|3000,3100,3200; lambda 0.5,1.5|0.9,1.1; "
            "gear 0,1,2,3|1,2,3,4; nan value 0,0.25|nan,5");
  // The master axis is just the start and the latest end of any channel, here gear's 103 - 100.
  EXPECT_EQ(ds->time, (std::vector<double>{0, 3}));
  EXPECT_TRUE(ds->info.empty());
  EXPECT_FALSE(ds->epoch_utc || ds->epoch_hint_utc);
  EXPECT_NE(ds->source.find("tv_mat_"), std::string::npos);
  for (const Channel& c : ds->channels) {
    EXPECT_EQ(c.filter.kind, Filter::Kind::None);
    EXPECT_FALSE(c.cal || c.formula || c.is_virtual);
    EXPECT_EQ(c.time->size(), c.values.size());
  }
  EXPECT_TRUE(read_mat_file("/nonexistent/dir/x.mat").error().starts_with("Cannot open file: "));
}

TEST_F(Mat, CompressedElements) {
  const Buf first = mat_compressed(mat_doubles("a", 2, 1, {1, 10}));
  // With a size that happened to be a multiple of 8, a walk that wrongly rounds up to the next
  // boundary would still find the following element.
  ASSERT_NE(first.size() % 8, 0u) << "the test needs an unpadded compressed element";
  const Buf file = mat_file({
      first,
      mat_doubles("b", 2, 1, {2, 20}),
      mat_element(15, Buf(21, 0x55), false),                                // not a zlib stream
      mat_compressed(mat_element(2, Buf(16, 1))),                           // inflates to no matrix
      mat_compressed(mat_doubles("big", 20000, 2, std::vector<double>(40000, 1.0))),
      mat_compressed(mat_doubles("c", 2, 1, {3, 30})),
  });
  // The origin is 1, so b starts at 1 and c at 2. "big" has 20000 samples all at time 1, of which
  // only the first survives. Both bad elements are passed over without ending the walk.
  EXPECT_EQ(summary(load(file)), "a 0|10; b 1|20; big 0|1; c 2|30");
  // "big" inflates to 20000 * 2 * 8 = 320000 bytes of data, well over this limit of 65536, while
  // the small matrices stay under it.
  auto vars = parse_mat_v5(file, 64 * 1024);
  ASSERT_TRUE(vars);
  std::string names;
  for (const auto& v : *vars) names += v.name + " ";
  EXPECT_EQ(names, "a b c ");  // the element over the limit is skipped, the walk goes on
}

TEST_F(Mat, FirstMatMemberOfAZip) {
  const Buf good = mat_file({mat_doubles("speed", 2, 1, {5, 50})});
  const Buf other = mat_file({mat_doubles("other", 2, 1, {5, 50})});
  struct Case {
    const char* what;
    Buf zip;
    std::string outcome;
  };
  // The first member whose name ends in .mat decides the outcome. If it is damaged or cannot be
  // extracted, its own message is returned and the sound second member is not tried. Names like
  // "data.mat.txt" and "mat" do not count.
  const Case cases[] = {
      {"first .mat in any case", build_zip({zip_member("notes.txt", to_bytes("x")), zip_member("run/data.MAT", good, 8),
                                            zip_member("other.mat", other)}),
       "speed 0|50"},
      {"damaged first member, sound second", build_zip({zip_member("data.MAT", Buf(127, 0)), zip_member("other.mat", other)}),
       "Truncated MAT file."},
      {"member that does not extract", build_zip({zip_member("data.mat", good, 12), zip_member("other.mat", other)}),
       "Unsupported zip compression method (12)."},
      {"no .mat member", build_zip({zip_member("data.mat.txt", good), zip_member("mat", good)}),
       "No readable .mat file in this zip."},
      {"not a zip", good, "No readable .mat file in this zip."},
  };
  // This form is given the bytes of the zip, so "a.zip" need not exist.
  for (const Case& c : cases) EXPECT_EQ(summary(read_mat_in_zip("a.zip", c.zip)), c.outcome) << c.what;

  const auto path = write_temp("run.zip", build_zip({zip_member("x.mat", good)}));
  auto ds = read_mat_in_zip(path);
  ASSERT_TRUE(ds) << ds.error();
  // The source shown is the zip itself, not the member read from it.
  EXPECT_EQ(ds->source, path_display(path));
  EXPECT_TRUE(read_mat_in_zip("/nonexistent/dir/x.zip").error().starts_with("Cannot open file: "));
}

TEST_F(Mat, FrenchMessages) {
  UI_LANG = 0;
  EXPECT_EQ(load(Buf(10, 0)).error(), "Fichier MAT tronqué.");
  EXPECT_EQ(load(mat_header()).error(), "Aucun canal utilisable dans le fichier MAT.");
  EXPECT_EQ(read_mat_in_zip("a.zip", Buf{}).error(), "Aucun fichier .mat lisible dans ce zip.");
  // The language is global and outlives the fixture, whose TearDown does not reset it.
  UI_LANG = 1;
}

// MAT files written by MATLAB and Octave: each loads or is refused with a message.
TEST_F(Mat, RealFiles) {
  TV_REQUIRE_REALDATA();
  const std::filesystem::path dir = test::realdata_dir("mat");
  const std::string none = "No usable channel in the MAT file.";
  struct Case {
    const char* file;
    std::string outcome;
  };
  // Three kinds of refusal are told apart: a file too short, a header that is not little-endian
  // v5, and a header that is accepted but followed by no usable variable.
  const Case cases[] = {
      {"little_endian.mat", "floats 0,1|3,4"},
      {"testbool_8_WIN64.mat", "testbools 0|0"},
      {"big_endian.mat", "Unrecognised MAT file (not little-endian v5)."},
      {"testdouble_6.1_SOL2.mat", "Unrecognised MAT file (not little-endian v5)."},
      {"testdouble_4.2c_SOL2.mat", "Truncated MAT file."},
      {"testdouble_7.4_GLNX86.mat", none},     {"testmatrix_7.4_GLNX86.mat", none},
      {"testmulti_7.4_GLNX86.mat", none},      {"testcomplex_7.4_GLNX86.mat", none},
      {"test3dmatrix_7.4_GLNX86.mat", none},   {"teststruct_7.4_GLNX86.mat", none},
      {"testcell_7.4_GLNX86.mat", none},       {"testsparse_7.4_GLNX86.mat", none},
      {"teststring_7.4_GLNX86.mat", none},     {"testhdf5_7.4_GLNX86.mat", none},
      {"testdouble_6.5.1_GLNX86.mat", none},   {"testmatrix_6.5.1_GLNX86.mat", none},
      {"teststruct_6.5.1_GLNX86.mat", none},   {"corrupted_zlib_data.mat", none},
      {"corrupted_zlib_checksum.mat", none},   {"malformed1.mat", none},
      {"bad_miuint32.mat", none},              {"test_skip_variable.mat", none},
      {"testmatlabstring_7_WIN64.mat", none},  {"one_by_zero_char.mat", none},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(read_mat_file(dir / c.file)), c.outcome) << c.file;

  // The compressed elements of a MATLAB 7 file are not padded: the walk reaches the second one.
  auto bytes = read_whole_file(dir / "testmulti_7.4_GLNX86.mat");
  ASSERT_TRUE(bytes);
  // The elements start after the 128-byte header.
  std::uint64_t pos = 128, elements = 0;
  while (pos + 8 <= bytes->size()) {
    ++elements;
    // Each element is an 8-byte tag, with the length in its second half, then that many bytes. The
    // loop condition guarantees a whole tag, so the length can be read without checking the
    // result.
    pos += 8 + *load_le<std::uint32_t>(*bytes, pos + 4);
  }
  // Landing exactly on the end shows that no padding was skipped or missed on the way.
  EXPECT_EQ(pos, bytes->size());
  EXPECT_EQ(elements, 2u);

  // A real file as the member of a zip.
  auto le = read_whole_file(dir / "little_endian.mat");
  ASSERT_TRUE(le);
  EXPECT_EQ(summary(read_mat_in_zip("a.zip", build_zip({zip_member("little_endian.mat", *le, 8)}))),
            "floats 0,1|3,4");
}

}  // namespace
}  // namespace tv
