// The texts a frame painted, read back from the glyph quads of the fonts.
#pragma once

#include <imgui.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tv::test {

// A run of painted glyphs: its text and the top left corner of its first glyph.
struct PaintedText {
  std::string text;
  ImVec2 at;
};

// One run per text painted, spaces left out (they paint nothing). ASCII only.
inline std::vector<PaintedText> painted_runs(const ImDrawData* d) {
  std::map<std::array<float, 4>, char> glyphs;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : f->Glyphs)
      if (g.Visible && g.Codepoint < 128)
        glyphs.emplace(std::array<float, 4>{g.U0, g.V0, g.U1, g.V1},
                       static_cast<char>(g.Codepoint));
  std::vector<PaintedText> out;
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = d->CmdLists[l]->VtxBuffer;
    bool in_text = false;
    float last_x = 0.0f, last_y = 0.0f;
    for (int i = 0; i + 3 < v.Size;) {
      const auto it = glyphs.find({v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
      if (it == glyphs.end()) {
        in_text = false;
        ++i;
        continue;
      }
      if (!in_text || v[i].pos.x < last_x || std::fabs(v[i + 2].pos.y - last_y) > 3.0f)
        out.push_back({{}, v[i].pos});
      out.back().text += it->second;
      in_text = true;
      last_x = v[i].pos.x;
      last_y = v[i + 2].pos.y;
      i += 4;
    }
  }
  return out;
}

inline std::vector<std::string> painted_texts(const ImDrawData* d) {
  std::vector<std::string> out;
  for (PaintedText& r : painted_runs(d)) out.push_back(std::move(r.text));
  return out;
}

}  // namespace tv::test
