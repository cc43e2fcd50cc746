// Encoded pictures for the map-data tests: PNG through stb_image_write, lossless WebP through
// libwebp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::test {

// A w × h PNG of straight RGBA pixels (row-major), or every pixel `fill` when `rgba` is empty.
std::string png_bytes(int w, int h, const std::vector<std::uint8_t>& rgba, std::uint32_t fill = 0xFF0000FF);
std::string webp_lossless_bytes(int w, int h, const std::vector<std::uint8_t>& rgba);

}  // namespace tv::test
