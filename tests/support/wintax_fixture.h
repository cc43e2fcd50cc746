// Builds small WinTAX runs for tests: channel tables, sample files, segment archives and run
// headers, in memory or as a folder on disk.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_fixture.h"

#include <fmt/format.h>

#include "zip_fixture.h"

namespace tv::test {

using Bytes8 = std::vector<std::uint8_t>;

inline void put_be16(Bytes8& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<std::uint8_t>(v >> 8);
  b[off + 1] = static_cast<std::uint8_t>(v);
}
inline void put_be32(Bytes8& b, std::size_t off, std::uint32_t v) {
  put_be16(b, off, v >> 16);
  put_be16(b, off + 2, v & 0xFFFF);
}

// A channel table: a first directory entry of another id, then the channel section (id 4) of
// 24-byte records. Names longer than 16 bytes are cut, shorter ones NUL-padded.
inline Bytes8 dltable(const std::vector<std::string>& names) {
  Bytes8 t(8 + 2 * 12, 0);
  const std::size_t section = t.size() + 6;  // 6 bytes of another section before it
  t.resize(section, 0xEE);
  for (const std::string& n : names) {
    Bytes8 rec(24, 0);
    std::memcpy(rec.data(), n.data(), std::min<std::size_t>(n.size(), 16));
    t.insert(t.end(), rec.begin(), rec.end());
  }
  put_be16(t, 2, 2);
  put_be32(t, 8, 6);  // entry 0: size, offset, id 1
  put_be32(t, 12, static_cast<std::uint32_t>(section - 6));
  put_be16(t, 16, 1);
  put_be32(t, 20, static_cast<std::uint32_t>(24 * names.size()));  // entry 1: the channels
  put_be32(t, 24, static_cast<std::uint32_t>(section));
  put_be16(t, 28, 4);
  put_be32(t, 4, static_cast<std::uint32_t>(t.size()));
  return t;
}

inline Bytes8 sar(const std::vector<double>& values) {
  Bytes8 b(values.size() * 8);
  if (!values.empty()) std::memcpy(b.data(), values.data(), b.size());  // tests run little-endian
  return b;
}

// `n` samples 0, 1, 2, …
inline std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
  return v;
}

inline Bytes8 index_seu(std::uint32_t first, std::uint32_t last) {
  Bytes8 b(12, 0);
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = static_cast<std::uint8_t>(first >> (8 * i));
    b[8 + i] = static_cast<std::uint8_t>(last >> (8 * i));
  }
  return b;
}

// A segment archive holding the channel table of `channels` and their sample files (deflated),
// plus `extra` members as given.
inline Bytes8 cable_zip(const std::vector<std::pair<std::string, std::vector<double>>>& channels,
                        std::vector<ZipMember> extra = {}) {
  std::vector<std::string> names;
  std::vector<ZipMember> members;
  for (const auto& [name, values] : channels) {
    names.push_back(name);
    members.push_back(zip_member(name + ".sar", sar(values), 8));
  }
  members.insert(members.begin(), zip_member("dltable.t04", dltable(names), 8));
  members.insert(members.end(), extra.begin(), extra.end());
  return build_zip(members);
}

// One <Lap> block of a run header: the path text and the properties in the given order.
// A property value of std::nullopt is written as a self-closing data element.
struct LapSpec {
  std::string path;
  std::vector<std::pair<std::string, std::optional<std::string>>> props;
};

inline std::string lap_block(const LapSpec& lap) {
  std::string s = "  <Lap>\n    <Path>" + lap.path + "</Path>\n";
  for (const auto& [name, value] : lap.props) {
    s += "    <Property><Name>" + name + "</Name>\n      ";
    s += value ? "<Data type=\"double\">" + *value + "</Data>" : std::string("<Data type=\"double\"/>");
    s += "</Property>\n";
  }
  return s + "  </Lap>\n";
}

inline std::string run_header(const std::vector<LapSpec>& laps) {
  std::string s = "<?xml version=\"1.0\"?>\n<Run>\n";
  for (const LapSpec& l : laps) s += lap_block(l);
  return s + "</Run>\n";
}

// The usual properties of a segment.
inline LapSpec lap_spec(std::string path, double crono, std::uint32_t frame_start, std::uint32_t frame_end,
                        std::vector<std::pair<std::string, std::optional<std::string>>> more = {}) {
  LapSpec l{std::move(path),
            {{"CronoTime", fmt::format("{}", crono)},
             {"AbsFreeCountStart", std::to_string(frame_start)},
             {"AbsFreeCountEnd", std::to_string(frame_end)}}};
  l.props.insert(l.props.end(), more.begin(), more.end());
  return l;
}

}  // namespace tv::test
