/*
 * Encodes RGBA pixels into PNG or WebP bytes held in a string, so that tests can serve pictures
 * without files on disk. It also compiles the stb_image_write implementation, which only one
 * source file of a program may do.
 */
#include "geo/image_fixture.h"

#include <webp/encode.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace tv::test {

std::string png_bytes(int w, int h, const std::vector<std::uint8_t>& rgba, std::uint32_t fill) {
  std::vector<std::uint8_t> px = rgba;
  if (px.empty()) {
    px.resize(static_cast<std::size_t>(w) * h * 4);
    // The fill reads as 0xRRGGBBAA: 0xFF0000FF gives the bytes 255, 0, 0, 255, an opaque red.
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<std::uint8_t>(fill >> 24);
      px[i + 1] = static_cast<std::uint8_t>(fill >> 16);
      px[i + 2] = static_cast<std::uint8_t>(fill >> 8);
      px[i + 3] = static_cast<std::uint8_t>(fill);
    }
  }
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

std::string webp_lossless_bytes(int w, int h, const std::vector<std::uint8_t>& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::string s(reinterpret_cast<const char*>(out), n);
  // The buffer was allocated by libwebp, so its own call frees it, after the copy.
  WebPFree(out);
  return s;
}

}  // namespace tv::test
