// RGBA byte colours and the themes' identities. Header-only and free of toolkit headers, so
// that records outside the user interface can hold them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tv {

enum class Theme : std::uint8_t { Dark = 0, Light = 1, Oscilloscope = 2, Lab = 3, Draft = 4 };

inline constexpr int kThemeCount = 5;

// A theme byte as a theme; an unknown value is Dark.
inline Theme theme_from_index(unsigned index) {
  return index < kThemeCount ? static_cast<Theme>(index) : Theme::Dark;
}
// Dark and Oscilloscope are dark themes; Light, Lab and Draft light ones.
inline bool is_dark_theme(Theme t) { return t == Theme::Dark || t == Theme::Oscilloscope; }

// Non-premultiplied RGBA bytes.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba rgb_hex(std::uint32_t rgb, std::uint8_t a = 255) {
  return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
              static_cast<std::uint8_t>(rgb), a};
}

// Each of the four bytes times k, plus 0.5, truncated and limited to 255 (with alpha 255 this
// is the colour faded to k opacity in premultiplied form).
inline Rgba scale_colour(Rgba c, float k) {
  auto s = [k](std::uint8_t v) {
    const float x = static_cast<float>(v) * k + 0.5f;
    if (!(x > 0.0f)) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::min(x, 255.0f));
  };
  return Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

// The toolkit's packed colour (ImU32 layout: R in the low byte).
constexpr std::uint32_t to_u32(Rgba c) {
  return static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
         static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
}
constexpr Rgba from_u32(std::uint32_t v) {
  return Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace tv
