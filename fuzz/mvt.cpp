// Vector tile decoder and painter on arbitrary bytes: a tile is refused with a message or
// decoded and painted onto a small canvas, never a crash, an overflow or a hang.
#include <cstdint>
#include <vector>

#include "geo/vectile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto layers = tv::decode_mvt_tile(std::span(data, size));
  if (!layers) {
    if (layers.error().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& l : *layers)
    for (const auto& f : l.features)
      for (const auto& r : f.rings)
        if (r.empty()) __builtin_trap();
  // Layers under names the style does not draw stand in for each style layer in turn, so that
  // every decoded geometry reaches the painter.
  static constexpr const char* kNames[] = {"landcover", "landuse", "water", "waterway", "transportation",
                                           "building"};
  std::vector<tv::MvtTile> tiles(1);
  tiles[0].x = 1;
  tiles[0].y = 1;
  tiles[0].layers = std::move(*layers);
  for (std::size_t i = 0; i < tiles[0].layers.size(); ++i) {
    auto& name = tiles[0].layers[i].name;
    bool styled = false;
    for (const char* n : kNames) styled = styled || name == n;
    if (!styled) name = kNames[i % 6];
  }
  tv::RgbaCanvas canvas(96, 96);
  // Image zoom 3 from tile (2, 2): the tile at zoom 2 covers the canvas at twice its scale.
  tv::paint_vector_map(tiles, tv::CanvasPlacement{2, 2, 3, 2, 32}, canvas, 0.5);
  for (std::size_t i = 3; i < canvas.rgba.size(); i += 4)
    if (canvas.rgba[i] != 255) __builtin_trap();
  return 0;
}
