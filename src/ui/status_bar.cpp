/*
 * Builds the texts and coloured items of the status row and puts them together into the
 * reference-time and recording banners. The recording banner runs from left to right: dot,
 * summary, cursor time, then the messages, each cut to the room still left, and last the version
 * at the right end. That order matters, because the room is measured from the current cursor
 * position. Messages belong to the caller and are cleared here when clicked.
 */
#include "ui/status_bar.h"

#include <algorithm>
#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "base/utf.h"
#include "base/version.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/theme.h"

namespace tv {

// A path that ends in a slash has an empty last component, so "data/" comes back whole. So does a
// name that is not valid UTF-8.
std::string source_file_name(const std::string& source) {
  const std::string name = std::filesystem::path(source).filename().native();
  if (name.empty() || !is_valid_utf8(name)) return source;
  return name;
}

std::string dataset_summary(const Dataset& ds) {
  std::size_t samples = 0;
  // Channels may differ in length, so the longest one counts: 900 and 90 values give 900 samples,
  // not 990.
  for (const Channel& c : ds.channels) samples = std::max(samples, c.values.size());
  if (ds.channels.empty()) samples = ds.time.size();
  return trf("{}  ·  {} échantillons  ·  {} canaux", "{}  ·  {} samples  ·  {} channels",
             source_file_name(ds.source), samples, ds.channels.size());
}

std::string cursor_time_text(double t) { return fmt::format("t = {:.3f} s", t); }

std::string version_banner_text() { return fmt::format("Telvarin · v{}", kAppVersion); }

const char* no_data_text() {
  return tr("Aucune donnée — Fichier ▸ Ouvrir fichier…", "No data — File ▸ Open file…");
}

void status_dot(std::uint32_t rgb) {
  // The position is read before Dummy reserves the cell, since Dummy moves the cursor on. With a
  // line height of 16 the cell is 10 by 16 and the circle sits 8 below its top, level with the
  // middle of the text.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 size(10.0f, std::max(10.0f, h));
  ImGui::Dummy(size);
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5.0f, p.y + size.y * 0.5f), 4.0f,
                                              im_col(rgb_hex(rgb)));
}

void banner_text(std::uint32_t rgb, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_vec4(rgb_hex(rgb)));
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::PopStyleColor();
}

void banner_text_strong(std::uint32_t rgb, const std::string& text) {
  // Taken before the first drawing moves the cursor. The second copy goes straight to the draw
  // list, so it adds no width to the row.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  banner_text(rgb, text);
  // Strong type: the face drawn again half a point to the right.
  ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + 0.5f, p.y), im_col(rgb_hex(rgb)),
                                      ui_text(text).c_str());
}

void banner_separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

namespace {

// Monospace for the recording banner; nothing when the fonts are not built.
struct MonoFont {
  // Remembers whether the constructor pushed a font, so that the destructor pops exactly what was
  // pushed.
  bool pushed = false;
  MonoFont() {
    if (ImFont* f = text_font(TextStyle::Monospace)) {
      ImGui::PushFont(f);
      pushed = true;
    }
  }
  ~MonoFont() {
    if (pushed) ImGui::PopFont();
  }
};

// Width left on the row before the version text at its right end.
float room_before_version() {
  // Measured in the font that is current at the call, so the version must later be drawn in that
  // same font. With the right edge at 800, the cursor at 300, a version 90 wide and a spacing of
  // 8, the room is 402.
  const std::string v = version_banner_text();
  const ImGuiStyle& st = ImGui::GetStyle();
  return ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() -
         ImGui::CalcTextSize(v.c_str()).x - st.ItemSpacing.x;
}

// A banner text cut with "…" to the room before the version; hovered, the tooltip gives the
// whole text when it was cut, then `hint` when there is one.
void banner_text_before_version(std::uint32_t rgb, const std::string& text, const char* hint) {
  const std::string whole = ui_text(text);
  // The room turns negative once the row is already too long, hence the floor at zero.
  const std::string shown = fit_text_width(whole, std::max(room_before_version(), 0.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_vec4(rgb_hex(rgb)));
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopStyleColor();
  if (!ImGui::IsItemHovered()) return;
  std::string tip = shown != whole ? whole : std::string();
  if (hint) tip += (tip.empty() ? "" : "\n") + std::string(hint);
  if (!tip.empty()) ImGui::SetTooltip("%s", tip.c_str());
}

void version_at_right_end() {
  const std::string v = version_banner_text();
  const float w = ImGui::CalcTextSize(v.c_str()).x;
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Right-aligned while there is room. On a crowded row the text starts at the cursor instead,
  // rather than moving back over earlier items.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
  banner_text(kBannerGrey, v);
}

}  // namespace

void reference_time_banner() {
  status_dot(kBannerRed);
  ImGui::SameLine();
  banner_text_strong(kBannerRed, tr("🎯 TEMPS DE RÉFÉRENCE", "🎯 REFERENCE TIME"));
  ImGui::SameLine();
  // Created after the title, which thus keeps the normal face. The font is popped when the
  // function returns.
  MonoFont mono;
  banner_text(kBannerOrange,
              tr("cliquez dans le graphe pour poser la référence (trait rouge) · Échap = annuler",
                 "click in the graph to set the reference (red line) · Esc = cancel"));
}

void dataset_banner(const Dataset* ds, double cursor, std::optional<std::string>& status,
                    std::optional<std::string>& load_notes) {
  // Lives until the end of the function, so the messages and the version are measured and drawn in
  // one font.
  MonoFont mono;
  if (!ds) {
    banner_text(kBannerGrey, no_data_text());
  } else {
    status_dot(kBannerBlue);
    ImGui::SameLine();
    banner_text(kBannerGrey, dataset_summary(*ds));
    banner_separator();
    banner_text(kBannerOrange, cursor_time_text(cursor));
  }
  // The messages share what the row has left, so that they never run under the version.
  if (status) {
    banner_separator();
    banner_text_before_version(kBannerRed, *status, nullptr);
    // Tests the message just drawn, so it has to come before any further item. The status is
    // fitted first, and the load notes get what it leaves.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) status.reset();
  }
  if (load_notes) {
    banner_separator();
    banner_text_before_version(kBannerOrange, "⚠ " + *load_notes,
                               tr("Cliquer pour masquer", "Click to dismiss"));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) load_notes.reset();
  }
  version_at_right_end();
}

}  // namespace tv
