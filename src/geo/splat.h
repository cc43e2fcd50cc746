// Imported Gaussian-splat models, the files that place a model on the earth, and the model
// matrix and pinhole projection shared by the 3D views.
//
// Model reading runs on a worker thread; the results are moved to the interface thread and
// then only read. Nothing here keeps state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/georef.h"

namespace tv {

// ---- splat models -------------------------------------------------------------------------

// A splat model as the renderers use it. The three lists always have the same length and
// entry i of each describes the same splat, in the order of the file.
struct SplatCloud {
  std::filesystem::path path;  // the model file (its folder holds metadata.xml, the .georef.json)
  // Splat centres in model coordinates, as stored.
  std::vector<std::array<float, 3>> positions;
  // Upper triangle of each splat's 3D covariance in model coordinates: xx, xy, xz, yy, yz, zz.
  std::vector<std::array<float, 6>> covariances;
  // R, G, B and opacity bytes. In memory each entry is the 32-bit word with R in bits 0-7 and
  // A in bits 24-31 (splat_colour_word), the form the GPU upload takes.
  std::vector<std::array<std::uint8_t, 4>> colours;
  // Splats in the file before thinning.
  std::uint64_t total = 0;

  std::size_t size() const { return positions.size(); }
};

inline std::uint32_t splat_colour_word(const std::array<std::uint8_t, 4>& c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

// Reads a 3DGS binary little-endian `.ply` or a `.splat` file (chosen by the extension, in any
// letter case). With a budget above 0, every k-th splat is kept so that at most `budget`
// remain (k = ceil(total / budget)); 0 keeps all. The error is a message in the current
// language.
Result<SplatCloud> read_splat_file(const std::filesystem::path& path, std::uint64_t budget);

// The same on bytes already in memory; `ext` is the file's extension without the dot.
Result<SplatCloud> read_splat_bytes(std::span<const std::uint8_t> bytes, std::string_view ext,
                                    std::uint64_t budget);

// Covariance xx, xy, xz, yy, yz, zz of a splat from its rotation (w, x, y, z; normalised here,
// a zero quaternion gives NaN terms) and its three axis scales. Computed in doubles.
std::array<float, 6> splat_covariance(const std::array<float, 4>& quat, const std::array<float, 3>& scales);

// Rotation matrix of a unit quaternion (w, x, y, z), row by row.
std::array<double, 9> quaternion_matrix(double w, double x, double y, double z);

// ---- georeference files ---------------------------------------------------------------------

// "<model path>.georef.json" (appended, the extension is kept: a.b.ply.georef.json).
std::filesystem::path georef_json_path(const std::filesystem::path& model);
// The model's saved placement; nothing when the file is missing, unreadable or invalid.
std::optional<GeoRef> load_georef_json(const std::filesystem::path& model);
// Writes the placement beside the model (indented, keys in declaration order, a non-finite
// number as null so that such a file reads as absent). Through a temporary file and a
// rename: a failed write leaves the old file and returns the system's text.
Result<void> save_georef_json(const GeoRef& g, const std::filesystem::path& model);
// The indented text save_georef_json writes.
std::string georef_json_text(const GeoRef& g);
// Position of a key among the GeoRef fields: "lat" 0 … "axes" 8, any other key 9.
std::size_t visit_georef_field(std::string_view key);

// What a photogrammetry export's metadata.xml says of the model's frame: the latitude and
// longitude of its East-North-Up origin and the offset east, north, up of the model's origin
// in that frame (metres).
struct MetadataOrigin {
  double lat = 0.0;
  double lon = 0.0;
  std::array<double, 3> offset{};
};

// The first "metadata.xml" file in the model's folder or in one of the three folders above.
std::optional<std::filesystem::path> find_metadata_xml(const std::filesystem::path& model);
// The text between the first <tag> and the first </tag> after it, white space trimmed. A plain
// text search: attributes, comments, entities and other letter cases are not recognised.
std::optional<std::string> xml_tag_text(std::string_view text, std::string_view tag);
// Reads <SRS>ENU:lat,lon</SRS> and the optional <SRSOrigin>e,n,u</SRSOrigin>.
Result<MetadataOrigin> read_metadata_xml(const std::filesystem::path& path);
// The same on the file's text.
Result<MetadataOrigin> parse_metadata_xml(std::string_view text);

// ---- model axes and camera ------------------------------------------------------------------

// 3 × 3, column by column (the first three numbers are the first column).
using ModelMatrix = std::array<double, 9>;

// The linear part of a model's placement: scale × Rz(yaw) × Ry(pitch) × Rx(roll) × A, where
// A turns the model's axis convention (`axes`, or `z_up` when it is 0) into x east, y north,
// z up. A model point p lands at M · p + t, with t the caller's.
ModelMatrix model_axes_matrix(const GeoRef& g);

// The pinhole camera of the 3D views, in scene coordinates (metres, x east, y north, z up).
struct ViewCamera {
  std::array<double, 3> eye{};
  std::array<double, 3> right{1, 0, 0};  // unit screen x
  std::array<double, 3> up{0, 0, 1};     // unit screen up
  std::array<double, 3> fwd{0, 1, 0};    // unit viewing direction
  double focal = 1.0;                    // (viewport height / 2) / tan(fov / 2), in points
  std::array<float, 2> centre{};         // screen point of the optical axis (y downward)
};

struct ScreenPoint {
  std::array<float, 2> pos{};  // points, y downward
  double depth = 0.0;          // metres along fwd
};

// Nothing for points 0.05 m or less in front of the eye.
std::optional<ScreenPoint> project_to_screen(const ViewCamera& cam, const std::array<double, 3>& p);

}  // namespace tv
