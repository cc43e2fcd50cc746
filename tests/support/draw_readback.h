// What a frame painted, read back from its draw lists: the texts (from the glyph quads of the
// fonts) with their place, colour and clip rectangle, and the vertices of one colour.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace tv::test {

struct PaintedText {
  std::string text;  // UTF-8; spaces paint nothing and are left out
  ImRect box;        // bounds of the glyph quads
  ImU32 col = 0;
  ImVec4 clip;  // clip rectangle of the draw command
};

namespace detail {

inline std::string utf8_of(unsigned c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Every visible glyph of the fonts by its texture coordinates.
inline std::map<std::array<float, 4>, std::string> glyph_table() {
  std::map<std::array<float, 4>, std::string> glyphs;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : f->Glyphs)
      if (g.Visible)
        glyphs.emplace(std::array<float, 4>{g.U0, g.V0, g.U1, g.V1}, utf8_of(g.Codepoint));
  return glyphs;
}

}  // namespace detail

// The runs of glyphs of one draw list, in painting order: a run goes on while the glyphs keep
// their colour and clip rectangle, overlap the run's height and follow each other from left to
// right, closer than three glyph heights.
inline std::vector<PaintedText> painted_text_runs(const ImDrawList& dl) {
  static const ImVec4 none(0, 0, 0, 0);
  const auto glyphs = detail::glyph_table();
  const ImVector<ImDrawVert>& v = dl.VtxBuffer;
  std::vector<ImVec4> clip(static_cast<std::size_t>(v.Size), none);
  for (const ImDrawCmd& c : dl.CmdBuffer)
    for (unsigned k = c.IdxOffset;
         k < c.IdxOffset + c.ElemCount && k < static_cast<unsigned>(dl.IdxBuffer.Size); ++k) {
      const unsigned i = c.VtxOffset + dl.IdxBuffer[static_cast<int>(k)];
      if (i < clip.size()) clip[i] = c.ClipRect;
    }
  auto same = [](const ImVec4& a, const ImVec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  };
  std::vector<PaintedText> out;
  bool in_text = false;
  for (int i = 0; i + 3 < v.Size;) {
    const auto it = glyphs.find({v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
    if (it == glyphs.end()) {
      in_text = false;
      ++i;
      continue;
    }
    const ImRect quad(v[i].pos, v[i + 2].pos);
    const ImVec4& c = clip[static_cast<std::size_t>(i)];
    bool fresh = !in_text;
    if (!fresh) {
      const PaintedText& last = out.back();
      const float height = std::max(last.box.GetHeight(), quad.GetHeight());
      fresh = last.col != v[i].col || !same(last.clip, c) || quad.Min.x < last.box.Max.x - 1.0f ||
              quad.Min.x - last.box.Max.x > 3.0f * height || quad.Min.y > last.box.Max.y - 1.0f ||
              quad.Max.y < last.box.Min.y + 1.0f;
    }
    if (fresh) {
      out.push_back({"", quad, v[i].col, c});
    } else {
      out.back().box.Add(quad);
    }
    out.back().text += it->second;
    in_text = true;
    i += 4;
  }
  return out;
}

inline std::vector<PaintedText> painted_text_runs(const ImDrawData* d) {
  std::vector<PaintedText> out;
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    auto runs = painted_text_runs(*d->CmdLists[l]);
    out.insert(out.end(), runs.begin(), runs.end());
  }
  return out;
}

// The texts alone.
inline std::vector<std::string> painted_texts(const ImDrawData* d) {
  std::vector<std::string> out;
  for (const PaintedText& t : painted_text_runs(d)) out.push_back(t.text);
  return out;
}

// The runs whose text is `text`.
inline std::vector<PaintedText> texts_named(const std::vector<PaintedText>& runs,
                                            const std::string& text) {
  std::vector<PaintedText> out;
  for (const PaintedText& t : runs)
    if (t.text == text) out.push_back(t);
  return out;
}

// The bounds of the vertices of one colour, of those inside `region` when given (none when
// there is no such vertex).
inline std::optional<ImRect> bounds_of_colour(const ImDrawList& dl, ImU32 col,
                                              std::optional<ImRect> region = std::nullopt) {
  std::optional<ImRect> r;
  for (const ImDrawVert& v : dl.VtxBuffer) {
    if (v.col != col || (region && !region->Contains(v.pos))) continue;
    if (r)
      r->Add(v.pos);
    else
      r = ImRect(v.pos, v.pos);
  }
  return r;
}

// How many vertices of one colour lie inside `region`.
inline std::size_t vertices_of_colour(const ImDrawList& dl, ImU32 col, const ImRect& region) {
  return static_cast<std::size_t>(
      std::count_if(dl.VtxBuffer.begin(), dl.VtxBuffer.end(),
                    [&](const ImDrawVert& v) { return v.col == col && region.Contains(v.pos); }));
}

// Whether every vertex is finite and what every draw command paints (its vertices' bounds cut
// by its clip rectangle) lies within `area`, give or take the antialiasing fringe.
inline bool drawn_within(const ImDrawList& dl, const ImRect& area) {
  for (const ImDrawVert& v : dl.VtxBuffer)
    if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
  ImRect allowed = area;
  allowed.Expand(1.5f);
  for (const ImDrawCmd& c : dl.CmdBuffer) {
    if (c.ElemCount == 0 || c.UserCallback) continue;
    ImRect painted(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (unsigned k = c.IdxOffset;
         k < c.IdxOffset + c.ElemCount && k < static_cast<unsigned>(dl.IdxBuffer.Size); ++k) {
      const unsigned i = c.VtxOffset + dl.IdxBuffer[static_cast<int>(k)];
      if (i < static_cast<unsigned>(dl.VtxBuffer.Size))
        painted.Add(dl.VtxBuffer[static_cast<int>(i)].pos);
    }
    painted.ClipWith(ImRect(c.ClipRect));
    if (painted.Min.x >= painted.Max.x || painted.Min.y >= painted.Max.y)
      continue;  // nothing shows
    if (!allowed.Contains(painted)) return false;
  }
  return true;
}

}  // namespace tv::test
