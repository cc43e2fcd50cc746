// A minimal reader of zip archives held in memory: central directory, local headers, stored
// and deflated members. No ZIP64 (refused as such), encryption, multi-disk archives or CRC checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace tv {

// One central-directory entry. Sizes and method are taken as the directory states them.
struct ZipEntry {
  std::string name;  // UTF-8, invalid sequences replaced; separators as stored
  std::uint32_t uncompressed_size = 0;
  std::uint32_t compressed_size = 0;  // data bytes taken for the member
  std::uint32_t local_header_offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflate; anything else is refused on read
};

// No member is inflated beyond this many bytes, whatever its header says; far above any real
// recording, it stops a tiny archive from exhausting memory.
inline constexpr std::uint64_t kZipInflateLimit = std::uint64_t{2} << 30;

// The entries in central-directory order. The walk stops quietly at the first entry without
// the entry signature.
Result<std::vector<ZipEntry>> open_zip_archive(Bytes archive);

// The member's bytes (stored copied, deflate inflated). A member that inflates beyond
// `inflate_limit` bytes fails.
Result<std::vector<std::uint8_t>> read_zip_entry(Bytes archive, const ZipEntry& entry,
                                                 std::uint64_t inflate_limit = kZipInflateLimit);

// The member's first `n` bytes (all of it when shorter), inflating no more of it than that:
// enough to judge a header before the whole member costs its size.
Result<std::vector<std::uint8_t>> read_zip_entry_head(Bytes archive, const ZipEntry& entry,
                                                      std::uint64_t n);

// The first member named exactly `name` (case-sensitive), absent when there is none, or the
// message of a failed parse or extraction.
Result<std::optional<std::vector<std::uint8_t>>> read_zip_member(Bytes archive,
                                                                 std::string_view name);

}  // namespace tv
