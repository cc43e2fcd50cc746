// Map tiles and textures decoded to 8-bit RGBA: PNG, JPEG and BMP through stb_image, WebP
// through libwebp. The size is read from the header first, so that a caller refuses an image
// of the wrong size before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tv {

enum class ImageFormat : std::uint8_t { Unknown, Png, Jpeg, Bmp, Webp };

// The format recognised from the first bytes.
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Straight RGBA, row-major, row 0 at the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Width and height from the header only; the decoder's message when it cannot be read.
Result<ImageSize> read_image_size(std::span<const std::uint8_t> bytes);

// The whole picture as RGBA. Refused with a message when the header announces more than
// `max_pixels` pixels, before decoding.
Result<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> bytes,
                                    std::uint64_t max_pixels = std::uint64_t{1} << 26);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace tv
