// The one translation unit that compiles stb_image; other code includes the header without
// STB_IMAGE_IMPLEMENTATION (or, better, uses the functions below).
#include "geo/image_decode.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>
#pragma GCC diagnostic pop
#include <webp/decode.h>

#include "base/lang.h"

namespace tv {

ImageFormat sniff_image_format(std::span<const std::uint8_t> b) {
  // A buffer too short to hold the signature at that offset is simply no match, so an empty span
  // ends as Unknown.
  auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
    if (b.size() < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  // RIFF holds other kinds of file too, so the tag at byte 8 decides. Bytes 4 to 7 carry the chunk
  // size and are not compared; at least 12 bytes are needed.
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

namespace {

const char* webp_status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "decoding error";
  }
}

Unexpected unrecognised() {
  return fail(tr("format d'image non reconnu", "unrecognised image format"));
}

// stb_image keeps one last failure text, so call this straight after the call that failed, before
// another stb_image call replaces it.
std::string stb_reason() {
  const char* r = stbi_failure_reason();
  return r ? r : "decoding error";
}

}  // namespace

Result<ImageSize> read_image_size(std::span<const std::uint8_t> b) {
  const ImageFormat f = sniff_image_format(b);
  if (f == ImageFormat::Unknown) return unrecognised();
  // stb_image takes the length as an int. This test makes the narrowing casts below and in
  // decode_image_rgba lossless, since that function comes through here first.
  if (b.size() > static_cast<std::size_t>(INT_MAX))
    return fail(tr("image trop grande", "image too large"));
  if (f == ImageFormat::Webp) {
    WebPBitstreamFeatures feat;
    const VP8StatusCode s = WebPGetFeatures(b.data(), b.size(), &feat);
    if (s != VP8_STATUS_OK) return fail(webp_status_text(s));
    if (feat.width <= 0 || feat.height <= 0) return fail(tr("taille invalide", "invalid size"));
    return ImageSize{static_cast<std::uint32_t>(feat.width), static_cast<std::uint32_t>(feat.height)};
  }
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp)) return fail(stb_reason());
  if (w <= 0 || h <= 0) return fail(tr("taille invalide", "invalid size"));
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Result<RgbaImage> decode_image_rgba(std::span<const std::uint8_t> b, std::uint64_t max_pixels) {
  auto size = read_image_size(b);
  if (!size) return fail(std::move(size).error());
  // Widened before multiplying: 65536 × 65536 is 2^32, which 32-bit arithmetic would wrap to 0 and
  // let past the limit. An image of exactly max_pixels is accepted.
  const std::uint64_t pixels = static_cast<std::uint64_t>(size->width) * size->height;
  if (pixels > max_pixels)
    return fail(trf("image trop grande : {} × {}", "image too large: {} × {}", size->width, size->height));
  RgbaImage img;
  img.width = size->width;
  img.height = size->height;
  // Unknown was already refused by read_image_size, so whatever is not WebP here goes to
  // stb_image.
  if (sniff_image_format(b) == ImageFormat::Webp) {
    img.rgba.resize(pixels * 4);
    // The format limits a WebP side to 16383 pixels, so the stride is at most 65532 bytes and fits
    // an int.
    const int stride = static_cast<int>(size->width * 4);
    if (!WebPDecodeRGBAInto(b.data(), b.size(), img.rgba.data(), img.rgba.size(), stride))
      return fail(tr("erreur de décodage WebP", "WebP decoding error"));
    return img;
  }
  int w = 0, h = 0, comp = 0;
  // The last argument asks for four channels whatever the file holds; comp receives the file's own
  // count and is not used. The unique_ptr releases the decoder's buffer on each return below.
  std::unique_ptr<stbi_uc, void (*)(void*)> px(
      stbi_load_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp, 4), stbi_image_free);
  if (!px) return fail(stb_reason());
  // The copy below takes its byte count from the header's size. If the decoder produced a smaller
  // picture, that copy would read past the end of its buffer.
  if (static_cast<std::uint32_t>(w) != img.width || static_cast<std::uint32_t>(h) != img.height)
    return fail(tr("taille différente de l'en-tête", "size differs from the header"));
  img.rgba.assign(px.get(), px.get() + pixels * 4);
  return img;
}

}  // namespace tv
