#include "platform/occlusion.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

namespace tv {

namespace {

struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Every piece submits the command's triangles again: a window that would cut a command into
// more pieces is not subtracted from it.
constexpr std::size_t kMaxPieces = 4;

// The whole pixels of opaque_background, within the clip the background was drawn with.
std::optional<PixelRect> opaque_pixels(const ImGuiWindow* w) {
  std::optional<ImRect> r = opaque_background(w);
  if (!r) return std::nullopt;
  ImRect bg = *r;
  const ImVec4 c = w->DrawList->CmdBuffer[0].ClipRect;
  bg.ClipWithFull(ImRect(c.x, c.y, c.z, c.w));
  PixelRect p{static_cast<int>(std::ceil(bg.Min.x)), static_cast<int>(std::ceil(bg.Min.y)),
              static_cast<int>(std::floor(bg.Max.x)), static_cast<int>(std::floor(bg.Max.y))};
  if (p.empty()) return std::nullopt;
  return p;
}

// `p` without `o`: up to four pieces, appended to `out`.
void subtract(const PixelRect& p, const PixelRect& o, std::vector<PixelRect>& out) {
  if (o.x1 <= p.x0 || o.x0 >= p.x1 || o.y1 <= p.y0 || o.y0 >= p.y1) {
    out.push_back(p);
    return;
  }
  if (o.y0 > p.y0) out.push_back({p.x0, p.y0, p.x1, o.y0});
  if (o.y1 < p.y1) out.push_back({p.x0, o.y1, p.x1, p.y1});
  const int y0 = std::max(p.y0, o.y0), y1 = std::min(p.y1, o.y1);
  if (o.x0 > p.x0) out.push_back({p.x0, y0, o.x0, y1});
  if (o.x1 < p.x1) out.push_back({o.x1, y0, p.x1, y1});
}

void split_commands(ImDrawList* list, const std::vector<PixelRect>& above, int fb_h) {
  ImVector<ImDrawCmd> out;
  out.reserve(list->CmdBuffer.Size);
  std::vector<PixelRect> pieces, next;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    const ImVec4 c = cmd.ClipRect;
    if (cmd.UserCallback || cmd.ElemCount == 0 || c.z <= c.x || c.w <= c.y) {
      out.push_back(cmd);
      continue;
    }
    // The pixels the renderer's scissor keeps for this rectangle, as it rounds them.
    const int x0 = static_cast<int>(c.x), w = static_cast<int>(c.z - c.x);
    const int gl_y = static_cast<int>(static_cast<float>(fb_h) - c.w), h = static_cast<int>(c.w - c.y);
    pieces.assign(1, PixelRect{x0, fb_h - gl_y - h, x0 + w, fb_h - gl_y});
    for (const PixelRect& o : above) {
      next.clear();
      for (const PixelRect& p : pieces) subtract(p, o, next);
      if (next.size() <= kMaxPieces) pieces.swap(next);
      if (pieces.empty()) break;
    }
    for (const PixelRect& p : pieces) {
      ImDrawCmd piece = cmd;
      piece.ClipRect = ImVec4(static_cast<float>(p.x0), static_cast<float>(p.y0), static_cast<float>(p.x1),
                              static_cast<float>(p.y1));
      out.push_back(piece);
    }
  }
  list->CmdBuffer.swap(out);
}

}  // namespace

std::optional<ImRect> opaque_background(const ImGuiWindow* w) {
  if (!w->Active || w->Hidden || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoBackground)))
    return std::nullopt;
  const ImDrawList* dl = w->DrawList;
  if (dl->VtxBuffer.empty() || dl->CmdBuffer.empty()) return std::nullopt;
  // A background at alpha 0 is not drawn at all: the first vertex is then something else.
  const ImGuiCol idx = (w->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) ? ImGuiCol_PopupBg
                                                                                          : ImGuiCol_WindowBg;
  const ImU32 bg_col = ImGui::GetColorU32(idx);
  const ImDrawVert& v = dl->VtxBuffer[0];
  ImRect bg(w->Pos + ImVec2(0, w->TitleBarHeight()), w->Pos + w->Size);
  if ((bg_col & IM_COL32_A_MASK) != IM_COL32_A_MASK || v.col != bg_col || std::abs(v.pos.x - bg.Min.x) > 1.0f ||
      v.pos.y < bg.Min.y - 1.0f || v.pos.y > bg.Max.y + 1.0f)
    return std::nullopt;
  bg.Expand(-(0.3f * w->WindowRounding + 1.0f));
  if (bg.Min.x >= bg.Max.x || bg.Min.y >= bg.Max.y) return std::nullopt;
  return bg;
}

void clip_hidden_parts(ImDrawData* dd) {
  if (!dd || !dd->Valid || dd->FramebufferScale.x != 1.0f || dd->FramebufferScale.y != 1.0f ||
      dd->DisplayPos.x != 0.0f || dd->DisplayPos.y != 0.0f)
    return;
  std::unordered_map<const ImDrawList*, PixelRect> opaque;
  for (const ImGuiWindow* w : GImGui->Windows)
    if (auto r = opaque_pixels(w)) opaque.emplace(w->DrawList, *r);
  if (opaque.empty()) return;
  const int fb_h = static_cast<int>(dd->DisplaySize.y);
  std::vector<PixelRect> above;  // the opaque windows drawn after the current list
  for (int l = dd->CmdListsCount - 1; l >= 0; --l) {
    ImDrawList* list = dd->CmdLists[l];
    if (!above.empty()) split_commands(list, above, fb_h);
    if (auto it = opaque.find(list); it != opaque.end()) above.push_back(it->second);
  }
}

}  // namespace tv
