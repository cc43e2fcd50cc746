/*
 * Builds small zip archives in memory, some deliberately malformed, and compares what the reader
 * makes of them with an expected listing, content or message. open_zip_archive turns the bytes
 * into entries, read_zip_entry unpacks one entry, and read_zip_member starts from a name instead.
 * Failures come back as message strings in the language chosen by the global UI_LANG, so the
 * fixture sets it before each test. The last test runs the same calls over archives read from
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/lang.h"
#include "data/zip.h"
#include "support/realdata.h"
#include "support/zip_fixture.h"

namespace tv {
namespace {

using test::build_zip;
using test::to_bytes;
using test::ZipMember;
using test::ZipOptions;
using test::zip_member;
using Buf = std::vector<std::uint8_t>;

class Zip : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
};

// The separator depends on the text so far being empty, so {a, b} gives "a,b" and no entries give
// an empty string.
std::string entry_names(const std::vector<ZipEntry>& es) {
  std::string s;
  for (const auto& e : es) s += (s.empty() ? "" : ",") + e.name;
  return s;
}

TEST_F(Zip, ArchiveLevelOutcomes) {
  const auto m = [](const char* name) { return zip_member(name); };
  const ZipOptions o;
  // A directory entry whose name length reaches past the end record and the buffer.
  Buf name_past_end = build_zip({m("abc")});
  // The directory entry starts at 33, after a 30-byte local header, the 3-byte name and no data.
  // Its name length is a little-endian 16-bit field 28 bytes in, so E8 03 reads as 0x03E8.
  name_past_end[30 + 3 + 28] = 0xE8;  // name length 1000
  name_past_end[30 + 3 + 29] = 0x03;
  struct Case {
    const char* what;
    Buf bytes;
    std::string names_or_error;
  };
  // An end record takes 22 bytes, so 21 cannot hold one. Its comment length has 16 bits, so the
  // signature lies at most 65,535 + 22 bytes before the end. The entry count is an upper bound: 5
  // with three entries lists three, 2 lists two. A count of 0xFFFF, or a size or offset of
  // 0xFFFFFFFF, is the ZIP64 marker for a value kept elsewhere.
  const Case cases[] = {
      {"21 bytes", Buf(21, 0), "File too short to be a zip."},
      {"empty end record", build_zip({}), ""},
      {"70,000 zeros", Buf(70000, 0), "Invalid zip (end of central directory not found)."},
      {"65,535-byte comment", build_zip({m("x")}, o.with_comment(std::string(65535, 'c'))), "x"},
      {"65,537-byte comment: out of reach", build_zip({}, o.with_comment(std::string(65537, 'c'))),
       "Invalid zip (end of central directory not found)."},
      {"count 5, 3 entries", build_zip({m("a"), m("b"), m("c")}, o.with_entry_count(5)), "a,b,c"},
      {"count 2 of 3", build_zip({m("a"), m("b"), m("c")}, o.with_entry_count(2)), "a,b"},
      {"directory offset past the end", build_zip({m("a")}, o.with_dir_offset(1000000)), ""},
      {"name past the end", name_past_end, "Truncated zip (central directory)."},
      {"ZIP64 count", build_zip({m("a")}, o.with_entry_count(0xFFFF)), "Unsupported zip (ZIP64 archive)."},
      {"ZIP64 size", build_zip({m("a")}, o.with_dir_size(0xFFFFFFFF)), "Unsupported zip (ZIP64 archive)."},
      {"ZIP64 offset", build_zip({m("a")}, o.with_dir_offset(0xFFFFFFFF)), "Unsupported zip (ZIP64 archive)."},
  };
  for (const Case& c : cases) {
    auto r = open_zip_archive(c.bytes);
    // One column serves both outcomes: an empty string stands for an archive that opens with no
    // entries, since a failure carries a message.
    EXPECT_EQ(r ? entry_names(*r) : r.error(), c.names_or_error) << c.what;
  }
}

TEST_F(Zip, ReadsStoredAndDeflatedMembersByExactName) {
  Buf big(100000);
  // The pattern repeats every 251 bytes, so it deflates well, while neighbouring bytes differ and
  // a shifted or lost byte shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 % 251);
  // The directory walk has to skip 5 extra and 4 comment bytes after the name of big.bin to reach
  // the third entry. The byte 0xFF cannot occur in UTF-8 and is listed as U+FFFD, the bytes EF BF
  // BD.
  const Buf zip = build_zip({
      zip_member("dir/index.seu", to_bytes("stored")).with_local_extra(Buf(40, 0xEE)),
      zip_member("big.bin", big, 8).with_central_extra(Buf(5, 1)).with_central_comment("note"),
      zip_member("dir/index.seu", to_bytes("second of that name")),
      zip_member("bad\xff.txt", to_bytes("x")),
  });
  auto entries = open_zip_archive(zip);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[1].method, 8);
  EXPECT_EQ((*entries)[1].uncompressed_size, big.size());
  EXPECT_EQ((*entries)[3].name, "bad\xEF\xBF\xBD.txt");

  // The local header's longer extra field decides where the data starts.
  auto stored = read_zip_member(zip, "dir/index.seu");
  // Two layers: the outer one can hold an error, the inner one is empty when no member has the
  // name. Both are checked before the double dereference.
  ASSERT_TRUE(stored && *stored);
  // Of two members with the same name, the first in the directory is read.
  EXPECT_EQ(**stored, to_bytes("stored"));
  auto inflated = read_zip_member(zip, "big.bin");
  ASSERT_TRUE(inflated && *inflated);
  EXPECT_EQ(**inflated, big);

  // Case, folder and trailing space all count in a name; a miss is a success without a value, not
  // an error.
  for (const char* other : {"DIR/INDEX.SEU", "index.seu", "big.bin ", ""}) {
    auto r = read_zip_member(zip, other);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r) << other;
  }
  EXPECT_EQ(read_zip_member(Buf(10, 0), "a").error(), "File too short to be a zip.");
}

TEST_F(Zip, MemberExtractionErrors) {
  const Buf payload = to_bytes("payload data that compresses, payload data that compresses");
  const Buf deflated = raw_deflate(payload);
  struct Case {
    const char* what;
    ZipMember member;
    std::string error;
  };
  // Bytes of 0xFF give a deflate block type of 3, which is reserved. 0xFFFFFFFF is the ZIP64
  // marker, whereas 0xFFFFFF00 is an ordinary offset and fails for lying outside the buffer.
  // Offset 4 lands inside the first local header, just after its signature.
  const Case cases[] = {
      {"method 12", zip_member("m", payload, 12), "Unsupported zip compression method (12)."},
      {"deflate cut short", zip_member("cut", {}, 8).with_payload(Buf(deflated.begin(), deflated.begin() + 10)),
       "Failed to inflate “cut”: unexpected end of compressed data"},
      {"not deflate data", zip_member("junk", {}, 8).with_payload(Buf(16, 0xFF)),
       "Failed to inflate “junk”: invalid block type"},
      {"ZIP64 member sizes", zip_member("z", payload).with_sizes(0xFFFFFFFF, 0xFFFFFFFF),
       "Unsupported zip (ZIP64 member “z”)."},
      {"ZIP64 member offset", zip_member("o", payload).with_local_header_offset(0xFFFFFFFF),
       "Unsupported zip (ZIP64 member “o”)."},
      {"data runs past the end", zip_member("long", payload).with_sizes(5000, std::nullopt),
       "Truncated zip (“long”)."},
      {"local header past the end", zip_member("far").with_local_header_offset(0xFFFFFF00),
       "Corrupt zip (local header of “far”)."},
      {"no local signature", zip_member("mid", payload).with_local_header_offset(4),
       "Corrupt zip (local header of “mid”)."},
  };
  for (const Case& c : cases) {
    const Buf zip = build_zip({c.member});
    auto r = read_zip_member(zip, c.member.name);
    ASSERT_FALSE(r && *r) << c.what;
    // A missing member would give "absent" here, so it cannot pass for one of the expected errors.
    EXPECT_EQ(r ? std::string("absent") : r.error(), c.error) << c.what;
  }

  // A local header whose fixed 30 bytes do not fit: the signature sits 10 bytes from the end.
  Buf tail = build_zip({zip_member("t")});
  ZipEntry e;
  e.name = "t";
  // Taken before the insert, so the offset is that of the first appended byte. The signature
  // matches, so the header is not reported as corrupt, but 10 bytes are fewer than the 30 it
  // needs.
  e.local_header_offset = static_cast<std::uint32_t>(tail.size());
  tail.insert(tail.end(), {0x50, 0x4b, 0x03, 0x04, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(read_zip_entry(tail, e).error(), "Truncated zip (“t”).");
}

TEST_F(Zip, InflationStopsAtTheLimit) {
  const Buf zeros(1 << 20, 0);
  // Declared over the cap: refused before any inflation.
  const Buf honest = build_zip({zip_member("bomb", zeros, 8)});
  auto entries = open_zip_archive(honest);
  ASSERT_TRUE(entries);
  EXPECT_EQ(read_zip_entry(honest, (*entries)[0], 64 * 1024).error(), "“bomb” is too large to unpack.");
  // A limit equal to the declared size is still accepted.
  auto whole = read_zip_entry(honest, (*entries)[0], zeros.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), zeros.size());
  EXPECT_EQ(whole->capacity(), zeros.size());  // sized once from the declared size

  // Declared smaller than it inflates: stopped at the declared size and refused.
  const Buf liar = build_zip({zip_member("bomb", zeros, 8).with_sizes(std::nullopt, 10)});
  entries = open_zip_archive(liar);
  ASSERT_TRUE(entries);
  EXPECT_EQ(read_zip_entry(liar, (*entries)[0]).error(), "“bomb” is larger than the archive declares.");
  // Declared far larger than it inflates: the output takes what it really holds.
  const Buf small_liar = build_zip({zip_member("x.mat", Buf(100, 0), 8).with_sizes(std::nullopt, 0x7FFFFFFF)});
  entries = open_zip_archive(small_liar);
  ASSERT_TRUE(entries);
  auto real = read_zip_entry(small_liar, (*entries)[0]);
  ASSERT_TRUE(real) << real.error();
  EXPECT_EQ(real->size(), 100u);
  // The buffer must not be reserved from the declared size of nearly 2 GiB when the member holds
  // 100 bytes.
  EXPECT_LE(real->capacity(), 4096u);
  // Only the first bytes asked for are inflated.
  auto head = read_zip_entry_head(honest, (*entries = *open_zip_archive(honest))[0], 128);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(*head, Buf(128, 0));
  EXPECT_LE(head->capacity(), 128u);
  // A stored member over the cap.
  const Buf stored = build_zip({zip_member("big", Buf(4096, 1), 0)});
  entries = open_zip_archive(stored);
  ASSERT_TRUE(entries);
  EXPECT_EQ(read_zip_entry(stored, (*entries)[0], 1024).error(), "“big” is too large to unpack.");
}

TEST_F(Zip, FrenchMessages) {
  UI_LANG = 0;
  EXPECT_EQ(open_zip_archive(Buf(5, 0)).error(), "Fichier trop court pour être un zip.");
  // The low bits of 0x04 announce a dynamic Huffman block; its tables need more bits than the byte
  // has left, so the data counts as incomplete.
  const Buf cut = build_zip({zip_member("c", {}, 8).with_payload(Buf{0x04})});
  EXPECT_EQ(read_zip_member(cut, "c").error(), "Décompression de « c » échouée : données compressées incomplètes");
  const Buf trunc = build_zip({zip_member("t").with_sizes(999, std::nullopt)});
  EXPECT_EQ(read_zip_member(trunc, "t").error(), "Zip tronqué (« t »).");
  // SetUp covers this fixture alone; other tests in the same process would go on in French.
  UI_LANG = 1;
}

// Archives written by other tools: each lists and extracts as the reader's rules say.
TEST_F(Zip, RealArchives) {
  TV_REQUIRE_REALDATA();
  const std::filesystem::path dir = test::realdata_dir("zip");
  struct Case {
    const char* file;
    std::string outcome;  // "name=bytes;..." or the message
  };
  // Folders are listed as entries of 0 bytes. An error in one member takes the place of its size,
  // and an archive that opens without entries gives an empty string.
  const Case cases[] = {
      {"test.zip", "test=5;testdir/=0;testdir/test2=5"},
      {"testdeflated.zip", "abac-repeat.txt=60"},
      {"teststored.zip", "abac-repeat.txt=60"},
      {"zip64.zip", "-=2"},
      {"streamed.zip", "-=2"},
      {"testfile-long-comment.zip", "testfile.txt=0"},
      {"testfile-lzma.zip", "abac-repeat.txt=Unsupported zip compression method (14)."},
      {"testfile-truncated.zip", "Invalid zip (end of central directory not found)."},
      {"fileorder.zip", "file1=5;file2=5"},
      {"foo-stored.zip", "foo=3"},
      {"gap.zip", "gap=17;second=24;third=23"},
      {"testfile-UTF8.zip", "ÄÖÜßäöü=0"},
      {"data_descriptor.zip", "hello.txt=12"},
      {"zip64_demo.zip", "Unsupported zip (ZIP64 archive)."},
      {"files_and_dirs.zip", "file0.txt=18;dir1/=0;dir2/=0"},
      {"comment_garbage.zip", ""},
      {"invalid_offset.zip", ""},
      {"misaligned_comment.zip", ""},
      {"chinese.zip", "\xEF\xBF\xBD"},  // checked by prefix below: a GBK name, not UTF-8
      {"mimetype.zip", "mimetype=39"},
  };
  for (const Case& c : cases) {
    auto bytes = read_whole_file(dir / c.file);
    ASSERT_TRUE(bytes) << c.file;
    auto entries = open_zip_archive(*bytes);
    std::string got;
    if (!entries) {
      got = entries.error();
    } else {
      for (const ZipEntry& e : *entries) {
        auto data = read_zip_entry(*bytes, e);
        got += (got.empty() ? "" : ";") + e.name + "=" + (data ? std::to_string(data->size()) : data.error());
      }
    }
    if (std::string(c.file) == "chinese.zip") {
      EXPECT_TRUE(got.starts_with(c.outcome) && got.ends_with(".txt=47893")) << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.file;
    }
  }
}

}  // namespace
}  // namespace tv
