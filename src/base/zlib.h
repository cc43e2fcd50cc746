// zlib, raw deflate and gzip, with a cap on the size of what is inflated.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace tv {

// No cap beyond what memory allows; callers that read outside input pass their own.
inline constexpr std::uint64_t kNoInflateCap = UINT64_MAX;

// zlib stream (RFC 1950). Fails with zlib's message; output beyond `max_out` bytes fails
// with "output exceeds {max_out} bytes". Trailing bytes after the stream end are ignored.
Result<std::vector<std::uint8_t>> zlib_inflate(std::span<const std::uint8_t> in,
                                               std::uint64_t max_out = kNoInflateCap);
// Raw deflate stream (RFC 1951), as in zip members. A known output size (at most `max_out`)
// sizes the output once, so that the peak stays at the real size.
Result<std::vector<std::uint8_t>> raw_inflate(std::span<const std::uint8_t> in,
                                              std::uint64_t max_out = kNoInflateCap,
                                              std::uint64_t expected_size = 0);
// First member of a gzip file (RFC 1952). A known output size (at most `max_out`) sizes the
// output once.
Result<std::vector<std::uint8_t>> gzip_inflate(std::span<const std::uint8_t> in,
                                               std::uint64_t max_out = kNoInflateCap,
                                               std::uint64_t expected_size = 0);
// The size of the first member of a gzip file once inflated, found without keeping the output:
// a member that inflates beyond `max_out` fails as gzip_inflate does, at no cost in memory.
Result<std::uint64_t> gzip_inflated_size(std::span<const std::uint8_t> in,
                                         std::uint64_t max_out = kNoInflateCap);

// zlib stream at the given level (6 is zlib's default).
std::vector<std::uint8_t> zlib_deflate(std::span<const std::uint8_t> in, int level = 6);
// Raw deflate (for test fixtures of zip members).
std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> in, int level = 6);
// gzip file with one member.
std::vector<std::uint8_t> gzip_deflate(std::span<const std::uint8_t> in, int level = 6);

}  // namespace tv
