// Reader of Pi Toolbox exports in the MAT-file level 5 format: every channel is one numeric
// N × 2 (or 2 × N) matrix of timestamps and values, plain or zlib-compressed, in a .mat file
// or as the first .mat member of a zip archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "data/dataset.h"

namespace tv {

// One decoded two-row or two-column variable.
struct MatVariable {
  std::string name;
  std::vector<double> times;   // first column (N × 2) or first row (2 × N)
  std::vector<double> values;  // second column or second row
};

// No compressed element is inflated beyond this many bytes; a larger one is skipped.
inline constexpr std::uint64_t kMatInflateLimit = std::uint64_t{2} << 30;

Result<Dataset> read_mat_file(const std::filesystem::path& path);

// The first member whose name ends with ".mat" (any letter case) of the zip at `zip_path`.
Result<Dataset> read_mat_in_zip(const std::filesystem::path& zip_path);
// The same on an archive already in memory; `zip_path` only names the source.
Result<Dataset> read_mat_in_zip(const std::filesystem::path& zip_path, Bytes archive);

// The usable variables of a MAT v5 file, in file order. Variables that do not fit the
// export's pattern and compressed elements that do not inflate within `inflate_limit` bytes
// are skipped.
Result<std::vector<MatVariable>> parse_mat_v5(Bytes file,
                                              std::uint64_t inflate_limit = kMatInflateLimit);

// One miMATRIX element's data (after its tag); nothing when it is not a usable variable.
std::optional<MatVariable> parse_mat_matrix(Bytes element);

// Channels with their own times, relative to the earliest first timestamp; samples whose time
// does not strictly increase are dropped.
Result<Dataset> build_mat_channels(const std::filesystem::path& path, std::vector<MatVariable> vars);

}  // namespace tv
