// Screenshot of the five themes' plot backgrounds and every label symbol, in a real window.
// Runs only when TV_SCREENSHOT_PNG names the output file (the smoke test does, under Xvfb).
#include <SDL_opengl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <imgui.h>

#include "base/lang.h"
#include "base/utf.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "platform/window_loop.h"

namespace tv {
namespace {

// Draws one identical demo frame after another and counts them in after_render. The fourth
// rendered frame is read back, written as a PNG to the given path, and ends the loop.
class Demo final : public FrameClient {
 public:
  explicit Demo(std::string png) : png_(std::move(png)) {}
  void update_frame(WindowLoop&) override {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(1180, 780));
    ImGui::Begin("Demo", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const char* names[] = {"Dark", "Light", "Oscilloscope", "Lab", "Draft"};
    // Each theme gets a column 232 wide holding a plot 220 wide, so 12 stays free between columns.
    // The fifth starts at 20 + 4 × 232 = 948 and ends at 1168, inside the window's right edge at
    // 1190.
    for (int t = 0; t < 5; ++t) {
      // paint_plot_background takes no theme argument and follows this global, so it has to be set
      // before each call and put back to 0 after the loop.
      UI_THEME = static_cast<unsigned char>(t);
      const float x = 20.0f + t * 232.0f;
      paint_plot_background(dl, {x, 30}, {x + 220, 230});
      dl->AddText(ImVec2(x + 6, 236), to_u32(theme_colors(t).text), names[t]);
      for (int c = 0; c < 8; ++c)
        dl->AddLine(ImVec2(x + 10, 60.0f + c * 20), ImVec2(x + 210, 50.0f + c * 22),
                    to_u32(theme_colors(t).palette[c]), 2.0f);
    }
    UI_THEME = 0;
    ImGui::SetCursorScreenPos(ImVec2(20, 270));
    std::string line;
    for (char32_t s : layered_symbols()) {
      append_utf8(line, s);
      line += ' ';
    }
    ImGui::PushFont(text_font(TextStyle::Heading));
    ImGui::TextUnformatted(ui_text(line).c_str());
    ImGui::PopFont();
    // The same symbols again without the heading font, so both glyph sizes can be compared in the
    // picture.
    ImGui::TextUnformatted(ui_text(line).c_str());
    ImGui::TextUnformatted(
        "ƒ ʳ ˣ Δ Σ β θ π σ τ φ χ ᵉ – — “ ” • … ℹ ← ↑ → ↺ ⇄ − √ ≈ ≠ ≤ ⏳ ⏸ ⏺ ■ ▶ ▸ ◆ ● ★ ⚖ ⚙ ⚠ ⛰ ✂ ✏ ✓ ✔ ✕ ✖ ✨ ✳ ❓ ➕ ⟳ ⤵ ⬇ ＋");
    ImGui::PushFont(text_font(TextStyle::Monospace));
    ImGui::TextUnformatted(ui_text("Monospace 12.5: 0123456789 ±−×° 🏁 Lap 3 — 1:23.456").c_str());
    ImGui::PopFont();
    ImGui::PushFont(ui_font(32));
    ImGui::TextUnformatted(ui_text("123.4 km/h 🚗 ⚙").c_str());
    ImGui::PopFont();
    close_icon_button("##c");
    ImGui::SameLine();
    maximize_icon_button("##m");
    ImGui::End();
  }
  void after_render(WindowLoop& loop) override {
    // Frames 1 to 3 only ask for another repaint; without that request the count might never reach
    // 4.
    if (++frames_ < 4) {
      loop.request_repaint();
      return;
    }
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
    // The cast comes first so that the whole product is computed in size_t rather than int.
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // OpenGL returns rows from the bottom up while PNG stores them from the top, so the writer has
    // to flip them.
    stbi_flip_vertically_on_write(1);
    stbi_write_png(png_.c_str(), w, h, 4, px.data(), w * 4);
    loop.request_close();
  }
 private:
  std::string png_;
  int frames_ = 0;
};

TEST(ScreenshotDemo, ThemesAndSymbols) {
  const char* png = std::getenv("TV_SCREENSHOT_PNG");
  if (!png || !std::getenv("DISPLAY")) GTEST_SKIP() << "set TV_SCREENSHOT_PNG under an X server";
  WindowOptions o;
  o.title = "Telvarin demo";
  WindowLoop loop;
  // A file left by an earlier run would satisfy the existence check below even if this run wrote
  // nothing.
  std::filesystem::remove(png);
  auto r = loop.run(o, [&](WindowLoop&) { return std::make_unique<Demo>(png); });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace
}  // namespace tv
