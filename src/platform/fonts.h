// Fonts of the interface: DejaVu Sans / Sans Mono at the text-style sizes and the sizes the
// instruments draw with, a merged symbol fallback, and a glyph layer for symbols above U+FFFF
// (the toolkit's characters are 16-bit) drawn under private-use code points.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

#include <array>
#include <cstdint>

struct ImDrawList;
struct ImFont;
struct ImFontAtlas;

namespace tv {

enum class TextStyle { Heading, Body, Button, Small, Monospace };

// Size in points of a text style (the same for every theme) and whether it is monospace.
float text_style_size(TextStyle style);
bool text_style_monospace(TextStyle style);

// Clears `atlas` and builds every font at `scale` (the touch zoom; 1 = normal) with the
// symbol layer, ready for the renderer (RGBA texture data). An error names the missing font
// files; the atlas then holds the toolkit's own font so that the program still runs.
Result<void> build_fonts(ImFontAtlas* atlas, float scale = 1.0f);
// The scale of the last build (1 before any).
float fonts_scale();

// The font of a text style, or null before build_fonts().
ImFont* text_font(TextStyle style);
// The built font closest to `points` (the smallest at or above it, else the largest); draw
// with the requested size (ImDrawList::AddText(font, size, …)) for odd sizes.
ImFont* ui_font(float points, bool monospace = false);

// Every text reaches the toolkit through this: symbols above U+FFFF become the private-use
// code points of the glyph layer, emoji variation selectors are dropped; other text is
// returned unchanged.
std::string ui_text(std::string_view text);

// One line of `text` (through ui_text here) at (x, y) in `font` (the current one when null) at
// `size` points, cut glyph by glyph to `clip` (min x, min y, max x, max y) within the draw
// list's clip rectangle: the cells of a table without a clip rectangle each, so that the
// whole table stays one draw command.
void add_clipped_text(ImDrawList* dl, ImFont* font, float size, float x, float y,
                      std::uint32_t colour, std::string_view text,
                      const std::array<float, 4>& clip);

// `text` (already through ui_text) as it fits in `max_width` points with the current font: the
// whole text, else its longest start that fits followed by "…" (never a split UTF-8 sequence).
std::string fit_text_width(std::string_view text, float max_width);

// The symbols above U+FFFF that the glyph layer draws.
std::span<const char32_t> layered_symbols();
// The private-use code point of a layered symbol, or 0.
char16_t layered_code_point(char32_t symbol);

}  // namespace tv
