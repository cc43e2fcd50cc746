#define IMGUI_DEFINE_MATH_OPERATORS
#include "platform/theme.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <imgui_internal.h>

#include "platform/fonts.h"
#include "platform/occlusion.h"

namespace tv {

namespace {

using Palette = std::array<Rgba, 10>;

constexpr Palette pal(std::array<std::uint32_t, 10> v) {
  Palette p{};
  for (std::size_t i = 0; i < 10; ++i) p[i] = rgb_hex(v[i]);
  return p;
}

constexpr std::array<Palette, kThemeCount> kPalettes = {
    pal({0x13161c, 0x191d24, 0x1f242c, 0x272d37, 0x2a313b, 0x39414d, 0xd6dce4, 0x8b95a4, 0x4d8dff, 0x0c1118}),
    pal({0xf2f1ec, 0xeae8e2, 0xfcfbf8, 0xe4e2db, 0xd8d5cd, 0xc2beb4, 0x20242a, 0x5c6470, 0x2a6bd4, 0xffffff}),
    pal({0x07110b, 0x0b1810, 0x102217, 0x173021, 0x143322, 0x1f5136, 0xbcf5c9, 0x5ca876, 0x2fd866, 0x031409}),
    pal({0xedf2ea, 0xe3ebe1, 0xfbfdf8, 0xdbe6da, 0xcddcd0, 0xa9c2af, 0x1b2a1e, 0x536357, 0x1a6e52, 0xffffff}),
    pal({0xefe8d8, 0xe7dfcb, 0xf9f5ea, 0xe1d7be, 0xd8ccb2, 0xb8a98b, 0x24303f, 0x6b6255, 0x3f5a8f, 0xf9f5ea}),
};

ThemeVisuals g_visuals = theme_visuals(Theme::Dark);

ImVec4 mix(const ImVec4& a, const ImVec4& b, float t) {
  return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                a.w + (b.w - a.w) * t);
}

}  // namespace

const std::array<Rgba, 10>& theme_ui_palette(Theme theme) {
  return kPalettes[static_cast<std::size_t>(theme_from_index(static_cast<unsigned>(theme)))];
}

ThemeVisuals theme_visuals(Theme theme) {
  theme = theme_from_index(static_cast<unsigned>(theme));
  const Palette& P = theme_ui_palette(theme);
  const bool dark = is_dark_theme(theme);
  ThemeVisuals v;
  v.theme = theme;
  v.dark_mode = dark;
  v.text = P[6];
  v.panel_fill = P[0];
  v.window_fill = P[2];
  v.window_stroke = P[5];
  v.window_rounding = 8.0f;
  v.faint_bg = P[1];
  v.extreme_bg = theme == Theme::Dark    ? rgb_hex(0x101319)
                 : theme == Theme::Light ? rgb_hex(0xffffff)
                                         : Rgba{0, 0, 0, 0};
  v.hyperlink = P[8];
  v.selection_fill = scale_colour(P[8], 0.55f);
  v.selection_stroke = P[8];
  // The base foreground of non-interactive widgets is replaced by P[6]; their weak fill keeps
  // the base look (a faint tint of the text).
  v.noninteractive = {P[1], P[1], P[4], P[6], 2.0f};
  v.inactive = {P[2], P[2], P[5], P[7], 6.0f};
  v.hovered = {P[3], P[3], P[5], P[6], 6.0f};
  v.active = {P[8], P[8], P[8], P[9], 6.0f};
  v.open = {P[2], P[1], P[5], P[6], 6.0f};
  v.window_shadow = {Rgba{0, 0, 0, static_cast<std::uint8_t>(dark ? 0x78 : 0x28)}, 0, 12, 32, 0};
  v.popup_shadow = {Rgba{0, 0, 0, static_cast<std::uint8_t>(dark ? 0x6E : 0x22)}, 0, 6, 16, 0};
  return v;
}

const ThemeVisuals& current_visuals() { return g_visuals; }

void apply_theme(ImGuiContext* ctx, Theme theme) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (ctx) ImGui::SetCurrentContext(ctx);
  const ThemeVisuals v = theme_visuals(theme);
  const Palette& P = theme_ui_palette(v.theme);

  ImGuiStyle style;  // the toolkit's defaults, then its dark or light base colours
  if (v.dark_mode)
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;
  const ImVec4 clear(0, 0, 0, 0);

  c[ImGuiCol_Text] = im_vec4(v.text);
  c[ImGuiCol_TextDisabled] = im_vec4(P[7]);
  c[ImGuiCol_WindowBg] = im_vec4(v.window_fill);
  c[ImGuiCol_ChildBg] = clear;
  c[ImGuiCol_PopupBg] = im_vec4(v.window_fill);
  c[ImGuiCol_Border] = im_vec4(v.window_stroke);
  c[ImGuiCol_BorderShadow] = clear;
  c[ImGuiCol_FrameBg] = im_vec4(v.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = im_vec4(v.hovered.fill);
  c[ImGuiCol_FrameBgActive] = im_vec4(v.hovered.fill);
  c[ImGuiCol_TitleBg] = im_vec4(v.faint_bg);
  c[ImGuiCol_TitleBgActive] = im_vec4(v.hovered.fill);
  c[ImGuiCol_TitleBgCollapsed] = im_vec4(v.faint_bg);
  c[ImGuiCol_MenuBarBg] = im_vec4(v.panel_fill);
  c[ImGuiCol_ScrollbarBg] = im_vec4(v.faint_bg);
  c[ImGuiCol_ScrollbarGrab] = im_vec4(v.noninteractive.frame_stroke);
  c[ImGuiCol_ScrollbarGrabHovered] = im_vec4(v.inactive.frame_stroke);
  c[ImGuiCol_ScrollbarGrabActive] = im_vec4(v.active.fill);
  c[ImGuiCol_CheckMark] = im_vec4(v.selection_stroke);
  c[ImGuiCol_SliderGrab] = im_vec4(v.inactive.fg_stroke);
  c[ImGuiCol_SliderGrabActive] = im_vec4(v.active.fill);
  c[ImGuiCol_Button] = im_vec4(v.inactive.fill);
  c[ImGuiCol_ButtonHovered] = im_vec4(v.hovered.fill);
  c[ImGuiCol_ButtonActive] = im_vec4(v.active.fill);
  c[ImGuiCol_Header] = im_vec4(v.selection_fill);
  c[ImGuiCol_HeaderHovered] = im_vec4(v.hovered.fill);
  c[ImGuiCol_HeaderActive] = im_vec4(v.active.fill);
  c[ImGuiCol_Separator] = im_vec4(v.noninteractive.frame_stroke);
  c[ImGuiCol_SeparatorHovered] = im_vec4(v.hovered.frame_stroke);
  c[ImGuiCol_SeparatorActive] = im_vec4(v.active.frame_stroke);
  c[ImGuiCol_ResizeGrip] = im_vec4(v.noninteractive.frame_stroke);
  c[ImGuiCol_ResizeGripHovered] = im_vec4(v.hovered.frame_stroke);
  c[ImGuiCol_ResizeGripActive] = im_vec4(v.active.fill);
  c[ImGuiCol_Tab] = im_vec4(v.faint_bg);
  c[ImGuiCol_TabHovered] = im_vec4(v.hovered.fill);
  c[ImGuiCol_TabActive] = im_vec4(v.open.fill);
  c[ImGuiCol_TabUnfocused] = im_vec4(v.faint_bg);
  c[ImGuiCol_TabUnfocusedActive] = im_vec4(v.open.fill);
  c[ImGuiCol_TableHeaderBg] = im_vec4(v.hovered.fill);
  c[ImGuiCol_TableBorderStrong] = im_vec4(v.window_stroke);
  c[ImGuiCol_TableBorderLight] = im_vec4(v.noninteractive.frame_stroke);
  c[ImGuiCol_TableRowBg] = clear;
  c[ImGuiCol_TableRowBgAlt] = im_vec4(v.faint_bg);
  c[ImGuiCol_TextSelectedBg] = im_vec4(v.selection_fill);
  c[ImGuiCol_DragDropTarget] = im_vec4(v.selection_stroke);
  c[ImGuiCol_NavHighlight] = im_vec4(v.selection_stroke);
  c[ImGuiCol_ModalWindowDimBg] = mix(clear, im_vec4(P[9]), 0.45f);
  c[ImGuiCol_NavWindowingDimBg] = c[ImGuiCol_ModalWindowDimBg];

  style.WindowRounding = v.window_rounding;
  style.ChildRounding = v.window_rounding;
  style.PopupRounding = v.inactive.rounding;
  style.FrameRounding = v.inactive.rounding;
  style.GrabRounding = v.inactive.rounding;
  style.TabRounding = v.inactive.rounding;
  style.ScrollbarRounding = v.inactive.rounding;
  style.WindowBorderSize = v.stroke_width;
  style.ChildBorderSize = v.stroke_width;
  style.PopupBorderSize = v.stroke_width;
  style.FrameBorderSize = v.stroke_width;
  style.TabBorderSize = v.stroke_width;

  // Keep the current interface scale (touch zoom) on the new style.
  const float scale = fonts_scale();
  if (scale != 1.0f) style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
  if (ImFont* body = text_font(TextStyle::Body)) ImGui::GetIO().FontDefault = body;
  g_visuals = v;
  if (ctx) ImGui::SetCurrentContext(previous);
}

namespace {

// A soft shadow: the look of kSteps stacked translucent rounded rectangles growing over the
// blur radius, drawn as one mesh. Each pixel is blended once with the alpha the stack would
// have composed there, and the part an opaque window hides (`hidden`) is left out, so the
// rasteriser fills the soft band around the window instead of kSteps times its area.
constexpr int kSteps = 8;
constexpr int kArcPoints = 6;  // per corner

void paint_shadow(ImDrawList* dl, const ImRect& r, const ShadowSpec& s, float rounding,
                  std::optional<ImRect> hidden) {
  if (s.colour.a == 0 || s.blur <= 0) return;
  const ImVec2 off(s.offset_x, s.offset_y);
  const ImRect box(r.Min + off, r.Max + off);
  const float step = s.blur * 0.5f / kSteps;
  // Layer i (1 = innermost) reaches grow(i) beyond the box with alpha share(i).
  float keep[kSteps + 2];  // keep[i]: what the layers i … kSteps let through
  keep[kSteps + 1] = 1.0f;
  for (int i = kSteps; i >= 1; --i) {
    const float share = static_cast<float>(s.colour.a) / kSteps * (1.0f - (i - 1.0f) / kSteps) * 1.6f;
    keep[i] = keep[i + 1] * (1.0f - std::floor(std::clamp(share, 0.0f, 255.0f)) / 255.0f);
  }
  // Loops of constant alpha: loop j < kSteps in the middle of the band only layers j+1 …
  // cover (the inside of the first one is covered by all), the last one where the stack ends.
  constexpr int kLoops = kSteps + 1;
  float dist[kLoops];
  ImU32 col[kLoops];
  for (int j = 0; j < kLoops; ++j) {
    dist[j] = j < kSteps ? s.spread + step * (static_cast<float>(j) + 0.5f) : s.spread + step * kSteps;
    Rgba c = s.colour;
    c.a = static_cast<std::uint8_t>(std::lround(255.0f * (1.0f - keep[std::min(j + 1, kSteps + 1)])));
    if (j == kSteps) c.a = 0;
    col[j] = to_u32(c);
  }
  // The hole: what the window hides, inside the first loop, else the centre (no hole).
  const float r0 = std::max(0.0f, rounding + dist[0]);
  ImRect inner(box.Min - ImVec2(dist[0], dist[0]), box.Max + ImVec2(dist[0], dist[0]));
  inner.Expand(-0.3f * r0);  // inside the rounded corners
  ImRect hole(inner.GetCenter(), inner.GetCenter());
  if (hidden) {
    ImRect h = *hidden;
    h.ClipWithFull(inner);
    if (h.Min.x < h.Max.x && h.Min.y < h.Max.y) hole = h;
  }

  // Corner centres shared by every loop (concentric rounded rectangles).
  const float rc = std::max(0.0f, rounding);
  const ImVec2 centre[4] = {ImVec2(box.Max.x - rc, box.Min.y + rc), ImVec2(box.Max.x - rc, box.Max.y - rc),
                            ImVec2(box.Min.x + rc, box.Max.y - rc), ImVec2(box.Min.x + rc, box.Min.y + rc)};
  const ImVec2 hole_corner[4] = {ImVec2(hole.Max.x, hole.Min.y), hole.Max, ImVec2(hole.Min.x, hole.Max.y),
                                 hole.Min};
  constexpr int kRing = 4 * kArcPoints;
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const int vtx = (kLoops + 1) * kRing;
  const int idx = kLoops * kRing * 6;
  dl->PrimReserve(idx, vtx);
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  // Ring 0 is the hole's edge (each corner's points on the hole's corner), then the loops.
  for (int ring = 0; ring <= kLoops; ++ring)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < kArcPoints; ++k) {
        const float a = (static_cast<float>(c) - 1.0f + static_cast<float>(k) / (kArcPoints - 1)) * IM_PI * 0.5f;
        ImVec2 p = hole_corner[c];
        if (ring > 0) {
          const float radius = rc + dist[ring - 1];
          p = ImVec2(centre[c].x + std::cos(a) * radius, centre[c].y + std::sin(a) * radius);
        }
        dl->PrimWriteVtx(p, uv, col[std::max(ring - 1, 0)]);
      }
  for (int ring = 0; ring < kLoops; ++ring)
    for (int k = 0; k < kRing; ++k) {
      const int k2 = (k + 1) % kRing;
      const auto a = static_cast<ImDrawIdx>(base + ring * kRing + k), b = static_cast<ImDrawIdx>(base + ring * kRing + k2);
      const auto c = static_cast<ImDrawIdx>(a + kRing), d = static_cast<ImDrawIdx>(b + kRing);
      dl->PrimWriteIdx(a), dl->PrimWriteIdx(c), dl->PrimWriteIdx(d);
      dl->PrimWriteIdx(a), dl->PrimWriteIdx(d), dl->PrimWriteIdx(b);
    }
}

}  // namespace

void paint_window_shadows() {
  ImGuiContext& g = *GImGui;
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const ImVec2 display = g.IO.DisplaySize;
  for (ImGuiWindow* w : g.Windows) {
    // Active: begun in this frame (WasActive would keep the shadow of a window or popup that
    // closed in this frame until the next one). The toolkit's implicit window is active until
    // the frame ends, and shown only when something was drawn into it.
    if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    if (w->IsFallbackWindow && !w->WriteAccessed) continue;
    if (w->Flags & (ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_Tooltip)) continue;
    // Full-screen host windows and side panels touching two opposite edges cast no shadow.
    if (w->Size.x >= display.x - 1 || w->Size.y >= display.y - 1) continue;
    const bool popup = (w->Flags & ImGuiWindowFlags_Popup) != 0;
    const float rounding = popup ? g.Style.PopupRounding : g.Style.WindowRounding;
    // Under a window drawn this frame with an opaque background the shadow cannot be seen.
    const std::optional<ImRect> hidden = opaque_background(w);
    paint_shadow(dl, w->Rect(), popup ? g_visuals.popup_shadow : g_visuals.window_shadow, rounding, hidden);
  }
}

IconButton icon_button_rect(const char* id) {
  IconButton b;
  const float side = std::clamp(ImGui::GetFrameHeight(), 16.0f, 22.0f);
  b.clicked = ImGui::InvisibleButton(id, ImVec2(side, side));
  b.hovered = ImGui::IsItemHovered();
  b.min = ImGui::GetItemRectMin();
  b.max = b.min + ImVec2(side, side);
  const WidgetVisuals& wv = ImGui::IsItemActive() ? g_visuals.active
                            : b.hovered           ? g_visuals.hovered
                                                  : g_visuals.inactive;
  b.stroke = to_u32(wv.fg_stroke);
  b.stroke_width = g_visuals.stroke_width;
  if (ImGui::IsItemVisible()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(b.min, b.max, to_u32(wv.fill), wv.rounding);
    dl->AddRect(b.min, b.max, to_u32(wv.frame_stroke), wv.rounding, 0, g_visuals.stroke_width);
  }
  const float inset = 0.3f * side;
  b.inner_min = b.min + ImVec2(inset, inset);
  b.inner_max = b.max - ImVec2(inset, inset);
  return b;
}

bool close_icon_button(const char* id) {
  const IconButton b = icon_button_rect(id);
  if (ImGui::IsItemVisible()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(b.inner_min, b.inner_max, b.stroke, b.stroke_width);
    dl->AddLine(ImVec2(b.inner_max.x, b.inner_min.y), ImVec2(b.inner_min.x, b.inner_max.y), b.stroke,
                b.stroke_width);
  }
  return b.clicked;
}

bool maximize_icon_button(const char* id) {
  const IconButton b = icon_button_rect(id);
  if (ImGui::IsItemVisible()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 tl = b.inner_min, br = b.inner_max, tr(br.x, tl.y), bl(tl.x, br.y);
    dl->AddLine(tl, tr, b.stroke, b.stroke_width);
    dl->AddLine(tr, br, b.stroke, b.stroke_width);
    dl->AddLine(br, bl, b.stroke, b.stroke_width);
    dl->AddLine(bl, tl, b.stroke, b.stroke_width);
  }
  return b.clicked;
}

}  // namespace tv
