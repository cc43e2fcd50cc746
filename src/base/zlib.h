// zlib, raw deflate and gzip, with a cap on the size of what is inflated.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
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
// sizes the output once, so that the peak stays at the real size; a size far beyond what the
// input can plausibly hold is not trusted: the stream is counted first, and the output takes
// what it really inflates to.
Result<std::vector<std::uint8_t>> raw_inflate(std::span<const std::uint8_t> in,
                                              std::uint64_t max_out = kNoInflateCap,
                                              std::uint64_t expected_size = 0);
// First member of a gzip file (RFC 1952). A known output size (at most `max_out`) sizes the
// output once, trusted as raw_inflate trusts it.
Result<std::vector<std::uint8_t>> gzip_inflate(std::span<const std::uint8_t> in,
                                               std::uint64_t max_out = kNoInflateCap,
                                               std::uint64_t expected_size = 0);
// The size of the first member of a gzip file once inflated, found without keeping the output:
// a member that inflates beyond `max_out` fails as gzip_inflate does, at no cost in memory.
Result<std::uint64_t> gzip_inflated_size(std::span<const std::uint8_t> in,
                                         std::uint64_t max_out = kNoInflateCap);

// The first `n` bytes a raw deflate stream or a gzip file inflates to (all of it when shorter),
// the rest of the stream left unread: enough to judge a header before inflating a whole member.
Result<std::vector<std::uint8_t>> raw_inflate_head(std::span<const std::uint8_t> in,
                                                   std::uint64_t n);
Result<std::string> gzip_inflate_head_text(std::span<const std::uint8_t> in, std::uint64_t n);
// gzip_inflate into text, the bytes as they are: no second copy for a caller that wants text.
Result<std::string> gzip_inflate_text(std::span<const std::uint8_t> in, std::uint64_t max_out,
                                      std::uint64_t expected_size = 0);

// The first member of a gzip file inflated piece by piece, each piece appended to the caller's
// text: the caller judges what came before asking for more, and may stop at any point.
class GzipPieces {
 public:
  explicit GzipPieces(std::span<const std::uint8_t> in);
  ~GzipPieces();
  GzipPieces(const GzipPieces&) = delete;
  GzipPieces& operator=(const GzipPieces&) = delete;
  // Appends up to `n` (> 0) more bytes of output to `out`: true while more may follow, false once
  // the member has ended; fails as gzip_inflate does on a corrupt or truncated member.
  Result<bool> append(std::string& out, std::size_t n);
  // Bytes of output so far.
  std::uint64_t total() const { return total_; }
  // The size the member's trailer gives (modulo 2^32, a claim of the input), 0 when too short.
  std::uint64_t declared_size() const;

 private:
  struct Stream;
  std::span<const std::uint8_t> in_;
  std::unique_ptr<Stream> zs_;
  std::size_t in_off_ = 0;
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

// zlib stream at the given level (6 is zlib's default).
std::vector<std::uint8_t> zlib_deflate(std::span<const std::uint8_t> in, int level = 6);
// Raw deflate (for test fixtures of zip members).
std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> in, int level = 6);
// gzip file with one member.
std::vector<std::uint8_t> gzip_deflate(std::span<const std::uint8_t> in, int level = 6);

}  // namespace tv
