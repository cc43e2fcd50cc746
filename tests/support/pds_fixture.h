// Builds small Cosworth PDS files in memory: header with the recording start, a directory
// pointing at a name table and a master data index, the sample blocks, then XML text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/pds_cal.h"
#include "support/byte_fixture.h"

namespace tv::test {

// Turns a PdsSpec describing names, sample blocks and XML into the bytes of a PDS file, plus the
// offsets where its parts landed. build_pds zeroes the header and a 256-slot directory, then
// appends the name table, the data index, the samples and the text. It fills the directory last,
// once the table offsets are known. Optional overrides in a block make the index disagree with the
// samples actually written, so a test can describe inconsistent files.
struct PdsNameSpec {
  std::u16string name;
  std::u16string qualifier;
  std::uint8_t code = 0;  // 1 Byte … 6 Single, anything else no type
};

// `count` and `listed` change only what the index says. `place` moves the samples themselves, and
// the index follows unless `listed` is set too.
struct PdsBlockSpec {
  std::uint32_t channel = 0;
  std::uint64_t start = 0;      // 100 ns units
  std::uint32_t period = 100000;  // 10 ms
  std::vector<double> samples;  // written in `type`
  PdsSampleType type = PdsSampleType::UInt16;
  std::optional<std::uint32_t> count;   // overrides samples.size() in the index
  std::optional<std::uint32_t> listed;  // overrides the data offset written in the index
  std::optional<std::uint32_t> place;   // where the samples go (default: after the previous block)
};

struct PdsDirEntry {
  std::uint32_t group = 1, kind = 0;
  std::uint64_t count = 0, offset = 0;
};

// Clearing `name_table` or `data_index` drops only the directory entry; the table's bytes are
// still written and its offset is still reported in PdsBuilt.
struct PdsSpec {
  std::uint16_t year = 2023, month = 5, day = 17, hour = 14, minute = 30, second = 15, ms = 0;
  std::vector<PdsNameSpec> names;
  std::vector<PdsBlockSpec> blocks;
  std::string xml;
  bool name_table = true;
  bool data_index = true;
  std::vector<PdsDirEntry> extra_entries;  // written after the two tables' entries
};

struct PdsBuilt {
  ByteVec bytes;
  std::size_t names_offset = 0;
  std::size_t index_offset = 0;
  std::size_t data_offset = 0;  // where the first block's samples start by default
  std::vector<std::size_t> placed;  // where each block's samples were written
};

inline constexpr std::size_t kPdsDirectory = 144;
// The tables start at 144 + 256 * 32 = 8336, so the whole directory is reserved even when few
// slots are used.
inline constexpr std::size_t kPdsTablesStart = kPdsDirectory + 256 * 32;

inline std::size_t pds_type_size(PdsSampleType t) {
  switch (t) {
    case PdsSampleType::Byte: return 1;
    case PdsSampleType::Int16:
    case PdsSampleType::UInt16: return 2;
    default: return 4;
  }
}

// Integer types drop the fraction (2.9 is stored as 2), and the value must fit the type, since an
// out-of-range conversion from double is undefined.
inline void put_sample(ByteVec& b, std::size_t at, PdsSampleType t, double v) {
  switch (t) {
    case PdsSampleType::Byte: put_le<std::uint8_t>(b, at, static_cast<std::uint8_t>(v)); break;
    case PdsSampleType::Int16: put_le<std::int16_t>(b, at, static_cast<std::int16_t>(v)); break;
    case PdsSampleType::UInt16: put_le<std::uint16_t>(b, at, static_cast<std::uint16_t>(v)); break;
    case PdsSampleType::Int32: put_le<std::int32_t>(b, at, static_cast<std::int32_t>(v)); break;
    case PdsSampleType::UInt32: put_le<std::uint32_t>(b, at, static_cast<std::uint32_t>(v)); break;
    case PdsSampleType::Single: put_le<float>(b, at, static_cast<float>(v)); break;
  }
}

// Units beyond `max_units` are dropped and no terminator is written; shorter strings rely on the
// zeros already in the record.
inline void put_utf16(ByteVec& b, std::size_t off, const std::u16string& s, std::size_t max_units) {
  for (std::size_t i = 0; i < s.size() && i < max_units; ++i) put_le<std::uint16_t>(b, off + 2 * i, s[i]);
}

inline PdsBuilt build_pds(const PdsSpec& spec) {
  PdsBuilt out;
  ByteVec& b = out.bytes;
  b.assign(kPdsTablesStart, 0);
  put_le<std::uint32_t>(b, 0, 1);
  // The fourth value is the day, at byte 30; the third stays 0.
  const std::uint16_t when[] = {spec.year, spec.month, 0, spec.day, spec.hour, spec.minute, spec.second, spec.ms};
  for (std::size_t i = 0; i < 8; ++i) put_le<std::uint16_t>(b, 24 + 2 * i, when[i]);

  out.names_offset = kPdsTablesStart;
  for (std::size_t i = 0; i < spec.names.size(); ++i) {
    // Each name record takes 304 zero-filled bytes. The name's 80 units end at byte 168, before
    // the qualifier at 176.
    const std::size_t r = out.names_offset + 304 * i;
    b.resize(r + 304, 0);
    put_utf16(b, r + 8, spec.names[i].name, 80);
    put_utf16(b, r + 176, spec.names[i].qualifier, 16);  // the type code follows at unit 16
    put_le<std::uint8_t>(b, r + 208, spec.names[i].code);
  }
  out.index_offset = b.size();
  // Eight bytes precede the 64-byte entries, so two blocks put the samples 136 bytes after the
  // index start.
  out.data_offset = out.index_offset + 8 + 64 * spec.blocks.size();
  b.resize(out.data_offset, 0);

  std::size_t next = out.data_offset;
  for (std::size_t i = 0; i < spec.blocks.size(); ++i) {
    const auto& k = spec.blocks[i];
    const std::size_t at = k.place.value_or(next);
    const std::size_t ts = pds_type_size(k.type);
    for (std::size_t j = 0; j < k.samples.size(); ++j) put_sample(b, at + j * ts, k.type, k.samples[j]);
    if (b.size() < at) b.resize(at, 0);
    // A block placed backwards never pulls the default position back: with `next` at 9000, ten
    // UInt16 samples at 8500 end at 8520 and `next` stays 9000.
    next = std::max(next, at + k.samples.size() * ts);
    out.placed.push_back(at);
    const std::size_t e = out.index_offset + 8 + 64 * i;
    put_le<std::uint64_t>(b, e + 8, k.start);
    put_le<std::uint32_t>(b, e + 16, k.period);
    put_le<std::uint32_t>(b, e + 20, k.count.value_or(static_cast<std::uint32_t>(k.samples.size())));
    put_le<std::uint32_t>(b, e + 48, k.listed.value_or(static_cast<std::uint32_t>(at)));
    put_le<std::uint32_t>(b, e + 60, k.channel);
  }
  if (b.size() < next) b.resize(next, 0);
  put_text(b, b.size(), spec.xml);

  // At most 256 entries fit; one more would overwrite the start of the name table.
  std::vector<PdsDirEntry> dir;
  if (spec.name_table) dir.push_back({1, 3, spec.names.size(), out.names_offset});
  if (spec.data_index) dir.push_back({1, 1, spec.blocks.size(), out.index_offset});
  dir.insert(dir.end(), spec.extra_entries.begin(), spec.extra_entries.end());
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const std::size_t e = kPdsDirectory + 32 * i;
    put_le<std::uint32_t>(b, e, dir[i].group);
    put_le<std::uint32_t>(b, e + 4, dir[i].kind);
    put_le<std::uint64_t>(b, e + 8, dir[i].count);
    put_le<std::uint64_t>(b, e + 16, dir[i].offset);
  }
  return out;
}

}  // namespace tv::test
