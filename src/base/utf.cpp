/*
 * Decodes and encodes text between UTF-8, UTF-16 and Latin-1, and trims or compares it. One strict
 * decoder turns UTF-8 bytes into code points: validation, lossy repair and trimming step through
 * it, so they agree on what is valid. One encoder writes code points out, and the UTF-16 and
 * Latin-1 conversions feed it. The functions share no state; the decoder's position travels
 * through the caller's index.
 */
#include "base/utf.h"

namespace tv {

// Needs i < s.size(), since the lead byte is read unchecked. On failure i stops at the first byte
// that cannot belong to the sequence, so that byte is decoded afresh: on E2 82 41 it moves two
// bytes, to 41.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char c = p[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  char32_t cp;
  // Bounds for the second byte only. Raising lo after E0 or F0 refuses overlong forms; lowering hi
  // refuses surrogates after ED and values above U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return std::nullopt;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= n) {
      i = j;
      return std::nullopt;
    }
    unsigned char d = p[j];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) {
      i = j;
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (d & 0x3F);
  }
  i = j;
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      __builtin_memcpy(&w, p + i, 8);
      // A set top bit in one of the eight bytes means non-ASCII; the test holds in either byte
      // order.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    if (!next_code_point(s, i)) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps what is appended
  // valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    auto cp = next_code_point(s, i);
    if (cp) {
      out.append(s.substr(start, i - start));
    } else {
      // A maximal invalid subpart is one replacement character; a lone bad lead byte too.
      if (i == start) ++i;
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

namespace {
template <bool BigEndian>
std::string utf16_to_utf8(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  const std::size_t n = b.size() / 2;
  auto unit = [&](std::size_t k) -> char16_t {
    return BigEndian ? static_cast<char16_t>((b[2 * k] << 8) | b[2 * k + 1])
                     : static_cast<char16_t>(b[2 * k] | (b[2 * k + 1] << 8));
  };
  for (std::size_t k = 0; k < n; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
      char16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++k;
        continue;
      }
    }
    // An unpaired surrogate replaces only itself; the unit after it is decoded on its own in the
    // next round.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : char32_t(u));
  }
  return out;
}
}  // namespace

std::string utf16le_to_utf8(std::span<const std::uint8_t> b) { return utf16_to_utf8<false>(b); }
std::string utf16be_to_utf8(std::span<const std::uint8_t> b) { return utf16_to_utf8<true>(b); }

std::string latin1_to_utf8(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  // Latin-1 byte values equal their code points: E9 becomes C3 A9.
  for (auto c : b) append_utf8(out, c);
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  // Leading.
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      ++i;
      continue;
    }
    std::size_t j = i;
    auto cp = next_code_point(s, j);
    if (!cp || !is_unicode_space(*cp)) break;
    i = j;
  }
  s.remove_prefix(i);
  // Trailing: step back over continuation bytes to the start of the last code point.
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      s.remove_suffix(1);
      continue;
    }
    // At most three steps back, since a UTF-8 sequence has at most four bytes.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    std::size_t j = start;
    auto cp = next_code_point(s, j);
    // The decoded sequence must reach the very end: in C2 A0 80 the no-break space stops one byte
    // short, so the stray 80 ends the trimming.
    if (!cp || j != s.size() || !is_unicode_space(*cp)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ascii_iends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first, so the subtraction cannot wrap; an empty suffix matches.
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace tv
