/*
 * Turns a linked list of fixed-layout channel records into channels with scaled samples and their
 * own time axes. The whole file is loaded and its head checked, then walk_chain collects the
 * records before a single sample is decoded, so a broken chain fails early. Each record with
 * samples passes checks of rate, bounds, encoding, scale and total size, in that order, before its
 * samples are read through a raw pointer. Repeated names are settled last, over the channels kept,
 * and an unreadable header date leaves the epoch hint empty without failing the file.
 */
#include "data/motec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <date/date.h>

#include "base/bytes.h"
#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"

namespace tv {
namespace {

// Header fields.
constexpr std::uint64_t kMarker = 0x40;
constexpr std::uint64_t kHdrFirstRecord = 0x08;
constexpr std::uint64_t kHdrDataStart = 0x0C;
constexpr std::uint64_t kHdrChannelCount = 0x56;
constexpr std::uint64_t kHdrDate = 0x5E;
constexpr std::uint64_t kHdrTime = 0x7E;
constexpr std::uint64_t kHdrTextWidth = 16;

// Channel record. Loggers and converters write 124-byte records; every field read here lies in
// the first 104 bytes, which is all a record must hold.
constexpr std::uint64_t kRecordSize = 104;
// These offsets count from the start of a record, while those of the header count from the start
// of the file.
constexpr std::uint64_t kRecPrev = 0x00;
constexpr std::uint64_t kRecNext = 0x04;
constexpr std::uint64_t kRecData = 0x08;
constexpr std::uint64_t kRecCount = 0x0C;
constexpr std::uint64_t kRecType = 0x12;  // 0, 3, 5 integer; 7 floating point
constexpr std::uint64_t kRecSize = 0x14;
constexpr std::uint64_t kRecRate = 0x16;
constexpr std::uint64_t kRecShift = 0x18;
constexpr std::uint64_t kRecMul = 0x1A;
constexpr std::uint64_t kRecScale = 0x1C;
constexpr std::uint64_t kRecDec = 0x1E;
constexpr std::uint64_t kRecName = 0x20;
constexpr std::uint64_t kNameWidth = 32;
// 0x40 holds an 8-byte short name, the unit follows it.
constexpr std::uint64_t kRecUnit = 0x48;
constexpr std::uint64_t kUnitWidth = 12;

// The long form of a 32-byte name lies in at most this many bytes behind the record.
constexpr std::uint64_t kLongNameArea = 4096;
constexpr std::size_t kLongNameMax = 256;

// The fields of one channel record as stored, before scaling. `data` is the position of the first
// sample from the start of the file, `count` a number of samples and `size` the bytes of one
// sample.
struct Record {
  std::uint64_t offset = 0;
  std::string name;  // UTF-8
  std::string unit;
  std::uint32_t data = 0;
  std::uint32_t count = 0;
  std::uint16_t type = 0;
  std::uint16_t size = 0;
  std::uint16_t rate = 0;
  std::int16_t shift = 0, mul = 0, scale = 0, dec = 0;
};

enum class Encoding { I16, I32, F32 };

// The text of a fixed-width field up to its first NUL (the whole field when it has none).
Bytes field_text(Bytes field) {
  auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  return field.first(static_cast<std::size_t>(nul - field.begin()));
}

std::string latin1_field(Bytes d, std::uint64_t off, std::uint64_t width) {
  auto f = load_bytes(d, off, width);
  return f ? latin1_to_utf8(field_text(*f)) : std::string();
}

std::string hex(std::uint64_t v) { return fmt::format("{:#x}", v); }

// The name behind the record when the field holds the first 32 bytes of a longer one.
void apply_long_name(Bytes d, Record& r, std::uint32_t next, std::uint32_t data_start) {
  // Only a name that takes up 32 bytes may have been cut; a name of another length stays as it is.
  if (r.name.size() != kNameWidth) return;
  const std::uint64_t start = r.offset + kRecordSize;
  // The search stops at the next record, or at the sample data when there is no usable next one.
  // With records 124 bytes apart only 20 bytes lie between the 104 read and the next record, too
  // few for a 32-byte name, so nothing is searched.
  const std::uint64_t limit = (next > r.offset && next <= d.size()) ? next : data_start;
  const std::uint64_t end = std::min(r.offset + kRecordSize + kLongNameArea, limit);
  // `end < start` is tested first because the unsigned difference would wrap round to a huge
  // length.
  if (end < start || end > d.size() || end - start < kNameWidth) return;
  auto area = d.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  const auto* needle = reinterpret_cast<const std::uint8_t*>(r.name.data());
  auto at = std::search(area.begin(), area.end(), needle, needle + r.name.size());
  if (at == area.end()) return;
  auto nul = std::find(at, area.end(), std::uint8_t{0});
  // A long name counts only with its closing NUL inside the area; otherwise the 32-byte form is
  // kept.
  if (nul == area.end()) return;
  const auto len = static_cast<std::size_t>(nul - at);
  if (len > kLongNameMax) return;
  r.name = latin1_to_utf8(area.subspan(static_cast<std::size_t>(at - area.begin()), len));
}

// Follows the `next` offsets from `first` until one is 0 and returns the records in chain order.
// The first record must have a back-pointer of 0 and each later one must point to the record
// before it; a single mismatch fails the whole walk.
Result<std::vector<Record>> walk_chain(Bytes d, std::uint32_t first, std::uint32_t data_start) {
  std::vector<Record> out;
  std::uint64_t cur = first;
  std::uint64_t expected_prev = 0;
  while (cur != 0) {
    // Every field read below lies within these 104 bytes, so this test is what allows the loads to
    // be dereferenced unchecked. The sum is in 64 bits and cannot wrap for a 32-bit offset.
    if (cur + kRecordSize > d.size())
      return fail(trf("Enregistrement de voie hors du fichier (offset {}).",
                      "Channel record lies outside the file (offset {}).", hex(cur)));
    const std::uint32_t prev = *load_le<std::uint32_t>(d, cur + kRecPrev);
    if (prev != expected_prev)
      return fail(trf("Chaîne des voies incohérente à {} (pointeur arrière {}, attendu {}).",
                      "Inconsistent channel chain at {} (back-pointer {}, expected {}).",
                      hex(cur), hex(prev), hex(expected_prev)));
    const std::uint32_t next = *load_le<std::uint32_t>(d, cur + kRecNext);
    Record r;
    r.offset = cur;
    r.data = *load_le<std::uint32_t>(d, cur + kRecData);
    r.count = *load_le<std::uint32_t>(d, cur + kRecCount);
    r.type = *load_le<std::uint16_t>(d, cur + kRecType);
    r.size = *load_le<std::uint16_t>(d, cur + kRecSize);
    r.rate = *load_le<std::uint16_t>(d, cur + kRecRate);
    r.shift = *load_le<std::int16_t>(d, cur + kRecShift);
    r.mul = *load_le<std::int16_t>(d, cur + kRecMul);
    r.scale = *load_le<std::int16_t>(d, cur + kRecScale);
    r.dec = *load_le<std::int16_t>(d, cur + kRecDec);
    r.name = latin1_field(d, cur + kRecName, kNameWidth);
    r.unit = latin1_field(d, cur + kRecUnit, kUnitWidth);
    apply_long_name(d, r, next, data_start);
    out.push_back(std::move(r));
    // Offsets strictly increase, so the walk ends within a file of finite length.
    if (next != 0 && next <= cur)
      return fail(trf("La chaîne des voies n'avance pas à {} (suivant {}).",
                      "Channel chain does not advance at {} (next {}).", hex(cur), hex(next)));
    expected_prev = cur;
    cur = next;
  }
  return out;
}

// Type and size must agree: type 7 with 2 bytes, for instance, has no encoding, and the caller
// then rejects the file.
std::optional<Encoding> encoding_of(const Record& r) {
  const bool integer = r.type == 0 || r.type == 3 || r.type == 5;
  if (integer && r.size == 2) return Encoding::I16;
  if (integer && r.size == 4) return Encoding::I32;
  if (r.type == 7 && r.size == 4) return Encoding::F32;
  return std::nullopt;
}

// Up to 2 digits per field, the year exactly as written; the whole text must match.
struct Fields3 {
  int a = 0, b = 0, c = 0;
};

// Three numbers with `sep` between them, blanks allowed only around the whole. "5/3/2021" with
// four last digits gives 5, 3 and 2021. "005/3/2021" gives nothing, because the third digit stands
// where the separator is expected.
std::optional<Fields3> parse_three(std::string_view s, char sep, int max_last_digits) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  int v[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      if (i >= s.size() || s[i] != sep) return std::nullopt;
      ++i;
    }
    const int max_digits = f == 2 ? max_last_digits : 2;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < max_digits) {
      v[f] = v[f] * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return Fields3{v[0], v[1], v[2]};
}

// Day first is tried before month first, so 03/04/2021 is 3 April. 04/25/2021 has no month 25 and
// is therefore read again as 25 April.
std::optional<date::year_month_day> parse_date(std::string_view s) {
  auto f = parse_three(s, '/', 4);
  if (!f) return std::nullopt;
  date::year_month_day dmy{date::year{f->c}, date::month{static_cast<unsigned>(f->b)},
                           date::day{static_cast<unsigned>(f->a)}};
  if (dmy.ok()) return dmy;
  date::year_month_day mdy{date::year{f->c}, date::month{static_cast<unsigned>(f->a)},
                           date::day{static_cast<unsigned>(f->b)}};
  if (mdy.ok()) return mdy;
  return std::nullopt;
}

std::optional<double> header_epoch(Bytes d) {
  const std::string date_text = latin1_field(d, kHdrDate, kHdrTextWidth);
  const std::string time_text = latin1_field(d, kHdrTime, kHdrTextWidth);
  auto ymd = parse_date(date_text);
  auto hms = parse_three(time_text, ':', 2);
  // Negative numbers cannot come out of parse_three, so upper limits are enough. A second of 60 is
  // refused.
  if (!ymd || !hms || hms->a > 23 || hms->b > 59 || hms->c > 59) return std::nullopt;
  const std::int64_t days = date::sys_days{*ymd}.time_since_epoch().count();
  // The text names no time zone and is counted as if it were UTC: 1970-01-02 00:01:05 gives 86400
  // + 65 = 86465.
  const std::int64_t secs = days * 86400 + hms->a * 3600 + hms->b * 60 + hms->c;
  const std::int64_t micros = secs * 1000000;
  return static_cast<double>(micros) / 1e6;
}

}  // namespace

Result<Dataset> read_motec_ld(const std::filesystem::path& path) {
  auto file = read_whole_file(path);
  if (!file) return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", file.error()));
  const Bytes d(*file);

  const auto marker = load_le<std::uint32_t>(d, 0);
  const auto first = load_le<std::uint32_t>(d, kHdrFirstRecord);
  const auto data_start = load_le<std::uint32_t>(d, kHdrDataStart);
  // The size test comes first: 16 bytes cover the marker and both pointers, so these can be
  // dereferenced in the tests after it. The first record has to lie past offset 103 and before the
  // sample data.
  if (d.size() < 16 || !marker || *marker != kMarker || *first < kRecordSize ||
      *first >= *data_start || *data_start > d.size())
    return fail(tr("Fichier MoTeC .ld non reconnu (marqueur ou pointeurs incorrects).",
                   "Not a MoTeC .ld file (bad marker or pointers)."));

  auto records = walk_chain(d, *first, *data_start);
  if (!records) return fail(std::move(records).error());

  Dataset ds;
  ds.source = path_display(path);
  // A declared count of 0 is taken as no statement. The comparison covers all records of the
  // chain, those without samples included.
  const std::uint16_t declared = load_le<std::uint16_t>(d, kHdrChannelCount).value_or(0);
  if (declared != 0 && declared != records->size())
    ds.info.push_back(trf("L'en-tête annonce {} voies, {} lues — le fichier est peut-être endommagé.",
                          "Header declares {} channels, {} read — the file may be damaged.",
                          declared, records->size()));

  // Channels never share their samples, so together they cannot hold more than the file.
  const std::uint64_t data_budget = 2 * static_cast<std::uint64_t>(d.size());
  std::uint64_t data_used = 0;
  double longest = 0;
  for (const Record& r : *records) {
    // Skipped before the other checks, so an empty channel with a zero rate or unknown type does
    // not fail the file.
    if (r.count == 0) continue;
    if (r.rate == 0)
      return fail(trf("Voie « {} » : fréquence d'échantillonnage nulle.",
                      "Channel “{}”: zero sample rate.", r.name));
    const std::uint64_t bytes = std::uint64_t{r.count} * r.size;
    const std::uint64_t end = std::uint64_t{r.data} + bytes;
    // The sample loop walks a bare pointer over exactly these bytes, so this bound must hold
    // before it starts. Both the product and the sum are made in 64 bits, as 32 would overflow for
    // large counts.
    if (end > d.size())
      return fail(trf("Voie « {} » : données hors du fichier (fin attendue {}).",
                      "Channel “{}”: data lies outside the file (expected end {}).", r.name, hex(end)));
    const auto enc = encoding_of(r);
    if (!enc)
      return fail(trf("Voie « {} » : type d'échantillon inconnu (taille {}, type {}).",
                      "Channel “{}”: unknown sample type (size {}, type {}).", r.name, r.size, r.type));
    const bool plain = r.shift == 0 && r.mul == 1 && r.scale == 1 && r.dec == 0;
    if (!plain && r.scale == 0)
      return fail(trf("Voie « {} » : facteur d'échelle nul.", "Channel “{}”: zero scale factor.", r.name));
    // The bounds check alone would let many records name the same bytes, each asking for its own
    // memory. The sum is tested before the values are allocated; a file of 1000 bytes may describe
    // at most 2000 bytes of samples.
    data_used += bytes;
    if (data_used > data_budget)
      return fail(trf("Voie « {} » : les voies décrivent plus de données que le fichier n'en contient.",
                      "Channel “{}”: the channels claim more data than the file holds.", r.name));

    Channel ch;
    ch.name = r.name;
    ch.values.resize(r.count);
    const std::uint8_t* p = d.data() + r.data;
    for (std::uint32_t i = 0; i < r.count; ++i, p += r.size) {
      double v;
      switch (*enc) {
        case Encoding::I16: v = *load_le<std::int16_t>(Bytes(p, 2), 0); break;
        case Encoding::I32: v = *load_le<std::int32_t>(Bytes(p, 4), 0); break;
        default: v = *load_le<float>(Bytes(p, 4), 0); break;
      }
      ch.values[i] = v;
    }
    if (!plain) {
      // The shift is added before the multiplication. With dec 1, scale 2, shift 5 and mul 3, k is
      // 0.05 and a stored 250 becomes (12.5 + 5) × 3 = 52.5.
      const double k = std::pow(10.0, -static_cast<double>(r.dec)) / static_cast<double>(r.scale);
      const double shift = r.shift, mul = r.mul;
      for (double& v : ch.values) v = (v * k + shift) * mul;
    }
    const double dt = 1.0 / static_cast<double>(r.rate);
    std::vector<double> t(r.count);
    for (std::uint32_t i = 0; i < r.count; ++i) t[i] = static_cast<double>(i) * dt;
    ch.time = std::move(t);
    // The time of the last sample, not the count over the rate: 201 samples at rate 100 end at
    // 2.00 s. The count is at least 1 here, so the subtraction cannot wrap.
    longest = std::max(longest, dt * static_cast<double>(r.count - 1));
    // The samples are already scaled, so the unit goes with the neutral pair 1.0 and 0.0.
    if (!r.unit.empty()) ch.cal = ChannelCal{1.0, 0.0, r.unit};
    ds.channels.push_back(std::move(ch));
  }
  if (ds.channels.empty())
    return fail(tr("Aucune voie exploitable dans ce fichier MoTeC.", "No usable channel in this MoTeC file."));

  std::unordered_map<std::string, unsigned> seen;
  for (Channel& ch : ds.channels) {
    // Counted under the name as read, before renaming, so a third "Speed" becomes "Speed (3)".
    // Records skipped for having no samples do not use up a number.
    const unsigned n = ++seen[ch.name];
    if (n < 2) continue;
    ds.info.push_back(trf("Deux voies nommées « {} » : le doublon devient « {} ({}) ».",
                          "Two channels named “{}”: the duplicate becomes “{} ({})”.", ch.name,
                          ch.name, n));
    ch.name = fmt::format("{} ({})", ch.name, n);
  }

  ds.epoch_hint_utc = header_epoch(d);
  ds.time = two_point_master_axis(longest);
  return ds;
}

}  // namespace tv
