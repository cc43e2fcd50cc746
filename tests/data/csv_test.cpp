#include <gtest/gtest.h>

#include "support/sanitizer.h"
#include "support/series_expect.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include "base/lang.h"
#include "base/thread.h"
#include "data/csv.h"
#include "support/peak_memory.h"
#include "support/realdata.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
const double N = std::nan("");

class CsvTest : public testing::Test {
 protected:
  void SetUp() override {
    UI_LANG = 1;
    dir_ = fs::temp_directory_path() / ("tv_csv_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    UI_LANG = 1;
    fs::remove_all(dir_);
  }

  fs::path write(const std::string& bytes, const std::string& name = "capture.csv") {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  Result<Dataset> load(const std::string& bytes) { return read_csv_capture(write(bytes)); }

  fs::path dir_;
};

// "YYYY-MM-DD HH:MM:SS.ffffff" of a UTC Unix time in microseconds.
std::string stamp(std::int64_t us) {
  using namespace std::chrono;
  return date::format("%F %T", sys_time<microseconds>(microseconds(us)));
}

using test::expect_series;

TEST_F(CsvTest, Messages) {
  struct Case {
    std::string bytes;
    std::string english, french;  // whole message, or its start when it ends with ": "
  };
  const Case cases[] = {
      {"", "The CSV needs a time column and at least one channel.",
       "Le CSV doit contenir une colonne de temps et au moins un canal."},
      {"\n\r\n\n", "The CSV needs a time column and at least one channel.",
       "Le CSV doit contenir une colonne de temps et au moins un canal."},
      {"time\n2024-05-01 10:00:00\n", "The CSV needs a time column and at least one channel.",
       "Le CSV doit contenir une colonne de temps et au moins un canal."},
      {"time,a\n", "No usable data in the file.", "Aucune donnée exploitable dans le fichier."},
      {"time,a\r\n\r\n\n", "No usable data in the file.",
       "Aucune donnée exploitable dans le fichier."},
      {"time,\xC3\x28\n1,2\n", "Unreadable header: ", "En-tête illisible : "},
      {"time,a\n1,2\n3,\xFF\n", "Unreadable row: ", "Ligne illisible : "},
      {"time,a\n1,\"2\xED\xA0\x80\"\n", "Unreadable row: ", "Ligne illisible : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    for (unsigned char lang : {1, 0}) {
      UI_LANG = lang;
      auto r = load(c.bytes);
      ASSERT_FALSE(r);
      const std::string& want = lang == 1 ? c.english : c.french;
      if (want.ends_with(": "))
        EXPECT_TRUE(r.error().starts_with(want) && r.error().size() > want.size()) << r.error();
      else
        EXPECT_EQ(r.error(), want);
    }
  }
}

TEST_F(CsvTest, RowErrorsNameTheLine) {
  auto r = load("time,a\r\n1,2\r\n\r\n\"x\ny\",3\r\n4,\xC0\xAF\r\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Unreadable row: line 6: invalid UTF-8 text");
}

TEST_F(CsvTest, FileSystemErrors) {
  auto missing = read_csv_capture(dir_ / "absent.csv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Cannot open file: No such file")) << missing.error();
  UI_LANG = 0;
  missing = read_csv_capture(dir_ / "absent.csv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Impossible d'ouvrir le fichier : ")) << missing.error();

  UI_LANG = 1;
  auto folder = read_csv_capture(dir_);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("Unreadable header: ")) << folder.error();
}

TEST_F(CsvTest, DialectAndCells) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;  // per channel
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBFtime,a\n0,1\n", {"a"}, {{1}}},
      {"mark only at the very start",
       "\xEF\xBB\xBFtime,\xEF\xBB\xBF"
       "a\n0,1\n",
       {"\xEF\xBB\xBF"
        "a"},
       {{1}}},
      {"short and long rows", "t,a,b\n0,1\n0,1,2,3,4\n0\n", {"a", "b"}, {{1, 1, N}, {N, 2, N}}},
      {"empty cells", "t,a,b\n0,,\n0,1,\n", {"a", "b"}, {{N, 1}, {N, N}}},
      {"quoted decimal comma", "t,a,b\n0,\"1,5\",2\n", {"a", "b"}, {{N}, {2}}},
      {"unquoted decimal comma splits", "t,a,b\n0,1,5\n", {"a", "b"}, {{1}, {5}}},
      {"spaces", "t, a ,b\n0,  1.5 ,\t-2\t\n", {" a ", "b"}, {{1.5}, {-2}}},
      {"unicode spaces",
       "t,a\n0,\xC2\xA0"
       "2.5\xE3\x80\x80\n",
       {"a"},
       {{2.5}}},
      {"number forms",
       "t,a\n0,+1.5\n0,-.5\n0,1e3\n0,1.\n0,inf\n0,-Infinity\n0,NaN\n0,+inf\n0,1e400\n",
       {"a"},
       {{1.5, -0.5, 1000, 1, INFINITY, -INFINITY, N, INFINITY, INFINITY}}},
      {"not numbers",
       "t,a\n0,+-1\n0,++1\n0,.\n0,1e\n0,0x10\n0,1 2\n0,infinit\n0,nan(1)\n0,+\n",
       {"a"},
       {{N, N, N, N, N, N, N, N, N}}},
      {"quoted cells",
       "t,\"a,\"\"b\"\"\",c\n0,\"1\",\"x\"\"y\"\n0,\" 2 \",\"3\"\n",
       {"a,\"b\"", "c"},
       {{1, 2}, {N, 3}}},
      {"text after closing quote", "t,a\n0,\"1\"5\n0,1\"\"\n", {"a"}, {{15, N}}},
      {"line break inside quotes", "t,\"a\nb\",c\n0,\"1\r\n\",2\n", {"a\nb", "c"}, {{1}, {2}}},
      {"empty and repeated names", "t,,x,x\n0,1,2,3\n", {"", "x", "x"}, {{1}, {2}, {3}}},
      {"CR records", "t,a\r0,1\r\r0,2\r", {"a"}, {{1, 2}}},
      {"CRLF and blank lines", "\r\n\nt,a\r\n\r\n0,1\r\n\n0,2", {"a"}, {{1, 2}}},
      {"last field quoted at end of file", "t,a\n0,\"7", {"a"}, {{7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = load(c.bytes);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->channels.size(), c.names.size());
    for (std::size_t j = 0; j < c.names.size(); ++j) {
      const Channel& ch = r->channels[j];
      EXPECT_EQ(ch.name, c.names[j]);
      expect_series(ch.values, c.values[j]);
      EXPECT_FALSE(ch.time || ch.cal || ch.formula || ch.is_virtual);
    }
    EXPECT_EQ(r->time.size(), c.values[0].size());
  }
}

// Plain decimals of every length are read as correctly rounded doubles, like strtod.
TEST_F(CsvTest, DecimalsMatchStrtod) {
  std::mt19937_64 rng(7);
  std::vector<std::string> cells;
  for (int i = 0; i < 20000; ++i) {
    std::string s = rng() % 2 ? "-" : "";
    const int n_int = static_cast<int>(rng() % 21), n_frac = static_cast<int>(rng() % 25);
    for (int k = 0; k < n_int; ++k) s += static_cast<char>('0' + rng() % 10);
    if (n_frac > 0 || rng() % 3 == 0) s += '.';
    for (int k = 0; k < n_frac; ++k) s += static_cast<char>('0' + rng() % 10);
    if (n_int + n_frac == 0) s += '0';
    if (i % 5 == 0) s += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    cells.push_back(s);
  }
  std::string text = "t,a,b\n";
  for (std::size_t i = 0; i + 1 < cells.size(); i += 2)
    text += "0," + cells[i] + "," + cells[i + 1] + "\n";
  auto r = load(text);
  ASSERT_TRUE(r) << r.error();
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    const double got = r->channels[i % 2].values[i / 2];
    ASSERT_EQ(got, std::strtod(cells[i].c_str(), nullptr)) << cells[i];
  }
}

TEST_F(CsvTest, TimeAxisAndEpoch) {
  constexpr std::int64_t k2024 = 1714557600'000000;  // 2024-05-01 10:00:00 UTC
  constexpr std::int64_t k1999 = 928238400'000000;   // 1999-06-01 12:00:00 UTC
  struct Case {
    const char* what;
    std::vector<std::string> cells;
    std::vector<double> time;
    std::optional<double> epoch;
  };
  const Case cases[] = {
      {"100 Hz with a fraction",
       {"2024-05-01 10:00:00.00", "2024-05-01 10:00:00.01", "2024-05-01 10:00:00.02"},
       {0, 0.01, 0.02},
       1714557600.0},
      {"with and without a fraction",
       {"2024-05-01 10:00:00", " 2024-05-01 10:00:01.5\t"},
       {0, 1.5},
       1714557600.0},
      {"single digits", {"2024-5-1 9:0:0", "2024-05-01 09:00:00.25"}, {0, 0.25}, 1714554000.0},
      {"fraction to the nanosecond",
       {"2024-05-01 10:00:00", "2024-05-01 10:00:00.1234567", "2024-05-01 10:00:00.0000019999999"},
       {0, 0.123456, 0.000001},
       1714557600.0},
      {"T between date and time",
       {"2024-05-01T10:00:00", "2024-05-01T10:00:01"},
       {0, 1},
       std::nullopt},
      {"no parsable date", {"12.5", "", "x", "2024-02-30 10:00:00"}, {0, 1, 2, 3}, std::nullopt},
      {"rejected forms",
       {"2024-05-01 10:00:00", "2024-05-01 24:00:00", "2024-05-01 10:60:00", "2024-05-01 10:00:00.",
        "2024-05-01 10:00:00 UTC", "24-05-01 10:00:00", "2024-05-01  10:00:00",
        "2024/05/01 10:00:00"},
       {0, 1, 2, 3, 4, 5, 6, 7},
       1714557600.0},
      {"all in 1999",
       {stamp(k1999), stamp(k1999 + 20000), stamp(k1999 + 40000)},
       {0, 0.02, 0.04},
       std::nullopt},
      {"unreadable middle row",
       {stamp(k2024 + 5'000000), stamp(k2024 + 5'010000), "??", stamp(k2024 + 5'030000)},
       {0, 0.01, 2, 0.03},
       1714557605.0},
      {"first valid row is not the first row",
       {"x", stamp(k2024 + 7'000000), stamp(k2024 + 7'500000)},
       {0, 0, 0.5},
       1714557607.0},
      {"single row", {stamp(k2024)}, {0}, 1714557600.0},
      {"single row in 1999", {stamp(k1999)}, {0}, std::nullopt},
      {"exactly 2000-01-01 is not after 2000",
       {"2000-01-01 00:00:00", "2000-01-01 00:00:01"},
       {0, 1},
       std::nullopt},
      {"just after 2000", {"2000-01-01 00:00:00.000001"}, {0}, 946684800.000001},
      {"leap day", {"2024-02-29 00:00:00", "2024-03-01 00:00:00"}, {0, 86400}, 1709164800.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "time,v\n";
    for (const auto& cell : c.cells) text += cell + ",1\n";
    auto r = load(text);
    ASSERT_TRUE(r) << r.error();
    expect_series(r->time, c.time);
    EXPECT_EQ(r->epoch_utc.has_value(), c.epoch.has_value());
    if (r->epoch_utc && c.epoch) {
      EXPECT_DOUBLE_EQ(*r->epoch_utc, *c.epoch);
    }
    EXPECT_FALSE(r->epoch_hint_utc);
    EXPECT_TRUE(r->info.empty());
    EXPECT_EQ(r->channels[0].values.size(), c.cells.size());
  }
}

TEST_F(CsvTest, ClockJumps) {
  constexpr std::int64_t k1980 = 315532800'000000;
  constexpr std::int64_t k2024 = 1714557605'000000;  // 2024-05-01 10:00:05 UTC
  auto file = [](const std::vector<std::int64_t>& us) {
    std::string text = "time,v\n";
    for (auto u : us) text += stamp(u) + ",0\n";
    return text;
  };

  // 1980 for 500 rows, then 2024: the first 500 rows move to one typical step before row 500.
  std::vector<std::int64_t> us;
  for (int r = 0; r < 1000; ++r) us.push_back((r < 500 ? k1980 : k2024 - 5'000000) + r * 10'000);
  auto r = load(file(us));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->time.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_DOUBLE_EQ(r->time[i], i * 0.01) << i;
  ASSERT_TRUE(r->epoch_utc);
  EXPECT_DOUBLE_EQ(*r->epoch_utc, 1714557600.0);

  // Two jumps, the later one backwards, with an unreadable row inside the first block: each
  // block lines up one typical step (here 20 ms) before the next one.
  us = {k1980,
        k1980 + 20'000,
        k1980 + 40'000,  // block A
        k2024 + 86400'000000LL * 40,
        k2024 + 86400'000000LL * 40 + 20'000,  // block B
        k2024,
        k2024 + 20'000,
        k2024 + 40'000};  // block C, 40 days before B
  std::string text = file(us);
  text.insert(text.find('\n', text.find('\n') + 1) + 1, "bad,0\n");  // after the first data row
  r = load(text);
  ASSERT_TRUE(r) << r.error();
  expect_series(r->time, {0, 1, 0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14});
  EXPECT_DOUBLE_EQ(*r->epoch_utc, 1714557605.0 - 0.10);

  // A backward step of two hours is left as it is and is not a typical step.
  us = {k2024, k2024 + 20'000, k2024 + 40'000, k2024 + 40'000 - 7200'000000LL,
        k2024 + 50'000 - 7200'000000LL};
  r = load(file(us));
  ASSERT_TRUE(r) << r.error();
  expect_series(r->time, {0, 0.02, 0.04, 0.04 - 7200, 0.05 - 7200});
  EXPECT_DOUBLE_EQ(*r->epoch_utc, 1714557605.0);

  // With no step under an hour the typical step is 10 ms.
  us = {k1980, k2024, k2024 + 7200'000000LL};
  r = load(file(us));
  ASSERT_TRUE(r) << r.error();
  expect_series(r->time, {0, 0.01, 7200.01});
}

// Cells of a short row are made up as NaN; a wide header over many short rows would make up far
// more cells than the file holds, and is refused before it exhausts memory.
TEST_F(CsvTest, WideHeaderOverShortRows) {
  std::string header = "t";
  for (int j = 0; j < 20000; ++j) header += ",c";
  auto r = load(header + "\n0,1\n1\n");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->channels.size(), 20000u);
  expect_series(r->channels[0].values, {1, N});
  expect_series(r->channels[19999].values, {N, N});

  std::string rows;
  for (int i = 0; i < 1000; ++i) rows += "1\n";
  r = load(header + "\n" + rows);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Unreadable row: line ")) << r.error();

  // 200 000 names over rows of one value: the refusal costs about the file, not the cells it is
  // refused for (these rows once took 250 MB of columns before the limit was reached).
  header = "time";
  for (int j = 0; j < 200000; ++j) header += fmt::format(",channel_{:06}", j);
  rows.clear();
  for (int i = 0; i < 2000; ++i) rows += fmt::format("{},1\n", i * 0.01);
  const fs::path wide = write(header + "\n" + rows, "wide.csv");
  test::PeakMemory peak;
  r = read_csv_capture(wide);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with("too many missing cells for the size of the file")) << r.error();
#ifndef TV_UNDER_ASAN  // the sanitizer's quarantine keeps freed blocks resident
  if (peak.armed()) EXPECT_LT(peak.rise(), 96u << 20);
#endif
}

// Records straddling the 1 MiB read chunks, a record longer than a chunk, quoted line breaks
// across a chunk boundary, CR-only and CRLF files.
TEST_F(CsvTest, StreamingAcrossChunks) {
  for (const std::string eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(eol));
    std::string text = "time,a,\"b\nc\"" + eol;
    std::vector<double> a, b;
    int rows = 0;
    for (std::size_t k = 0; text.size() < 3'300'000; ++k, ++rows) {
      const double x = static_cast<double>(k) * 0.25 - 1000;
      text += "2024-05-01 10:00:00";
      if (k == 20000) {
        // A cell longer than a whole chunk: a number too large for a double.
        text += ",\"" + std::string(1'500'000, '7') + "\",1" + eol;
        a.push_back(INFINITY);
        b.push_back(1);
        continue;
      }
      if (k % 7 == 0) {
        text += ",\"" + std::to_string(x) + "\",\"q" + eol + "\"" + eol;
        a.push_back(x);
        b.push_back(N);
      } else {
        text += "," + std::to_string(x) + "," + std::to_string(-x) + eol;
        a.push_back(x);
        b.push_back(-x);
      }
      if (k % 1000 == 3) text += eol;  // blank line
    }
    auto r = load(text);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->channels.size(), 2u);
    EXPECT_EQ(r->channels[1].name, "b\nc");
    EXPECT_EQ(r->time.size(), static_cast<std::size_t>(rows));
    expect_series(r->channels[0].values, a);
    expect_series(r->channels[1].values, b);
  }
}

// Real captures of another logger: their time column is not a date and time, so the rows are
// numbered, and the values load.
TEST_F(CsvTest, RealPhoneLoggerFiles) {
  TV_REQUIRE_REALDATA();
  const fs::path dir = test::realdata_dir("csv");

  auto o = read_csv_capture(dir / "sensorlogger-Orientation.csv");
  ASSERT_TRUE(o) << o.error();
  EXPECT_FALSE(o->epoch_utc);
  ASSERT_EQ(o->time.size(), 9199u);
  EXPECT_EQ(o->time.front(), 0);
  EXPECT_EQ(o->time.back(), 9198);
  std::vector<std::string> names;
  for (const auto& c : o->channels) names.push_back(c.name);
  ASSERT_EQ(names, (std::vector<std::string>{"seconds_elapsed", "yaw", "qx", "qz", "roll", "qw",
                                             "qy", "pitch"}));
  const auto& elapsed = o->channels[0].values;
  ASSERT_FALSE(elapsed.empty());
  EXPECT_DOUBLE_EQ(elapsed.front(), 0.0328203125);
  EXPECT_NEAR(elapsed.back(), 91.37, 0.01);
  // About 100.7 Hz from the recorded seconds.
  EXPECT_NEAR((elapsed.size() - 1) / (elapsed.back() - elapsed.front()), 100.7, 0.1);
  for (const auto& c : o->channels)
    for (double v : c.values) ASSERT_TRUE(std::isfinite(v)) << c.name;

  auto l = read_csv_capture(dir / "sensorlogger-Location.csv");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->time.size(), 22u);
  const Channel* lat = nullptr;
  for (const auto& c : l->channels)
    if (c.name == "latitude") lat = &c;
  ASSERT_TRUE(lat);
  ASSERT_FALSE(lat->values.empty());
  EXPECT_NEAR(lat->values[0], 39.2975, 1e-3);

  auto m = read_csv_capture(dir / "sensorlogger-Metadata.csv");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->time.size(), 1u);
  ASSERT_GE(m->channels.size(), 2u);
  EXPECT_EQ(m->channels[0].name, "device name");
  EXPECT_TRUE(std::isnan(m->channels[0].values[0]));  // "iPhone 13"
  EXPECT_DOUBLE_EQ(m->channels[1].values[0], 1745877875750.0);
}

// ---- Rows read in parts on several threads ----------------------------------------------------

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Two outcomes of reading one file: the same message, or the same dataset bit for bit.
void expect_same(const Result<Dataset>& got, const Result<Dataset>& want) {
  ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want))
      << (got ? std::string("loaded") : got.error()) << " / "
      << (want ? std::string("loaded") : want.error());
  if (!want) {
    EXPECT_EQ(got.error(), want.error());
    return;
  }
  EXPECT_EQ(got->source, want->source);
  EXPECT_EQ(got->epoch_utc, want->epoch_utc);
  EXPECT_TRUE(same_bits(got->time, want->time));
  ASSERT_EQ(got->channels.size(), want->channels.size());
  for (std::size_t j = 0; j < want->channels.size(); ++j) {
    EXPECT_EQ(got->channels[j].name, want->channels[j].name);
    EXPECT_TRUE(same_bits(got->channels[j].values, want->channels[j].values))
        << want->channels[j].name;
  }
}

// The file read as one stream, then in parts of every size in `chunks` on 1 and 3 threads.
void expect_parts_read_like_one_stream(const fs::path& file,
                                       const std::vector<std::size_t>& chunks) {
  const auto stream = csv_detail::read_csv(file, 1, 0);
  for (std::size_t chunk : chunks)
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << file.filename() << ", parts of " << chunk << " bytes on "
                                      << threads << " threads");
      bool read_again = false;
      expect_same(csv_detail::read_csv(file, threads, chunk, &read_again), stream);
      EXPECT_FALSE(read_again);
    }
}

// Rows of every shape the dialect allows, where the parts' boundaries fall anywhere: quoted
// cells holding line breaks of each kind, doubled quotes, quotes inside unquoted cells, blank
// lines, LF, CRLF and CR records, short and long rows, unreadable times and cells.
std::string awkward_capture(std::uint32_t seed, int rows) {
  std::mt19937 rng(seed);
  const char* const eols[] = {"\n", "\r\n", "\r"};
  auto eol = [&] { return std::string(eols[rng() % 3]); };
  std::string text = "time,a,\"b" + eol() + "c\",d" + eol();
  for (int r = 0; r < rows; ++r) {
    std::string t = "2024-05-01 10:" + std::to_string(10 + r / 60 % 50) + ":" +
                    std::to_string(10 + r % 50) + "." + std::to_string(rng() % 1000);
    switch (rng() % 12) {
      case 0:
        text += "\"" + t + "\",\"1.5\",\"x\"\"y\",\"" + std::to_string(r) + "\"";
        break;
      case 1:
        text += t + ",\"a" + eol() + "b\"," + std::to_string(r) + ",\"" + eol() + eol() + "\"";
        break;
      case 2:
        text += t + ",1\"2,\"3\"4," + std::to_string(-r);
        break;
      case 3:
        text += t;
        break;
      case 4:
        text += t + ",,,,,9,9";
        break;
      case 5:
        text += "not a time," + std::to_string(r * 0.25) + ",2e3,inf";
        break;
      case 6:
        text += eol();
        break;  // a blank line
      case 7:
        text += t + ", 7 ,\" 8 \",\"\"";
        break;
      default:
        text += t + "," + std::to_string(r * 0.01) + "," + std::to_string(-r * 0.5) + "," +
                std::to_string(r % 7);
    }
    text += eol();
  }
  return text;
}

TEST_F(CsvTest, PartsReadLikeOneStream) {
  std::vector<std::size_t> chunks;
  for (std::size_t c = 1; c <= 48; ++c) chunks.push_back(c);
  for (std::size_t c : {61, 97, 256, 1000, 4096}) chunks.push_back(c);
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const fs::path file =
        write(awkward_capture(seed, 150), "awkward" + std::to_string(seed) + ".csv");
    expect_parts_read_like_one_stream(file, chunks);
  }
  // A quoted cell much longer than the parts, and a file that ends inside a quoted cell.
  const fs::path file =
      write("t,a,b\n0,1,2\n0,\"" + std::string(5000, '\n') + "\",3\n1,\"4\n\n", "long.csv");
  expect_parts_read_like_one_stream(file, {1, 5, 64, 1000});
  // Threads the system refuses: fewer threads read the same rows.
  fail_next_thread_starts(2);
  expect_same(csv_detail::read_csv(file, 4, 64), csv_detail::read_csv(file, 1, 0));
}

// The first failure in file order is the one reported, with its line, whichever part holds it.
TEST_F(CsvTest, PartsReportTheFirstFailure) {
  std::vector<std::size_t> chunks{1, 2, 3, 7, 16, 33, 100, 999};
  for (unsigned lang : {0, 1}) {
    UI_LANG = lang;
    for (std::uint32_t seed : {4u, 5u}) {
      std::string text = awkward_capture(seed, 120);
      // Invalid UTF-8 inside a quoted cell of a later row, and again further on.
      const std::size_t at = text.size() * 2 / 3;
      text.insert(text.find('\n', at) + 1, "2024-05-01 10:00:00,\"x\n\xC3\x28\",1\n");
      text += "2024-05-01 10:00:00,\xFF\n";
      expect_parts_read_like_one_stream(write(text, "bad" + std::to_string(seed) + ".csv"), chunks);
    }
  }
  {
    // Too many made-up cells: the count passes the limit in a later part, once the columns are
    // made (1000 channels over rows without cells) and when the rows could not even fit.
    std::string header = "t";
    for (int j = 0; j < 1000; ++j) header += ",c";
    std::string rows;
    for (int i = 0; i < 4283; ++i) rows += "1\n";
    const fs::path fits = write(header + "\n" + rows, "fits.csv");
    ASSERT_FALSE(csv_detail::read_csv(fits, 1, 0));
    expect_parts_read_like_one_stream(fits, {64, 1000});
    header.clear();
    for (int j = 0; j < 20; ++j) header += header.empty() ? "t" : ",c";
    header += std::string(20000, ',');
    rows.clear();
    for (int i = 0; i < 1000; ++i) rows += "1\r\n";
    expect_parts_read_like_one_stream(write(header + "\r\n" + rows, "wide.csv"), {10, 333});
  }
}

TEST_F(CsvTest, RealFilesReadInPartsLikeOneStream) {
  TV_REQUIRE_REALDATA();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(test::realdata_dir("csv"))) {
    if (entry.path().extension() != ".csv") continue;
    ++files;
    expect_parts_read_like_one_stream(entry.path(), {1, 7, 100, 4096, 65536});
    expect_same(read_csv_capture(entry.path()), csv_detail::read_csv(entry.path(), 1, 0));
  }
  EXPECT_GE(files, 3);
}

TEST_F(CsvTest, SampleRecordingLoads) {
  const fs::path sample = fs::path(TV_SOURCE_DIR) / "examples" / "sample_lapping.csv";
  auto r = read_csv_capture(sample);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->time.size(), 60000u);
  ASSERT_EQ(r->channels.size(), 15u);
  ASSERT_TRUE(r->epoch_utc);
  EXPECT_GT(*r->epoch_utc, kUtcValidAfter);
  EXPECT_NEAR(r->time.back(), 599.99, 1e-6);
  for (const auto& c : r->channels)
    for (double v : c.values) ASSERT_TRUE(std::isfinite(v)) << c.name;
}

}  // namespace
}  // namespace tv
