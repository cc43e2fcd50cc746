// Images decoded to 8-bit RGBA (textures of imported meshes, map tiles) and downscaled to what a
// GPU takes. PNG, JPEG, BMP and the other formats of stb_image; WebP through libwebp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tv {

// RGBA pixels, 4 bytes per pixel (R, G, B, A), rows top to bottom.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Longest side a texture keeps; larger images are scaled down to it.
inline constexpr std::uint32_t kMaxTextureSide = 8192;
// Largest image decoded at all (2^28 pixels, 1 GiB of RGBA); larger ones are refused unread.
inline constexpr std::uint64_t kMaxTexturePixels = std::uint64_t{1} << 28;

// The size an image of w × h takes as a texture: unchanged up to kMaxTextureSide on its longer
// side, else scaled by s = 8192 / max(w, h) (a 32-bit float), each side truncated, at least 1.
std::pair<std::uint32_t, std::uint32_t> texture_fit_size(std::uint32_t w, std::uint32_t h);

// Resamples with a triangle (linear) filter, vertically first then horizontally; each output
// channel is rounded to the nearest integer and clamped to 0–255.
// `pixels` holds w × h RGBA pixels.
RgbaImage resize_rgba_triangle(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, std::uint32_t new_w,
                               std::uint32_t new_h);
inline RgbaImage resize_rgba_triangle(const RgbaImage& src, std::uint32_t new_w, std::uint32_t new_h) {
  return resize_rgba_triangle(src.pixels.data(), src.width, src.height, new_w, new_h);
}

// Decodes an image file of any format the decoder knows (it looks at the content), as 8-bit
// RGBA, fitted with texture_fit_size. Nothing when the path is not a regular file, cannot be
// read or decoded, or holds more than kMaxTexturePixels pixels.
std::optional<RgbaImage> load_texture_file(const std::filesystem::path& path);

// ---- images in memory (map tiles) --------------------------------------------------------------

enum class ImageFormat : std::uint8_t { Unknown, Png, Jpeg, Bmp, Webp };

// The map-tile formats, recognised from the first bytes (Unknown for anything else).
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height from the header only, for PNG, JPEG, BMP and WebP ("unrecognised image
// format" for anything else); the decoder's message when it cannot be read. A caller refuses a
// picture of the wrong size with it before any pixel memory is taken.
Result<ImageSize> read_image_size(std::span<const std::uint8_t> bytes);

// The whole picture (same formats) as RGBA; refused from its header when it holds more than
// `max_pixels`.
Result<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> bytes,
                                    std::uint64_t max_pixels = std::uint64_t{1} << 26);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace tv
