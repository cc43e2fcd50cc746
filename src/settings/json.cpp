/*
 * Writes and reads the JSON text of the settings. JsonWriter appends to a string and keeps one
 * flag per open container to place commas and indentation. JsonReader is a pull parser: callers
 * ask for the type they expect, one shared position moves forward through the text, and the first
 * error is the one kept. read_record and write_record drive the two from a table of fields, and
 * the variant functions do the same for enumerations. Containers are opened, stepped through and
 * closed in that order; finish comes last and checks that nothing follows the value.
 */
#include "settings/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/utf.h"

namespace tv {

// ---- numbers ----------------------------------------------------------------------------

namespace {

// `sci` is std::to_chars scientific output: [-]d[.ddd]e(+|-)xx.
void format_shortest(std::string& out, const char* sci, std::size_t len, int min_exp, int max_exp) {
  // The digits are gathered without their point. min_exp and max_exp bound the exponents that are
  // written out plainly; outside them the exponent form is used. With the bounds -5 and 15, 1e15
  // becomes 1000000000000000.0 and 1e16 becomes 1e+16.
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  char digits[32];
  int n = 0;
  for (; i < len && sci[i] != 'e'; ++i)
    if (sci[i] != '.') digits[n++] = sci[i];
  int e = 0;
  // from_chars refuses a leading plus sign, so it is stepped over; a minus sign stays and makes e
  // negative.
  std::from_chars(sci + i + 1 + (sci[i + 1] == '+'), sci + len, e);
  while (n > 1 && digits[n - 1] == '0') --n;  // to_chars gives none, but stay safe
  if (e >= min_exp && e <= max_exp) {
    // e is the power of ten of the first digit, so e + 1 digits belong before the point. 1.2e+03
    // has the digits 12 and e = 3, gets two zeros and becomes 1200.0. The .0 keeps the number a
    // real for parse_number, which reads a bare 1200 as an integer.
    if (e >= n - 1) {
      out.append(digits, n);
      out.append(static_cast<std::size_t>(e - n + 1), '0');
      out.append(".0");
    } else if (e >= 0) {
      // The point falls inside the digits: 1.2345e+02 splits into 123 and 45 and gives 123.45.
      out.append(digits, e + 1);
      out.push_back('.');
      out.append(digits + e + 1, n - e - 1);
    } else {
      // 1.5e-03 has e = -3 and gets two zeros after the point: 0.0015.
      out.append("0.");
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  // Exponent form, with no point after a single digit and no padding in the exponent: 1e-07 is
  // written 1e-7, and 2.5e+20 stays as it is.
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  out.push_back(e >= 0 ? '+' : '-');
  char eb[8];
  auto r = std::to_chars(eb, eb + sizeof eb, e >= 0 ? e : -e);
  out.append(eb, r.ptr);
}

template <class F>
void append_real(std::string& out, F v, int min_exp, int max_exp) {
  // JSON has no notation for infinities and NaN, so both become null.
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // Negative zero also compares equal to 0, so the sign bit decides. parse_number turns -0.0 back
  // into a negative zero.
  if (v == 0) {
    out.append(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  format_shortest(out, buf, static_cast<std::size_t>(r.ptr - buf), min_exp, max_exp);
}

}  // namespace

// The plain range differs by precision: 1e-6 is written 0.000001 as a single but 1e-6 as a double.
void append_json_f64(std::string& out, double v) { append_real(out, v, -5, 15); }
void append_json_f32(std::string& out, float v) { append_real(out, v, -6, 12); }

void append_json_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string json_number_text(double v) {
  std::string s;
  append_json_f64(s, v);
  return s;
}

void append_json_string(std::string& out, std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  // Text that is not valid UTF-8 is repaired before it is written. The copy is declared at this
  // level because s then points into it and is used until the end of the function.
  std::string fixed;
  if (!ascii && !is_valid_utf8(s)) {
    fixed = utf8_lossy(s);
    s = fixed;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // start marks the first byte not yet written. An escaped byte first flushes the run before it,
  // so a"b goes out as a, the escaped quote, and then b from the append after the loop.
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case 0x08: out.append("\\b"); break;
      case 0x09: out.append("\\t"); break;
      case 0x0A: out.append("\\n"); break;
      case 0x0C: out.append("\\f"); break;
      case 0x0D: out.append("\\r"); break;
      default:
        // The control bytes that get here are below 0x20, so two hex digits are enough: 0x1f ends
        // in 1f.
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

// ---- writer -----------------------------------------------------------------------------

JsonWriter::JsonWriter(std::string& out, bool indented, NonFinite nf)
    : out_(out), indented_(indented), nf_(nf) {
  first_.reserve(16);
}

void JsonWriter::newline_indent(std::size_t level) {
  out_.push_back('\n');
  out_.append(2 * level, ' ');
}

// Puts out whatever must stand before a value, so each value method and both container openers
// call it first. After a key that is nothing, because key() has already placed the comma; in an
// array it is the comma and the new line. first_ holds one flag per open container, which stays 1
// until the first item is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;  // top-level value
  // An element of an array.
  if (!first_.back()) out_.push_back(',');
  first_.back() = 0;
  if (indented_) newline_indent(first_.size());
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}
void JsonWriter::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}
void JsonWriter::f64(double v) {
  before_value();
  // The flag is raised whatever the mode. Under Clamp, NaN becomes 0.0 and an infinity becomes the
  // largest double of its sign, which read_f64 accepts; otherwise append_json_f64 writes null,
  // which read_f64 refuses.
  if (!std::isfinite(v)) {
    non_finite_ = true;
    if (nf_ == NonFinite::Clamp) {
      v = std::isnan(v) ? 0.0 : std::copysign(std::numeric_limits<double>::max(), v);
    }
  }
  append_json_f64(out_, v);
}
void JsonWriter::f32(float v) {
  before_value();
  if (!std::isfinite(v)) {
    non_finite_ = true;
    if (nf_ == NonFinite::Clamp) {
      v = std::isnan(v) ? 0.0f : std::copysign(std::numeric_limits<float>::max(), v);
    }
  }
  append_json_f32(out_, v);
}
void JsonWriter::u64(std::uint64_t v) {
  before_value();
  append_json_u64(out_, v);
}
void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(1);
}
// Needs an open object, since first_.back() must exist, and must be followed by exactly one value:
// after_key_ makes before_value leave out the comma and the indentation for it.
void JsonWriter::key(std::string_view k) {
  if (!first_.back()) out_.push_back(',');
  first_.back() = 0;
  if (indented_) newline_indent(first_.size());
  append_json_string(out_, k);
  if (indented_)
    out_.append(": ");
  else
    out_.push_back(':');
  after_key_ = true;
}
void JsonWriter::end_object() {
  // The flag is read before the pop, and the closing brace is indented after it, so it lines up
  // with the parent's level. An empty object stays on one line as {}.
  bool empty = first_.back();
  first_.pop_back();
  if (indented_ && !empty) newline_indent(first_.size());
  out_.push_back('}');
}
void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(1);
}
void JsonWriter::end_array() {
  bool empty = first_.back();
  first_.pop_back();
  if (indented_ && !empty) newline_indent(first_.size());
  out_.push_back(']');
}

// ---- reader -----------------------------------------------------------------------------

std::string JsonError::text() const {
  if (line == 0) return message;
  std::string s = message;
  s.append(" at line ");
  append_json_u64(s, line);
  s.append(" column ");
  append_json_u64(s, column);
  return s;
}

JsonReader::JsonReader(std::string_view text) : text_(text) {}

// Keeps only the first error, and returns false so that callers can return its result directly.
// index is the number of bytes read so far, which makes the column the 1-based number of the last
// byte read in its line. Bytes are counted, not characters.
bool JsonReader::set_error(std::string message, std::size_t index) {
  if (failed_) return false;
  failed_ = true;
  if (index > text_.size()) index = text_.size();
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < index; ++i)
    if (text_[i] == '\n') {
      ++line;
      start = i + 1;
    }
  err_.message = std::move(message);
  err_.line = line;
  err_.column = index - start;
  return false;
}

bool JsonReader::fail(std::string message) { return set_error(std::move(message), pos_); }
// Points at the byte that peek() returned and nobody has consumed yet, hence the + 1: in {"a" 1}
// the missing colon is reported at the 1, column 6. At the end of the text the position is the
// text's length.
bool JsonReader::fail_peek(std::string message) {
  return set_error(std::move(message), std::min(pos_ + 1, text_.size()));
}

// Skips whitespace, so pos_ can move, but leaves the byte it returns unread. -1 means the end of
// the text.
int JsonReader::peek() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      ++pos_;
    else
      return static_cast<unsigned char>(c);
  }
  return -1;
}

bool JsonReader::enter() {
  // A refused container is never opened, so the level it took is given back here. For the others
  // leave() runs in end_seq, end_map or end_variant_map.
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return fail_peek("recursion limit exceeded");
  }
  return true;
}

// Matches the rest of a literal whose first letter the caller has consumed. What follows the
// literal is not checked: in nullx the x is left for the next step to refuse.
bool JsonReader::parse_ident(std::string_view rest) {
  for (char c : rest) {
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing a value");
    if (text_[pos_++] != c) return fail("expected ident");
  }
  return true;
}

// Reads exactly four hex digits, in upper or lower case, after the caller has consumed the
// backslash and the u: 00e9 gives 233.
bool JsonReader::parse_hex4(std::uint16_t& v) {
  v = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing a string");
    char c = text_[pos_++];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return fail("invalid escape");
    v = static_cast<std::uint16_t>(v * 16 + d);
  }
  return true;
}

// Expects the opening quote to be consumed already. Without escapes the result is a view into the
// text itself; with one it points into scratch_, which the next string with an escape overwrites.
// Callers must therefore use or copy the result before they parse on.
bool JsonReader::parse_str(std::string_view& out) {
  // Fast path: no escapes, the text itself.
  const std::size_t begin = pos_;
  bool copied = false;
  std::size_t seg = begin;
  auto flush = [&](std::size_t end) -> bool {
    std::string_view part = text_.substr(seg, end - seg);
    if (!is_valid_utf8(part)) {
      // Position at the segment end, as a strict decoder would stop there at the latest.
      return fail("invalid unicode code point");
    }
    if (copied) scratch_.append(part);
    return true;
  };
  for (;;) {
    if (pos_ >= text_.size()) {
      pos_ = text_.size();
      return fail_peek("EOF while parsing a string");
    }
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      if (!copied) {
        std::string_view part = text_.substr(seg, pos_ - seg);
        if (!is_valid_utf8(part)) return fail("invalid unicode code point");
        ++pos_;
        out = part;
        return true;
      }
      if (!flush(pos_)) return false;
      ++pos_;
      out = scratch_;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    // The first escape switches to scratch_. The flush below then copies everything from the
    // opening quote up to this escape, and each later flush adds the piece between two escapes.
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    if (!flush(pos_)) return false;
    ++pos_;
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        std::uint16_t n1 = 0;
        if (!parse_hex4(n1)) return false;
        char32_t cp = n1;
        // A code point above 0xFFFF takes two escapes, a high half from D800 to DBFF followed by a
        // low half from DC00 to DFFF. Either half alone is refused.
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (n1 >= 0xD800 && n1 <= 0xDBFF) {
          if (pos_ >= text_.size()) return fail_peek("EOF while parsing a string");
          if (text_[pos_] != '\\') {
            ++pos_;
            return fail("unexpected end of hex escape");
          }
          ++pos_;
          if (pos_ >= text_.size()) return fail_peek("EOF while parsing a string");
          if (text_[pos_] != 'u') {
            ++pos_;
            return fail("unexpected end of hex escape");
          }
          ++pos_;
          std::uint16_t n2 = 0;
          if (!parse_hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
          // For the pair d83d, de00: 0x3d << 10 is 0xf400, the low half adds 0x200, and with
          // 0x10000 the sum is 0x1f600.
          cp = 0x10000 + ((static_cast<char32_t>(n1) - 0xD800) << 10) + (n2 - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
    seg = pos_;
  }
}

// Runs the full parse, so a skipped string still has its escapes and its UTF-8 checked.
bool JsonReader::ignore_str() {
  std::string_view s;
  return parse_str(s);
}

// Needs pos_ on a minus sign or a digit, as the first byte is read without a bounds check. The
// scan checks the grammar and gathers an integer on the way; a fraction, an exponent or an integer
// too big for 64 bits sends the same span to from_chars as a double.
bool JsonReader::parse_number(Number& n) {
  const std::size_t start = pos_;
  bool neg = false;
  if (text_[pos_] == '-') {
    neg = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return fail_peek("EOF while parsing a value");
  char c = text_[pos_];
  if (c < '0' || c > '9') return fail_peek("invalid number");
  ++pos_;
  std::uint64_t sig = static_cast<std::uint64_t>(c - '0');
  bool overflow = false;
  // JSON allows no leading zeros: 0 and 0.5 pass, 01 does not.
  if (c == '0') {
    if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') return fail_peek("invalid number");
  } else {
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      unsigned d = static_cast<unsigned>(text_[pos_] - '0');
      // Tests before multiplying whether sig * 10 + d would wrap. With sig at 1844674407370955161
      // a 5 still fits and gives the largest 64-bit value, while a 6 sets overflow. The digits
      // after that are still consumed, so that the span is complete for from_chars.
      if (sig > (UINT64_MAX - d) / 10) overflow = true;
      else if (!overflow) sig = sig * 10 + d;
      ++pos_;
    }
  }
  bool is_float = overflow;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    std::size_t d0 = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    if (pos_ == d0) {
      if (pos_ >= text_.size()) return fail_peek("EOF while parsing a value");
      return fail_peek("invalid number");
    }
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    std::size_t d0 = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    if (pos_ == d0) {
      if (pos_ < text_.size()) ++pos_;
      return fail("invalid number");
    }
  }
  if (!is_float) {
    if (!neg) {
      n.kind = Number::U64;
      n.u = sig;
      return true;
    }
    if (sig == 0) {  // "-0" is the real negative zero
      n.kind = Number::F64;
      n.f = -0.0;
      return true;
    }
    // The magnitude 2^63 has no positive int64 counterpart, so it is mapped to INT64_MIN instead
    // of being negated. Anything larger becomes a double.
    if (sig <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      n.kind = Number::I64;
      n.i = sig == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(sig);
      return true;
    }
    n.kind = Number::F64;
    n.f = -static_cast<double>(sig);
    return true;
  }
  double v = 0;
  auto r = std::from_chars(text_.data() + start, text_.data() + pos_, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: decide from the decimal magnitude of the first non-zero digit.
    long long mag = 0;
    bool seen_point = false, nonzero = false;
    long long lead = 0;
    std::size_t i = start + (neg ? 1 : 0);
    // lead becomes the power of ten of the first non-zero digit, before the exponent is applied:
    // 12.5 gives 1 and 0.001 gives -3. Digits behind the point no longer change it once that digit
    // is found.
    for (; i < pos_ && text_[i] != 'e' && text_[i] != 'E'; ++i) {
      char ch = text_[i];
      if (ch == '.') {
        seen_point = true;
        continue;
      }
      if (!nonzero) {
        if (ch != '0') {
          nonzero = true;
          lead = seen_point ? mag - 1 : 0;
        } else if (seen_point) {
          --mag;
        }
      } else if (!seen_point) {
        ++lead;
      }
    }
    long long ex = 0;
    if (i < pos_) {
      ++i;
      bool eneg = false;
      if (text_[i] == '+' || text_[i] == '-') eneg = text_[i++] == '-';
      // The cap keeps an exponent with very many digits from overflowing ex.
      for (; i < pos_; ++i) ex = std::min<long long>(ex * 10 + (text_[i] - '0'), 1000000000LL);
      if (eneg) ex = -ex;
    }
    // Too large is an error, too small becomes a zero that keeps its sign: 1e400 has lead + ex =
    // 400 and fails, -1e-400 has -400 and gives -0.0.
    if (nonzero && lead + ex > 0) return fail("number out of range");
    v = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != text_.data() + pos_) {
    return fail("invalid number");
  }
  n.kind = Number::F64;
  n.f = v;
  return true;
}

// Builds the message from the value that is actually there. A scalar is parsed for this, so the
// reported position lies behind it, and a malformed scalar reports its own error instead. A
// container is only named and stays unread. For the number 12, read_bool thus reports an integer
// where a boolean was expected.
bool JsonReader::invalid_type(std::string_view expecting) {
  if (failed_) return false;
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_str(s)) return false;
      found = "string ";
      append_json_string(found, s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        if (n.kind == Number::U64)
          found = "integer `" + std::to_string(n.u) + "`";
        else if (n.kind == Number::I64)
          found = "integer `" + std::to_string(n.i) + "`";
        else
          found = "floating point `" + json_number_text(n.f) + "`";
        break;
      }
      if (c < 0) return fail_peek("EOF while parsing a value");
      return fail_peek("expected value");
  }
  std::string msg = "invalid type: " + found + ", expected ";
  msg.append(expecting);
  return fail(std::move(msg));
}

bool JsonReader::invalid_value(std::string_view found, std::string_view expecting) {
  std::string msg = "invalid value: ";
  msg.append(found);
  msg.append(", expected ");
  msg.append(expecting);
  return fail(std::move(msg));
}

// v is written before the literal is complete, so it means nothing when the result is false.
bool JsonReader::read_bool(bool& v) {
  if (failed_) return false;
  int c = peek();
  if (c == 't') {
    ++pos_;
    v = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    v = false;
    return parse_ident("alse");
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type("a boolean");
}

bool JsonReader::read_f64(double& v, std::string_view expecting) {
  if (failed_) return false;
  int c = peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (!parse_number(n)) return false;
    // Integer literals are accepted as reals; beyond 2^53 in magnitude they may be rounded.
    v = n.kind == Number::U64 ? static_cast<double>(n.u)
        : n.kind == Number::I64 ? static_cast<double>(n.i)
                                : n.f;
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type(expecting);
}

bool JsonReader::read_f32(float& v) {
  double d = 0;
  if (!read_f64(d, "f32")) return false;
  // Nearest single; beyond the largest single (and its rounding margin) an infinity.
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  constexpr double kOver = 3.4028235677973366e38;  // halfway to the next power of two
  double a = std::fabs(d);
  // A double beyond the largest single is not cast, because that conversion is undefined in C++.
  // Below the halfway mark it becomes the largest single, from there on an infinity, and the call
  // still succeeds: 1e39 reads as infinity.
  if (a <= kMax)
    v = static_cast<float>(d);
  else
    v = std::copysign(a < kOver ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity(),
                      static_cast<float>(d < 0 ? -1 : 1));
  return true;
}

bool JsonReader::read_unsigned(std::uint64_t& v, std::uint64_t max, std::string_view expecting) {
  if (failed_) return false;
  int c = peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (!parse_number(n)) return false;
    // Only a plain integer literal passes. 5.0, 1e2 and -0 arrive as F64 and are refused as the
    // wrong type, as are integers past 64 bits. A negative integer or one above max is the right
    // type with a wrong value, such as 300 where max is 255.
    if (n.kind == Number::U64) {
      if (n.u > max) return invalid_value("integer `" + std::to_string(n.u) + "`", expecting);
      v = n.u;
      return true;
    }
    if (n.kind == Number::I64) return invalid_value("integer `" + std::to_string(n.i) + "`", expecting);
    std::string msg = "invalid type: floating point `" + json_number_text(n.f) + "`, expected ";
    msg.append(expecting);
    return fail(std::move(msg));
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type(expecting);
}

bool JsonReader::read_string(std::string& v) {
  if (failed_) return false;
  int c = peek();
  if (c == '"') {
    ++pos_;
    std::string_view s;
    if (!parse_str(s)) return false;
    v.assign(s);
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type("a string");
}

bool JsonReader::read_unit() {
  if (failed_) return false;
  int c = peek();
  if (c == 'n') {
    ++pos_;
    return parse_ident("ull");
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type("unit");
}

// A true result means no error, not that null was found. Any other value stays unread with is_null
// false, so the caller can go on to read it; the end of the text is also left for that next read
// to report.
bool JsonReader::read_null(bool& is_null) {
  if (failed_) return false;
  is_null = false;
  if (peek() == 'n') {
    ++pos_;
    if (!parse_ident("ull")) return false;
    is_null = true;
  }
  return true;
}

// Parses the value as strictly as if it were wanted, so an unknown field with malformed content
// still fails the whole text.
bool JsonReader::skip_value() {
  if (failed_) return false;
  // Iterative with a small stack of open containers; the nesting limit bounds it.
  char stack[kMaxDepth + 1];
  int depth = 0;
  for (;;) {
    int c = peek();
    if (c < 0) return fail_peek("EOF while parsing a value");
    switch (c) {
      case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
      case 't': ++pos_; if (!parse_ident("rue")) return false; break;
      case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
      case '"': ++pos_; if (!ignore_str()) return false; break;
      case '[':
        if (!enter_seq()) return false;
        stack[depth++] = '[';
        break;
      case '{':
        if (!enter_map()) return false;
        stack[depth++] = '{';
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          if (!parse_number(n)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // Step to the next item of the innermost open container, closing finished ones.
    for (;;) {
      // The value just read is complete. If its container has more items, the break goes back to
      // the outer loop for the next value. Otherwise the container is closed and, now a finished
      // value itself, sends the loop round again for its parent: in [[1]] the 1 closes both arrays
      // and ends at depth 0.
      if (depth == 0) return true;
      bool more = false;
      if (stack[depth - 1] == '[') {
        if (!seq_next(more)) return false;
        if (more) break;
        if (!end_seq()) return false;
      } else {
        std::string_view key;
        if (!map_next_key(more, key)) return false;
        if (more) {
          if (!map_colon()) return false;
          break;
        }
        if (!end_map()) return false;
      }
      --depth;
    }
  }
}

bool JsonReader::begin_seq(std::string_view expecting) {
  if (failed_) return false;
  int c = peek();
  if (c == '[') return enter_seq();
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type(expecting);
}

bool JsonReader::enter_seq() {
  if (!enter()) return false;
  ++pos_;
  // One flag serves all nesting levels: by the time an inner array opens, seq_next has already
  // cleared it for the outer one.
  seq_first_ = true;
  return true;
}

// Call it before each element, the first included. It either consumes the comma and stops before
// the next element, or sets more to false and leaves the bracket for end_seq.
bool JsonReader::seq_next(bool& more) {
  if (failed_) return false;
  int p = peek();
  if (p < 0) return fail_peek("EOF while parsing a list");
  if (p == ']') {
    more = false;
    seq_first_ = false;
    return true;
  }
  if (seq_first_) {
    seq_first_ = false;
    more = true;
    return true;
  }
  if (p == ',') {
    ++pos_;
    int q = peek();
    if (q == ']') return fail_peek("trailing comma");
    if (q < 0) return fail_peek("EOF while parsing a value");
    more = true;
    return true;
  }
  return fail_peek("expected `,` or `]`");
}

// Also catches arrays longer than the caller wanted: taking one element of [1,2] and then closing
// reports trailing characters.
bool JsonReader::end_seq() {
  if (failed_) return false;
  leave();
  seq_first_ = false;
  int p = peek();
  if (p == ']') {
    ++pos_;
    return true;
  }
  if (p == ',') {
    ++pos_;
    if (peek() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (p < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

bool JsonReader::enter_map() {
  if (!enter()) return false;
  ++pos_;
  map_first_ = true;
  return true;
}

// Works like seq_next but also reads the key, after which map_colon must run before the value is
// read. The key may point into scratch_, so it holds only until the next string with an escape is
// parsed.
bool JsonReader::map_next_key(bool& more, std::string_view& key) {
  if (failed_) return false;
  int p = peek();
  if (p < 0) return fail_peek("EOF while parsing an object");
  if (p == '}') {
    more = false;
    map_first_ = false;
    return true;
  }
  if (map_first_) {
    map_first_ = false;
    if (p != '"') return fail_peek("key must be a string");
  } else if (p == ',') {
    ++pos_;
    int q = peek();
    if (q == '}') return fail_peek("trailing comma");
    if (q < 0) return fail_peek("EOF while parsing a value");
    if (q != '"') return fail_peek("key must be a string");
  } else {
    return fail_peek("expected `,` or `}`");
  }
  ++pos_;
  more = true;
  return parse_str(key);
}

bool JsonReader::map_colon() {
  if (failed_) return false;
  int p = peek();
  if (p == ':') {
    ++pos_;
    return true;
  }
  if (p < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool JsonReader::end_map() {
  if (failed_) return false;
  leave();
  map_first_ = false;
  int p = peek();
  if (p == '}') {
    ++pos_;
    return true;
  }
  if (p == ',') return fail_peek("trailing comma");
  if (p < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

// Opens an object whose single key the caller reads without map_next_key, as read_variant does, so
// map_first_ is not set here.
bool JsonReader::enter_variant_map() {
  if (!enter()) return false;
  ++pos_;
  return true;
}

bool JsonReader::end_variant_map() {
  if (failed_) return false;
  leave();
  // The variant's key was read without map_next_key: the enclosing object, if any, is past
  // its first member.
  map_first_ = false;
  // Only the closing brace will do: a variant object has exactly one member, so a comma is an
  // error too.
  int p = peek();
  if (p == '}') {
    ++pos_;
    return true;
  }
  if (p < 0) return fail("EOF while parsing an object");
  return fail("expected value");
}

// Belongs after the top-level value. Whitespace may follow that value, but in {} x the x is an
// error.
bool JsonReader::finish() {
  if (failed_) return false;
  if (peek() >= 0) return fail_peek("trailing characters");
  return true;
}

// ---- records ----------------------------------------------------------------------------

namespace {
std::string with_elements(std::string_view expecting, std::size_t n) {
  std::string s(expecting);
  s.append(" with ");
  append_json_u64(s, n);
  s.append(n == 1 ? " element" : " elements");
  return s;
}

bool invalid_length(JsonReader& r, std::size_t got, std::string_view expecting) {
  std::string msg = "invalid length ";
  append_json_u64(msg, got);
  msg.append(", expected ");
  msg.append(expecting);
  // Raised at the closing bracket, which counts as read: the position is that bracket's.
  r.peek();
  return r.fail_peek(std::move(msg));
}
}  // namespace

// Fills obj from an object, or from an array that holds the values in table order. obj is passed
// on untyped, so it must be of the type that d describes. Absent fields are not touched, and after
// a failure obj may be partly filled.
bool read_record(JsonReader& r, void* obj, const RecordDesc& d) {
  if (r.failed()) return false;
  const auto& f = d.fields;
  int c = r.peek();
  if (c == '[') {
    if (!r.enter_seq()) return false;
    std::size_t i = 0;
    for (; i < f.size(); ++i) {
      bool more = false;
      if (!r.seq_next(more)) return false;
      if (!more) break;
      if (!f[i].read(r, obj)) return false;
    }
    // Fields missing at the end of the array pass only with Missing::Default. The first one that
    // does not is reported by its index, which can exceed the number of elements read: seven
    // elements for FusionConfig pass over mx, my and mz and report length 10.
    for (std::size_t j = i; j < f.size(); ++j)
      if (f[j].missing != Missing::Default) return invalid_length(r, j, with_elements(d.expecting, f.size()));
    return r.end_seq();
  }
  if (c == '{') {
    if (!r.enter_map()) return false;
    // One bit per table entry, so a table can hold at most 64 fields.
    std::uint64_t seen = 0;
    for (;;) {
      bool more = false;
      std::string_view key;
      if (!r.map_next_key(more, key)) return false;
      if (!more) break;
      std::size_t k = 0;
      while (k < f.size() && f[k].key != key) ++k;
      // An unknown key is skipped together with its value, even when repeated. The search is done
      // with key by then, so skip_value may overwrite scratch_.
      if (k == f.size()) {
        if (!r.map_colon() || !r.skip_value()) return false;
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << k;
      // A repeated known key is an error; the second value does not replace the first.
      if (seen & bit) return r.fail("duplicate field `" + std::string(f[k].key) + "`");
      seen |= bit;
      if (!r.map_colon() || !f[k].read(r, obj)) return false;
    }
    // Only Missing::Fails demands the key here. DefaultInObject passes, whereas the array branch
    // above refuses it.
    for (std::size_t k = 0; k < f.size(); ++k)
      if (!(seen & (std::uint64_t{1} << k)) && f[k].missing == Missing::Fails)
        return r.fail_peek("missing field `" + std::string(f[k].key) + "`");
    return r.end_map();
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(d.expecting);
}

// Writes each field of the table, including those that still have their default. obj must be of
// the type that d describes.
void write_record(JsonWriter& w, const void* obj, const RecordDesc& d) {
  w.begin_object();
  for (const auto& f : d.fields) {
    w.key(f.key);
    f.write(w, obj);
  }
  w.end_object();
}

std::string fixed_group_text(bool tuple, std::size_t n) {
  std::string s = tuple ? "a tuple of size " : "an array of length ";
  append_json_u64(s, n);
  return s;
}

bool read_fixed_group_end(JsonReader& r, std::size_t got, std::size_t, std::string_view expecting) {
  return invalid_length(r, got, expecting);
}

// ---- enumerations -----------------------------------------------------------------------

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  std::string s = "unknown variant `";
  s.append(name);
  s.append("`, ");
  if (names.empty()) {
    s.append("there are no variants");
    return s;
  }
  // One name gives "expected a", two give "expected a or b", three or more give "expected one of
  // a, b, c", with each name in backquotes.
  s.append("expected ");
  if (names.size() >= 3) s.append("one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s.append(names.size() == 2 ? " or " : ", ");
    s.push_back('`');
    s.append(names[i]);
    s.push_back('`');
  }
  return s;
}

namespace {
// The match is exact and case-sensitive. index is the position in d.names and stays untouched when
// no name fits.
bool match_variant(JsonReader& r, const EnumDesc& d, std::string_view name, std::size_t& index) {
  for (std::size_t i = 0; i < d.names.size(); ++i)
    if (d.names[i] == name) {
      index = i;
      return true;
    }
  return r.fail(unknown_variant_message(name, d.names));
}
// An empty kinds list means that each variant is a unit; otherwise kinds runs parallel to names.
VariantKind kind_of(const EnumDesc& d, std::size_t i) {
  return d.kinds.empty() ? VariantKind::Unit : d.kinds[i];
}
}  // namespace

// Reads a variant's name in one of two forms. A plain string is complete in itself and is
// therefore refused for struct and newtype variants. An object such as {"A": payload} sets
// in_object and leaves the reader before the payload, which the caller must read before it calls
// end_variant_map.
bool read_variant(JsonReader& r, const EnumDesc& d, std::size_t& index, bool& in_object) {
  if (r.failed()) return false;
  int c = r.peek();
  if (c == '"') {
    r.eat();
    std::string_view name;
    if (!r.parse_key_string(name) || !match_variant(r, d, name, index)) return false;
    in_object = false;
    VariantKind k = kind_of(d, index);
    if (k == VariantKind::Struct) return r.fail("invalid type: unit variant, expected struct variant");
    if (k == VariantKind::Newtype) return r.fail("invalid type: unit variant, expected newtype variant");
    return true;
  }
  if (c == '{') {
    if (!r.enter_variant_map()) return false;
    int p = r.peek();
    if (p == '"') {
      r.eat();
      std::string_view name;
      if (!r.parse_key_string(name) || !match_variant(r, d, name, index)) return false;
    } else {
      if (p < 0) return r.fail_peek("EOF while parsing a value");
      return r.invalid_type("variant identifier");
    }
    in_object = true;
    return r.map_colon();
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.fail_peek("expected value");
}

bool read_unit_enum(JsonReader& r, const EnumDesc& d, std::size_t& index) {
  bool in_object = false;
  if (!read_variant(r, d, index, in_object)) return false;
  if (!in_object) return true;
  // In object form a unit variant carries null, so {"A": null} reads the same as "A".
  return r.read_unit() && r.end_variant_map();
}

void write_unit_enum(JsonWriter& w, const EnumDesc& d, std::size_t index) {
  // An index outside the names is replaced by d.write_fallback, which must itself be a valid
  // index.
  if (index >= d.names.size()) index = d.write_fallback;
  w.string(d.names[index]);
}

// Leaves the object open: the caller writes the payload as the key's value and then calls
// end_object.
void begin_variant(JsonWriter& w, std::string_view name) {
  w.begin_object();
  w.key(name);
}

}  // namespace tv
