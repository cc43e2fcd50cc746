// Column and token helpers shared by the RINEX readers and the Compact RINEX decoder.
// Positions are byte positions; a range that ends past the line or cuts a multi-byte
// character is absent.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/utf.h"

namespace tv::rnx {

// Lines cut at each "\n", one "\r" before it removed; no empty line after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

// Steps through lines one at a time without building a list.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : s_(text) {}
  bool at_end() const { return pos_ >= s_.size(); }
  // The next line, or nullopt at the end of the text.
  std::optional<std::string_view> next();

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

inline bool is_boundary(std::string_view s, std::size_t i) {
  if (i > s.size()) return false;
  return i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// [a, b), absent when it reaches past the line or cuts a character.
inline std::optional<std::string_view> cols(std::string_view s, std::size_t a, std::size_t b) {
  if (a > b || b > s.size() || !is_boundary(s, a) || !is_boundary(s, b)) return std::nullopt;
  return s.substr(a, b - a);
}

// [a, b) cut short at the end of the line; absent when a lies past the end.
inline std::optional<std::string_view> cols_cut(std::string_view s, std::size_t a, std::size_t b) {
  return cols(s, a, b < s.size() ? b : s.size());
}

// From a to the end of the line.
inline std::optional<std::string_view> cols_from(std::string_view s, std::size_t a) {
  return cols(s, a, s.size());
}

inline std::string_view trim(std::string_view s) { return trim_unicode(s); }

inline std::string_view trim_end_ascii(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n' || s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

// The label of a header line: its text from position 60, trimmed; none for short lines.
inline std::optional<std::string_view> header_label(std::string_view line) {
  if (line.size() <= 60) return std::nullopt;
  auto l = cols_from(line, 60);
  if (!l) return std::nullopt;
  return trim(*l);
}

// The trimmed text as a finite decimal floating-point number (optional sign, exponent).
std::optional<double> read_f64(std::string_view s);
inline std::optional<double> read_f64(std::optional<std::string_view> s) {
  return s ? read_f64(*s) : std::nullopt;
}

// The trimmed text as a decimal integer of type T: digits with an optional "+" (and "-" for
// signed types), nothing else, within the range of T.
template <class T>
std::optional<T> read_int(std::string_view s) {
  static_assert(std::is_integral_v<T>);
  s = trim(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || (std::is_signed_v<T> && s[0] == '-'))) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  using U = std::make_unsigned_t<T>;
  // Largest magnitude allowed: max for positive, max + 1 for negative signed.
  const std::uint64_t limit = neg ? std::uint64_t(std::numeric_limits<T>::max()) + 1
                                  : std::uint64_t(std::numeric_limits<T>::max());
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = std::uint64_t(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (neg) return static_cast<T>(static_cast<U>(U(0) - static_cast<U>(v)));
  return static_cast<T>(v);
}
template <class T>
std::optional<T> read_int(std::optional<std::string_view> s) {
  return s ? read_int<T>(*s) : std::nullopt;
}

// White-space separated tokens of a text, in order.
class Tokens {
 public:
  explicit Tokens(std::string_view s) : s_(s) {}
  std::optional<std::string_view> next();

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Proleptic Gregorian calendar.
bool valid_date(std::int64_t y, std::int64_t m, std::int64_t d);
// Days from 1970-01-01 to a valid date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d);

// The shortest decimal text that reads back as v ("3" for 3.0, "2.11"), without exponent.
std::string shortest_decimal(double v);

}  // namespace tv::rnx
