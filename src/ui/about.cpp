/*
 * Centres texts and a button in the current ImGui window for the about window, the GPS map title
 * and the hint shown without data. about_window_body stacks its lines through centred and passes
 * status on to open_user_guide when its button is pressed. Nothing is kept between frames:
 * positions are measured anew on each call.
 */
#include "ui/about.h"

#include <imgui.h>

#include "base/lang.h"
#include "base/version.h"
#include "editors/window_title.h"
#include "platform/fonts.h"
#include "platform/theme.h"
#include "ui/help.h"
#include "ui/status_bar.h"

namespace tv {

namespace {

void centred(const std::string& text, ImFont* font = nullptr) {
  if (font) ImGui::PushFont(font);
  // Measured after the font is pushed, because CalcTextSize uses the current font. With 300
  // available and a text 100 wide the cursor moves right by 100; a text wider than the room stays
  // at the left.
  const float w = ImGui::CalcTextSize(text.c_str()).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  ImGui::TextUnformatted(text.c_str());
  if (font) ImGui::PopFont();
}

}  // namespace

const char* about_title() { return tr("À propos de Telvarin", "About Telvarin"); }

void about_window_body(std::optional<std::string>& status) {
  centred("Telvarin", text_font(TextStyle::Heading));
  centred(fmt::format("v{}", kAppVersion));
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  centred(tr("Visualiseur de télémétrie natif.", "Native telemetry viewer."));
  centred(tr("Formats : CSV Brelix, Cosworth PDS, Pi Toolbox, WinTAX, MoTeC.",
             "Formats: Brelix CSV, Cosworth PDS, Pi Toolbox, WinTAX, MoTeC."));
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const std::string label = ui_text(tr("📖  Guide d'utilisation", "📖  User guide"));
  // A button is wider than its label by the frame padding on both sides, so centred, which
  // measures bare text, would not place it correctly.
  const float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  if (ImGui::Button(label.c_str())) open_user_guide(status);
}

const char* gps_map_title_text() { return tr("🗺  Carte GPS", "🗺  GPS map"); }

std::uint32_t gps_map_title_colour(unsigned theme) { return window_title_colour(theme); }

void gps_map_title() {
  title_text(gps_map_title_text(), gps_map_title_colour(UI_THEME.load()), false);
}

const char* no_data_hint_text() {
  return tr("Aucune donnée.  « Ouvrir fichier… » en haut à gauche.",
            "No data.  “Open file…” at the top left.");
}

void no_data_hint() {
  const char* text = no_data_hint_text();
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 region = ImGui::GetContentRegionAvail();
  const ImVec2 start = ImGui::GetCursorPos();
  // The shift is held at zero or more on each axis, so a region smaller than the text leaves it at
  // the cursor instead of pushing it out at the left or top.
  ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (region.x - size.x) * 0.5f),
                             start.y + std::max(0.0f, (region.y - size.y) * 0.5f)));
  ImGui::TextUnformatted(text);
}

}  // namespace tv
