/*
 * Draws a pannable, zoomable tile map as one ImGui item and reports what the pointer did on it.
 * Each call turns drag and wheel input into changes of the caller's map memory, rebuilds the
 * projection from it, then paints background, tiles, overlay and attribution in that order. Tile
 * pictures become textures a few per frame; when some are still waiting, a flag shared by all maps
 * asks for another frame, and slippy_map_take_repaint() reads and clears it.
 */
#include "platform/slippy_map.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "base/lang.h"
#include "platform/browser.h"
#include "platform/gpu/gpu.h"
#include "platform/theme.h"

namespace tv {

namespace {

std::atomic<bool> g_repaint{false};

// Textures made per frame at most, so that a screen of new tiles does not stall one frame.
constexpr int kUploadsPerFrame = 8;

// The tile's texture, made from its picture on first use (only with a GL context current).
const ToolkitTexture* texture_of(CachedTile& tile, int& uploads) {
  if (tile.texture) return static_cast<const ToolkitTexture*>(tile.texture.get());
  // With the frame's budget spent, the picture stays in the tile and is turned into a texture in a
  // later frame.
  if (!tile.image || uploads >= kUploadsPerFrame) return nullptr;
  ++uploads;
  auto tex = create_toolkit_texture(*tile.image);
  // The picture is dropped even when no texture could be made, so a failed tile is not tried again
  // every frame.
  tile.image.reset();
  if (!tex) return nullptr;
  tile.texture = std::move(*tex);
  return static_cast<const ToolkitTexture*>(tile.texture.get());
}

void attribution(ImDrawList* dl, const ImRect& r, const TileSourceInfo& info) {
  if (info.attribution.empty()) return;
  const std::string text = "\xC2\xA9 " + info.attribution;
  const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
  const ImVec2 p1(r.Max.x - 2.0f, r.Max.y - 2.0f);
  // A text wider than the map starts at the map's left edge; the clip rectangle cuts off the rest.
  const ImVec2 p0(std::max(r.Min.x, p1.x - ts.x - 8.0f), p1.y - ts.y - 4.0f);
  dl->AddRectFilled(p0, p1, IM_COL32(255, 255, 255, 170), 3.0f);
  dl->AddText(ImVec2(p0.x + 4.0f, p0.y + 2.0f), IM_COL32(40, 40, 40, 255), text.c_str());
  if (ImGui::IsMouseHoveringRect(p0, p1) && !info.attribution_url.empty()) {
    ImGui::SetTooltip("%s", info.attribution_url.c_str());
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) (void)open_in_browser(info.attribution_url);
  }
}

}  // namespace

bool slippy_map_take_repaint() { return g_repaint.exchange(false); }

MapResponse slippy_map(const char* id, TileCache* source, MapMemory& memory,
                       const std::array<double, 2>& home, ImVec2 size, const MapOverlay& overlay) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (size.x <= 0.0f) size.x = avail.x;
  if (size.y <= 0.0f) size.y = avail.y;
  // ImGui asserts on an invisible button with a zero side, so a collapsed area still gets one
  // pixel.
  size.x = std::max(size.x, 1.0f);
  size.y = std::max(size.y, 1.0f);

  MapResponse resp;
  ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft);
  resp.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  resp.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  const std::array<double, 4> screen{resp.rect.Min.x, resp.rect.Min.y, resp.rect.GetWidth(),
                                     resp.rect.GetHeight()};

  // This projection describes the view before this frame's input, which is what the drag and zoom
  // below start from.
  MapProjector view = map_projector(memory, home, screen);
  // Movement below ImGui's drag threshold leaves the map still, so a slightly shaky press can
  // still count as a click.
  if (active && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) &&
      (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    drag_map(memory, view, io.MouseDelta.x, io.MouseDelta.y);
    resp.dragged = true;
  }
  if (resp.hovered && io.MouseWheel != 0.0f) {
    zoom_map_about(memory, view, io.MouseWheel * 0.5, {io.MousePos.x, io.MousePos.y});
    // Claims the wheel for the map, so that the window around it does not scroll as well.
    ImGui::SetItemUsingMouseWheel();
  }
  // The threshold test uses the greatest distance since the press, so dragging out and back to the
  // start is not a click.
  if (ImGui::IsItemDeactivated() && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) &&
      resp.hovered) {
    resp.clicked = true;
    resp.interact_pos = io.MouseClickedPos[ImGuiMouseButton_Left];
  }
  if (resp.hovered && ImGui::IsMousePosValid()) resp.pointer = io.MousePos;
  // Built again so that tiles and overlay show this frame's pan and zoom without a frame of lag.
  view = map_projector(memory, home, screen);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(resp.rect.Min, resp.rect.Max, true);
  const bool dark = current_visuals().dark_mode;
  dl->AddRectFilled(resp.rect.Min, resp.rect.Max,
                    dark ? IM_COL32(38, 42, 48, 255) : IM_COL32(226, 228, 224, 255));
  // Tiles are fetched only where they can be drawn: without a GL context (a headless run) the
  // map shows its background and overlay and asks nothing of the network.
  if (source && SDL_GL_GetCurrentContext()) {
    source->begin_frame();
    int uploads = 0;
    bool missing = false;
    for (const VisibleTile& t : visible_tiles(view, screen, source->info().max_zoom)) {
      CachedTile* tile = source->get(t.key);
      const ToolkitTexture* tex = tile ? texture_of(*tile, uploads) : nullptr;
      if (!tex) {
        missing = missing || (tile && uploads >= kUploadsPerFrame);  // waiting for its texture
        continue;
      }
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex->handle())),
                   ImVec2(static_cast<float>(t.screen[0]), static_cast<float>(t.screen[1])),
                   ImVec2(static_cast<float>(t.screen[2]), static_cast<float>(t.screen[3])));
    }
    if (missing || source->busy()) g_repaint = true;
  }
  if (overlay) overlay(dl, resp, view);
  if (source) attribution(dl, resp.rect, source->info());
  dl->PopClipRect();
  return resp;
}

}  // namespace tv
