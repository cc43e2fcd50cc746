// Reader of WinTAX runs: a run header listing the segments (laps), and one zip archive per
// segment holding a channel table and one file of raw f64 samples per channel. The run comes as
// a zip holding the whole run, as a folder, or as a single segment archive (.ztx file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "data/dataset.h"
#include "data/zip.h"

namespace tv {

inline constexpr std::string_view kRunLapHeaderName = "RunLapHeader.xml";
inline constexpr std::string_view kCableDataName = "cableData.ztx";
inline constexpr std::string_view kDlTableName = "dltable.t04";
inline constexpr std::string_view kFrameCounterName = "index.seu";

// Where the files of a run are read from.
struct WintaxSource {
  // A folder on disk; a name's "/" separators are path separators.
  struct Folder {
    std::filesystem::path path;
  };
  // A zip in memory; the name N stands for the entry named exactly prefix + N.
  struct Archive {
    Bytes archive;
    std::string prefix;
  };
  std::variant<Folder, Archive> where;

  static WintaxSource folder(std::filesystem::path p) { return {Folder{std::move(p)}}; }
  static WintaxSource archive(Bytes a, std::string prefix) { return {Archive{a, std::move(prefix)}}; }
};

// One segment declared in the run header.
struct WintaxSegment {
  std::string name;        // the segment's folder relative to the run root
  std::string lap_marker;  // as stored; empty when absent
  double crono_time = 0;   // seconds
  double start_time = 0;   // seconds since 1970; 0 when absent
  double start_time_ns = 0;
  std::uint64_t lap_size = 0;  // bytes
  std::uint32_t abs = 0;       // sort key
  std::uint32_t lap = 0;
  std::uint32_t frame_start = 0;
  std::uint32_t frame_end = 0;
  bool present = false;        // its segment archive exists in the source
};

// Channels gathered across segments, in order of first appearance.
struct WintaxChannelSet {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  std::vector<std::vector<double>> times;  // seconds on the run's time axis
  std::unordered_map<std::string, std::size_t> index;

  // The position of `name`, added with empty lists when absent.
  std::size_t find_or_add(const std::string& name);
};

// True when the name ends with "RunLapHeader.xml", ASCII letters in any case.
bool is_runlapheader_name(std::string_view entry_name);

// A run anywhere inside a zip in memory: the first entry passing is_runlapheader_name gives
// the run's root. `path` is the archive's path, used as the dataset's source.
// No member is inflated beyond `inflate_limit` bytes.
Result<Dataset> open_wintax_run(Bytes archive, const std::filesystem::path& path,
                                std::uint64_t inflate_limit = kZipInflateLimit);

// A whole run from its header. Segments are placed end to end by their absolute number; a
// segment whose archive is absent leaves a gap of its duration and a line in `info`.
Result<Dataset> read_wintax_run(const WintaxSource& source, const std::filesystem::path& path,
                                std::uint64_t inflate_limit = kZipInflateLimit);

// One segment archive read on its own, timed by its frame counter.
Result<Dataset> read_wintax_cable_file(Bytes file, const std::filesystem::path& path,
                                       std::uint64_t inflate_limit = kZipInflateLimit);

// One file of the run: its bytes, nothing when it does not exist, or a message.
Result<std::optional<std::vector<std::uint8_t>>> read_wintax_file(
    const WintaxSource& source, std::string_view name,
    std::uint64_t inflate_limit = kZipInflateLimit);

// One segment's channels appended to `set`, its first sample at `t0` seconds.
Result<void> read_wintax_dltable(Bytes archive, const WintaxSegment& segment, WintaxChannelSet& set,
                                 double t0, std::uint64_t inflate_limit = kZipInflateLimit);

// The dataset of the gathered channels: every channel on its own time, the master axis
// ending at `end_time`, `lines` as `info`.
Result<Dataset> build_wintax_channels(const std::filesystem::path& path, WintaxChannelSet set,
                                      std::optional<double> epoch_hint,
                                      std::vector<std::string> lines, double end_time);

}  // namespace tv
