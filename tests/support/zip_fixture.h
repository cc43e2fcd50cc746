// Builds small zip archives in memory for tests: stored, deflated or raw members, with control
// over the fields a reader may trip on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include <cstring>

#include "base/zlib.h"

namespace tv::test {

// Assembles an archive byte by byte in a growing vector: local headers with their data, then the
// central directory, then the end record. ZipMember and ZipOptions describe what to write, and
// their with_ methods return changed copies, so variants can be chained from one base member
// without altering it. build_zip computes true sizes, offsets and counts, and puts an override in
// their place only in the central directory or the end record; the local headers keep the computed
// values.
inline void put_le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 0x04034b50 is written as 50 4b 03 04. put_le16 drops whatever lies
// above its 16 bits.
inline void put_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}
inline void put_bytes(std::vector<std::uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void put_bytes(std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& s) {
  b.insert(b.end(), s.begin(), s.end());
}
inline std::vector<std::uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A raw deflate stream of `prefix` followed by `zeros` zero bytes, made a chunk at a time so
// that a stream of gigabytes costs no memory to build.
inline std::vector<std::uint8_t> raw_deflate_then_zeros(const std::vector<std::uint8_t>& prefix,
                                                        std::uint64_t zeros) {
  z_stream zs;
  // Zeroed allocator fields make zlib use its own default allocation.
  std::memset(&zs, 0, sizeof zs);
  // Negative window bits ask for a bare deflate stream without zlib header or checksum, the form a
  // zip member holds.
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 0);
  std::vector<std::uint8_t> buf(std::size_t{1} << 16);
  // Feeds one piece of input and drains the output it yields. A completely filled buffer may mean
  // that more is pending, so the loop goes on until a call leaves room in it. The body runs at
  // least once because the finishing call brings no input.
  auto pump = [&](const std::uint8_t* p, std::size_t n, int flush) {
    zs.next_in = const_cast<Bytef*>(p);
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      // Only the part of the buffer that deflate filled is kept.
      out.insert(out.end(), buf.begin(), buf.end() - zs.avail_out);
    } while (zs.avail_out == 0 || zs.avail_in > 0);
  };
  pump(prefix.data(), prefix.size(), Z_NO_FLUSH);
  for (std::uint64_t left = zeros; left > 0;) {
    // The last piece may be shorter: 2.5 MiB of zeros go in as 1, 1 and 0.5 MiB.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    pump(chunk.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Z_FINISH writes the final block; without it the stream would have no end.
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

struct ZipMember {
  std::string name;
  std::vector<std::uint8_t> data;  // the content; deflated when method is 8
  std::uint16_t method = 0;        // 0 stored, 8 deflate; any other value writes `data` as is
  // Takes precedence over both `data` and `method`. The uncompressed size is still taken from
  // `data`, so a ready-made stream with empty `data` is declared as 0 bytes unless with_sizes says
  // otherwise.
  std::optional<std::vector<std::uint8_t>> payload;  // bytes written as the member's data, as is
  std::vector<std::uint8_t> local_extra;
  std::vector<std::uint8_t> central_extra;
  std::string central_comment;
  std::optional<std::uint32_t> compressed_size;    // central-directory values written in place
  std::optional<std::uint32_t> uncompressed_size;  // of the true ones
  // Changes only the number in the directory entry; the local header stays where it is.
  std::optional<std::uint32_t> local_header_offset;

  ZipMember with_payload(std::vector<std::uint8_t> p) const { auto m = *this; m.payload = std::move(p); return m; }
  ZipMember with_local_extra(std::vector<std::uint8_t> x) const { auto m = *this; m.local_extra = std::move(x); return m; }
  ZipMember with_central_extra(std::vector<std::uint8_t> x) const { auto m = *this; m.central_extra = std::move(x); return m; }
  ZipMember with_central_comment(std::string c) const { auto m = *this; m.central_comment = std::move(c); return m; }
  // Sets both overrides at once, so passing std::nullopt for one brings back its true value.
  ZipMember with_sizes(std::optional<std::uint32_t> compressed, std::optional<std::uint32_t> uncompressed) const {
    auto m = *this;
    m.compressed_size = compressed;
    m.uncompressed_size = uncompressed;
    return m;
  }
  ZipMember with_local_header_offset(std::uint32_t o) const { auto m = *this; m.local_header_offset = o; return m; }
};

inline ZipMember zip_member(std::string name, std::vector<std::uint8_t> data = {}, std::uint16_t method = 0) {
  ZipMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.method = method;
  return m;
}

// Overrides for the end record. They change the recorded numbers only, and the directory itself is
// written in full.
struct ZipOptions {
  std::string comment;                      // archive comment after the end record
  std::optional<std::uint16_t> entry_count; // end record's entry count in place of the true one
  std::optional<std::uint32_t> dir_size;
  std::optional<std::uint32_t> dir_offset;

  ZipOptions with_comment(std::string c) const { auto o = *this; o.comment = std::move(c); return o; }
  ZipOptions with_entry_count(std::uint16_t n) const { auto o = *this; o.entry_count = n; return o; }
  ZipOptions with_dir_size(std::uint32_t n) const { auto o = *this; o.dir_size = n; return o; }
  ZipOptions with_dir_offset(std::uint32_t n) const { auto o = *this; o.dir_offset = n; return o; }
};

// One stored member "a" of 3 bytes takes 30 + 1 + 3 = 34 bytes, its directory entry 46 + 1 = 47
// and the end record 22, so the directory starts at 34 and the archive has 103 bytes. Sizes and
// offsets must fit 32 bits and the member count 16, since larger values are cut.
inline std::vector<std::uint8_t> build_zip(const std::vector<ZipMember>& members,
                                           const ZipOptions& opt = {}) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> offsets;
  std::vector<std::vector<std::uint8_t>> payloads;
  for (const ZipMember& m : members) {
    std::vector<std::uint8_t> p = m.payload ? *m.payload : m.method == 8 ? raw_deflate(m.data) : m.data;
    // Noted before the header is written, because the directory entry must point at the header's
    // first byte.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    put_le32(out, 0x04034b50);
    put_le16(out, 20);  // version needed
    put_le16(out, 0);   // flags
    put_le16(out, m.method);
    put_le32(out, 0);   // time, date
    put_le32(out, 0);   // crc (never checked)
    put_le32(out, static_cast<std::uint32_t>(p.size()));
    put_le32(out, static_cast<std::uint32_t>(m.data.size()));
    put_le16(out, static_cast<std::uint32_t>(m.name.size()));
    put_le16(out, static_cast<std::uint32_t>(m.local_extra.size()));
    put_bytes(out, m.name);
    put_bytes(out, m.local_extra);
    put_bytes(out, p);
    // Kept for the second pass, which needs the compressed sizes again.
    payloads.push_back(std::move(p));
  }
  const auto dir_start = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    put_le32(out, 0x02014b50);
    put_le16(out, 20);  // version made by
    put_le16(out, 20);  // version needed
    put_le16(out, 0);   // flags
    put_le16(out, m.method);
    put_le32(out, 0);   // time, date
    put_le32(out, 0);   // crc
    put_le32(out, m.compressed_size.value_or(static_cast<std::uint32_t>(payloads[i].size())));
    put_le32(out, m.uncompressed_size.value_or(static_cast<std::uint32_t>(m.data.size())));
    put_le16(out, static_cast<std::uint32_t>(m.name.size()));
    // The directory's extra field is independent of the local one, so the two may differ in length
    // and content.
    put_le16(out, static_cast<std::uint32_t>(m.central_extra.size()));
    put_le16(out, static_cast<std::uint32_t>(m.central_comment.size()));
    put_le16(out, 0);   // disk
    put_le16(out, 0);   // internal attributes
    put_le32(out, 0);   // external attributes
    put_le32(out, m.local_header_offset.value_or(offsets[i]));
    put_bytes(out, m.name);
    put_bytes(out, m.central_extra);
    put_bytes(out, m.central_comment);
  }
  const auto dir_size = static_cast<std::uint32_t>(out.size() - dir_start);
  put_le32(out, 0x06054b50);
  put_le16(out, 0);  // disk numbers
  put_le16(out, 0);
  const auto count = static_cast<std::uint16_t>(members.size());
  // The count on this disk and the total count both take the same override.
  put_le16(out, opt.entry_count.value_or(count));
  put_le16(out, opt.entry_count.value_or(count));
  put_le32(out, opt.dir_size.value_or(dir_size));
  put_le32(out, opt.dir_offset.value_or(dir_start));
  put_le16(out, static_cast<std::uint32_t>(opt.comment.size()));
  put_bytes(out, opt.comment);
  return out;
}

}  // namespace tv::test
