#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/bytes.h"
#include "base/channel.h"
#include "base/file.h"
#include "base/lang.h"
#include "base/result.h"
#include "base/utf.h"
#include "base/zlib.h"

namespace tv {
namespace {

Result<int> half(int x) {
  if (x % 2) return fail(trf("{} est impair", "{} is odd", x));
  return x / 2;
}

TEST(Result, ValueAndMessage) {
  UI_LANG = 1;
  auto a = half(4);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 2);
  auto b = half(3);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), "3 is odd");
  UI_LANG = 0;
  EXPECT_EQ(half(5).error(), "5 est impair");
  Result<void> ok;
  EXPECT_TRUE(ok);
  Result<std::string> s = std::string("x");
  EXPECT_EQ(*s, "x");
}

TEST(Bytes, BoundsAreChecked) {
  const std::uint8_t d[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(load_le<std::uint16_t>(d, 0), 0x0201);
  EXPECT_EQ(load_be<std::uint16_t>(d, 0), 0x0102);
  EXPECT_EQ(load_le<std::uint32_t>(d, 1), 0x05040302u);
  EXPECT_FALSE(load_le<std::uint32_t>(d, 2));
  EXPECT_FALSE(load_le<std::uint8_t>(d, UINT64_MAX));
  EXPECT_FALSE(load_bytes(d, 4, UINT64_MAX));
  ByteReader r(d);
  std::uint32_t v;
  ASSERT_TRUE(r.le(v));
  EXPECT_FALSE(r.le(v));
  EXPECT_EQ(r.pos(), 4u);
}

TEST(Utf, ValidationDecodingTrimming) {
  EXPECT_TRUE(is_valid_utf8("abc °C €"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(utf8_lossy(std::string_view("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
  const std::uint8_t le[] = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE};  // A, U+1F600
  EXPECT_EQ(utf16le_to_utf8(le), "A\xF0\x9F\x98\x80");
  const std::uint8_t l1[] = {0xB0, 'C'};
  EXPECT_EQ(latin1_to_utf8(l1), "°C");
  EXPECT_EQ(trim_unicode("\xC2\xA0 x y\t\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode("é"), "é");
}

TEST(Zlib, RoundTripAndCap) {
  std::string text(100000, 'a');
  std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto z = zlib_deflate(in);
  auto back = zlib_inflate(z);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), text.size());
  EXPECT_FALSE(zlib_inflate(z, 1000));
  EXPECT_TRUE(zlib_inflate(z, text.size()));
  auto g = gzip_inflate(gzip_deflate(in), 200000);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size(), text.size());
  auto r = raw_inflate(raw_deflate(in));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), text.size());
  z.resize(z.size() / 2);
  EXPECT_FALSE(zlib_inflate(z));
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(zlib_inflate(junk));
}

TEST(File, AtomicWriteKeepsProtectedFiles) {
  auto dir = std::filesystem::temp_directory_path() / "tv_base_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto p = dir / "a.txt";
  ASSERT_TRUE(write_file_atomic(p, std::string_view("one")));
  ASSERT_TRUE(write_file_atomic(p, std::string_view("two")));
  EXPECT_EQ(*read_text_file(p), "two");
  std::filesystem::permissions(p, std::filesystem::perms::owner_read);
  EXPECT_FALSE(write_file_atomic(p, std::string_view("three")));
  EXPECT_EQ(*read_text_file(p), "two");
  EXPECT_FALSE(read_whole_file(dir / "missing"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(dir);
}

TEST(Channel, WorkerResultsAndSenderGone) {
  auto [tx, rx] = make_channel<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 3; ++i) tx.send(i);
  });
  t.join();
  std::vector<int> got;
  while (auto v = rx.try_recv()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(rx.disconnected());

  auto [s1, r1] = make_oneshot<std::string>();
  std::optional<std::string> out;
  EXPECT_EQ(r1.poll(out), PollState::Pending);
  std::move(s1).send("done");
  EXPECT_EQ(r1.poll(out), PollState::Ready);
  EXPECT_EQ(out, "done");

  auto [s2, r2] = make_oneshot<int>();
  { auto gone = std::move(s2); }
  std::optional<int> none;
  EXPECT_EQ(r2.poll(none), PollState::SenderGone);
}

}  // namespace
}  // namespace tv
