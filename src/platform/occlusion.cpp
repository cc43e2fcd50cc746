#include "platform/occlusion.h"

#include <algorithm>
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

// Every piece submits the command's triangles again: a rectangle that would cut a command into
// more pieces is not subtracted from it. A command of few triangles (a window's background and
// frames) may be cut into more.
constexpr std::size_t kMaxPieces = 4;
constexpr std::size_t kMaxPiecesFew = 16;
constexpr unsigned kFewTriangles = 256;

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

// The pixels the renderer's scissor keeps for the clip rectangle `c`, as it rounds them.
PixelRect scissor_pixels(const ImVec4& c, int fb_h) {
  const int x0 = static_cast<int>(c.x), w = static_cast<int>(c.z - c.x);
  const int gl_y = static_cast<int>(static_cast<float>(fb_h) - c.w),
            h = static_cast<int>(c.w - c.y);
  return PixelRect{x0, fb_h - gl_y - h, x0 + w, fb_h - gl_y};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The opaque fills noted in this frame, in their lists' clip rectangles at the time.
struct NotedFill {
  const ImDrawList* list;
  ImRect rect;
  ImVec4 clip;
  int command;  // the command that holds the fill; -1: the earlier ones are not known to be below
};

// An opaque rectangle of a list, and what it hides: the lists drawn before (command < 0) or
// also the commands of its own list before `command`.
struct Cover {
  PixelRect rect;
  int command = -1;
};
struct NotedFills {
  int frame = -1;
  std::vector<NotedFill> fills;
};
bool g_enabled = true;

NotedFills& noted_fills() {
  static NotedFills n;
  return n;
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

// Splits the commands of `list` around the opaque rectangles `above` (of the lists drawn after
// it) and around its own covers that lie above them.
void split_commands(ImDrawList* list, const std::vector<PixelRect>& above,
                    const std::vector<Cover>& own, int fb_h) {
  ImVector<ImDrawCmd> out;
  out.reserve(list->CmdBuffer.Size);
  std::vector<PixelRect> pieces, next;
  std::size_t most = kMaxPieces;
  const auto cut = [&](const PixelRect& o) {
    next.clear();
    for (const PixelRect& p : pieces) subtract(p, o, next);
    if (next.size() <= most) pieces.swap(next);
  };
  for (int i = 0; i < list->CmdBuffer.Size; ++i) {
    const ImDrawCmd& cmd = list->CmdBuffer[i];
    const ImVec4 c = cmd.ClipRect;
    if (cmd.UserCallback || cmd.ElemCount == 0 || c.z <= c.x || c.w <= c.y) {
      out.push_back(cmd);
      continue;
    }
    pieces.assign(1, scissor_pixels(c, fb_h));
    most = cmd.ElemCount / 3 <= kFewTriangles ? kMaxPiecesFew : kMaxPieces;
    for (const Cover& o : own)
      if (!pieces.empty() && o.command > i) cut(o.rect);
    for (const PixelRect& o : above)
      if (!pieces.empty()) cut(o);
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

namespace {
void note_opaque(ImDrawList* dl, const ImVec2& min, const ImVec2& max, bool callback) {
  NotedFills& n = noted_fills();
  const int frame = ImGui::GetFrameCount();
  if (n.frame != frame) n.fills.clear(), n.frame = frame;
  if (!(min.x < max.x && min.y < max.y)) return;
  const ImVec2 c0 = dl->GetClipRectMin(), c1 = dl->GetClipRectMax();
  // The commands before the fill's lie below it, unless the list is split in layers (tables,
  // columns), whose commands are put in order only when the layers are merged.
  ImGuiContext& g = *GImGui;
  const bool layered = dl->_Splitter._Count > 1 || g.CurrentTable != nullptr ||
                       (g.CurrentWindow && g.CurrentWindow->DC.CurrentColumns != nullptr);
  // The fill is in the last command that holds anything (a change of texture after it opens an
  // empty one); a callback's is its last callback command (its state reset).
  int command = dl->CmdBuffer.Size - 1;
  if (callback) {
    while (command > 0 && !dl->CmdBuffer[command].UserCallback) --command;
    if (!dl->CmdBuffer[command].UserCallback) return;
  } else {
    while (command > 0 && dl->CmdBuffer[command].ElemCount == 0) --command;
  }
  n.fills.push_back({dl, ImRect(min, max), ImVec4(c0.x, c0.y, c1.x, c1.y), layered ? -1 : command});
}
}  // namespace

void note_opaque_fill(ImDrawList* dl, const ImVec2& min, const ImVec2& max) {
  note_opaque(dl, min, max, false);
}

void note_opaque_callback(ImDrawList* dl, const ImVec2& min, const ImVec2& max) {
  note_opaque(dl, min, max, true);
}

void set_occlusion_enabled(bool on) { g_enabled = on; }

void clip_hidden_parts(ImDrawData* dd) {
  NotedFills& noted = noted_fills();
  if (noted.frame != ImGui::GetFrameCount()) noted.fills.clear();
  std::vector<NotedFill> fills;
  fills.swap(noted.fills);
  if (!g_enabled || !dd || !dd->Valid || dd->FramebufferScale.x != 1.0f ||
      dd->FramebufferScale.y != 1.0f || dd->DisplayPos.x != 0.0f || dd->DisplayPos.y != 0.0f)
    return;
  const int fb_h = static_cast<int>(dd->DisplaySize.y);
  std::unordered_map<const ImDrawList*, std::vector<Cover>> opaque;
  for (const ImGuiWindow* w : GImGui->Windows)
    if (auto r = opaque_pixels(w)) opaque[w->DrawList].push_back({*r, -1});
  for (const NotedFill& f : fills) {
    // The pixels whose centres the fill's triangles surely cover, within its scissor.
    const PixelRect inside{
        static_cast<int>(std::ceil(f.rect.Min.x)), static_cast<int>(std::ceil(f.rect.Min.y)),
        static_cast<int>(std::floor(f.rect.Max.x)), static_cast<int>(std::floor(f.rect.Max.y))};
    const PixelRect p = intersect(inside, scissor_pixels(f.clip, fb_h));
    if (!p.empty()) opaque[f.list].push_back({p, f.command});
  }
  if (opaque.empty()) return;
  const std::vector<Cover> none;
  std::vector<PixelRect>
      above;  // what is painted opaquely by the lists drawn after the current one
  for (int l = dd->CmdListsCount - 1; l >= 0; --l) {
    ImDrawList* list = dd->CmdLists[l];
    const auto it = opaque.find(list);
    const std::vector<Cover>& own = it != opaque.end() ? it->second : none;
    const bool own_cuts =
        std::any_of(own.begin(), own.end(), [](const Cover& c) { return c.command > 0; });
    if (!above.empty() || own_cuts) split_commands(list, above, own, fb_h);
    for (const Cover& c : own) above.push_back(c.rect);
  }
}

}  // namespace tv
