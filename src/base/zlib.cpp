/*
 * Wraps zlib to inflate and deflate whole buffers, measure a stream's output without keeping it,
 * or inflate a gzip member in pieces. The whole-buffer and head functions share one loop that
 * feeds input in chunks, grows the output and stops at a cap or a requested length; the
 * window-bits argument picks the container. When a declared size looks implausible, a counting
 * pass runs before that loop. The piecewise reader instead keeps its zlib stream and input offset
 * between calls, so each call continues where the last one stopped and the input bytes must
 * outlive the reader.
 */
#include "base/zlib.h"

#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tv {

namespace {

// A declared output size up to this many times the input is taken at its word and sized at
// once; deflate reaches some 1000:1 only on runs of one byte, which no real recording holds.
constexpr std::uint64_t kTrustedRatio = 16;
constexpr std::uint64_t kTrustedSlack = std::uint64_t{1} << 20;

std::string inflate_error(const z_stream& zs, int rc) {
  if (zs.msg) return zs.msg;
  return rc == Z_DATA_ERROR ? "invalid compressed data" : rc == Z_MEM_ERROR ? "out of memory" : "corrupt deflate stream";
}

// What the stream inflates to, counted through a small scratch buffer: a stream that inflates
// beyond `max_out` fails at no cost in memory. window_bits: 15 zlib, -15 raw, 31 gzip.
Result<std::uint64_t> inflated_size_any(std::span<const std::uint8_t> in, int window_bits,
                                        std::uint64_t max_out) {
  z_stream zs;
  // Zeroed allocator fields make zlib use its own, and an avail_in of 0 makes the loop feed the
  // first chunk.
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, window_bits) != Z_OK) return fail("inflateInit failed");
  std::vector<std::uint8_t> scratch(std::size_t{1} << 16);
  std::uint64_t total = 0;
  std::size_t in_off = 0;
  for (;;) {
    if (zs.avail_in == 0 && in_off < in.size()) {
      const std::size_t chunk = std::min<std::size_t>(in.size() - in_off, 1u << 30);
      zs.next_in = const_cast<Bytef*>(in.data() + in_off);
      zs.avail_in = static_cast<uInt>(chunk);
      in_off += chunk;
    }
    zs.next_out = scratch.data();
    zs.avail_out = static_cast<uInt>(scratch.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    total += scratch.size() - zs.avail_out;
    // Checked before the end of the stream, so a stream whose last bytes cross the cap fails too.
    // By then at most one 64 KiB buffer has gone past it.
    if (total > max_out) {
      inflateEnd(&zs);
      return fail(fmt::format("output exceeds {} bytes", max_out));
    }
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only means that no progress was possible; it is fatal here because no input is
    // left to feed. Otherwise the loop goes round again.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_off >= in.size()) {
      inflateEnd(&zs);
      return fail("unexpected end of compressed data");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string msg = inflate_error(zs, rc);
      inflateEnd(&zs);
      return fail(msg);
    }
  }
  inflateEnd(&zs);
  return total;
}

// window_bits: 15 zlib, -15 raw, 31 gzip. `head` > 0 stops after that many bytes of output
// (fewer when the stream ends sooner), leaving the rest of the stream unread.
template <class Out = std::vector<std::uint8_t>>
Result<Out> inflate_any(std::span<const std::uint8_t> in, int window_bits, std::uint64_t max_out,
                        std::uint64_t expected = 0, std::uint64_t head = 0) {
  // First guess without a declared size: 1,000 bytes in give 4,064 out, 2 MiB give 4 MiB. Too
  // small a guess only costs later doublings.
  std::size_t guess = in.size() < (1u << 20) ? in.size() * 4 + 64 : in.size() * 2;
  if (expected > 0) {
    // A declared size is a claim of the input, not a fact: past what the input can plausibly
    // hold, the stream is counted first and the output sized to what it really holds.
    std::uint64_t room = std::min(expected, max_out);
    // Dividing room instead of multiplying in.size() avoids overflow. For 1,000 bytes in, a claim
    // of 2,000,000 gives 125,000 > 1,000 + 65,536, so the stream is counted; a claim of 1,000,000
    // gives 62,500 and is accepted.
    if (head == 0 && room / kTrustedRatio > in.size() + kTrustedSlack / kTrustedRatio) {
      auto size = inflated_size_any(in, window_bits, room);
      if (!size) return fail(std::move(size).error());
      room = *size;
    }
    // One byte more than the size, so that the stream's end is seen without growing.
    guess = static_cast<std::size_t>(std::min(room, max_out - 1) + 1);
  }
  if (head > 0) guess = static_cast<std::size_t>(std::min<std::uint64_t>(guess, head));
  if (guess > max_out) guess = static_cast<std::size_t>(max_out);
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, window_bits) != Z_OK) return fail("inflateInit failed");
  Out out;
  out.resize(guess > 0 ? guess : 64);
  std::size_t done = 0;
  std::size_t in_off = 0;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && in_off < in.size()) {
      std::size_t chunk = std::min<std::size_t>(in.size() - in_off, 1u << 30);
      zs.next_in = const_cast<Bytef*>(in.data() + in_off);
      zs.avail_in = static_cast<uInt>(chunk);
      in_off += chunk;
    }
    if (head > 0 && done >= head) break;
    if (done == out.size()) {
      // The output is full at the cap, but the stream's end may not have been seen yet, and a
      // stream of exactly max_out bytes must still pass. The one-byte probe tells the cases apart:
      // it passes only on an end with nothing written.
      if (out.size() >= max_out) {
        // Is there more? Try to inflate one byte into scratch.
        std::uint8_t probe;
        zs.next_out = &probe;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END && zs.avail_out == 1) break;
        inflateEnd(&zs);
        return fail(fmt::format("output exceeds {} bytes", max_out));
      }
      std::uint64_t grow = std::max<std::uint64_t>(out.size(), 64);
      std::uint64_t next = std::min<std::uint64_t>(out.size() + grow, max_out);
      if (head > 0) next = std::min(next, head);
      out.resize(static_cast<std::size_t>(next));
    }
    std::size_t room = std::min<std::size_t>(out.size() - done, 1u << 30);
    zs.next_out = reinterpret_cast<Bytef*>(out.data()) + done;
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    done += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (head > 0 && done >= head) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_off >= in.size()) {
      inflateEnd(&zs);
      return fail("unexpected end of compressed data");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string msg = inflate_error(zs, rc);
      inflateEnd(&zs);
      return fail(msg);
    }
  }
  inflateEnd(&zs);
  out.resize(done);
  return out;
}

std::vector<std::uint8_t> deflate_any(std::span<const std::uint8_t> in, int level,
                                      int window_bits) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case for this stream's settings, so one Z_FINISH call can
  // complete without a loop to grow the buffer.
  std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> zlib_inflate(std::span<const std::uint8_t> in,
                                               std::uint64_t max_out) {
  return inflate_any(in, 15, max_out);
}
Result<std::vector<std::uint8_t>> raw_inflate(std::span<const std::uint8_t> in,
                                              std::uint64_t max_out, std::uint64_t expected_size) {
  return inflate_any(in, -15, max_out, expected_size);
}
Result<std::vector<std::uint8_t>> gzip_inflate(std::span<const std::uint8_t> in,
                                               std::uint64_t max_out, std::uint64_t expected_size) {
  return inflate_any(in, 31, max_out, expected_size);
}

Result<std::uint64_t> gzip_inflated_size(std::span<const std::uint8_t> in, std::uint64_t max_out) {
  return inflated_size_any(in, 31, max_out);
}
Result<std::vector<std::uint8_t>> raw_inflate_head(std::span<const std::uint8_t> in,
                                                   std::uint64_t n) {
  // A head of 0 would mean the whole stream, so a request for 0 bytes is raised to 1.
  return inflate_any(in, -15, kNoInflateCap, 0, std::max<std::uint64_t>(n, 1));
}
Result<std::string> gzip_inflate_head_text(std::span<const std::uint8_t> in, std::uint64_t n) {
  return inflate_any<std::string>(in, 31, kNoInflateCap, 0, std::max<std::uint64_t>(n, 1));
}
Result<std::string> gzip_inflate_text(std::span<const std::uint8_t> in, std::uint64_t max_out,
                                      std::uint64_t expected_size) {
  return inflate_any<std::string>(in, 31, max_out, expected_size);
}

// Deriving from z_stream here lets the header declare the type without including zlib's own
// header.
struct GzipPieces::Stream : z_stream {};

GzipPieces::GzipPieces(std::span<const std::uint8_t> in) : in_(in), zs_(std::make_unique<Stream>()) {
  std::memset(static_cast<z_stream*>(zs_.get()), 0, sizeof(z_stream));
  // A null zs_ marks a failed start: append reports it, and the destructor skips inflateEnd.
  if (inflateInit2(zs_.get(), 31) != Z_OK) zs_.reset();
}

GzipPieces::~GzipPieces() {
  if (zs_) inflateEnd(zs_.get());
}

std::uint64_t GzipPieces::declared_size() const {
  // A gzip member takes at least 18 bytes, a 10-byte header and an 8-byte trailer. The size is
  // read from the last four bytes of the input, lowest first: 00 01 00 00 gives 256.
  if (in_.size() < 18) return 0;
  const std::uint8_t* t = in_.data() + in_.size() - 4;
  return std::uint64_t(t[0]) | std::uint64_t(t[1]) << 8 | std::uint64_t(t[2]) << 16 | std::uint64_t(t[3]) << 24;
}

// A result of false can arrive together with the last bytes, so the caller must still use what was
// appended. When the output fills just as the member's data ends, a further call may add nothing
// and return false.
Result<bool> GzipPieces::append(std::string& out, std::size_t n) {
  if (!zs_) return fail("inflateInit failed");
  if (ended_) return false;
  const std::size_t start = out.size();
  // Grown by n up front so that inflate writes straight into the caller's text; each return below
  // trims it to what was written, so earlier text and the bytes decoded before a failure are kept.
  out.resize(start + n);
  std::size_t done = 0;
  while (done < n) {
    if (zs_->avail_in == 0 && in_off_ < in_.size()) {
      const std::size_t chunk = std::min<std::size_t>(in_.size() - in_off_, 1u << 30);
      zs_->next_in = const_cast<Bytef*>(in_.data() + in_off_);
      zs_->avail_in = static_cast<uInt>(chunk);
      in_off_ += chunk;
    }
    const std::size_t room = std::min<std::size_t>(n - done, 1u << 30);
    zs_->next_out = reinterpret_cast<Bytef*>(out.data() + start + done);
    zs_->avail_out = static_cast<uInt>(room);
    const int rc = inflate(zs_.get(), Z_NO_FLUSH);
    done += room - zs_->avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (rc == Z_BUF_ERROR && zs_->avail_in == 0 && in_off_ >= in_.size()) {
      out.resize(start + done);
      return fail("unexpected end of compressed data");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      out.resize(start + done);
      return fail(inflate_error(*zs_, rc));
    }
  }
  out.resize(start + done);
  total_ += done;
  return !ended_;
}

std::vector<std::uint8_t> zlib_deflate(std::span<const std::uint8_t> in, int level) {
  return deflate_any(in, level, 15);
}
std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> in, int level) {
  return deflate_any(in, level, -15);
}
std::vector<std::uint8_t> gzip_deflate(std::span<const std::uint8_t> in, int level) {
  return deflate_any(in, level, 31);
}

}  // namespace tv
