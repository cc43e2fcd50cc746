// Builds small MoTeC .ld files in memory: header, a chain of 124-byte channel records (each
// optionally followed by extra bytes, where long names live), then the samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/byte_fixture.h"

namespace tv::test {

struct LdChannelSpec {
  std::string name;  // raw bytes, at most 32 are written
  std::string unit;  // raw bytes, at most 12 are written
  std::uint16_t type = 3;  // 0, 3, 5 integer, 7 float
  std::uint16_t size = 2;
  std::uint16_t rate = 10;
  std::int16_t shift = 0, mul = 1, scale = 1, dec = 0;
  std::vector<double> samples;        // stored as the type and size say
  std::optional<std::uint32_t> count; // overrides samples.size() in the record
  std::string tail;                   // bytes placed right behind the record
};

struct LdSpec {
  std::vector<LdChannelSpec> channels;
  std::string date = "23/11/2005";
  std::string time = "09:53:00";
  std::optional<std::uint16_t> declared;  // header channel count; default the channel count
};

struct LdBuilt {
  ByteVec bytes;
  std::vector<std::size_t> records;  // record offsets in chain order
  std::size_t data_start = 0;
};

inline constexpr std::size_t kLdFirstRecord = 0x100;
inline constexpr std::size_t kLdRecordSize = 124;

inline LdBuilt build_ld(const LdSpec& spec) {
  LdBuilt out;
  ByteVec& b = out.bytes;
  b.assign(kLdFirstRecord, 0);
  put_le<std::uint32_t>(b, 0, 0x40);
  put_le<std::uint16_t>(b, 0x56, spec.declared.value_or(static_cast<std::uint16_t>(spec.channels.size())));
  put_text(b, 0x5E, spec.date.substr(0, 16));
  put_text(b, 0x7E, spec.time.substr(0, 16));

  std::size_t pos = kLdFirstRecord;
  for (const auto& c : spec.channels) {
    out.records.push_back(pos);
    pos += kLdRecordSize + c.tail.size();
  }
  out.data_start = pos;
  b.resize(pos, 0);
  put_le<std::uint32_t>(b, 0x08, out.records.empty() ? 0 : static_cast<std::uint32_t>(kLdFirstRecord));
  put_le<std::uint32_t>(b, 0x0C, static_cast<std::uint32_t>(out.data_start));

  for (std::size_t i = 0; i < spec.channels.size(); ++i) {
    const auto& c = spec.channels[i];
    const std::size_t r = out.records[i];
    const std::uint32_t data = static_cast<std::uint32_t>(b.size());
    for (double v : c.samples) {
      const std::size_t at = b.size();
      if (c.type == 7 && c.size == 4) put_le<float>(b, at, static_cast<float>(v));
      else if (c.size == 2) put_le<std::int16_t>(b, at, static_cast<std::int16_t>(v));
      else if (c.size == 4) put_le<std::int32_t>(b, at, static_cast<std::int32_t>(v));
      else b.resize(at + c.size, 0);
    }
    put_le<std::uint32_t>(b, r + 0x00, i == 0 ? 0 : static_cast<std::uint32_t>(out.records[i - 1]));
    put_le<std::uint32_t>(b, r + 0x04, i + 1 < spec.channels.size() ? static_cast<std::uint32_t>(out.records[i + 1]) : 0);
    put_le<std::uint32_t>(b, r + 0x08, data);
    put_le<std::uint32_t>(b, r + 0x0C, c.count.value_or(static_cast<std::uint32_t>(c.samples.size())));
    put_le<std::uint16_t>(b, r + 0x10, static_cast<std::uint16_t>(i));
    put_le<std::uint16_t>(b, r + 0x12, c.type);
    put_le<std::uint16_t>(b, r + 0x14, c.size);
    put_le<std::uint16_t>(b, r + 0x16, c.rate);
    put_le<std::int16_t>(b, r + 0x18, c.shift);
    put_le<std::int16_t>(b, r + 0x1A, c.mul);
    put_le<std::int16_t>(b, r + 0x1C, c.scale);
    put_le<std::int16_t>(b, r + 0x1E, c.dec);
    put_text(b, r + 0x20, c.name.substr(0, 32));
    put_text(b, r + 0x40, c.name.substr(0, 7));  // short name
    put_text(b, r + 0x48, c.unit.substr(0, 12));
    put_text(b, r + kLdRecordSize, c.tail);
  }
  return out;
}

}  // namespace tv::test
