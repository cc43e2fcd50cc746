/*
 * Decodes a block-based log into channels by joining a name table, an index of sample blocks and
 * calibrations looked up by name. A directory leads to the two tables; the index is grouped by
 * channel, its data offsets are repaired, and only then are samples decoded. Names and
 * calibrations must be read before the repair, since they settle the sample sizes it relies on.
 * Block times are unsigned ticks, taken relative to the smallest start in the index, and the times
 * within one channel strictly increase.
 */
#include "data/pds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <date/date.h>

#include "base/bytes.h"
#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"
#include "data/pds_cal.h"

namespace tv {
namespace {

constexpr std::uint64_t kDirectory = 144;
constexpr std::uint64_t kDirEntrySize = 32;
constexpr int kDirEntries = 256;
constexpr std::uint64_t kMaxTableRecords = 9'999'999;
constexpr std::uint32_t kKindNames = 3;
constexpr std::uint32_t kKindIndex = 1;

constexpr std::uint64_t kNameRecordSize = 304;
constexpr std::uint64_t kNameField = 8, kNameWidth = 160;
constexpr std::uint64_t kQualField = 176, kQualWidth = 120;
constexpr std::uint64_t kTypeCode = 208;

constexpr std::uint64_t kIndexEntrySize = 64;
constexpr std::uint64_t kIndexFirst = 8;
constexpr std::uint64_t kIdxStart = 8, kIdxPeriod = 16, kIdxCount = 20, kIdxData = 48, kIdxChannel = 60;

constexpr double kTick = 1e-7;  // time unit of the index: 100 ns
// The cap for byte counts and offsets that do not fit in 32 bits, and the starting value when the
// shortest period is sought.
constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();

struct NameRecord {
  std::string name;
  std::string qualifier;
  std::optional<PdsSampleType> type;
};

// The records of the name table that start within the file; the others up to `declared` are
// empty records without a type.
struct NameTable {
  std::uint64_t declared = 0;
  std::vector<NameRecord> records;

  // With 10 records declared and 6 read, 5 gives a real record, 8 an empty one and 10 nothing. The
  // caller tells the last two apart: no record means a "chan_" name from the outset, an empty one
  // only after the calibration lookup.
  std::optional<NameRecord> at(std::uint64_t i) const {
    if (i < records.size()) return records[static_cast<std::size_t>(i)];
    if (i < declared) return NameRecord{};
    return std::nullopt;
  }
};

// A run of `count` samples at a fixed distance. `start` and `period` are in ticks of 100 ns;
// `data` is the byte position of the first sample in the file.
struct Block {
  std::uint64_t start = 0;
  std::uint32_t period = 0;
  std::uint32_t count = 0;
  std::uint32_t data = 0;
};

struct ChannelBlocks {
  std::uint32_t number = 0;
  std::vector<Block> blocks;
};

// An unknown code gives no type, which leaves the choice to the calibration or the default in
// channel_type.
std::optional<PdsSampleType> type_from_code(std::uint8_t c) {
  switch (c) {
    case 1: return PdsSampleType::Byte;
    case 2: return PdsSampleType::Int16;
    case 3: return PdsSampleType::UInt16;
    case 4: return PdsSampleType::Int32;
    case 5: return PdsSampleType::UInt32;
    case 6: return PdsSampleType::Single;
    default: return std::nullopt;
  }
}

std::uint32_t type_size(PdsSampleType t) {
  switch (t) {
    case PdsSampleType::Byte: return 1;
    case PdsSampleType::Int16:
    case PdsSampleType::UInt16: return 2;
    default: return 4;
  }
}

// Reads type_size(t) bytes at `p` without a bounds check; the caller must know that they lie in
// the file.
double decode(const std::uint8_t* p, PdsSampleType t) {
  const Bytes b(p, type_size(t));
  switch (t) {
    case PdsSampleType::Byte: return p[0];
    case PdsSampleType::Int16: return *load_le<std::int16_t>(b, 0);
    case PdsSampleType::UInt16: return *load_le<std::uint16_t>(b, 0);
    case PdsSampleType::Int32: return *load_le<std::int32_t>(b, 0);
    case PdsSampleType::UInt32: return *load_le<std::uint32_t>(b, 0);
    case PdsSampleType::Single: return *load_le<float>(b, 0);
  }
  return 0;
}

// UTF-16 text up to its first unit 0, trimmed; empty when the field is not wholly in the file.
std::string utf16_field(Bytes d, std::uint64_t off, std::uint64_t width) {
  auto f = load_bytes(d, off, width);
  if (!f) return {};
  std::size_t units = 0;
  while (units * 2 + 1 < f->size() && ((*f)[units * 2] | (*f)[units * 2 + 1]) != 0) ++units;
  return std::string(trim_unicode(utf16le_to_utf8(f->first(units * 2))));
}

struct TableRef {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
};

// The matching directory entry with the most records (the first of equals).
std::optional<TableRef> find_table(Bytes d, std::uint32_t kind) {
  std::optional<TableRef> best;
  for (int i = 0; i < kDirEntries; ++i) {
    const std::uint64_t e = kDirectory + kDirEntrySize * static_cast<std::uint64_t>(i);
    // The first entry needs only its first 4 bytes in the file, the least that `*group` below
    // requires; its other fields may be absent and are tested or default to 0. Later entries must
    // be present in full.
    const std::uint64_t needed = i == 0 ? 4 : kDirEntrySize;
    if (e + needed > d.size()) break;
    const auto group = load_le<std::uint32_t>(d, e);
    const auto k = load_le<std::uint32_t>(d, e + 4);
    const std::uint64_t count = load_le<std::uint64_t>(d, e + 8).value_or(0);
    const std::uint64_t offset = load_le<std::uint64_t>(d, e + 16).value_or(0);
    // Besides selecting the table, the limits on count and offset keep the record positions
    // computed from them far from 64-bit overflow.
    if (*group != 1 || !k || *k != kind || count > kMaxTableRecords || offset >= d.size()) continue;
    if (!best || count > best->count) best = TableRef{count, offset};
  }
  return best;
}

NameTable read_name_table(Bytes d, TableRef t) {
  NameTable out;
  out.declared = t.count;
  for (std::uint64_t i = 0; i < t.count; ++i) {
    const std::uint64_t r = t.offset + kNameRecordSize * i;
    if (r >= d.size()) break;  // this and every later record lie beyond the file
    NameRecord rec;
    // A record cut off by the end of the file gets empty text or no type but is still added, so
    // that the position in the vector stays equal to the record number.
    rec.name = utf16_field(d, r + kNameField, kNameWidth);
    rec.qualifier = utf16_field(d, r + kQualField, kQualWidth);
    if (auto c = load_le<std::uint8_t>(d, r + kTypeCode)) rec.type = type_from_code(*c);
    out.records.push_back(std::move(rec));
  }
  return out;
}

// Blocks per channel number, in order of first appearance; the smallest start time.
struct Index {
  std::vector<ChannelBlocks> channels;
  std::optional<std::uint64_t> t0;
};

Index read_index(Bytes d, TableRef t) {
  Index out;
  std::unordered_map<std::uint32_t, std::size_t> slot;
  for (std::uint64_t i = 0; i < t.count; ++i) {
    // Entries begin 8 bytes into the table: entry 2 is at offset + 8 + 128.
    const std::uint64_t e = t.offset + kIndexFirst + kIndexEntrySize * i;
    const auto start = load_le<std::uint64_t>(d, e + kIdxStart);
    if (!start) break;
    Block b;
    b.start = *start;
    b.period = load_le<std::uint32_t>(d, e + kIdxPeriod).value_or(0);
    b.count = load_le<std::uint32_t>(d, e + kIdxCount).value_or(0);
    b.data = load_le<std::uint32_t>(d, e + kIdxData).value_or(0);
    const std::uint32_t channel = load_le<std::uint32_t>(d, e + kIdxChannel).value_or(0);
    // Such blocks must not get further: a count of 0 would wrap in `count - 1`, and a period of 0
    // would put all samples at one instant. An entry cut off before these fields reads as 0 and
    // goes the same way.
    if (b.count == 0 || b.period == 0) continue;
    // The size is taken before the push, so a new channel number is mapped to the element about to
    // be added.
    auto [it, fresh] = slot.try_emplace(channel, out.channels.size());
    if (fresh) out.channels.push_back(ChannelBlocks{channel, {}});
    out.channels[it->second].blocks.push_back(b);
    // Taken over the kept blocks only, so `start - t0` never goes below zero in unsigned
    // arithmetic.
    out.t0 = std::min(out.t0.value_or(b.start), b.start);
  }
  return out;
}

// The record's own code wins over the calibration's type; without either, samples count as
// unsigned 16-bit.
PdsSampleType channel_type(const std::optional<NameRecord>& rec, const PdsCalibrationMap& cals,
                           const std::string& lookup) {
  if (rec && rec->type) return *rec->type;
  if (auto it = cals.find(lookup); it != cals.end()) return it->second.sample_type;
  return PdsSampleType::UInt16;
}

// Runs of blocks whose listed offsets are each shifted by one place get the offsets they had.
void repair_offsets(std::vector<ChannelBlocks>& channels, const NameTable& names,
                    const PdsCalibrationMap& cals) {
  // `block` points into the channels' vectors, which must not grow or be reordered while these
  // items are in use.
  struct Item {
    std::uint32_t offset;
    std::uint32_t size;
    Block* block;
  };
  std::vector<Item> items;
  for (ChannelBlocks& ch : channels) {
    const auto rec = names.at(ch.number);
    const std::uint32_t ts = type_size(channel_type(rec, cals, rec ? rec->name : std::string()));
    for (Block& b : ch.blocks) {
      const std::uint64_t bytes = std::uint64_t{b.count} * ts;
      items.push_back({b.data, bytes > kSaturated ? kSaturated : static_cast<std::uint32_t>(bytes), &b});
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.offset < b.offset; });
  const std::size_t n = items.size();
  // Needs k + 1 < n. After the sort it cannot wrap, and equal offsets give 0.
  auto gap = [&](std::size_t k) -> std::uint64_t { return items[k + 1].offset - items[k].offset; };
  std::size_t i = 1;
  while (i < n) {
    // A run starts where the distance to the next block equals the size of the previous block
    // instead of its own. Sizes 10, 20, 30, 40 listed at 0, 0, 10, 30 show this from the second
    // block on, and the repair moves them to 0, 10, 30, 60.
    if (i + 1 >= n || gap(i) != items[i - 1].size) {
      ++i;
      continue;
    }
    // Blocks of equal size fit both the correct and the shifted layout, so at least one distance
    // must contradict the block's own size.
    bool shifted = gap(i) != items[i].size;
    std::size_t k = i + 1;
    while (k < n) {
      // The last block has no distance to test and joins the run unchecked.
      if (k == n - 1) {
        ++k;
        break;
      }
      if (gap(k) != items[k - 1].size) break;
      shifted = shifted || gap(k) != items[k].size;
      ++k;
    }
    if (k - i >= 3 && shifted) {
      for (std::size_t j = i; j < k; ++j) {
        // Computed from the offsets as listed, not from the ones already moved, so corrections do
        // not add up along the run.
        const std::uint64_t moved = std::uint64_t{items[j].offset} + items[j - 1].size;
        items[j].block->data = moved > kSaturated ? kSaturated : static_cast<std::uint32_t>(moved);
      }
    }
    i = k;
  }
}

// A calibration into radians whose equivalent in degrees is a power of ten gives degrees.
void degrees_rule(double& scale, double& offset) {
  constexpr double rad = std::numbers::pi / 180.0;
  // A scale of π/1800 gives k = 0.1, a power of ten, and becomes 0.1 with the offset converted
  // alike. A scale of 0.5 gives about 28.65, whose mantissa 2.865 is not 1, and stays. The sign
  // survives because only the test uses the absolute value.
  const double k = scale / rad;
  if (k == 0 || std::isnan(k)) return;
  const double e = std::round(std::log10(std::fabs(k)));
  const double m = std::fabs(k) / std::pow(10.0, e);
  if (std::fabs(m - 1.0) < 1e-6) {
    scale = k;
    offset = offset / rad;
  }
}

std::optional<double> header_epoch(Bytes d) {
  if (d.size() < 40) return std::nullopt;
  auto f = [&](std::uint64_t off) { return unsigned{*load_le<std::uint16_t>(d, off)}; };
  const unsigned y = f(24), mo = f(26), day = f(30), h = f(32), mi = f(34), s = f(36), ms = f(38);
  if (y < 2000 || y > 2100 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Second 59 may carry up to 1999 ms, which leaves room for a leap second: 59 s and 1500 ms is
  // counted as 60.5 s and runs into the next minute.
  if (ms >= (s == 59 ? 2000u : 1000u)) return std::nullopt;
  const date::year_month_day ymd{date::year{static_cast<int>(y)}, date::month{mo}, date::day{day}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  const std::int64_t micros = ((days * 86400 + h * 3600 + mi * 60 + s) * 1000 + ms) * 1000;
  return static_cast<double>(micros) / 1e6;
}

// Differences such as `start - t0` are formed as integers before this call, since a double cannot
// hold very large tick counts exactly.
double tick_seconds(std::uint64_t ticks) { return static_cast<double>(ticks) * kTick; }

}  // namespace

Result<Dataset> read_pds(const std::filesystem::path& path) {
  auto file = read_whole_file(path);
  if (!file) return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", file.error()));
  const Bytes d(*file);

  if (load_le<std::uint32_t>(d, 0) != 1u)
    return fail(tr("Fichier PDS non reconnu (magic ≠ 1).", "Unrecognised PDS file (magic ≠ 1)."));
  const auto names_ref = find_table(d, kKindNames);
  if (!names_ref) return fail("Table des noms (1/3) introuvable.");
  const auto index_ref = find_table(d, kKindIndex);
  if (!index_ref)
    return fail(tr("Index principal des données (1/1) introuvable.", "Master data index (1/1) not found."));

  const NameTable names = read_name_table(d, *names_ref);
  const PdsCalibrationMap cals = read_pds_calibrations(d);
  Index index = read_index(d, *index_ref);
  if (!index.t0)
    return fail(tr("Aucune voie enregistrée exploitable dans le PDS.", "No usable logged channel in the PDS."));
  const std::uint64_t t0 = *index.t0;

  repair_offsets(index.channels, names, cals);

  // The span covers all indexed blocks, also those of slower periods and those whose data lies
  // outside the file, which are not decoded below.
  double span = 0;
  for (const ChannelBlocks& ch : index.channels)
    for (const Block& b : ch.blocks)
      span = std::max(span, tick_seconds(b.start - t0) +
                                tick_seconds(std::uint64_t{b.count - 1} * b.period));

  std::unordered_set<std::string> table_names;
  for (const NameRecord& r : names.records) table_names.insert(r.name);
  if (names.declared > names.records.size()) table_names.insert(std::string());

  // Blocks never share their samples, so what is decoded cannot exceed the file by much.
  const std::uint64_t budget = 2 * static_cast<std::uint64_t>(d.size());
  std::uint64_t decoded = 0;

  Dataset ds;
  ds.source = path_display(path);
  std::unordered_set<std::string> given;
  for (ChannelBlocks& cb : index.channels) {
    // A channel may have blocks of several periods; only those with the shortest one are decoded.
    std::uint32_t fastest = kSaturated;
    for (const Block& b : cb.blocks) fastest = std::min(fastest, b.period);
    std::vector<Block> blocks;
    for (const Block& b : cb.blocks)
      if (b.period == fastest) blocks.push_back(b);
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
      // Of blocks with the same start the longer comes first; the shorter one then adds nothing,
      // as its times have all been passed.
      return a.start != b.start ? a.start < b.start : a.count > b.count;
    });

    const auto rec = names.at(cb.number);
    // Calibrations are looked up under the name as stored, before "Raw", "Rx" or a qualifier is
    // dealt with.
    const std::string base = rec ? rec->name : fmt::format("chan_{}", cb.number);
    double scale = 1, offset = 0;
    if (auto it = cals.find(base); it != cals.end()) {
      scale = it->second.scale;
      offset = it->second.offset;
    }
    const PdsSampleType type = channel_type(rec, cals, base);
    const std::uint32_t ts = type_size(type);
    degrees_rule(scale, offset);

    Channel ch;
    std::vector<double> times;
    std::uint64_t room = 0;
    for (const Block& b : blocks)
      if (std::uint64_t{b.data} + std::uint64_t{b.count} * ts <= d.size()) room += b.count;
    // Overlapping blocks could announce far more samples than will be taken, so the reservation is
    // held to what the budget still allows, plus one.
    room = std::min(room, (budget - std::min(budget, decoded)) / ts + 1);
    times.reserve(static_cast<std::size_t>(room));
    ch.values.reserve(static_cast<std::size_t>(room));

    for (const Block& b : blocks) {
      // A block that runs past the end of the file is left out whole; the channel's other blocks
      // still count.
      if (std::uint64_t{b.data} + std::uint64_t{b.count} * ts > d.size()) continue;
      const double base_t = tick_seconds(b.start - t0);
      auto t_of = [&](std::uint64_t j) { return base_t + tick_seconds(j * b.period); };
      std::uint64_t j = 0;
      while (j < b.count) {
        if (!times.empty() && t_of(j) <= times.back()) {
          // Times rise with j: jump to the first sample past the last one taken.
          std::uint64_t lo = j + 1, hi = b.count;
          // Samples before `lo` are not later than the last one taken. If that is at 1.0 s and
          // this block has 0.5, 0.75, 1.0 and 1.25, the search ends at index 3; if none is later,
          // it ends at the count and the block is done.
          while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (t_of(mid) <= times.back()) lo = mid + 1;
            else hi = mid;
          }
          j = lo;
          if (j >= b.count) break;
        }
        // Only samples really taken use up the budget, so skipped overlaps cost nothing.
        decoded += ts;
        if (decoded > budget)
          return fail(tr("Les blocs du PDS décrivent plus d'échantillons que le fichier n'en contient.",
                         "The PDS blocks claim more samples than the file holds."));
        times.push_back(t_of(j));
        ch.values.push_back(offset + scale * decode(d.data() + b.data + j * ts, type));
        ++j;
      }
    }
    if (times.empty()) continue;

    std::string name = base;
    // "Raw X Rx" becomes "X" only if the table holds X too. The length test keeps prefix and
    // suffix from sharing the blank: "Raw Rx" has 6 characters, and 6 - 7 would wrap.
    if (base.size() >= 7 && base.starts_with("Raw ") && base.ends_with(" Rx")) {
      std::string inner = base.substr(4, base.size() - 7);
      if (table_names.contains(inner)) name = std::move(inner);
    }
    if (name.empty()) name = fmt::format("chan_{}", cb.number);
    if (rec && !rec->qualifier.empty()) name = fmt::format("{} ({})", name, rec->qualifier);
    // A name already given out is told apart by the channel number, which occurs once in the
    // grouped index.
    if (!given.insert(name).second) name = fmt::format("{} #{}", name, cb.number);

    ch.name = std::move(name);
    ch.time = std::move(times);
    ds.channels.push_back(std::move(ch));
  }
  if (ds.channels.empty())
    return fail(tr("Aucun échantillon lisible dans le PDS.", "No readable sample in the PDS."));

  ds.epoch_hint_utc = header_epoch(d);
  ds.time = two_point_master_axis(span);
  return ds;
}

}  // namespace tv
