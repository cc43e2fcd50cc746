/*
 * Turns a theme number into colours and paints plot surroundings with them. A constant table holds
 * one colour record per theme; the lookups, background painter, read-out backing and plot options
 * all draw on it, while the ramp, hint text and gauge arc use fixed values. The current theme
 * comes from the shared atomic UI_THEME, read anew on each call. Pattern geometry is computed
 * apart from drawing, as plain segments, and the painter lays them over its fill.
 */
#include "platform/plot_theme.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "platform/occlusion.h"

namespace tv {

namespace {

// The seven colours after the palette share one type, so two swapped arguments still compile; keep
// to the parameter order.
constexpr ThemeColors make(std::array<std::uint32_t, 8> pal, std::uint32_t bg, std::uint32_t muted,
                           std::uint32_t text, std::uint32_t accent, std::uint32_t major,
                           std::uint32_t minor, std::uint32_t secondary) {
  ThemeColors t{};
  for (std::size_t i = 0; i < 8; ++i) t.palette[i] = rgb_hex(pal[i]);
  t.background = rgb_hex(bg);
  t.muted = rgb_hex(muted);
  t.text = rgb_hex(text);
  t.accent = rgb_hex(accent);
  t.grid_major = rgb_hex(major);
  t.grid_minor = rgb_hex(minor);
  t.secondary = rgb_hex(secondary);
  return t;
}

// Entries must follow the numeric order of Theme, since theme_colors indexes by the enum's value.
// Too few entries would still compile and leave blank records at the end.
constexpr std::array<ThemeColors, kThemeCount> kThemes = {
    make({0x5A9CF8, 0x34C0A0, 0xE0944A, 0xB08CF0, 0x2FB6D6, 0x6FC56B, 0xE76D7E, 0xB3BF4F}, 0x101319,
         0x8B95A4, 0xF2F5FA, 0xF5A623, 0x39414D, 0x2A313B, 0x323B48),
    make({0x1F62C4, 0x0C876E, 0xB55F12, 0x6D43C2, 0x0A7E9C, 0x2F7D2F, 0xB83248, 0x6E7914}, 0xFFFFFF,
         0x5C6470, 0x20242A, 0xC27100, 0xC6C2B9, 0xE0DDD5, 0xD2CEC6),
    make({0x3DFF6E, 0xFFE14A, 0x4AD9FF, 0xFF6AD5, 0xB6FF3A, 0xFF9F45, 0x7EE8FF, 0xD0FF8A}, 0x040D08,
         0x4F9E6A, 0xC8FFD4, 0xFFD24A, 0x1F6B3E, 0x113A24, 0x1A5833),
    make({0x123F8C, 0x0B6F57, 0x9C4508, 0x5E36A4, 0x0A647C, 0x276B27, 0x9C243E, 0x606810}, 0xFCFDF8,
         0x536357, 0x1B2A1E, 0xB03A00, 0x7DA086, 0xC6DCCB, 0x8FB097),
    make({0x2C4A7A, 0x744628, 0x446636, 0x84364E, 0x514C76, 0x396872, 0x84661C, 0x664574}, 0xF7F2E6,
         0x6B6255, 0x24303F, 0xB83628, 0xB0A288, 0xDDD2BA, 0xC0B39A),
};

}  // namespace

// The index is normalised first, so an out-of-range number cannot read past the table. The
// reference is to constant storage and stays valid.
const ThemeColors& theme_colors(unsigned theme_index) {
  return kThemes[static_cast<std::size_t>(theme_from_index(theme_index))];
}

const ThemeColors& theme_colors() { return theme_colors(UI_THEME.load(std::memory_order_relaxed)); }

// Segments come back in painting order, so later ones cover earlier ones where they cross.
// Positions are worked out in double and narrowed to float only when stored.
std::vector<Segment> plot_background_pattern(unsigned theme_index, float x0, float y0, float x1,
                                             float y1) {
  const Theme theme = theme_from_index(theme_index);
  const ThemeColors& c = theme_colors(theme_index);
  const double w = static_cast<double>(x1) - x0, h = static_cast<double>(y1) - y0;
  std::vector<Segment> out;
  auto line = [&out](double ax, double ay, double bx, double by, Rgba col) {
    out.push_back({{static_cast<float>(ax), static_cast<float>(ay)},
                   {static_cast<float>(bx), static_cast<float>(by)},
                   col});
  };
  switch (theme) {
    case Theme::Dark:
    case Theme::Light:
      break;
    case Theme::Oscilloscope: {
      // Written as a negated test so that a NaN size is rejected too: the tick loops below end
      // only once a position passes the edge, which NaN or a zero step never does.
      if (!(w >= 24 && h >= 24)) break;
      // Ten columns by eight rows. The middle lines, i = 5 and j = 4, are then overdrawn by the
      // stronger centre lines.
      for (int i = 1; i <= 9; ++i) line(x0 + i * w / 10, y0, x0 + i * w / 10, y1, c.grid_minor);
      for (int j = 1; j <= 7; ++j) line(x0, y0 + j * h / 8, x1, y0 + j * h / 8, c.grid_minor);
      const double xc = (static_cast<double>(x0) + x1) / 2, yc = (static_cast<double>(y0) + y1) / 2;
      line(xc, y0, xc, y1, c.grid_major);
      line(x0, yc, x1, yc, c.grid_major);
      // Ticks every 1/5 division along both centre lines (the step times k, not a running sum,
      // so that the last tick lands on the edge).
      for (int k = 0;; ++k) {
        const double x = x0 + k * w / 50;
        if (x > x1) break;
        line(x, yc - 3, x, yc + 3, c.grid_major);
      }
      // A row is h / 8, so a fifth of it is h / 40: a height of 400 gives ticks 10 apart, the last
      // at k = 40.
      for (int k = 0;; ++k) {
        const double y = y0 + k * h / 40;
        if (y > y1) break;
        line(xc - 3, y, xc + 3, y, c.grid_major);
      }
      break;
    }
    case Theme::Lab: {
      if (!(w >= 20 && h >= 20)) break;
      const Rgba major = scale_colour(c.grid_major, 0.75f);
      const Rgba faint = scale_colour(c.grid_minor, 0.55f);
      // Lines are 5 points apart, so every 50 points is major and every 25 between is minor: n =
      // 10 is major, 15 minor, 7 faint. Multiples of 10 must be tested first, being multiples of 5
      // as well.
      auto colour_of = [&](long n) {
        return n % 10 == 0 ? major : n % 5 == 0 ? c.grid_minor : faint;
      };
      for (long i = 0;; ++i) {
        const double x = x0 + 5.0 * i;
        if (x > x1) break;
        line(x, y0, x, y1, colour_of(i));
      }
      for (long j = 0;; ++j) {
        const double y = y0 + 5.0 * j;
        if (y > y1) break;
        line(x0, y, x1, y, colour_of(j));
      }
      break;
    }
    case Theme::Draft: {
      // Leaves room for at least two rules, 22 points apart. The first is one step below the top
      // edge, so a height of 100 has rules at 22, 44, 66 and 88.
      if (!(h >= 44)) break;
      for (long k = 1;; ++k) {
        const double y = y0 + 22.0 * k;
        if (y > y1) break;
        line(x0, y, x1, y, c.grid_minor);
      }
      // The margin line is dropped when the rectangle is not wider than its 38-point offset.
      if (x0 + 38.0 < x1) line(x0 + 38.0, y0, x0 + 38.0, y1, scale_colour(c.accent, 0.35f));
      break;
    }
  }
  return out;
}

void paint_plot_background(ImDrawList* painter, PlotPoint min, PlotPoint max) {
  // Read once, so the fill and the pattern agree even if the theme changes during the call.
  const unsigned theme = UI_THEME.load(std::memory_order_relaxed);
  const Rgba bg = theme_colors(theme).background;
  painter->AddRectFilled(ImVec2(min.x, min.y), ImVec2(max.x, max.y), to_u32(bg), 0.0f);
  // What lies under an opaque background need not be drawn.
  if (bg.a == 255) note_opaque_fill(painter, ImVec2(min.x, min.y), ImVec2(max.x, max.y));
  for (const Segment& s : plot_background_pattern(theme, min.x, min.y, max.x, max.y))
    painter->AddLine(ImVec2(s.a.x, s.a.y), ImVec2(s.b.x, s.b.y), to_u32(s.colour), 1.0f);
}

Rgba readout_backing_colour() {
  Rgba c = theme_colors().background;
  c.a = 215;
  return c;
}

void paint_readout_backing(ImDrawList* painter, PlotPoint min, PlotPoint max) {
  constexpr float kPad = 3.0f;
  painter->AddRectFilled(ImVec2(min.x - kPad, min.y - 1.0f), ImVec2(max.x + kPad, max.y + 1.0f),
                         to_u32(readout_backing_colour()), 3.0f);
}

// The text hangs from the bottom edge, so its wrapped height is measured first to find its top.
// Measuring and drawing must use the same font, size and wrap width, or the last line would miss
// its place.
void paint_plot_hint(ImDrawList* painter, PlotPoint min, PlotPoint max, std::string_view text) {
  constexpr float kSize = 11.0f, kInset = 8.0f;
  const std::string shown = ui_text(text);
  ImFont* font = ui_font(kSize);
  if (!font) font = ImGui::GetFont();
  // Kept at 1 or more because the toolkit treats a wrap width of zero as no wrapping. A plot 200
  // wide wraps at 184.
  const float wrap = std::max(max.x - min.x - 2.0f * kInset, 1.0f);
  const char* begin = shown.data();
  const char* end = begin + shown.size();
  const float h = font->CalcTextSizeA(kSize, FLT_MAX, wrap, begin, end).y;
  painter->AddText(font, kSize, ImVec2(min.x + kInset, max.y - 6.0f - h),
                   to_u32(Rgba{93, 102, 117, 255}), begin, end, wrap);
}

// Finds the pair of stops around t and blends each channel linearly, dropping fractions. For t =
// 0.2, halfway from the first stop to the second, the result is 35, 112, 144.
Rgba fade_colour(float t) {
  struct Stop {
    float pos;
    float r, g, b;
  };
  static constexpr Stop kStops[4] = {
      {0.0f, 24, 42, 74}, {0.4f, 47, 182, 214}, {0.7f, 245, 166, 35}, {1.0f, 224, 58, 58}};
  // Clamping lets NaN through, and converting NaN to a byte is undefined.
  if (std::isnan(t)) t = 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  // Stops at 2 so that seg + 1 stays inside the table. A t exactly on an inner stop ends the lower
  // segment with f = 1, which is that stop's own colour.
  int seg = 0;
  while (seg < 2 && t > kStops[seg + 1].pos) ++seg;
  const Stop& s = kStops[seg];
  const Stop& e = kStops[seg + 1];
  const float f = (t - s.pos) / std::max(e.pos - s.pos, 0.000001f);
  auto ch = [f](float a, float b) {
    const float v = a + (b - a) * f;
    return static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0f, 255.0f));
  };
  return Rgba{ch(s.r, e.r), ch(s.g, e.g), ch(s.b, e.b), 190};
}

// Each step turns 6° clockwise on screen: step 20 is at 90°, straight above the centre, because
// the sine is subtracted. Both ends are included, so 0 to 40 gives 41 points. Steps outside that
// range continue round the circle.
std::vector<PlotPoint> gauge_arc_points(PlotPoint centre, float radius, int first, int last) {
  std::vector<PlotPoint> out;
  if (first > last) return out;
  out.reserve(static_cast<std::size_t>(static_cast<long>(last) - first + 1));
  for (long i = first; i <= last; ++i) {
    const double a = 3.6651914 - (static_cast<double>(i) / 40.0) * 4.1887903;
    out.push_back({static_cast<float>(centre.x + radius * std::cos(a)),
                   static_cast<float>(centre.y - radius * std::sin(a))});
  }
  return out;
}

PlotOptions themed_plot_options() {
  const Theme id = theme_from_index(UI_THEME.load(std::memory_order_relaxed));
  const ThemeColors& theme = theme_colors();
  PlotOptions opt;
  opt.grid = id == Theme::Dark || id == Theme::Light;
  // Set only along with the plot's own grid: in the other themes a fill by the plot would cover
  // the pattern painted beneath it.
  if (opt.grid) opt.background = to_u32(theme.background);
  opt.grid_major = to_u32(theme.grid_major);
  opt.grid_minor = to_u32(theme.grid_minor);
  opt.axis_color = to_u32(theme.muted);
  return opt;
}

}  // namespace tv
