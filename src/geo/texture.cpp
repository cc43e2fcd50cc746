// Texture decoding (the one place that compiles the image decoder) and the triangle resampler.
#include "geo/texture.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <memory>

// The decoder stays private to this file: its functions are static, so nothing clashes with
// another copy of the library linked into the program.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#include <webp/decode.h>

#include "base/lang.h"

namespace tv {

std::pair<std::uint32_t, std::uint32_t> texture_fit_size(std::uint32_t w, std::uint32_t h) {
  // Sizes within the limit return early and are never enlarged.
  if (w <= kMaxTextureSide && h <= kMaxTextureSide) return {w, h};
  const float s = static_cast<float>(kMaxTextureSide) / static_cast<float>(std::max(w, h));
  auto side = [&](std::uint32_t v) {
    // Example: 32768 × 3 gives s = 0.25; the short side becomes 0.75, truncates to 0 and is raised
    // to 1, because the resampler returns an empty image for a zero side.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(v) * s));
  };
  return {side(w), side(h)};
}

namespace {

// The contributions of the input samples to one output sample along one axis.
struct Taps {
  // The weights cover consecutive samples from here, and first plus their number stays within the
  // input.
  std::uint32_t first = 0;
  std::vector<float> weights;  // normalised, for first, first + 1, …
};

// Output sample o covers input (o + 0.5) × ratio; the filter widens by the ratio when
// shrinking so that every input sample counts.
std::vector<Taps> triangle_taps(std::uint32_t in, std::uint32_t out) {
  std::vector<Taps> taps(out);
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  // When enlarging, the filter keeps its base width of one sample each way, which amounts to
  // linear interpolation.
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = sratio;  // triangle support 1, scaled
  for (std::uint32_t o = 0; o < out; ++o) {
    // Example for 4 samples to 2, o = 0: ratio 2, centre 1, range −1 to 3 clipped to 0 to 3. The
    // raw weights 0.75, 0.75 and 0.25 become 3/7, 3/7 and 1/7.
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const std::int64_t left = std::clamp<std::int64_t>(lo, 0, std::int64_t{in} - 1);
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // At least one sample is kept, and left + 1 never passes the input's end. This needs an input
    // of at least 1, which the caller ensures.
    const std::int64_t right = std::clamp<std::int64_t>(hi, left + 1, std::int64_t{in});
    // Sample i has its centre at i + 0.5; taking the half off here lets the loop compare plain
    // indices.
    const float c = centre - 0.5f;
    Taps& t = taps[o];
    t.first = static_cast<std::uint32_t>(left);
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float x = std::fabs((static_cast<float>(i) - c) / sratio);
      const float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    // Taps clipped at the image's edge would otherwise add up to less than the rest and darken the
    // border.
    for (float& w : t.weights) w /= sum;
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  // Clamped before rounding, so the cast cannot wrap: 254.6 becomes 255, and 260 becomes 255
  // rather than 4.
  v = std::clamp(v, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(std::lround(v));
}

}  // namespace

RgbaImage resize_rgba_triangle(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, std::uint32_t new_w,
                               std::uint32_t new_h) {
  RgbaImage out;
  // The empty image keeps width and height 0; the return also keeps zero divisors out of
  // triangle_taps.
  if (w == 0 || h == 0 || new_w == 0 || new_h == 0) return out;
  out.width = new_w;
  out.height = new_h;
  out.pixels.resize(std::size_t{new_w} * new_h * 4);
  // An unchanged size is a plain copy, so the bytes stay exact.
  if (new_w == w && new_h == h) {
    out.pixels.assign(pixels, pixels + out.pixels.size());
    return out;
  }
  // The taps depend only on the row or the column, so each set is computed once and reused over
  // the whole image.
  const std::vector<Taps> vt = triangle_taps(h, new_h);
  const std::vector<Taps> ht = triangle_taps(w, new_w);
  const std::size_t in_row = std::size_t{w} * 4;
  // One output row at a time: the vertical pass into a row of floats, then the horizontal one.
  std::vector<float> row(in_row);
  for (std::uint32_t oy = 0; oy < new_h; ++oy) {
    // The vertical pass adds into this row, which still holds the previous output row's sums.
    std::fill(row.begin(), row.end(), 0.0f);
    const Taps& t = vt[oy];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      // Inside these loops w is a weight and, further down, h a column's taps; both hide the size
      // parameters of the same name.
      const float w = t.weights[k];
      const std::uint8_t* in = pixels + (t.first + k) * in_row;
      for (std::size_t i = 0; i < in_row; ++i) row[i] += static_cast<float>(in[i]) * w;
    }
    std::uint8_t* o = out.pixels.data() + std::size_t{oy} * new_w * 4;
    for (std::uint32_t ox = 0; ox < new_w; ++ox) {
      const Taps& h = ht[ox];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < h.weights.size(); ++k) {
        const float* p = row.data() + (std::size_t{h.first} + k) * 4;
        // All four channels are filtered alike, alpha included; colours are not multiplied by
        // alpha first.
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * h.weights[k];
      }
      // The only rounding step: the vertical pass keeps its fractions as floats.
      for (int c = 0; c < 4; ++c) o[ox * 4 + c] = to_byte(acc[c]);
    }
  }
  return out;
}

// Only stb_image reads files here; libwebp serves the functions on memory further down.
std::optional<RgbaImage> load_texture_file(const std::filesystem::path& path) {
  // Only plain files: a name in a material library must not make the reader wait on a device
  // or a pipe.
  std::error_code ec;
  // The error-code form reports a missing or unreadable path as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // The deleters close the file and free the decoded pixels on every return below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  // stb_image puts the file position back after reading the header, so the full decode below
  // starts from the same place.
  int w = 0, h = 0, comp = 0;
  // The size first: an image too large to hold is refused before any pixel is decoded.
  if (!stbi_info_from_file(f.get(), &w, &h, &comp) || w <= 0 || h <= 0) return std::nullopt;
  // The product is taken in 64 bits, where two positive ints cannot overflow.
  if (std::uint64_t(w) * std::uint64_t(h) > kMaxTexturePixels) return std::nullopt;
  // The 4 asks for RGBA whatever the file holds; comp still reports the file's own channel count.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load_from_file(f.get(), &w, &h, &comp, 4), &stbi_image_free);
  // The decoder has written w and h again, so they are checked anew before they size the reads of
  // the resampler.
  if (!data || w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kMaxTexturePixels) return std::nullopt;
  const auto [fw, fh] = texture_fit_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  // Straight from the decoder's buffer, so that a large image is held once.
  return resize_rgba_triangle(data.get(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), fw, fh);
}

// ---- images in memory -----------------------------------------------------------------------


ImageFormat sniff_image_format(std::span<const std::uint8_t> b) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
    // A buffer shorter than the signature simply does not match, so empty input ends as Unknown.
    if (b.size() < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  // Bytes 4 to 7 of a RIFF file hold its length and are not compared; the tag at byte 8 tells WebP
  // from other RIFF contents.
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

std::string stb_reason() {
  // stb_image keeps only its latest failure, so this is called right after the call that failed;
  // the reason can be null.
  const char* r = stbi_failure_reason();
  return r ? r : "decoding error";
}

}  // namespace

Result<ImageSize> read_image_size(std::span<const std::uint8_t> b) {
  const ImageFormat f = sniff_image_format(b);
  if (f == ImageFormat::Unknown) return unrecognised();
  // stb_image takes the length as an int, and the casts here and in decode_image_rgba rely on this
  // limit.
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
  // Widened before multiplying, so that a large header cannot wrap round to a small count and pass
  // the limit.
  const std::uint64_t pixels = static_cast<std::uint64_t>(size->width) * size->height;
  if (pixels > max_pixels)
    return fail(trf("image trop grande : {} × {}", "image too large: {} × {}", size->width, size->height));
  RgbaImage img;
  img.width = size->width;
  img.height = size->height;
  if (sniff_image_format(b) == ImageFormat::Webp) {
    img.pixels.resize(pixels * 4);
    // WebP sides end at 16383 pixels, so the stride is at most 65532 bytes.
    const int stride = static_cast<int>(size->width * 4);
    // Decodes straight into the result's own buffer, whose size bounds the writes.
    if (!WebPDecodeRGBAInto(b.data(), b.size(), img.pixels.data(), img.pixels.size(), stride))
      return fail(tr("erreur de décodage WebP", "WebP decoding error"));
    return img;
  }
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> px(
      stbi_load_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp, 4), stbi_image_free);
  if (!px) return fail(stb_reason());
  // The copy below is sized from the header, so a decoder that disagrees with it would make the
  // copy read the wrong length.
  if (static_cast<std::uint32_t>(w) != img.width || static_cast<std::uint32_t>(h) != img.height)
    return fail(tr("taille différente de l'en-tête", "size differs from the header"));
  img.pixels.assign(px.get(), px.get() + pixels * 4);
  return img;
}

}  // namespace tv
