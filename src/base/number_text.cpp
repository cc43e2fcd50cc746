#include "base/number_text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace tv {
namespace {

// fmt's "{}" gives the shortest round-trip digits, in exponent form for very large or small
// magnitudes; the same digits are written out positionally here.
template <class F>
std::string positional(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  const auto e = s.find_first_of("eE");
  if (e == std::string::npos) {
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
  }
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string mant = s.substr(0, e);
  std::string sign;
  if (!mant.empty() && mant[0] == '-') {
    sign = "-";
    mant.erase(0, 1);
  }
  std::string digits;
  int point = 0;  // digits before the decimal point in `mant`
  bool seen_point = false;
  for (char c : mant) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits += c;
    if (!seen_point) ++point;
  }
  point += exp;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  // Trailing zeros of a fraction cannot come from shortest digits, but "x.0" can.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return sign + out;
}

}  // namespace

std::string shortest_decimal_text(double v) { return positional(v); }
std::string shortest_decimal_text(float v) { return positional(v); }

}  // namespace tv
