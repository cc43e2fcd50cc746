// BRX, the program's own save file: a whole dataset with its channel settings, lap settings
// and aliases.
//
// Layout (little-endian, no padding):
//   "BRX1"  u32 version (1)  u32 C  u32 R  C bytes: zlib of the R-byte compact JSON `Meta`
//   u32 blob count (informational)
//   blobs, each: u32 L  u32 U  L bytes: zlib of U raw bytes
// The blobs are the master times (only when `Meta::time` is Array, f64 each), then one per
// channel: its n values in the representation `enc` names, followed by its own times as f64
// when its `time` is Array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "data/dataset.h"
#include "settings/channel_settings_json.h"
#include "settings/enums.h"
#include "settings/json.h"
#include "settings/lap_settings_json.h"

namespace tv {

// ---- metadata records ---------------------------------------------------------------------

// How a formula channel's values from before its formula are stored: in a blob of their own
// after every channel blob, in channel order (readers that do not know the key stop at the
// last channel blob). A channel the formula made has n = 0 and a shared time.
struct RecordedMeta {
  std::uint32_t n = 0;
  ValEnc enc;
  TimeAxis time;
  bool operator==(const RecordedMeta&) const = default;
};

// One channel of the metadata.
struct ChanMeta {
  std::string name;
  bool is_virtual = false;
  std::optional<ChannelCal> cal;
  Filter filter;
  std::optional<std::string> formula;
  std::uint32_t n = 0;  // values in the channel's blob
  ValEnc enc;
  TimeAxis time;  // Shared: the master axis
  // A formula channel's values from before its formula (absent: the stored values are those,
  // as in files written before the key existed).
  std::optional<RecordedMeta> before_formula;
  bool operator==(const ChanMeta&) const = default;
};

// The metadata of one file.
struct Meta {
  std::uint32_t format = 1;
  std::string app_version;
  std::string source;
  TimeAxis time;  // never Shared
  std::vector<ChanMeta> channels;
  std::optional<LapConfig> laps;
  std::vector<AliasConfig> aliases;
  std::optional<double> epoch_utc;
  std::optional<double> epoch_hint_utc;
  bool operator==(const Meta&) const = default;
};

template <>
const RecordDesc& json_record<RecordedMeta>();
template <>
const RecordDesc& json_record<ChanMeta>();
template <>
const RecordDesc& json_record<Meta>();

// ---- reader ---------------------------------------------------------------------------------

struct BrxFile {
  Dataset dataset;  // source = the BRX file's path, info empty
  std::optional<LapConfig> laps;
  std::vector<AliasConfig> aliases;
};

// The whole file, or one message; never a partial result.
Result<BrxFile> read_brx(const std::filesystem::path& path);
// The same on a file image already in memory; `source` becomes the dataset's source.
Result<BrxFile> read_brx_image(Bytes image, std::string source);

// The blob at `cursor`, inflated; the cursor then stands after it.
Result<std::vector<std::uint8_t>> read_brx_blob(Bytes image, std::uint64_t& cursor);

// Bytes per stored value: 1, 2, 4, 4, 8.
std::size_t value_width(ValEnc::Kind k);

// The first n values of a channel blob. Bytes after them are not looked at.
Result<std::vector<double>> decode_value_blob(Bytes blob, const ValEnc& enc, std::uint64_t n);

// start + step × j for each run, in order. The caller bounds the total count.
std::vector<double> expand_time_segments(std::span<const TimeSegment> runs);
// Number of times the runs stand for.
std::uint64_t time_segments_count(std::span<const TimeSegment> runs);

// "BRX metadata: {}" around the JSON reader's error text.
std::string brx_meta_error(const std::string& json_error);
// "Truncated BRX file."
std::string brx_truncated_error();

// A master axis that no channel shares is a placeholder; stored as runs it may stand for at
// most this many times (the writer stores a longer one sample by sample).
inline constexpr std::uint64_t kBrxMaxUnsharedRunTimes = std::uint64_t{1} << 24;

// ---- writer -------------------------------------------------------------------------------

// Saves the dataset with the lap settings and aliases, atomically: an existing file is
// replaced only once the new one is complete. Nothing, or one message.
Result<void> write_brx(const std::filesystem::path& path, const Dataset& ds, const LapConfig& laps,
                       const std::vector<AliasConfig>& aliases);
// The bytes write_brx writes.
Result<std::vector<std::uint8_t>> build_brx_image(const Dataset& ds, const LapConfig& laps,
                                                  const std::vector<AliasConfig>& aliases);

// The most compact representation that gives back every value within |v| × 1e-9 + 1e-30:
// 8/16/32-bit codes on a common quantum, else single precision when exact, else doubles.
ValEnc choose_value_encoding(std::span<const double> values);
// The n encoded values (codes are rounded and limited to their width).
std::vector<std::uint8_t> encode_value_blob(std::span<const double> values, const ValEnc& enc);
// Runs of evenly spaced times when they pay (20 bytes a run against 4 a time), else Array.
// An axis holding a time that is not finite is always Array.
TimeAxis segment_time_axis(std::span<const double> times);

// zlib streams of the blobs, in order, compressed on worker threads over contiguous chunks.
std::vector<std::vector<std::uint8_t>> compress_blobs_scoped(const std::vector<std::vector<std::uint8_t>>& raw,
                                                             int level);
// The chunk sizes used for `blobs` blobs on `threads` hardware threads (0 counts as 1).
std::vector<std::size_t> compress_chunk_sizes(std::size_t blobs, std::size_t threads);

}  // namespace tv
