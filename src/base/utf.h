// UTF-8 validation, lossy decoding of UTF-8, UTF-16 and Latin-1, Unicode white-space trimming.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv {

bool is_valid_utf8(std::string_view s);

// Decodes one code point at `i` and advances `i`; nullopt (and `i` moved by one byte)
// on an invalid sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i);

void append_utf8(std::string& out, char32_t cp);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view s);
inline std::string utf8_lossy(std::span<const std::uint8_t> b) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// UTF-16 code units (little- or big-endian bytes) to UTF-8, unpaired surrogates become U+FFFD.
// An odd trailing byte is ignored.
std::string utf16le_to_utf8(std::span<const std::uint8_t> b);
std::string utf16be_to_utf8(std::span<const std::uint8_t> b);

// ISO 8859-1 bytes to UTF-8.
std::string latin1_to_utf8(std::span<const std::uint8_t> b);

// Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Removes leading and trailing Unicode white space. Works on valid UTF-8; bytes that do not
// decode are not white space.
std::string_view trim_unicode(std::string_view s);

// ASCII-only lower-casing (other bytes unchanged).
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_iends_with(std::string_view s, std::string_view suffix);

}  // namespace tv
