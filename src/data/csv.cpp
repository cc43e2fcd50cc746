#include "data/csv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <date/date.h>
#include <fast_float/fast_float.h>

#include "base/file.h"
#include "base/lang.h"
#include "base/thread.h"
#include "base/utf.h"

namespace tv {

namespace csv_detail {

constexpr std::int64_t kNoStamp = std::numeric_limits<std::int64_t>::min();

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Between min_digits and max_digits decimal digits at p.
inline bool read_uint(const char*& p, const char* e, int min_digits, int max_digits, int& out) {
  int n = 0, v = 0;
  while (p < e && n < max_digits && is_digit(*p)) {
    v = v * 10 + (*p - '0');
    ++p;
    ++n;
  }
  out = v;
  return n >= min_digits;
}

// "YYYY-MM-DD HH:MM:SS[.fffffffff]" (already trimmed) as microseconds since 1970-01-01 UTC,
// kNoStamp when it does not parse. Fraction digits past the ninth are read and dropped.
// The day count of the last date seen is kept, since consecutive rows share their date.
struct StampParser {
  char last_date[16] = {};
  std::size_t last_len = 0;
  std::int64_t last_days = 0;

  std::int64_t parse(std::string_view s) {
    const char* p = s.data();
    const char* const e = p + s.size();
    int y, mo, d, h, mi, sec;
    if (!read_uint(p, e, 4, 4, y) || p == e || *p++ != '-') return kNoStamp;
    if (!read_uint(p, e, 1, 2, mo) || p == e || *p++ != '-') return kNoStamp;
    if (!read_uint(p, e, 1, 2, d) || p == e || *p != ' ') return kNoStamp;
    const std::size_t date_len = static_cast<std::size_t>(p - s.data());
    ++p;
    if (!read_uint(p, e, 1, 2, h) || p == e || *p++ != ':') return kNoStamp;
    if (!read_uint(p, e, 1, 2, mi) || p == e || *p++ != ':') return kNoStamp;
    if (!read_uint(p, e, 1, 2, sec)) return kNoStamp;
    std::int64_t nanos = 0;
    if (p < e && *p == '.') {
      ++p;
      int kept = 0;
      const char* digits = p;
      while (p < e && is_digit(*p)) {
        if (kept < 9) {
          nanos = nanos * 10 + (*p - '0');
          ++kept;
        }
        ++p;
      }
      if (p == digits) return kNoStamp;
      for (; kept < 9; ++kept) nanos *= 10;
    }
    if (p != e || h > 23 || mi > 59 || sec > 60) return kNoStamp;

    std::int64_t days;
    if (date_len == last_len && std::memcmp(s.data(), last_date, date_len) == 0) {
      days = last_days;
    } else {
      const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                     date::day{static_cast<unsigned>(d)}};
      if (!ymd.ok()) return kNoStamp;
      days = date::sys_days{ymd}.time_since_epoch().count();
      std::memcpy(last_date, s.data(), date_len);
      last_len = date_len;
      last_days = days;
    }
    return (days * 86400 + h * 3600 + mi * 60 + sec) * 1'000'000 + nanos / 1000;
  }
};

// The whole of [p, e) (already trimmed) as a decimal number; inf, infinity and nan in any case.
inline bool parse_number(const char* p, const char* e, double& v) {
  if (p == e) return false;
  if (*p == '+') {
    ++p;
    if (p == e || *p == '-' || *p == '+') return false;
  }
  auto r = fast_float::from_chars(p, e, v);
  return r.ec == std::errc() && r.ptr == e;
}

inline double parse_cell_text(std::string_view s) {
  s = trim_unicode(s);
  double v;
  return parse_number(s.data(), s.data() + s.size(), v) ? v
                                                        : std::numeric_limits<double>::quiet_NaN();
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "[-]digits[.digits]" at p, directly followed by a comma or e. With at most 2^53 as the digits'
// integer and at most 22 decimals both operands are exact, so the one division is correctly
// rounded, as a full conversion would be. Anything else is left to the full parser.
inline bool parse_plain_decimal(const char*& p, const char* e, double& v) {
  const char* q = p;
  const bool neg = q < e && *q == '-';
  q += neg;
  std::uint64_t m = 0;
  const char* const digits = q;
  while (q < e && is_digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
  std::ptrdiff_t count = q - digits;
  std::ptrdiff_t decimals = 0;
  if (q < e && *q == '.') {
    const char* const f = ++q;
    while (q < e && is_digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
    decimals = q - f;
    count += decimals;
  }
  if (count == 0 || count > 19 || decimals > 22 || m > (std::uint64_t{1} << 53) ||
      (q < e && *q != ','))
    return false;
  double d = static_cast<double>(m);
  if (decimals) d /= kPow10[decimals];
  v = neg ? -d : d;
  p = q;
  return true;
}

// One unquoted cell starting at p in a record ending at e: its value, and the comma or e that
// ends it. The common case (a plain number right up to the comma) is parsed in place.
inline const char* parse_cell(const char* p, const char* e, double& v) {
  if (parse_plain_decimal(p, e, v)) return p;
  auto r = fast_float::from_chars(p, e, v);
  if (r.ec == std::errc() && (r.ptr == e || *r.ptr == ',')) return r.ptr;
  const char* q = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(e - p)));
  if (!q) q = e;
  v = parse_cell_text(std::string_view(p, static_cast<std::size_t>(q - p)));
  return q;
}

// First byte >= 0x80 in [p, e), or e.
inline const char* find_non_ascii(const char* p, const char* e) {
  while (e - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < e && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

inline bool is_break(char c) { return c == '\n' || c == '\r'; }

// A read buffer, kept by its thread from one part of the file to the next.
struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t cap = 0;

  void reserve(std::size_t n) {
    if (cap >= n) return;
    data.reset(new char[n]);
    cap = n;
  }
};

// Records of the file read in large blocks. A record is always whole in the buffer when it is
// handed out; the buffer grows only for a record longer than itself.
class RecordSource {
 public:
  enum class Kind { Plain, Quoted, End, Error };

  // Reads from file offset `begin`: with `positional`, by pread up to offset `limit` (the end of
  // the data for the reader, at its end of file when sooner); otherwise by read() from the
  // descriptor's position until its end. `line_base` line breaks come before `begin`, the last
  // of them a CR when `after_cr`.
  RecordSource(int fd, ReadBuffer& buf, std::uint64_t begin, std::uint64_t limit, bool positional,
               std::uint64_t line_base = 0, bool after_cr = false)
      : fd_(fd),
        buf_(buf),
        base_(begin),
        limit_(limit),
        positional_(positional),
        line_count_(line_base),
        prev_cr_(after_cr) {
    buf_.reserve(kChunk);
  }

  // The next non-blank record. Plain: the record is [begin, end) and holds no quote. Quoted: its
  // fields are in field(0 … field_count() - 1). Error: error() is set.
  Kind next() {
    for (;;) {
      char* const b = buf_.data.get();
      const char* p = b + beg_;
      const char* const e = b + end_;
      // Blank lines.
      while (p < e && (*p == '\n' || *p == '\r')) count_break(*p++);
      beg_ = static_cast<std::size_t>(p - b);
      if (p == e) {
        if (eof_) return Kind::End;
        if (!refill()) return Kind::Error;
        continue;
      }
      line_ = line_count_ + 1;

      if (lf_ == kUnknown || lf_ < beg_) {
        const void* f = std::memchr(p, '\n', static_cast<std::size_t>(e - p));
        lf_ = f ? static_cast<std::size_t>(static_cast<const char*>(f) - b) : end_;
      }
      const char* term = b + lf_;
      if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(term - p)))
        term = static_cast<const char*>(cr);
      if (term == e && !eof_) {
        if (!refill()) return Kind::Error;
        continue;
      }
      if (std::memchr(p, '"', static_cast<std::size_t>(term - p))) {
        const char* stop = split_quoted(p, e);
        if (!stop) {
          if (!refill()) return Kind::Error;
          continue;
        }
        if (!check_utf8(p, stop)) return Kind::Error;
        consume(stop);
        return Kind::Quoted;
      }
      if (!check_utf8(p, term)) return Kind::Error;
      begin = p;
      end = term;
      consume(term);
      return Kind::Plain;
    }
  }

  // Bytes of the file before the current position.
  std::uint64_t offset() const { return base_ + beg_; }
  const std::string& error() const { return error_; }
  std::uint64_t line() const { return line_; }
  // Line breaks read so far, with the line base; whether the last of them is a CR.
  std::uint64_t line_count() const { return line_count_; }
  bool after_cr() const { return prev_cr_; }

  std::size_t field_count() const { return spans_.size(); }
  std::string_view field(std::size_t i) const {
    return std::string_view(text_).substr(spans_[i].first, spans_[i].second - spans_[i].first);
  }

  const char* begin = nullptr;
  const char* end = nullptr;

  // Skips a UTF-8 byte-order mark at the very start of the file.
  bool skip_bom() {
    while (end_ < 3 && !eof_)
      if (!refill()) return false;
    if (end_ >= 3 && std::memcmp(buf_.data.get(), "\xEF\xBB\xBF", 3) == 0) beg_ = 3;
    return true;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  void count_break(char c) {
    if (c == '\r' || !prev_cr_) ++line_count_;
    prev_cr_ = c == '\r';
  }

  // Moves past the record ending at `stop` (at its terminator, or the end of the data) and its
  // terminator byte.
  void consume(const char* stop) {
    const char* b = buf_.data.get();
    std::size_t pos = static_cast<std::size_t>(stop - b);
    prev_cr_ = false;
    if (pos < end_) {
      count_break(*stop);
      ++pos;
    }
    beg_ = pos;
  }

  bool check_utf8(const char* p, const char* e) {
    const char* b = buf_.data.get();
    if (hi_ == kUnknown || hi_ < beg_)
      hi_ = static_cast<std::size_t>(find_non_ascii(p, b + end_) - b);
    if (hi_ >= static_cast<std::size_t>(e - b)) return true;
    hi_ = kUnknown;  // look again after this record
    if (is_valid_utf8(std::string_view(p, static_cast<std::size_t>(e - p)))) return true;
    error_ = trf("ligne {} : texte UTF-8 non valide", "line {}: invalid UTF-8 text", line_);
    return false;
  }

  // Splits the quoted record at p into fields. Returns its terminator (or the end of the data
  // at the end of the file), or nullptr when the buffer ends inside the record.
  const char* split_quoted(const char* p, const char* e) {
    text_.clear();
    spans_.clear();
    std::size_t start = 0;
    enum { Start, Unquoted, Quoted, QuoteInQuoted } st = Start;
    std::uint64_t breaks = line_count_;
    bool prev_cr = prev_cr_;
    for (; p < e; ++p) {
      const char c = *p;
      switch (st) {
        case Start:
          if (c == '"') {
            st = Quoted;
            continue;
          }
          st = Unquoted;
          [[fallthrough]];
        case Unquoted:
        unquoted:
          if (c == ',') {
            spans_.emplace_back(start, text_.size());
            start = text_.size();
            st = Start;
            continue;
          }
          if (c == '\n' || c == '\r') {
            spans_.emplace_back(start, text_.size());
            line_count_ = breaks;
            return p;
          }
          text_.push_back(c);
          prev_cr = false;
          continue;
        case Quoted:
          if (c == '"') {
            st = QuoteInQuoted;
            continue;
          }
          if (c == '\r' || (c == '\n' && !prev_cr)) ++breaks;
          prev_cr = c == '\r';
          text_.push_back(c);
          continue;
        case QuoteInQuoted:
          if (c == '"') {
            text_.push_back('"');
            st = Quoted;
            continue;
          }
          st = Unquoted;
          goto unquoted;
      }
    }
    if (!eof_) return nullptr;
    spans_.emplace_back(start, text_.size());
    line_count_ = breaks;
    return e;
  }

  // Keeps the unread bytes, then reads more after them.
  bool refill() {
    char* b = buf_.data.get();
    if (beg_ > 0) {
      std::memmove(b, b + beg_, end_ - beg_);
      base_ += beg_;
      end_ -= beg_;
      beg_ = 0;
    }
    if (end_ == buf_.cap) {
      const std::size_t ncap = buf_.cap * 2;
      std::unique_ptr<char[]> nb(new char[ncap]);
      std::memcpy(nb.get(), b, end_);
      buf_.data = std::move(nb);
      buf_.cap = ncap;
      b = buf_.data.get();
    }
    lf_ = kUnknown;
    hi_ = kUnknown;
    const std::uint64_t pos = base_ + end_;
    std::size_t want = buf_.cap - end_;
    if (positional_) {
      if (pos >= limit_) {
        eof_ = true;
        return true;
      }
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit_ - pos));
    }
    for (;;) {
      ssize_t n = positional_ ? ::pread(fd_, b + end_, want, static_cast<off_t>(pos))
                              : ::read(fd_, b + end_, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = os_error_text(errno);
        return false;
      }
      if (n == 0) eof_ = true;
      end_ += static_cast<std::size_t>(n);
      return true;
    }
  }

  int fd_;
  ReadBuffer& buf_;
  std::size_t beg_ = 0, end_ = 0;  // unread bytes of the buffer
  std::uint64_t base_;             // file offset of buf_[0]
  std::uint64_t limit_;
  bool positional_;
  bool eof_ = false;
  // Position of the next LF at or after beg_ (end_ when none is buffered).
  std::size_t lf_ = kUnknown;
  // Position of the next non-ASCII byte at or after beg_ (end_ when none).
  std::size_t hi_ = kUnknown;
  std::uint64_t line_count_;  // line breaks read so far
  bool prev_cr_;
  std::uint64_t line_ = 0;  // line of the current record, from 1
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::string error_;
};

// A column's freshly reserved room: large pages spare most of the page faults. With `populate`,
// its pages are also mapped now, in one call: taking the faults one 4 KiB page at a time costs
// far more on virtual machines.
void advise_huge_pages(void* p, std::size_t bytes, bool populate) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t c = reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1);
  const std::uintptr_t d = (reinterpret_cast<std::uintptr_t>(p) + bytes + kPage - 1) & ~(kPage - 1);
  if (populate && bytes >= (std::size_t{64} << 10))
    ::madvise(reinterpret_cast<void*>(c), d - c, MADV_POPULATE_WRITE);
#endif
  (void)p;
  (void)bytes;
  (void)populate;
}

// Cells of a row that has fewer fields than channels are made up; their count is bounded by the
// size of the input, so that a wide header over short rows cannot exhaust memory.
std::uint64_t missing_cell_limit(std::uint64_t file_size) {
  return (std::uint64_t{1} << 22) + 8 * file_size;
}

// Rows and columns being filled, with room reserved from an estimate of the row count so that
// the columns grow at most a few times.
class Columns {
 public:
  Columns(std::vector<Channel>& channels, std::uint64_t file_size)
      : file_size_(file_size), nch_(channels.size()) {
    cols_.reserve(nch_);
    for (auto& c : channels) cols_.push_back(&c.values);
    cell_limit_ = missing_cell_limit(file_size);
    reserve(std::max<std::size_t>(1, std::min<std::size_t>(4096, (std::size_t{1} << 22) / nch_)));
  }

  std::vector<std::int64_t> stamps;

  // Makes room for one more row; `offset` is the file position of the row's start.
  void ensure_room(std::uint64_t data_start, std::uint64_t offset) {
    if (stamps.size() < cap_) return;
    const std::size_t rows = stamps.size();
    std::size_t want = cap_ + cap_ / 2;
    if (file_size_ > offset && offset > data_start) {
      // Rows seen so far tell the typical row length; the rest of the file holds about this many.
      const double per_row = static_cast<double>(offset - data_start) / static_cast<double>(rows);
      const double est = static_cast<double>(rows) +
                         static_cast<double>(file_size_ - offset) / per_row * 1.03 + 64;
      want = static_cast<std::size_t>(std::min(est, 1e15));
    }
    // No more rows than the file can give: every row has at least two bytes, and the made-up
    // cells are bounded. A file that grows while it is read still gets geometric growth.
    if (file_size_ > 0) {
      const std::uint64_t most =
          std::min<std::uint64_t>(file_size_ / 2 + 1, (cell_limit_ + file_size_) / nch_ + 1);
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, most));
    }
    reserve(std::max(want, cap_ + cap_ / 8 + 16));
  }

  // Counts the made-up cells of a row; false past the limit.
  bool add_missing(std::size_t n) {
    missing_ += n;
    return missing_ <= cell_limit_;
  }

  std::size_t count() const { return nch_; }

  // Puts the value of column `c` in the row being read. A column catches up on the made-up
  // cells of the rows before only when it is given a value again (and at the end, `finish`), and
  // takes its room only then: a wide header over short rows costs the cells it is refused for
  // nothing but their count.
  void put(std::size_t c, double v) {
    std::vector<double>& col = *cols_[c];
    const std::size_t row = stamps.size();
    if (col.size() != row || col.capacity() < cap_) catch_up(col, row);
    col.push_back(v);
  }

  // Every column made up to the rows read.
  void finish() {
    for (auto* c : cols_)
      if (c->size() != stamps.size()) catch_up(*c, stamps.size());
  }

 private:
  void reserve(std::size_t rows) {
    stamps.reserve(rows);
    advise_huge_pages(stamps.data(), rows * sizeof(std::int64_t), false);
    cap_ = rows;
  }

  void catch_up(std::vector<double>& col, std::size_t row) {
    if (col.capacity() < cap_) {
      col.reserve(cap_);
      advise_huge_pages(col.data(), cap_ * sizeof(double), false);
    }
    col.resize(row, std::numeric_limits<double>::quiet_NaN());
  }

  std::uint64_t file_size_;
  std::size_t nch_;
  std::vector<std::vector<double>*> cols_;
  std::size_t cap_ = 0;
  std::uint64_t cell_limit_ = 0;
  std::uint64_t missing_ = 0;
};

// Clock-jump repair and the master axis. Returns the first repaired timestamp, if any row has one.
std::optional<__int128> build_time_axis(const std::vector<std::int64_t>& stamps,
                                        std::vector<double>& time) {
  const std::size_t n = stamps.size();
  constexpr std::int64_t kHour = 3'600'000'000;
  constexpr std::int64_t kJump = 2'592'000'000'000;  // 30 days

  std::size_t valid = 0;
  for (auto s : stamps) valid += s != kNoStamp;

  std::int64_t typical = 10'000;
  __int128 total_shift = 0;
  if (valid >= 2) {
    // The kept steps' median: from a count of their values when they take only a few (a
    // logger's steps mostly do), else from all of them.
    auto each_kept_step = [&](auto&& use) {
      std::int64_t prev = kNoStamp;
      for (auto s : stamps) {
        if (s == kNoStamp) continue;
        if (prev != kNoStamp) {
          const std::int64_t d = s - prev;
          if (d > -kHour && d < kHour && !use(d)) return false;
        }
        prev = s;
      }
      return true;
    };
    std::vector<std::pair<std::int64_t, std::uint64_t>> counts;  // (step, how often)
    std::uint64_t kept = 0;
    const bool few = each_kept_step([&](std::int64_t d) {
      ++kept;
      for (auto& c : counts)
        if (c.first == d) return ++c.second, true;
      if (counts.size() == 64) return false;
      counts.emplace_back(d, 1);
      return true;
    });
    if (few && kept > 0) {
      std::sort(counts.begin(), counts.end());
      std::uint64_t below = 0;
      for (const auto& c : counts) {
        if (kept / 2 < below + c.second) {
          typical = c.first;
          break;
        }
        below += c.second;
      }
    } else if (!few) {
      std::vector<std::int64_t> steps;
      steps.reserve(valid - 1);
      each_kept_step([&](std::int64_t d) { return steps.push_back(d), true; });
      auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
      std::nth_element(steps.begin(), mid, steps.end());
      typical = *mid;
    }
    std::int64_t prev = kNoStamp;
    for (auto s : stamps) {
      if (s == kNoStamp) continue;
      if (prev != kNoStamp) {
        const std::int64_t d = s - prev;
        if (d > kJump || d < -kJump) total_shift += d - typical;
      }
      prev = s;
    }
  }

  time.reserve(n);
  advise_huge_pages(time.data(), n * sizeof(double), true);
  time.assign(n, 0.0);
  std::optional<__int128> first;
  if (valid == 0) {
    for (std::size_t r = 0; r < n; ++r) time[r] = static_cast<double>(r);
    return first;
  }
  for (auto s : stamps)
    if (s != kNoStamp) {
      first = static_cast<__int128>(s) + total_shift;
      break;
    }
  // Every valid row up to and including the earlier row of a jump moves by (jump - typical):
  // walking backwards, a row's shift is the sum over the jumps at or after it.
  __int128 shift = 0;
  std::int64_t next = kNoStamp;
  for (std::size_t r = n; r-- > 0;) {
    const std::int64_t s = stamps[r];
    if (s == kNoStamp) {
      time[r] = static_cast<double>(r);
      continue;
    }
    if (next != kNoStamp) {
      const std::int64_t d = next - s;
      if (d > kJump || d < -kJump) shift += d - typical;
    }
    next = s;
    time[r] = static_cast<double>(static_cast<__int128>(s) + shift - *first) / 1e6;
  }
  return first;
}

// The timestamp and the values of the record `src` has just given: value(j, v) for every channel
// the record has a field for (j = 0 … n-1, in order). Returns n.
template <class Value>
std::size_t read_record(const RecordSource& src, RecordSource::Kind kind, std::size_t nch,
                        StampParser& stamps, std::int64_t& stamp, Value&& value) {
  std::size_t j = 0;
  if (kind == RecordSource::Kind::Plain) {
    const char* p = src.begin;
    const char* const e = src.end;
    const char* q = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(e - p)));
    if (!q) q = e;
    stamp = stamps.parse(trim_unicode(std::string_view(p, static_cast<std::size_t>(q - p))));
    if (q < e) {
      p = q + 1;
      while (j < nch) {
        double v;
        p = parse_cell(p, e, v);
        value(j++, v);
        if (p == e) break;
        ++p;
      }
    }
  } else {
    const std::size_t nf = src.field_count();
    stamp = stamps.parse(trim_unicode(src.field(0)));
    for (; j < nch && j + 1 < nf; ++j) value(j, parse_cell_text(src.field(j + 1)));
  }
  return j;
}

// The number of channels the record `src` has just given has a field for, without reading them.
std::size_t count_record_cells(const RecordSource& src, RecordSource::Kind kind, std::size_t nch) {
  if (kind == RecordSource::Kind::Quoted) return std::min(nch, src.field_count() - 1);
  std::size_t j = 0;
  for (const char* p = src.begin; j < nch; ++j) {
    p = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(src.end - p)));
    if (!p) break;
    ++p;
  }
  return j;
}

std::string row_error(const std::string& why) {
  return trf("Ligne illisible : {}", "Unreadable row: {}", why);
}

std::string missing_cells_error(std::uint64_t line) {
  return row_error(trf("ligne {} : trop de cellules manquantes pour la taille du fichier",
                       "line {}: too many missing cells for the size of the file", line));
}

// ---- Reading the rows in parts, on several threads -----------------------------------------
//
// The data after the header is cut into parts of about `chunk_bytes` that begin where a line
// begins. A first pass over each part counts the records that start in it (and, when the part
// holds a double quote, follows the quoting from both states a part can start in: at a record's
// start, or inside a quoted field). A part whose start turns out to lie inside a quoted field is
// joined to the one before it. Every part then knows its first row, the columns are made at
// their final length, and a second pass reads each part's records straight into its rows. Line
// numbers and the made-up cells' count run over the file in order, so the first failure in file
// order is found again by reading its part alone once the parts before it are counted.

// Follows the quoting over [p, e) from `st`, counting the records that start there.
enum class Scan : unsigned char { Record, Field, Unquoted, Quoted, QuoteInQuoted };

void scan_quoting(const char* p, const char* e, Scan& st, std::uint64_t& records) {
  for (; p < e; ++p) {
    const char c = *p;
    switch (st) {
      case Scan::Record:
        if (is_break(c)) continue;
        ++records;
        [[fallthrough]];
      case Scan::Field:
      case Scan::QuoteInQuoted:
        st = c == '"'      ? Scan::Quoted
             : c == ','    ? Scan::Field
             : is_break(c) ? Scan::Record
                           : Scan::Unquoted;
        continue;
      case Scan::Unquoted:
        if (c == ',')
          st = Scan::Field;
        else if (is_break(c))
          st = Scan::Record;
        continue;
      case Scan::Quoted:
        if (c == '"') st = Scan::QuoteInQuoted;
        continue;
    }
  }
}

inline unsigned bits_set_16(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}

// Lines that start in [p, e) (a byte that is no line break after one that is; `prev_break`
// tells about the byte before p and is brought up to e). Sets `quote` when a double quote is met.
std::uint64_t count_line_starts(const char* p, const char* e, bool& prev_break, bool& quote) {
  std::uint64_t n = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), dq = _mm_set1_epi8('"');
  unsigned carry = prev_break ? 1u : 0u;
  int quotes = 0;
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto brk = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    quotes |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, dq));
    n += bits_set_16(~brk & ((brk << 1) | carry) & 0xFFFFu);
    carry = brk >> 15;
  }
  prev_break = carry != 0;
  quote = quote || quotes != 0;
#endif
  for (; p < e; ++p) {
    const bool b = is_break(*p);
    n += !b && prev_break;
    prev_break = b;
    quote = quote || *p == '"';
  }
  return n;
}

struct Part {
  std::uint64_t begin = 0, end = 0;  // file offsets
  bool after_cr = false;             // the byte before `begin` is a CR
  // Records that start in the part, and whether it ends inside a quoted field: [0] when it
  // starts at a record's start, [1] when inside a quoted field.
  std::uint64_t records[2] = {0, 0};
  bool ends_quoted[2] = {false, true};
  bool changed = false;  // the file did not give the bytes it had when it was measured
  std::uint64_t first_row = 0;
};

// What reading one part's records gave.
struct PartOutcome {
  std::uint64_t rows = 0, missing = 0, breaks = 0;
  bool failed = false;    // `error` holds the whole message
  bool too_many = false;  // more records than the first pass counted
  std::string error;
};

struct RowSink {
  std::int64_t* stamps = nullptr;  // null: the cells are counted, not read
  double* const* cols = nullptr;
  std::size_t nch = 0;
};

// Reads the records of `part` into `sink`'s rows from part.first_row on. `line_base` and
// `missing_before` are the line breaks and made-up cells before the part, `missing_limit` the
// most made-up cells the file may have.
PartOutcome read_part(int fd, ReadBuffer& buf, const Part& part, const RowSink& sink,
                      std::uint64_t line_base, std::uint64_t missing_before,
                      std::uint64_t missing_limit) {
  PartOutcome out;
  RecordSource src(fd, buf, part.begin, part.end, true, line_base, part.after_cr);
  StampParser stamps;
  const std::uint64_t rows = part.records[0];
  std::uint64_t missing = missing_before;
  for (;;) {
    const auto kind = src.next();
    if (kind == RecordSource::Kind::End) break;
    if (kind == RecordSource::Kind::Error) {
      out.failed = true;
      out.error = row_error(src.error());
      break;
    }
    if (out.rows == rows) {
      out.too_many = true;
      break;
    }
    const std::uint64_t row = part.first_row + out.rows++;
    std::size_t j;
    if (sink.stamps) {
      double* const* cols = sink.cols;
      j = read_record(src, kind, sink.nch, stamps, sink.stamps[row],
                      [&](std::size_t c, double v) { cols[c][row] = v; });
      for (std::size_t c = j; c < sink.nch; ++c)
        cols[c][row] = std::numeric_limits<double>::quiet_NaN();
    } else {
      j = count_record_cells(src, kind, sink.nch);
    }
    missing += sink.nch - j;
    if (missing > missing_limit) {
      out.failed = true;
      out.error = missing_cells_error(src.line());
      break;
    }
  }
  out.missing = missing - missing_before;
  out.breaks = src.line_count() - line_base;
  return out;
}

// Runs work(worker, i) for every i < count on up to `threads` threads, this one included.
template <class Work>
void run_on_threads(std::size_t count, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> no_memory{false};
  auto loop = [&](unsigned worker) {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(worker, i);
      } catch (const std::bad_alloc&) {
        no_memory = true;
        next = count;
      }
    }
  };
  std::vector<std::thread> helpers;
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  for (unsigned t = 1; t < wanted; ++t) {
    auto th = try_start_thread([&loop, t] { loop(t); });
    if (!th) break;  // fewer helpers; this thread works too
    helpers.push_back(std::move(*th));
  }
  loop(0);
  for (auto& th : helpers) th.join();
  if (no_memory) throw std::bad_alloc();
}

// The start of the first line at or after `from` (a byte that is no line break after one that
// is), or `size` when there is none; `after_cr` tells whether the break before it is a CR.
// `from` > 0. Nothing when the file cannot be read there.
std::optional<std::uint64_t> line_start_from(int fd, std::uint64_t from, std::uint64_t size,
                                             bool& after_cr) {
  char w[4096];
  std::uint64_t pos = from - 1;
  char prev = 0;
  bool first = true;
  while (pos < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof w, size - pos));
    const ssize_t n = ::pread(fd, w, want, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    for (ssize_t i = 0; i < n; ++i) {
      if (!first && is_break(prev) && !is_break(w[i])) {
        after_cr = prev == '\r';
        return pos + static_cast<std::uint64_t>(i);
      }
      prev = w[i];
      first = false;
    }
    pos += static_cast<std::uint64_t>(n);
  }
  return size;
}

// Counts the records of every part (first pass) and joins the parts that start inside a quoted
// field to the one before. Empty when the file changed meanwhile.
std::vector<Part> plan_parts(int fd, std::uint64_t data_start, bool after_cr, std::uint64_t size,
                             std::size_t chunk_bytes, unsigned threads,
                             std::vector<ReadBuffer>& bufs) {
  std::vector<Part> parts;
  parts.push_back(Part{data_start, size, after_cr});
  for (std::uint64_t at = data_start + chunk_bytes; at < size; at += chunk_bytes) {
    if (at <= parts.back().begin) continue;
    bool cr = false;
    const auto b = line_start_from(fd, at, size, cr);
    if (!b) return {};
    if (*b >= size) break;
    parts.back().end = *b;
    parts.push_back(Part{*b, size, cr});
    at = *b;
  }

  run_on_threads(parts.size(), threads, [&](unsigned worker, std::size_t k) {
    Part& part = parts[k];
    ReadBuffer& buf = bufs[worker];
    buf.reserve(std::size_t{1} << 20);
    // Reads the part in blocks of the buffer, handing each to `use`; false when the file ended
    // early or failed.
    auto each_block = [&](auto&& use) {
      for (std::uint64_t pos = part.begin; pos < part.end;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.cap, part.end - pos));
        const ssize_t n = ::pread(fd, buf.data.get(), want, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        use(buf.data.get(), buf.data.get() + n);
        pos += static_cast<std::uint64_t>(n);
      }
      return true;
    };
    bool prev_break = true, quote = false;
    std::uint64_t lines = 0;
    if (!each_block([&](const char* p, const char* e) {
          lines += count_line_starts(p, e, prev_break, quote);
        })) {
      part.changed = true;
      return;
    }
    if (!quote) {
      part.records[0] = lines;
      return;
    }
    Scan st[2] = {Scan::Record, Scan::Quoted};
    if (!each_block([&](const char* p, const char* e) {
          scan_quoting(p, e, st[0], part.records[0]);
          scan_quoting(p, e, st[1], part.records[1]);
        })) {
      part.changed = true;
      return;
    }
    part.ends_quoted[0] = st[0] == Scan::Quoted;
    part.ends_quoted[1] = st[1] == Scan::Quoted;
  });

  std::vector<Part> joined;
  bool quoted = false;
  std::uint64_t rows = 0;
  for (const Part& part : parts) {
    if (part.changed) return {};
    if (quoted) {
      Part& last = joined.back();
      last.end = part.end;
      last.records[0] += part.records[1];
      quoted = part.ends_quoted[1];
      rows += part.records[1];
      continue;
    }
    joined.push_back(part);
    joined.back().first_row = rows;
    quoted = part.ends_quoted[0];
    rows += part.records[0];
  }
  return joined;
}

// The size of the parts the rows are read in on several threads.
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

struct ReadPlan {
  unsigned threads;
  std::size_t chunk_bytes;     // 0: one thread reads the whole file as a stream
  bool* read_again = nullptr;  // set when the parts did not match the file and it was read again
};

Result<Dataset> read_csv(const std::filesystem::path& path, const ReadPlan& plan);

// The rows after the header, read in parts on several threads. Nothing when the file changed
// while it was read: the caller reads it again as a stream.
std::optional<Result<Dataset>> read_rows_in_parts(int fd, Dataset& ds, std::uint64_t data_start,
                                                  std::uint64_t line_base, bool after_cr,
                                                  std::uint64_t file_size, const ReadPlan& plan) {
  std::vector<ReadBuffer> bufs(std::max(1u, plan.threads));
  const std::vector<Part> parts =
      plan_parts(fd, data_start, after_cr, file_size, plan.chunk_bytes, plan.threads, bufs);
  if (parts.empty()) return std::nullopt;
  const std::uint64_t rows = parts.back().first_row + parts.back().records[0];
  const std::size_t nch = ds.channels.size();
  const std::uint64_t limit = missing_cell_limit(file_size);

  // Every row has at most one real cell per comma, so more cells than this means more made-up
  // cells than the limit: the read is bound to fail, and the cells are only counted.
  const bool fits = rows > 0 && rows <= (limit + file_size) / nch;
  std::vector<std::int64_t> stamps;
  std::vector<double*> cols(nch);
  RowSink sink;
  sink.nch = nch;
  if (fits) {
    const auto n = static_cast<std::size_t>(rows);
    run_on_threads(nch + 1, plan.threads, [&](unsigned, std::size_t c) {
      if (c == nch) {
        stamps.reserve(n);
        advise_huge_pages(stamps.data(), n * sizeof(std::int64_t), true);
        stamps.resize(n);
        return;
      }
      auto& v = ds.channels[c].values;
      v.reserve(n);
      advise_huge_pages(v.data(), n * sizeof(double), true);
      v.resize(n);
    });
    for (std::size_t c = 0; c < nch; ++c) cols[c] = ds.channels[c].values.data();
    sink.stamps = stamps.data();
    sink.cols = cols.data();
  }

  std::vector<PartOutcome> outcomes(parts.size());
  run_on_threads(parts.size(), plan.threads, [&](unsigned worker, std::size_t k) {
    outcomes[k] = read_part(fd, bufs[worker], parts[k], sink, 0, 0, limit);
  });

  // The first failure in file order: a part that failed, or whose made-up cells take the
  // file's count past the limit, is read again alone with the counts of the parts before it.
  std::uint64_t line = line_base, missing = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const PartOutcome& o = outcomes[k];
    if (o.failed || missing + o.missing > limit) {
      const PartOutcome again =
          read_part(fd, bufs[0], parts[k], RowSink{nullptr, nullptr, nch}, line, missing, limit);
      if (!again.failed) return std::nullopt;
      return fail(again.error);
    }
    if (o.too_many || o.rows != parts[k].records[0]) return std::nullopt;
    line += o.breaks;
    missing += o.missing;
  }
  if (rows == 0)
    return fail(tr("Aucune donnée exploitable dans le fichier.", "No usable data in the file."));
  if (!fits) return std::nullopt;

  const auto first = build_time_axis(stamps, ds.time);
  std::vector<std::int64_t>().swap(stamps);
  if (first) {
    const double epoch = static_cast<double>(*first) / 1e6;
    if (epoch > kUtcValidAfter) ds.epoch_utc = epoch;
  }
  return std::move(ds);
}

Result<Dataset> read_csv(const std::filesystem::path& path, const ReadPlan& plan) {
  FdGuard f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0)
    return fail(
        trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", os_error_text(errno)));
  std::uint64_t file_size = 0;
  struct stat st {};
  const bool regular = ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0) file_size = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  ReadBuffer buf;
  RecordSource src(f.fd, buf, 0, std::numeric_limits<std::uint64_t>::max(), false);
  if (!src.skip_bom())
    return fail(trf("En-tête illisible : {}", "Unreadable header: {}", src.error()));

  Dataset ds;
  ds.source = path_display(path);
  switch (src.next()) {
    case RecordSource::Kind::Error:
      return fail(trf("En-tête illisible : {}", "Unreadable header: {}", src.error()));
    case RecordSource::Kind::End:
      break;
    case RecordSource::Kind::Plain: {
      const char* p = src.begin;
      ds.channels.reserve(
          1 + static_cast<std::size_t>(std::count(p, static_cast<const char*>(src.end), ',')));
      for (;;) {
        const char* q =
            static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(src.end - p)));
        if (!q) q = src.end;
        ds.channels.emplace_back().name.assign(p, q);
        if (q == src.end) break;
        p = q + 1;
      }
      break;
    }
    case RecordSource::Kind::Quoted:
      ds.channels.reserve(src.field_count());
      for (std::size_t i = 0; i < src.field_count(); ++i)
        ds.channels.emplace_back().name = src.field(i);
      break;
  }
  // Column 0 is the time.
  if (ds.channels.size() < 2)
    return fail(tr("Le CSV doit contenir une colonne de temps et au moins un canal.",
                   "The CSV needs a time column and at least one channel."));
  ds.channels.erase(ds.channels.begin());

  const std::uint64_t data_start = src.offset();
  if (regular && plan.chunk_bytes > 0 && file_size > data_start &&
      file_size - data_start > plan.chunk_bytes) {
    if (auto r = read_rows_in_parts(f.fd, ds, data_start, src.line_count(), src.after_cr(),
                                    file_size, plan))
      return std::move(*r);
    if (plan.read_again) *plan.read_again = true;
    return read_csv(path, ReadPlan{1, 0});
  }

  Columns cols(ds.channels, file_size);
  const std::size_t nch = cols.count();
  StampParser stamps;

  for (;;) {
    const auto kind = src.next();
    if (kind == RecordSource::Kind::End) break;
    if (kind == RecordSource::Kind::Error) return fail(row_error(src.error()));
    cols.ensure_room(data_start, src.offset());
    std::int64_t stamp;
    const std::size_t j = read_record(src, kind, nch, stamps, stamp,
                                      [&](std::size_t c, double v) { cols.put(c, v); });
    cols.stamps.push_back(stamp);
    if (j < nch && !cols.add_missing(nch - j)) return fail(missing_cells_error(src.line()));
  }
  cols.finish();
  if (cols.stamps.empty())
    return fail(tr("Aucune donnée exploitable dans le fichier.", "No usable data in the file."));

  const auto first = build_time_axis(cols.stamps, ds.time);
  std::vector<std::int64_t>().swap(cols.stamps);
  if (first) {
    const double epoch = static_cast<double>(*first) / 1e6;
    if (epoch > kUtcValidAfter) ds.epoch_utc = epoch;
  }
  return ds;
}

Result<Dataset> read_csv(const std::filesystem::path& path, unsigned threads,
                         std::size_t chunk_bytes, bool* read_again) {
  try {
    return read_csv(path, ReadPlan{std::max(1u, threads), chunk_bytes, read_again});
  } catch (const std::bad_alloc&) {
    return fail(row_error(tr("mémoire insuffisante", "not enough memory")));
  }
}

}  // namespace csv_detail

Result<Dataset> read_csv_capture(const std::filesystem::path& path) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return csv_detail::read_csv(path, threads, threads > 1 ? csv_detail::kPartBytes : 0);
}

}  // namespace tv
