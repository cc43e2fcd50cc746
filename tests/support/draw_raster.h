// A small rasteriser of the toolkit's draw lists for tests: the untextured triangles (every
// shape; text, which samples the font atlas, is left out) sampled at pixel centres inside each
// command's scissor, blended with their alpha over black, as the GPU back end draws them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <imgui.h>

namespace tv::test {

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<float> rgb;  // 0 … 1, rows from the top
  const float* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

inline void rasterize_list(const ImDrawList& dl, ImVec2 white, RgbPicture& out) {
  auto edge = [](ImVec2 a, ImVec2 b, double px, double py) {
    return (double{b.x} - a.x) * (py - a.y) - (double{b.y} - a.y) * (px - a.x);
  };
  for (const ImDrawCmd& cmd : dl.CmdBuffer) {
    if (cmd.UserCallback || cmd.ElemCount == 0) continue;
    const int sx0 = std::max(0, static_cast<int>(cmd.ClipRect.x));
    const int sy0 = std::max(0, static_cast<int>(cmd.ClipRect.y));
    const int sx1 = std::min(out.width, static_cast<int>(cmd.ClipRect.x) +
                                            static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x));
    const int sy1 = std::min(out.height, static_cast<int>(cmd.ClipRect.y) +
                                             static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y));
    for (unsigned t = 0; t + 2 < cmd.ElemCount; t += 3) {
      const ImDrawVert* v[3];
      bool textured = false;
      for (int k = 0; k < 3; ++k) {
        v[k] = &dl.VtxBuffer[static_cast<int>(
            cmd.VtxOffset + dl.IdxBuffer[static_cast<int>(cmd.IdxOffset + t + k)])];
        textured |= v[k]->uv.x != white.x || v[k]->uv.y != white.y;
      }
      if (textured) continue;
      double area = edge(v[0]->pos, v[1]->pos, v[2]->pos.x, v[2]->pos.y);
      if (area == 0.0) continue;
      if (area < 0.0) std::swap(v[1], v[2]), area = -area;
      const ImVec2 p0 = v[0]->pos, p1 = v[1]->pos, p2 = v[2]->pos;
      const int x0 = std::max(sx0, static_cast<int>(std::floor(std::min({p0.x, p1.x, p2.x}))));
      const int x1 = std::min(sx1, static_cast<int>(std::ceil(std::max({p0.x, p1.x, p2.x}))) + 1);
      const int y0 = std::max(sy0, static_cast<int>(std::floor(std::min({p0.y, p1.y, p2.y}))));
      const int y1 = std::min(sy1, static_cast<int>(std::ceil(std::max({p0.y, p1.y, p2.y}))) + 1);
      // Ties on an edge go to the triangle on its top or left side.
      auto owns = [](ImVec2 a, ImVec2 b) { return b.y < a.y || (b.y == a.y && b.x > a.x); };
      const bool tie[3] = {owns(p1, p2), owns(p2, p0), owns(p0, p1)};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const double cx = x + 0.5, cy = y + 0.5;
          const double w[3] = {edge(p1, p2, cx, cy), edge(p2, p0, cx, cy), edge(p0, p1, cx, cy)};
          bool in = true;
          for (int k = 0; k < 3; ++k) in &= w[k] > 0.0 || (w[k] == 0.0 && tie[k]);
          if (!in) continue;
          float c[4] = {0, 0, 0, 0};
          for (int k = 0; k < 3; ++k)
            for (int ch = 0; ch < 4; ++ch)
              c[ch] += static_cast<float>(w[k] / area) * ((v[k]->col >> (8 * ch)) & 0xFF) / 255.0f;
          float* d = &out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3];
          for (int ch = 0; ch < 3; ++ch) d[ch] = d[ch] * (1.0f - c[3]) + c[ch] * c[3];
        }
    }
  }
}

// Every list of the last frame drawn into a picture of the display's size.
inline RgbPicture rasterize_frame(const ImDrawData& dd, ImVec2 white) {
  RgbPicture out;
  out.width = static_cast<int>(dd.DisplaySize.x);
  out.height = static_cast<int>(dd.DisplaySize.y);
  out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0.0f);
  for (int i = 0; i < dd.CmdListsCount; ++i) rasterize_list(*dd.CmdLists[i], white, out);
  return out;
}

}  // namespace tv::test
