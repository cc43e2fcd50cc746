/*
 * Turns the laps declared in a WinTAX run header into one dataset whose channels run on from
 * segment to segment along a single time axis. The header text becomes a list of segments, which
 * are sorted, given start times by adding up their durations, and read one at a time. Each
 * segment's data file is itself a zip archive: a binary table in it names the channels and one
 * member per channel holds the samples. The samples are appended to a WintaxChannelSet shared by
 * all segments, so segments must be read in ascending start order for each channel's times to
 * ascend. A lone data file takes the same path as a single segment starting at zero, with its
 * frame counter in place of the header.
 */
#include "data/wintax.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <fast_float/fast_float.h>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"

namespace tv {

namespace {

constexpr std::uint16_t kChannelSectionId = 4;
// A record is 24 bytes, of which only the first 16, the name, are read.
constexpr std::uint64_t kChannelRecordSize = 24;
constexpr std::uint64_t kChannelNameWidth = 16;
// Frames per second, used when a segment's counters give no usable frame count and to turn a lone
// data file's counter into seconds.
constexpr double kDefaultFrameRate = 20.0;

using Data = std::vector<std::uint8_t>;
using MaybeData = std::optional<Data>;

// ---- numbers -------------------------------------------------------------------------------

// A decimal floating-point number: optional sign, digits with an optional point and exponent,
// or inf, infinity and nan in any letter case. The whole (trimmed) text must be the number.
std::optional<double> parse_number(std::string_view raw) {
  std::string_view s = trim_unicode(raw);
  bool negative = false;
  // The sign is removed here and applied again at the end. Nothing below accepts a second leading
  // sign, so "+-5" gives nothing.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const std::string word = ascii_lower(s);
  if (word == "inf" || word == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  // The shape is checked by hand because from_chars stops quietly at the first character it can't
  // use: "1e" would pass as 1. Here "5." and ".5" are numbers, while ".", "1e" and "5 s" are not.
  auto is_digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  std::size_t i = 0, digits = 0;
  while (is_digit(i)) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (is_digit(i)) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (is_digit(i)) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double v = 0;
  const auto r = fast_float::from_chars(s.data(), s.data() + s.size(), v);
  // Only text that is no number is refused. An out-of-range result passes with the value
  // from_chars left, infinity or zero, so callers that need a finite number must test for it.
  if (r.ec == std::errc::invalid_argument) return std::nullopt;
  return negative ? -v : v;
}

// Truncation toward zero, saturating; NaN and negative values give 0.
template <class U>
U saturate(double v) {
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // here.
  if (!(v > 0)) return 0;
  constexpr U top = std::numeric_limits<U>::max();
  // For 64 bits, the largest integer rounds up to 2^64 as a double. Comparing with >= therefore
  // keeps out every value the cast could not represent.
  if (v >= static_cast<double>(top)) return top;
  return static_cast<U>(v);
}

// An unsigned decimal integer of 32 bits: an optional "+", digits only.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit total stays far from wrapping however long the text
    // is.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// ---- run files -----------------------------------------------------------------------------

// Whether a name from the run header stays inside the run's root: relative, no "..".
bool stays_inside(std::string_view name) {
  // An empty name is refused too: a header path such as "/file" has an empty folder part and ends
  // up here.
  if (name.empty() || name[0] == '/') return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('/', from);
    const std::string_view part = name.substr(from, slash == std::string_view::npos ? name.npos : slash - from);
    // Only a whole part equal to ".." is refused: "a..b" passes, while "a/../b" fails even though
    // it would lead back inside. Parts are split on '/' alone, so the header parser converts
    // backslashes before it calls this.
    if (part == "..") return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

// The folder a relative name leads to, whatever its spelling ("a/./b//" is "a/b").
std::string folder_key(std::string_view name) {
  std::string key;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t slash = name.find('/', from);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(from, slash - from);
    // Dropping empty parts also drops a leading '/', so the key is always relative. A ".." is kept
    // as it stands, which is why callers run stays_inside first.
    if (!part.empty() && part != ".") {
      if (!key.empty()) key += '/';
      key += part;
    }
    from = slash + 1;
  }
  return key;
}

std::filesystem::path join_in_folder(const std::filesystem::path& folder, std::string_view name) {
  // Appending an absolute path with operator/ would replace the folder altogether; the key never
  // starts with '/', so the result stays under it.
  return folder / folder_key(name);
}

// The files of one run. An archive's directory is parsed once and kept for every lookup.
class RunFiles {
 public:
  // The source is held by reference and must outlive this object.
  RunFiles(const WintaxSource& source, std::uint64_t inflate_limit)
      : source_(source), limit_(inflate_limit) {}

  // Answers without reading or inflating the file. In a folder, an error counts as absent. In an
  // archive, the name must match the entry exactly after the prefix, and an unreadable directory
  // gives false here while read() reports its message.
  bool exists(std::string_view name) {
    if (auto* folder = std::get_if<WintaxSource::Folder>(&source_.where)) {
      if (!stays_inside(name)) return false;
      std::error_code ec;
      return std::filesystem::is_regular_file(join_in_folder(folder->path, name), ec);
    }
    const auto& arc = std::get<WintaxSource::Archive>(source_.where);
    if (!parse()) return false;
    return first_.count(arc.prefix + std::string(name)) != 0;
  }

  // Has three outcomes: a failure when the file or archive can't be read, an empty optional when
  // the name is absent or leads outside the folder, and otherwise the bytes. Callers must test
  // both levels.
  Result<MaybeData> read(std::string_view name) {
    if (auto* folder = std::get_if<WintaxSource::Folder>(&source_.where)) {
      if (!stays_inside(name)) return MaybeData();
      const std::filesystem::path p = join_in_folder(folder->path, name);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) return MaybeData();
      auto bytes = read_whole_file(p);
      if (!bytes) return fail(fmt::format("{} : {}", path_display(p), bytes.error()));
      return MaybeData(std::move(*bytes));
    }
    const auto& arc = std::get<WintaxSource::Archive>(source_.where);
    if (!parse()) return fail(parse_error_);
    auto it = first_.find(arc.prefix + std::string(name));
    if (it == first_.end()) return MaybeData();
    auto data = read_zip_entry(arc.archive, entries_[it->second], limit_);
    if (!data) return fail(std::move(data).error());
    return MaybeData(std::move(*data));
  }

 private:
  bool parse() {
    if (!parsed_) {
      // Set before the attempt, so a failed parse is remembered too and later calls return the
      // same answer without trying again.
      parsed_ = true;
      auto entries = open_zip_archive(std::get<WintaxSource::Archive>(source_.where).archive);
      if (entries) {
        entries_ = std::move(*entries);
        // emplace leaves an existing key alone, which is what makes the first of several entries
        // with one name win.
        for (std::size_t i = 0; i < entries_.size(); ++i) first_.emplace(entries_[i].name, i);
        parse_ok_ = true;
      } else {
        parse_error_ = std::move(entries).error();
      }
    }
    return parse_ok_;
  }

  const WintaxSource& source_;
  std::uint64_t limit_;
  bool parsed_ = false;
  bool parse_ok_ = false;
  std::string parse_error_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::size_t> first_;  // name → first entry of that name
};

// The first member of that exact name, absent when there is none.
Result<MaybeData> read_member(Bytes archive, std::string_view name, std::uint64_t limit) {
  auto entries = open_zip_archive(archive);
  if (!entries) return fail(std::move(entries).error());
  for (const ZipEntry& e : *entries) {
    if (e.name != name) continue;
    auto data = read_zip_entry(archive, e, limit);
    if (!data) return fail(std::move(data).error());
    return MaybeData(std::move(*data));
  }
  return MaybeData();
}

// ---- run header ----------------------------------------------------------------------------

constexpr auto npos = std::string_view::npos;

// Position of the first non-white-space character at or after `pos`.
std::size_t skip_space(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    std::size_t next = pos;
    auto cp = next_code_point(s, next);
    if (!cp || !is_unicode_space(*cp)) break;
    pos = next;
  }
  return pos;
}

// The texts between each "<Lap>" and the next "</Lap>".
std::vector<std::string_view> lap_blocks(std::string_view text) {
  // Tags are matched exactly, without attributes or other letter case. A last block that is never
  // closed is dropped, and the blocks before it are kept.
  std::vector<std::string_view> blocks;
  std::size_t p = 0;
  for (;;) {
    const std::size_t open = text.find("<Lap>", p);
    if (open == npos) break;
    const std::size_t body = open + 5;
    const std::size_t close = text.find("</Lap>", body);
    if (close == npos) break;
    blocks.push_back(text.substr(body, close - body));
    p = close + 6;
  }
  return blocks;
}

// The first occurrence of a needle at or after positions that never decrease. An earlier answer
// still holds while it lies ahead, so a long text without the needle is not scanned each time.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t at_or_after(std::size_t from) {
    // With ">" in "a>b>", a query from 0 finds 1, a query from 1 reuses it, and a query from 2
    // searches again and finds 3. Once the answer is npos it stays so, since later positions can't
    // find more. A position lower than an earlier one could get a wrong answer.
    if (!searched_ || (found_ != npos && found_ < from)) {
      found_ = text_.find(needle_, from);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_, needle_;
  std::size_t found_ = npos;
  bool searched_ = false;
};

// "<Name>n</Name>" followed by a "<Data…>value</Data>" element; the first value of a name wins.
std::unordered_map<std::string, std::string> block_properties(std::string_view block) {
  std::unordered_map<std::string, std::string> props;
  // Both finders need positions that never decrease. This holds because the scan only moves
  // forward: each element start lies after the previous one, and so the '>' found for it never
  // lies before the previous '>'.
  ForwardFinder gt_finder(block, ">"), end_finder(block, "</Data>");
  std::size_t q = 0;
  for (;;) {
    const std::size_t open = block.find("<Name>", q);
    if (open == npos) break;
    const std::size_t name_start = open + 6;
    const std::size_t close = block.find("</Name>", name_start);
    if (close == npos) break;
    const std::string_view name = block.substr(name_start, close - name_start);
    const std::size_t r = close + 7;
    // The default place to resume is just after the name, so a name without a usable value is
    // skipped alone and the next one is still found.
    q = r;
    const std::size_t data = skip_space(block, r);
    if (block.substr(data, 5) != "<Data") continue;
    const std::size_t gt = gt_finder.at_or_after(data);
    if (gt == npos) continue;
    // A self-closed element has no end tag. Searching for one would take the end tag of a later
    // property, so the value is stored as empty and the scan goes on after the '>'.
    if (block[gt - 1] == '/') {
      props.emplace(std::string(name), std::string());
      q = gt + 1;
      continue;
    }
    const std::size_t end = end_finder.at_or_after(gt + 1);
    if (end == npos) continue;
    props.emplace(std::string(name), std::string(trim_unicode(block.substr(gt + 1, end - gt - 1))));
    q = end + 7;
  }
  return props;
}

// An absent property and one that is not a number both give nothing, so the defaults chosen by
// callers cover both cases.
std::optional<double> number_of(const std::unordered_map<std::string, std::string>& props,
                                const char* name) {
  auto it = props.find(name);
  if (it == props.end()) return std::nullopt;
  return parse_number(it->second);
}

// The segments declared in the header, in header order, or the message of the first bad block.
Result<std::vector<WintaxSegment>> parse_run_header(std::string_view text) {
  const std::string header(kRunLapHeaderName);
  const std::vector<std::string_view> blocks = lap_blocks(text);
  std::vector<WintaxSegment> segments;
  segments.reserve(blocks.size());
  std::unordered_set<std::string> folders;
  for (std::size_t pos = 0; pos < blocks.size(); ++pos) {
    const std::string_view block = blocks[pos];
    const auto props = block_properties(block);

    WintaxSegment seg;
    const std::size_t path_open = block.find("<Path>");
    const std::size_t path_close = path_open == npos ? npos : block.find("</Path>", path_open + 6);
    std::string path_text;
    if (path_close != npos)
      path_text = std::string(trim_unicode(block.substr(path_open + 6, path_close - path_open - 6)));
    // Must come before the path is split and checked, since both steps look only for '/'.
    std::replace(path_text.begin(), path_text.end(), '\\', '/');
    const std::size_t last_slash = path_text.rfind('/');
    if (path_close == npos || last_slash == std::string::npos)
      return fail(trf("{} : bloc <Lap> sans <Path>.", "{}: <Lap> block without <Path>.", header));
    // Only the folder part is kept: "Lap_12_A\x.zip" gives "Lap_12_A". The file name in the path
    // is ignored, and the reader adds the fixed data file name itself.
    seg.name = path_text.substr(0, last_slash);
    // The folder is joined to the run's root: it must not lead out of it.
    if (!stays_inside(seg.name))
      return fail(trf("{} : le segment « {} » sort du dossier du run.",
                      "{}: segment “{}” lies outside the run folder.", header, seg.name));
    // Each folder once: a segment read again would repeat its data further on the time axis
    // and let a small header multiply one archive without bound.
    if (!folders.insert(folder_key(seg.name)).second)
      return fail(trf("{} : segment « {} » déclaré deux fois.", "{}: segment “{}” is declared twice.", header,
                      seg.name));

    // The duration is later a divisor and is added into the start of every following segment, so
    // zero, negative, NaN or infinite values would spoil more than this one segment.
    const auto crono = number_of(props, "CronoTime");
    if (!crono || !(*crono > 0) || !std::isfinite(*crono))
      return fail(trf("{} : segment « {} » sans CronoTime exploitable.",
                      "{}: segment “{}” has no usable CronoTime.", header, seg.name));
    seg.crono_time = *crono;

    const auto frame_start = number_of(props, "AbsFreeCountStart");
    const auto frame_end = number_of(props, "AbsFreeCountEnd");
    if (!frame_start || !frame_end)
      return fail(trf("{} : segment « {} » sans compteur de trames (AbsFreeCount*).",
                      "{}: segment “{}” has no frame counter (AbsFreeCount*).", header, seg.name));
    // Fractions are cut off, negative values and NaN become 0, and values that are too large
    // become the 32-bit maximum.
    seg.frame_start = saturate<std::uint32_t>(*frame_start);
    seg.frame_end = saturate<std::uint32_t>(*frame_end);

    if (auto abs = number_of(props, "Abs")) {
      seg.abs = saturate<std::uint32_t>(*abs);
    } else {
      // Without a numeric "Abs", the sort key comes from the folder name: "Lap_7_x" and "Lap_7"
      // both give 7. If that fails too, the zero-based position in the header is used, whereas the
      // lap number below falls back to the position counted from one.
      std::optional<std::uint32_t> from_name;
      if (seg.name.starts_with("Lap_")) {
        std::string_view rest = std::string_view(seg.name).substr(4);
        from_name = parse_u32(rest.substr(0, rest.find('_')));
      }
      seg.abs = from_name ? *from_name : saturate<std::uint32_t>(static_cast<double>(pos));
    }
    const auto lap = number_of(props, "Lap");
    seg.lap = lap ? saturate<std::uint32_t>(*lap) : saturate<std::uint32_t>(static_cast<double>(pos) + 1);
    if (auto it = props.find("LapMarker"); it != props.end()) seg.lap_marker = it->second;
    seg.start_time = number_of(props, "StartTime").value_or(0.0);
    seg.start_time_ns = number_of(props, "StartTimeNs").value_or(0.0);
    seg.lap_size = saturate<std::uint64_t>(number_of(props, "LapSize").value_or(0.0));
    segments.push_back(std::move(seg));
  }
  if (segments.empty())
    return fail(trf("{} : aucun segment déclaré.", "{}: no segment declared.", header));
  return segments;
}

// The size is shown in units of 1048576 bytes, and the share is taken of the whole declared run,
// missing segments included: 12 s out of a total of 120 s gives 10.0%.
std::string missing_segment_line(const WintaxSegment& seg, double total) {
  const std::string marker = seg.lap_marker.empty() ? std::string() : fmt::format(", « {} »", seg.lap_marker);
  const double mb = static_cast<double>(seg.lap_size) / 1048576.0;
  const double share = total > 0 ? 100.0 * seg.crono_time / total : 0.0;
  return trf("Segment absent de l'archive : {} (segment {}, Abs {}{}) — {:.3f} s et {:.1f} Mo manquants, "
             "soit {:.1f} % du run.",
             "Segment missing from the archive: {} (segment {}, Abs {}{}) — {:.3f} s and {:.1f} MB missing, "
             "i.e. {:.1f}% of the run.",
             seg.name, seg.lap, seg.abs, marker, seg.crono_time, mb, share);
}

}  // namespace

// ---- public operations ---------------------------------------------------------------------

std::size_t WintaxChannelSet::find_or_add(const std::string& name) {
  // The new index is the current length, so names, values and times must grow together to stay
  // parallel. Growing them can move the columns, so references into values or times taken before
  // this call may no longer hold.
  auto [it, added] = index.emplace(name, names.size());
  if (added) {
    names.push_back(name);
    values.emplace_back();
    times.emplace_back();
  }
  return it->second;
}

bool is_runlapheader_name(std::string_view name) {
  constexpr std::size_t n = kRunLapHeaderName.size();
  // Without this test the subtraction below would wrap for a short name and substr would throw.
  if (name.size() < n) return false;
  // An ASCII match also means the tail starts on a character boundary.
  return ascii_iequals(name.substr(name.size() - n), kRunLapHeaderName);
}

// Each call builds its own RunFiles, so the directory of an archive source is parsed again every
// time.
Result<MaybeData> read_wintax_file(const WintaxSource& source, std::string_view name,
                                   std::uint64_t inflate_limit) {
  RunFiles files(source, inflate_limit);
  return files.read(name);
}

Result<Dataset> open_wintax_run(Bytes archive, const std::filesystem::path& path,
                                std::uint64_t inflate_limit) {
  auto entries = open_zip_archive(archive);
  if (!entries) return fail(std::move(entries).error());
  for (const ZipEntry& e : *entries) {
    if (!is_runlapheader_name(e.name)) continue;
    // Whatever precedes the header name is put in front of every later lookup, so a run zipped
    // inside a folder is found: "run1/" followed by the header name gives the prefix "run1/". The
    // first matching entry decides.
    std::string prefix = e.name.substr(0, e.name.size() - kRunLapHeaderName.size());
    return read_wintax_run(WintaxSource::archive(archive, std::move(prefix)), path, inflate_limit);
  }
  return fail(trf("Aucun {} trouvé : ce n'est pas un run WinTAX.",
                  "No {} found: this is not a WinTAX run.", kRunLapHeaderName));
}

Result<Dataset> read_wintax_run(const WintaxSource& source, const std::filesystem::path& path,
                                std::uint64_t inflate_limit) {
  RunFiles files(source, inflate_limit);
  auto header = files.read(kRunLapHeaderName);
  if (!header) return fail(std::move(header).error());
  if (!*header)
    return fail(trf("Aucun {} trouvé : ce n'est pas un run WinTAX.",
                    "No {} found: this is not a WinTAX run.", kRunLapHeaderName));
  const std::string text = utf8_lossy(Bytes(**header));
  header->reset();

  auto parsed = parse_run_header(text);
  if (!parsed) return fail(std::move(parsed).error());
  std::vector<WintaxSegment> segments = std::move(*parsed);
  // Start times are accumulated in this order, so sorting has to come first. Segments with equal
  // keys keep their header order.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const WintaxSegment& a, const WintaxSegment& b) { return a.abs < b.abs; });

  const std::string cable(kCableDataName);
  std::vector<double> starts(segments.size());
  double total = 0;
  // Missing segments take up their time as well, so those after them keep their place: durations
  // of 10, 20 and 30 s give starts 0, 10 and 30 even if the second is absent. The total must be
  // complete before the next loop, which reports shares of it.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i].present = files.exists(segments[i].name + "/" + cable);
    starts[i] = total;
    total += segments[i].crono_time;
  }

  WintaxChannelSet set;
  std::vector<std::string> lines;
  double end_time = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const WintaxSegment& seg = segments[i];
    if (!seg.present) {
      lines.push_back(missing_segment_line(seg, total));
      continue;
    }
    auto bytes = files.read(seg.name + "/" + cable);
    if (!bytes) return fail(std::move(bytes).error());
    // Reached when the file was there for exists() but is no longer a regular file when it is
    // read.
    if (!*bytes) return fail(trf("{}/{} est illisible.", "{}/{} is unreadable.", seg.name, cable));
    auto done = read_wintax_dltable(**bytes, seg, set, starts[i], inflate_limit);
    if (!done) return fail(done.error());
    // Only segments that were read extend the axis. With durations of 10, 20 and 30 s and the last
    // one absent, it ends at 30.
    end_time = std::max(end_time, starts[i] + seg.crono_time);
  }

  // The hint is the clock time of position zero on the axis, worked back from the first segment
  // present: StartTime 1000, StartTimeNs 500000000 and a start of 10 s give 990.5. If that segment
  // has no positive start time there is no hint, and later ones are not tried.
  std::optional<double> hint;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!segments[i].present) continue;
    if (segments[i].start_time > 0)
      hint = segments[i].start_time + segments[i].start_time_ns * 1e-9 - starts[i];
    break;
  }
  return build_wintax_channels(path, std::move(set), hint, std::move(lines), end_time);
}

Result<void> read_wintax_dltable(Bytes archive, const WintaxSegment& seg, WintaxChannelSet& set,
                                 double t0, std::uint64_t inflate_limit) {
  auto entries = open_zip_archive(archive);
  if (!entries) return fail(std::move(entries).error());
  // The keys and pointers refer into the entries, which must stay alive and unchanged while this
  // map is used.
  std::unordered_map<std::string_view, const ZipEntry*> by_name;
  for (const ZipEntry& e : *entries) by_name[e.name] = &e;  // a later entry of a name wins

  const auto table_entry = by_name.find(kDlTableName);
  if (table_entry == by_name.end())
    return fail(trf("{} : {} absent.", "{}: {} missing.", seg.name, kDlTableName));
  auto table_bytes = read_zip_entry(archive, *table_entry->second, inflate_limit);
  if (!table_bytes) return fail(std::move(table_bytes).error());
  const Bytes table(*table_bytes);
  const std::uint64_t len = table.size();

  auto truncated = [] {
    return fail(trf("{} : en-tête tronqué.", "{}: truncated header.", kDlTableName));
  };
  auto no_section = [] {
    return fail(trf("{} : section des voies (id {}) introuvable.", "{}: channel section (id {}) not found.",
                    kDlTableName, kChannelSectionId));
  };
  // The fixed header is 8 bytes, with the directory count at 2 and the file size at 4. This test
  // is what allows both loads to be dereferenced. The table is big-endian, unlike the samples.
  if (len < 8) return truncated();
  const std::uint32_t declared = *load_be<std::uint32_t>(table, 4);
  if (declared != len)
    return fail(trf("{} : taille déclarée {} ≠ taille réelle {} — fichier non reconnu.",
                    "{}: declared size {} ≠ actual size {} — unrecognised file.", kDlTableName,
                    declared, len));
  const std::uint16_t dir_count = *load_be<std::uint16_t>(table, 2);
  if (dir_count == 0) return no_section();

  std::optional<std::uint64_t> section_size, section_offset;
  for (std::uint64_t i = 0; i < dir_count; ++i) {
    // Directory entries are 12 bytes each, with size, offset and id at 0, 4 and 8. The first entry
    // with the wanted id ends the loop, so a truncated directory is an error only if the section
    // was not found before the cut.
    const std::uint64_t at = 8 + 12 * i;
    auto size = load_be<std::uint32_t>(table, at);
    auto offset = load_be<std::uint32_t>(table, at + 4);
    auto id = load_be<std::uint16_t>(table, at + 8);
    if (!size || !offset || !id) return truncated();
    if (*id == kChannelSectionId) {
      section_size = *size;
      section_offset = *offset;
      break;
    }
  }
  if (!section_size) return no_section();
  // Both values come from 32-bit fields and are added in 64 bits, so the sum can't wrap. Passing
  // this test and the next makes every record read below lie inside the table.
  if (*section_offset + *section_size > len)
    return fail(trf("{} : la section des voies dépasse du fichier.",
                    "{}: channel section lies outside the file.", kDlTableName));
  if (*section_size % kChannelRecordSize != 0)
    return fail(trf("{} : la section des voies fait {} o, pas un multiple de {}.",
                    "{}: channel section is {} B, not a multiple of {}.", kDlTableName, *section_size,
                    kChannelRecordSize));

  std::vector<std::string> names;
  for (std::uint64_t r = 0; r < *section_size / kChannelRecordSize; ++r) {
    const Bytes field = *load_bytes(table, *section_offset + r * kChannelRecordSize, kChannelNameWidth);
    // A name shorter than the field ends at its first zero byte; one that fills all 16 bytes has
    // none.
    const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
    const std::string text = utf8_lossy(field.first(static_cast<std::size_t>(nul - field.begin())));
    names.emplace_back(trim_unicode(text));
  }
  // The names are copies by now, so the table's memory is given back before the samples are
  // inflated.
  table_bytes->clear();
  table_bytes->shrink_to_fit();

  // The frame counters give the segment's true duration; the samples of each channel then give
  // its rate.
  const std::uint32_t frames = seg.frame_end >= seg.frame_start ? seg.frame_end - seg.frame_start : 0;
  double frame_rate = kDefaultFrameRate;
  // Rounding absorbs small errors in the duration: 12000 frames in 600.3 s give 19.99, hence 20.
  // The floor of 1 keeps the divisor below from being zero.
  if (frames > 0 && seg.crono_time > 0)
    frame_rate = std::max(1.0, std::round(static_cast<double>(frames) / seg.crono_time));
  // One is added because the first and last frames both count: counters 100 and 299 differ by 199
  // but cover 200 frames, which is 10 s at 20 frames per second.
  const double duration = (static_cast<double>(frames) + 1.0) / frame_rate;

  std::unordered_set<std::string> seen;  // a channel listed twice is read once
  for (const std::string& name : names) {
    const std::string sar = name + ".sar";
    const auto entry = by_name.find(sar);
    if (entry == by_name.end())
      return fail(trf("{} : voie « {} » déclarée dans {} mais {} est absent.",
                      "{}: channel “{}” declared in {} but {} is missing.", seg.name, name,
                      kDlTableName, sar));
    if (!seen.insert(name).second) continue;
    // Too short for a single 8-byte sample, so the channel is passed over without being inflated.
    // A declared channel whose member is absent, by contrast, fails the whole read.
    if (entry->second->uncompressed_size < 8) continue;
    auto data = read_zip_entry(archive, *entry->second, inflate_limit);
    if (!data) return fail(std::move(data).error());
    const std::uint64_t n = data->size() / 8;
    if (n == 0) continue;
    if (!(duration > 0))
      return fail(trf("Voie « {} » : durée de segment nulle.", "Channel “{}”: segment duration is zero.", name));

    const double rate = static_cast<double>(n) / duration;
    const double k = std::round(rate);
    if (k < 1)
      return fail(trf("Voie « {} » : fréquence déduite {:.4f} Hz — inférieure à 1 Hz, non prise en charge.",
                      "Channel “{}”: deduced rate {:.4f} Hz — below 1 Hz, unsupported.", name, rate));
    // The allowed gap is 1% of the rounded rate but at least 0.05 Hz, with the change at 5 Hz. A
    // deduced 5.2 Hz is refused, being 0.2 away from 5, while 199.5 Hz is accepted as 200. From 50
    // Hz up, rounding alone keeps the gap within the limit.
    if (std::abs(rate - k) > std::max(0.01 * k, 0.05))
      return fail(trf("Voie « {} » : fréquence déduite {:.4f} Hz non entière — la durée du segment est "
                      "probablement fausse.",
                      "Channel “{}”: deduced rate {:.4f} Hz is not an integer — the segment duration is "
                      "probably wrong.",
                      name, rate));
    // Samples past the segment's duration are dropped.
    const double within = std::round(seg.crono_time * k);
    // At 200 Hz, a 9.9 s segment keeps 1980 of 2000 samples. The comparison is made in floating
    // point first, so a huge duration never reaches the integer cast.
    const std::uint64_t m = within < static_cast<double>(n) ? static_cast<std::uint64_t>(within) : n;

    // Called only now, so a channel skipped above gets no column. The references below must be
    // taken after it, since adding a channel can move the existing columns.
    const std::size_t idx = set.find_or_add(name);
    auto& values = set.values[idx];
    auto& times = set.times[idx];
    values.reserve(values.size() + m);
    times.reserve(times.size() + m);
    const double step = 1.0 / k;
    const Bytes raw(*data);
    for (std::uint64_t j = 0; j < m; ++j) {
      // Each time is computed from the sample's index rather than by repeated addition, so
      // rounding errors don't build up. With a start of 10 s at 200 Hz, sample 3 lies at 10.015.
      times.push_back(t0 + static_cast<double>(j) * step);
      values.push_back(*load_le<double>(raw, 8 * j));
    }
  }
  return {};
}

Result<Dataset> build_wintax_channels(const std::filesystem::path& path, WintaxChannelSet set,
                                      std::optional<double> epoch_hint,
                                      std::vector<std::string> lines, double end_time) {
  if (set.names.empty())
    return fail(tr("Aucune voie exploitable dans ce run WinTAX.", "No usable channel in this WinTAX run."));
  Dataset ds;
  ds.epoch_hint_utc = epoch_hint;
  ds.source = path_display(path);
  ds.time = two_point_master_axis(end_time);
  // Channels keep the order in which they were first met across the segments. Their columns are
  // moved out of the set, not copied, and each brings its own times, so channels may differ in
  // rate and length.
  ds.channels.reserve(set.names.size());
  for (std::size_t i = 0; i < set.names.size(); ++i) {
    Channel c;
    c.name = std::move(set.names[i]);
    c.values = std::move(set.values[i]);
    c.time = std::move(set.times[i]);
    ds.channels.push_back(std::move(c));
  }
  ds.info = std::move(lines);
  return ds;
}

Result<Dataset> read_wintax_cable_file(Bytes file, const std::filesystem::path& path,
                                       std::uint64_t inflate_limit) {
  auto counter = read_member(file, kFrameCounterName, inflate_limit);
  if (!counter) return fail(std::move(counter).error());
  if (!*counter)
    return fail(trf("{} absent du {}.", "{} missing from {}.", kFrameCounterName, kCableDataName));
  const Bytes seu(**counter);
  // The loads give nothing past the end of the data, so they can come before the size test.
  // Requiring the last count to exceed the first keeps the unsigned subtraction below from
  // wrapping and the duration above zero.
  const auto first = load_le<std::uint32_t>(seu, 4);
  const auto last = load_le<std::uint32_t>(seu, 8);
  if (seu.size() < 12 || !first || !last || *last <= *first)
    return fail(trf("{} : compteur de trames illisible.", "{}: unreadable frame counter.", kFrameCounterName));

  WintaxSegment seg;
  const std::string file_name = path.filename().native();
  // This name serves only in error messages, so a file name that is empty or not valid UTF-8 is
  // replaced by the standard one.
  seg.name = !file_name.empty() && is_valid_utf8(file_name) ? file_name : std::string(kCableDataName);
  // Here the duration is the plain difference, without the extra frame: counters 100 and 299 give
  // 9.95 s. The table reader still deduces rates over 10 s, so 2000 samples make 200 Hz, of which
  // the first 1990 are kept.
  seg.crono_time = static_cast<double>(*last - *first) / kDefaultFrameRate;
  seg.lap = 1;
  seg.frame_start = *first;
  seg.frame_end = *last;
  seg.present = true;

  WintaxChannelSet set;
  auto done = read_wintax_dltable(file, seg, set, 0.0, inflate_limit);
  if (!done) return fail(done.error());
  return build_wintax_channels(path, std::move(set), std::nullopt, {}, seg.crono_time);
}

}  // namespace tv
