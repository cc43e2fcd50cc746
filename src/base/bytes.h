// Bound-checked little- and big-endian readers over bytes in memory.
// Every read says whether it fitted; nothing reads past the end.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace tv {

using Bytes = std::span<const std::uint8_t>;

namespace detail {
template <class T>
T byteswap_value(T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  std::memcpy(&v, b, sizeof(T));
  return v;
}
}  // namespace detail

// Value of type T (integer or floating point) stored little-endian at `off`, if it fits.
template <class T>
std::optional<T> load_le(Bytes d, std::uint64_t off) {
  if (off > d.size() || d.size() - off < sizeof(T)) return std::nullopt;
  T v;
  std::memcpy(&v, d.data() + off, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) v = detail::byteswap_value(v);
  return v;
}

template <class T>
std::optional<T> load_be(Bytes d, std::uint64_t off) {
  if (off > d.size() || d.size() - off < sizeof(T)) return std::nullopt;
  T v;
  std::memcpy(&v, d.data() + off, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) v = detail::byteswap_value(v);
  return v;
}

// The `n` bytes at `off`, if they are all there.
inline std::optional<Bytes> load_bytes(Bytes d, std::uint64_t off, std::uint64_t n) {
  if (off > d.size() || d.size() - off < n) return std::nullopt;
  return d.subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(n));
}

// A cursor over bytes. Each read returns false, and leaves the cursor where it was,
// when the value does not fit in what is left.
class ByteReader {
 public:
  explicit ByteReader(Bytes d, std::uint64_t pos = 0) : d_(d), pos_(pos) {}

  std::uint64_t pos() const { return pos_; }
  std::uint64_t size() const { return d_.size(); }
  std::uint64_t remaining() const { return pos_ >= d_.size() ? 0 : d_.size() - pos_; }
  bool at_end() const { return remaining() == 0; }
  Bytes data() const { return d_; }

  bool seek(std::uint64_t p) {
    if (p > d_.size()) return false;
    pos_ = p;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  template <class T>
  bool le(T& out) {
    auto v = load_le<T>(d_, pos_);
    if (!v) return false;
    out = *v;
    pos_ += sizeof(T);
    return true;
  }
  template <class T>
  bool be(T& out) {
    auto v = load_be<T>(d_, pos_);
    if (!v) return false;
    out = *v;
    pos_ += sizeof(T);
    return true;
  }
  bool bytes(std::uint64_t n, Bytes& out) {
    auto v = load_bytes(d_, pos_, n);
    if (!v) return false;
    out = *v;
    pos_ += n;
    return true;
  }

 private:
  Bytes d_;
  std::uint64_t pos_;
};

}  // namespace tv
