/*
 * Measures and draws 14-point title lines in a colour chosen by theme. Measuring and drawing use
 * the same translated text, font and fallback font, so the width matches what appears. The window
 * title combines the current theme's colour with strong type.
 */
#include "editors/window_title.h"

#include <cfloat>

#include <imgui.h>

#include "base/lang.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/theme.h"

namespace tv {

std::uint32_t window_title_colour(unsigned theme) {
  static constexpr std::uint32_t kTitle[] = {0xF2F5FA, 0x20242A, 0xC8FFD4, 0x1B2A1E, 0x24303F};
  // A new theme needs both an entry in the table and a higher limit here, or it takes the first
  // colour.
  return kTitle[theme < 5 ? theme : 0];
}

std::uint32_t strong_text_colour() {
  return window_title_colour(UI_THEME.load(std::memory_order_relaxed));
}

float title_text_width(const std::string& title) {
  const std::string text = ui_text(title);
  ImFont* font = ui_font(14.0f);
  if (!font) font = ImGui::GetFont();
  // The extra half pixel leaves room for the second, shifted drawing of strong type.
  return font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, text.c_str()).x + 0.5f;
}

void title_text(const std::string& title, std::uint32_t rgb, bool strong) {
  const std::string text = ui_text(title);
  constexpr float kSize = 14.0f;
  ImFont* font = ui_font(kSize);
  if (!font) font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, text.c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Text added to the draw list does not move the layout, so this item reserves its place. The
  // position must be read before it, because Dummy advances the cursor.
  ImGui::Dummy(size);
  const ImU32 col = im_col(rgb_hex(rgb));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(font, kSize, p, col, text.c_str());
  // Strong type: the face drawn again half a pixel to the right.
  if (strong) dl->AddText(font, kSize, ImVec2(p.x + 0.5f, p.y), col, text.c_str());
}

void window_title_text(const std::string& title) {
  title_text(title, window_title_colour(UI_THEME.load()), true);
}

}  // namespace tv
