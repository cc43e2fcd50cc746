// The toolkit's look per theme: palettes, visuals, text styles, shadows and the title-bar
// icon buttons of the program's own windows.
#pragma once

#include <array>

#include <imgui.h>

#include "platform/colour.h"

namespace tv {

// The ten-colour interface palette of a theme.
const std::array<Rgba, 10>& theme_ui_palette(Theme theme);

struct WidgetVisuals {
  Rgba fill;
  Rgba weak_fill;
  Rgba frame_stroke;
  Rgba fg_stroke;
  float rounding = 6.0f;
};

struct ShadowSpec {
  Rgba colour;
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
};

// Everything a theme sets, in the toolkit's own terms (kept so that our own painters, the
// icon buttons and the shadows draw with the same values).
struct ThemeVisuals {
  Theme theme = Theme::Dark;
  bool dark_mode = true;
  Rgba text;
  Rgba panel_fill;
  Rgba window_fill;
  Rgba window_stroke;
  float window_rounding = 8.0f;
  float stroke_width = 1.0f;
  Rgba faint_bg;
  Rgba extreme_bg;  // text fields and plot backgrounds; transparent where plots paint their own
  Rgba hyperlink;
  Rgba selection_fill;
  Rgba selection_stroke;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  ShadowSpec window_shadow;
  ShadowSpec popup_shadow;
};

ThemeVisuals theme_visuals(Theme theme);

// Installs the theme's visuals in the toolkit's style of `ctx` (the current context when
// null) and the text styles' default font; remembers the visuals for current_visuals().
void apply_theme(ImGuiContext* ctx, Theme theme);
const ThemeVisuals& current_visuals();

// The toolkit draws no shadows: paints the theme's window and popup shadows of this frame's
// top-level windows and popups on the background layer. Call before ImGui::Render().
void paint_window_shadows();

struct IconButton {
  bool clicked = false;
  bool hovered = false;
  ImVec2 min, max;              // the square
  ImU32 stroke = 0;             // the state's foreground stroke colour
  float stroke_width = 1.0f;
  ImVec2 inner_min, inner_max;  // where the symbol goes
};

// Allocates one clickable square (side = the standard widget height clamped to 16 … 22),
// paints its frame in the visuals of its state and returns it.
IconButton icon_button_rect(const char* id);
// A square button with a cross; true when clicked.
bool close_icon_button(const char* id = "##close");
// A square button with a square outline; true when clicked.
bool maximize_icon_button(const char* id = "##maximize");

inline ImU32 im_col(Rgba c) { return to_u32(c); }
inline ImVec4 im_vec4(Rgba c) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

}  // namespace tv
