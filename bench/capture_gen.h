// The logger-like capture the load and save benchmarks share: by default two hours at 100 Hz,
// 20 channels (accelerations, rates, a small signal, a coordinate and a flag), about 100 MB of CSV.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/dataset.h"

namespace tv::bench {

inline constexpr int kRows = 2 * 3600 * 100;
inline constexpr int kChannels = 20;

inline void put_2(std::string& s, int v) {
  s.push_back(static_cast<char>('0' + v / 10));
  s.push_back(static_cast<char>('0' + v % 10));
}

// Appends the cell's text and returns the value a reader parses from it.
inline double put_fixed(std::string& s, double v, int decimals) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  s.append(buf, r.ptr);
  double parsed = 0;
  std::from_chars(buf, r.ptr, parsed);
  return parsed;
}

// Writes the capture to `path`; with `ds`, also builds in memory the dataset a load returns.
// Writes the rows built so far once they pass 4 MiB, or all of them at the end.
inline void flush_rows(std::string& s, std::FILE* f, bool last) {
  if (!last && s.size() <= (1u << 22)) return;
  std::fwrite(s.data(), 1, s.size(), f);
  s.clear();
}

inline void generate_capture(const std::filesystem::path& path, Dataset* ds = nullptr,
                             int rows = kRows, int channels = kChannels) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (ds) {
    *ds = Dataset{};
    ds->source = path.string();
    ds->epoch_utc = 1714557600.0;  // 2024-05-01 10:00:00 UTC
    ds->time.resize(rows);
    ds->channels.resize(channels);
    for (int j = 0; j < channels; ++j) {
      ds->channels[j].name = "ch" + std::to_string(j);
      ds->channels[j].values.resize(rows);
    }
  }
  std::string s = "time";
  for (int j = 0; j < channels; ++j) s += ",ch" + std::to_string(j);
  s += '\n';
  for (int r = 0; r < rows; ++r) {
    const double t = r * 0.01;
    if (ds) ds->time[r] = static_cast<double>(static_cast<long long>(r) * 10000) / 1e6;
    const int cs = r % 100, sec = (r / 100) % 60, min = (r / 6000) % 60, hour = 10 + r / 360000;
    s += "2024-05-01 ";
    put_2(s, hour);
    s += ':';
    put_2(s, min);
    s += ':';
    put_2(s, sec);
    s += '.';
    put_2(s, cs);
    s += '0';
    for (int j = 0; j < channels; ++j) {
      s += ',';
      // A cheap deterministic noise term, computed in unsigned 32 bits.
      const int mix = static_cast<int>(static_cast<std::uint32_t>(r) * 7919u +
                                       static_cast<std::uint32_t>(j) * 104729u);
      const double w = std::sin(t * (0.3 + 0.07 * j) + j) + 0.01 * (mix % 97 - 48);
      double v = 0;
      switch (j % 5) {
        case 0:
          v = put_fixed(s, 9.81 * w, 3);
          break;  // m/s²
        case 1:
          v = put_fixed(s, 45 * w, 2);
          break;  // °/s
        case 2:
          v = put_fixed(s, 0.5 * w, 4);
          break;  // small signal
        case 3:
          v = put_fixed(s, 48.5 + 0.01 * w, 6);
          break;  // a coordinate
        default:
          v = (r / 1000 + j) % 9 ? 1 : 0;  // a flag
          s += v ? '1' : '0';
          break;
      }
      if (ds) ds->channels[j].values[r] = v;
    }
    s += '\n';
    flush_rows(s, f, false);
  }
  flush_rows(s, f, true);
  std::fclose(f);
}

}  // namespace tv::bench
