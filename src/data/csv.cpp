#include "data/csv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>
#include <fast_float/fast_float.h>

#include "base/file.h"
#include "base/lang.h"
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
  return parse_number(s.data(), s.data() + s.size(), v) ? v : std::numeric_limits<double>::quiet_NaN();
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

// The file in large chunks, split into records. A record is always whole in the buffer when it
// is handed out; the buffer grows only for a record longer than itself.
class RecordSource {
 public:
  enum class Kind { Plain, Quoted, End, Error };

  explicit RecordSource(int fd) : fd_(fd), cap_(kChunk), buf_(new char[kChunk]) {}

  // The next non-blank record. Plain: the record is [begin, end) and holds no quote. Quoted: its
  // fields are in field(0 … field_count() - 1). Error: error() is set.
  Kind next() {
    for (;;) {
      char* const b = buf_.get();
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
    if (end_ >= 3 && std::memcmp(buf_.get(), "\xEF\xBB\xBF", 3) == 0) beg_ = 3;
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
    const char* b = buf_.get();
    std::size_t pos = static_cast<std::size_t>(stop - b);
    prev_cr_ = false;
    if (pos < end_) {
      count_break(*stop);
      ++pos;
    }
    beg_ = pos;
  }

  bool check_utf8(const char* p, const char* e) {
    const char* b = buf_.get();
    if (hi_ == kUnknown || hi_ < beg_) hi_ = static_cast<std::size_t>(find_non_ascii(p, b + end_) - b);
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
    char* b = buf_.get();
    if (beg_ > 0) {
      std::memmove(b, b + beg_, end_ - beg_);
      base_ += beg_;
      end_ -= beg_;
      beg_ = 0;
    }
    if (end_ == cap_) {
      const std::size_t ncap = cap_ * 2;
      std::unique_ptr<char[]> nb(new char[ncap]);
      std::memcpy(nb.get(), b, end_);
      buf_ = std::move(nb);
      cap_ = ncap;
      b = buf_.get();
    }
    lf_ = kUnknown;
    hi_ = kUnknown;
    for (;;) {
      ssize_t n = ::read(fd_, b + end_, cap_ - end_);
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
  std::size_t cap_;
  std::unique_ptr<char[]> buf_;
  std::size_t beg_ = 0, end_ = 0;  // unread bytes of the buffer
  std::uint64_t base_ = 0;         // file offset of buf_[0]
  bool eof_ = false;
  // Position of the next LF at or after beg_ (end_ when none is buffered).
  std::size_t lf_ = kUnknown;
  // Position of the next non-ASCII byte at or after beg_ (end_ when none).
  std::size_t hi_ = kUnknown;
  std::uint64_t line_count_ = 0;  // line breaks read so far
  bool prev_cr_ = false;
  std::uint64_t line_ = 0;  // line of the current record, from 1
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::string error_;
};

// Rows and columns being filled, with room reserved from an estimate of the row count so that
// the columns grow at most a few times.
class Columns {
 public:
  Columns(std::vector<Channel>& channels, std::uint64_t file_size)
      : file_size_(file_size), nch_(channels.size()) {
    cols_.reserve(nch_);
    for (auto& c : channels) cols_.push_back(&c.values);
    // Cells of a row that has fewer fields than channels are made up; their count is bounded by
    // the size of the input, so that a wide header over short rows cannot exhaust memory.
    cell_limit_ = (std::uint64_t{1} << 22) + 8 * file_size;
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
      const std::uint64_t most = std::min<std::uint64_t>(file_size_ / 2 + 1,
                                                         (cell_limit_ + file_size_) / nch_ + 1);
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, most));
    }
    reserve(std::max(want, cap_ + cap_ / 8 + 16));
  }

  // Counts the made-up cells of a row; false past the limit.
  bool add_missing(std::size_t n) {
    missing_ += n;
    return missing_ <= cell_limit_;
  }

  std::vector<double>* const* cols() const { return cols_.data(); }
  std::size_t count() const { return nch_; }

 private:
  void reserve(std::size_t rows) {
    stamps.reserve(rows);
    advise_huge_pages(stamps.data(), rows * sizeof(std::int64_t));
    for (auto* c : cols_) {
      c->reserve(rows);
      advise_huge_pages(c->data(), rows * sizeof(double));
    }
    cap_ = rows;
  }

  // Long columns are filled front to back: large pages spare most of the page faults.
  static void advise_huge_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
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
    std::vector<std::int64_t> steps;
    steps.reserve(valid - 1);
    std::int64_t prev = kNoStamp;
    for (auto s : stamps) {
      if (s == kNoStamp) continue;
      if (prev != kNoStamp) {
        const std::int64_t d = s - prev;
        if (d > -kHour && d < kHour) steps.push_back(d);
      }
      prev = s;
    }
    if (!steps.empty()) {
      auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
      std::nth_element(steps.begin(), mid, steps.end());
      typical = *mid;
    }
    prev = kNoStamp;
    for (auto s : stamps) {
      if (s == kNoStamp) continue;
      if (prev != kNoStamp) {
        const std::int64_t d = s - prev;
        if (d > kJump || d < -kJump) total_shift += d - typical;
      }
      prev = s;
    }
  }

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

Result<Dataset> read_csv(const std::filesystem::path& path) {
  FdGuard f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}",
                                os_error_text(errno)));
  std::uint64_t file_size = 0;
  struct stat st {};
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    file_size = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  RecordSource src(f.fd);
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
      for (;;) {
        const char* q = static_cast<const char*>(
            std::memchr(p, ',', static_cast<std::size_t>(src.end - p)));
        if (!q) q = src.end;
        ds.channels.emplace_back().name.assign(p, q);
        if (q == src.end) break;
        p = q + 1;
      }
      break;
    }
    case RecordSource::Kind::Quoted:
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
  Columns cols(ds.channels, file_size);
  std::vector<double>* const* out = cols.cols();
  const std::size_t nch = cols.count();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  StampParser stamps;

  for (;;) {
    const auto kind = src.next();
    if (kind == RecordSource::Kind::End) break;
    if (kind == RecordSource::Kind::Error)
      return fail(trf("Ligne illisible : {}", "Unreadable row: {}", src.error()));
    cols.ensure_room(data_start, src.offset());
    std::size_t j = 0;
    if (kind == RecordSource::Kind::Plain) {
      const char* p = src.begin;
      const char* const e = src.end;
      const char* q = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(e - p)));
      if (!q) q = e;
      cols.stamps.push_back(stamps.parse(trim_unicode(std::string_view(p, static_cast<std::size_t>(q - p)))));
      if (q < e) {
        p = q + 1;
        for (; j < nch;) {
          double v;
          p = parse_cell(p, e, v);
          out[j++]->push_back(v);
          if (p == e) break;
          ++p;
        }
      }
    } else {
      const std::size_t nf = src.field_count();
      cols.stamps.push_back(stamps.parse(trim_unicode(src.field(0))));
      for (; j < nch && j + 1 < nf; ++j) out[j]->push_back(parse_cell_text(src.field(j + 1)));
    }
    if (j < nch) {
      if (!cols.add_missing(nch - j))
        return fail(trf("Ligne illisible : {}", "Unreadable row: {}",
                        trf("ligne {} : trop de cellules manquantes pour la taille du fichier",
                            "line {}: too many missing cells for the size of the file",
                            src.line())));
      for (; j < nch; ++j) out[j]->push_back(nan);
    }
  }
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

}  // namespace csv_detail

Result<Dataset> read_csv_capture(const std::filesystem::path& path) {
  try {
    return csv_detail::read_csv(path);
  } catch (const std::bad_alloc&) {
    return fail(trf("Ligne illisible : {}", "Unreadable row: {}",
                    tr("mémoire insuffisante", "not enough memory")));
  }
}

}  // namespace tv
