// Vector map tiles (Mapbox Vector Tile 2, a protocol-buffer message): a small protocol-buffer
// reader, the tile decoder, and the painter that draws the 3D view's ground map from the tiles
// with a fixed cartographic style.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http.h"
#include "base/result.h"

namespace tv {

struct MapFetchContext;

// ---- protocol buffers -----------------------------------------------------------------------

// A view of a byte slice with a read position; reads advance the position, nothing is copied.
struct ProtoReader {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;

  ProtoReader() = default;
  explicit ProtoReader(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}
  bool at_end() const { return pos >= size; }
  std::size_t remaining() const { return pos >= size ? 0 : size - pos; }
};

// One base-128 varint: "truncated varint", "varint too long".
Result<std::uint64_t> read_varint(ProtoReader& r);
// A length prefix and its payload: "invalid length", "truncated field".
Result<std::span<const std::uint8_t>> mvt_read_field(ProtoReader& r);
// Skips one field's payload by wire type: "overflow", "wire type inconnu : {}".
Result<void> mvt_skip_field(ProtoReader& r, std::uint32_t wire_type);

// ---- decoded tiles ---------------------------------------------------------------------------

struct MvtFeature {
  std::vector<std::vector<std::array<float, 2>>> rings;  // tile units, one list per MoveTo
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tags;  // (key index, value index)
  std::uint8_t geom_type = 0;  // 1 point, 2 line string, 3 polygon, 0 unknown
};

struct MvtLayer {
  std::string name;
  std::vector<MvtFeature> features;
  std::vector<std::string> keys;
  std::vector<std::string> values;  // every value as text
  std::uint32_t extent = 4096;
};

struct MvtTile {
  std::int64_t x = 0;  // column and row at the vector zoom
  std::int64_t y = 0;
  std::vector<MvtLayer> layers;
};

// The layers of one tile body, or the decoder's short message (without a prefix).
Result<std::vector<MvtLayer>> decode_mvt_tile(std::span<const std::uint8_t> body);
// The geometry commands of one feature as rings (MoveTo starts a ring; damaged commands end the
// decoding and keep the rings completed so far).
std::vector<std::vector<std::array<float, 2>>> decode_mvt_geometry(std::span<const std::uint64_t> cmds);

// ---- painting --------------------------------------------------------------------------------

using Rgb = std::array<std::uint8_t, 3>;

// Straight RGBA, row 0 at the north edge; starts as the background colour, alpha stays 255.
struct RgbaCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  RgbaCanvas() = default;
  RgbaCanvas(std::uint32_t w, std::uint32_t h);
  void set(std::uint32_t x, std::uint32_t y, Rgb c) {
    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

inline constexpr Rgb kMapBackground{236, 233, 225};
inline constexpr Rgb kWaterColour{166, 199, 232};
inline constexpr Rgb kBuildingFill{214, 208, 196};
inline constexpr Rgb kBuildingOutline{187, 178, 164};
inline constexpr double kWaterwayWidthM = 2.5;

struct RoadStyle {
  double width_m;
  std::optional<Rgb> casing;
  Rgb fill;
};
// The style of a `transportation` class, or none for a class that is not drawn.
const RoadStyle* road_style(std::string_view cls);

std::optional<Rgb> landcover_colour(std::string_view cls);
std::optional<Rgb> landuse_colour(std::string_view cls);

// Where a tile's points land on the canvas: pixel = ((tile + p / extent) × 2^shift − origin)
// × tile_px, in double precision.
struct TilePixelMapping {
  std::int64_t tile_x = 0;
  std::int64_t tile_y = 0;
  double extent = 4096;
  std::uint32_t shift = 0;  // image zoom − vector zoom
  std::int64_t origin_x = 0;  // first raster tile of the image
  std::int64_t origin_y = 0;
  double tile_px = 256;
};

using PixelRing = std::vector<std::array<float, 2>>;

std::vector<PixelRing> rings_to_pixels(const std::vector<std::vector<std::array<float, 2>>>& rings,
                                       const TilePixelMapping& m);
// Even-odd scanline fill of all rings together; every pixel a span touches is painted.
void fill_polygon_rings(RgbaCanvas& canvas, const std::vector<PixelRing>& rings, Rgb colour);
// A width in metres on the ground as pixels: clamp(width / metres per pixel, 1.2, 48), the
// quotient taken in double precision and then single.
float line_width_px(double width_m, double metres_per_pixel);
// One line as a quad per segment, with octagon joins when wider than 2.5 pixels.
void stroke_polyline(RgbaCanvas& canvas, const PixelRing& points, Rgb colour, float width_px);

// Where the decoded tiles sit in the image: first raster tile, image zoom, vector zoom.
struct CanvasPlacement {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::uint32_t zoom = 0;
  std::uint32_t vector_zoom = 0;
  double tile_px = 256;
  TilePixelMapping mapping(const MvtTile& t, const MvtLayer& l) const;
};

// The class of a feature: the value of its first valid tag whose key is "class", or "".
std::string_view mvt_feature_class(const MvtLayer& layer, const MvtFeature& f);

using ColourRule = std::optional<Rgb> (*)(std::string_view cls);
// Fills the polygons of every layer of that name by their class.
void walk_mvt_layer(const std::vector<MvtTile>& tiles, const CanvasPlacement& place,
                    RgbaCanvas& canvas, std::string_view layer_name, ColourRule rule);

// The whole style over the decoded tiles, in its fixed order.
void paint_vector_map(const std::vector<MvtTile>& tiles, const CanvasPlacement& place,
                      RgbaCanvas& canvas, double metres_per_pixel);

// ---- fetching ----------------------------------------------------------------------------------

// n × n raster tiles of tile_size pixels from (x0, y0) at `zoom`, painted from the vector tiles
// that cover them: the RGBA bytes ((n × size)² × 4), or a message.
Result<std::vector<std::uint8_t>> render_vector_tiles(const MapFetchContext& ctx, std::int64_t x0,
                                                      std::int64_t y0, std::uint32_t zoom,
                                                      std::uint32_t n, std::uint32_t tile_size,
                                                      const std::string& key,
                                                      double metres_per_pixel);

}  // namespace tv
