/*
 * Walks RINEX text by lines and by blank-separated tokens, parses floating-point numbers strictly,
 * counts days from calendar dates and prints numbers without an exponent. Both walkers keep a byte
 * position and return views into the caller's text, so that text must outlive what they return. A
 * number that cannot be read comes back as nullopt, and a date should pass valid_date before its
 * days are counted.
 */
#include "gnss/rinex_text.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <cmath>

namespace tv::rnx {

std::optional<std::string_view> LineReader::next() {
  if (pos_ >= s_.size()) return std::nullopt;
  std::size_t nl = s_.find('\n', pos_);
  std::string_view line;
  if (nl == std::string_view::npos) {
    line = s_.substr(pos_);
    pos_ = s_.size();
  } else {
    line = s_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(text.size() / 60 + 1);
  LineReader r(text);
  while (auto l = r.next()) out.push_back(*l);
  return out;
}

std::optional<double> read_f64(std::string_view s) {
  s = trim(s);
  // from_chars takes no leading plus, so it is stripped here; the second test keeps "+-5" from
  // then reading as -5.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto r = fast_float::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first foreign character and accepts "nan" and "inf", so "1.5x" and
  // those words are refused here.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::string_view> Tokens::next() {
  auto space_at = [&](std::size_t i, std::size_t& len) {
    unsigned char c = static_cast<unsigned char>(s_[i]);
    len = 1;
    if (c < 0x80) return is_unicode_space(c);
    std::size_t j = i;
    auto cp = next_code_point(s_, j);
    len = j - i;
    return cp && is_unicode_space(*cp);
  };
  std::size_t len = 1;
  while (pos_ < s_.size() && space_at(pos_, len)) pos_ += len;
  if (pos_ >= s_.size()) return std::nullopt;
  std::size_t start = pos_;
  while (pos_ < s_.size() && !space_at(pos_, len)) pos_ += len;
  return s_.substr(start, pos_ - start);
}

bool valid_date(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year range keeps every day count exact and far from overflow.
  if (y < -1000000 || y > 1000000 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int dim = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= dim;
}

// Counts years from March, so a leap day ends its year, in eras of 400 years or 146097 days.
// 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468
// = 0.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string shortest_decimal(double v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of("eE") == std::string::npos) return s;
  // Exponent form: write the same digits in positional notation.
  if (std::fabs(v) >= 1) return fmt::format("{:.0f}", v);
  // Adds decimals until the text reads back exactly: 1e-05 fails with one to four and succeeds
  // with five, "0.00001".
  for (int prec = 1; prec <= 340; ++prec) {
    std::string f = fmt::format("{:.{}f}", v, prec);
    double back = 0;
    fast_float::from_chars(f.data(), f.data() + f.size(), back);
    if (back == v) return f;
  }
  return s;
}

}  // namespace tv::rnx
