#include "ui/status_bar.h"

#include <algorithm>
#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_version.h"
#include "base/lang.h"
#include "base/utf.h"
#include "platform/fonts.h"
#include "platform/theme.h"

namespace tv {

std::string source_file_name(const std::string& source) {
  const std::string name = std::filesystem::path(source).filename().native();
  if (name.empty() || !is_valid_utf8(name)) return source;
  return name;
}

std::string dataset_summary(const Dataset& ds) {
  std::size_t samples = 0;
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

void status_dot(Rgba colour) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 size(10.0f, std::max(10.0f, h));
  ImGui::Dummy(size);
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5.0f, p.y + size.y * 0.5f), 4.0f,
                                              im_col(colour));
}

void banner_text(Rgba c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_vec4(c));
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::PopStyleColor();
}

void banner_separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

namespace {

// Monospace for the recording banner; nothing when the fonts are not built.
struct MonoFont {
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

void version_at_right_end() {
  const std::string v = version_banner_text();
  const float w = ImGui::CalcTextSize(v.c_str()).x;
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
  banner_text(kBannerGrey, v);
}

}  // namespace

void reference_time_banner() {
  status_dot(kBannerRed);
  ImGui::SameLine();
  banner_text(kBannerRed, tr("🎯 TEMPS DE RÉFÉRENCE", "🎯 REFERENCE TIME"));
  ImGui::SameLine();
  MonoFont mono;
  banner_text(kBannerOrange, tr("cliquez dans le graphe pour poser la référence (trait rouge) · Échap = annuler",
                             "click in the graph to set the reference (red line) · Esc = cancel"));
}

void dataset_banner(const Dataset* ds, double cursor, std::optional<std::string>& status,
                    std::optional<std::string>& load_notes) {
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
  if (status) {
    banner_separator();
    banner_text(kBannerRed, *status);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) status.reset();
  }
  if (load_notes) {
    banner_separator();
    banner_text(kBannerOrange, "⚠ " + *load_notes);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Cliquer pour masquer", "Click to dismiss"));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) load_notes.reset();
  }
  version_at_right_end();
}

Rgba window_title_colour(unsigned theme) {
  static constexpr Rgba kTitle[] = {{242, 245, 250, 255}, {32, 36, 42, 255}, {200, 255, 212, 255},
                                    {27, 42, 30, 255},    {36, 48, 63, 255}};
  return kTitle[theme < 5 ? theme : 0];
}

void window_title_text(const std::string& title) {
  const std::string text = ui_text(title);
  constexpr float kSize = 14.0f;
  ImFont* font = ui_font(kSize);
  if (!font) font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, text.c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  const ImU32 col = im_col(window_title_colour(UI_THEME.load()));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Strong type: the face drawn twice, half a pixel apart.
  dl->AddText(font, kSize, p, col, text.c_str());
  dl->AddText(font, kSize, ImVec2(p.x + 0.5f, p.y), col, text.c_str());
}

}  // namespace tv
