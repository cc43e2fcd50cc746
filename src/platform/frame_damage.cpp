#include "platform/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/gpu/gpu.h"

namespace tv {
namespace {

bool g_partial = true;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

std::uint64_t mix_float(std::uint64_t h, float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return mix(h, u);
}

std::uint64_t vertex_hash(std::uint64_t h, const ImDrawVert& v) {
  std::uint64_t a = 0, b = 0;
  std::uint32_t c = v.col;
  static_assert(sizeof(ImVec2) == 8);
  std::memcpy(&a, &v.pos, 8);
  std::memcpy(&b, &v.uv, 8);
  return mix(mix(mix(h, a), b), c);
}

ImVec4 unite(const ImVec4& a, const ImVec4& b) {
  return ImVec4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}
ImVec4 meet(const ImVec4& a, const ImVec4& b) {
  return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}
const ImVec4 kNone(1e30f, 1e30f, -1e30f, -1e30f);
bool none(const ImVec4& b) { return !(b.z > b.x) || !(b.w > b.y); }

bool is_reset(const ImDrawCmd& c) { return c.UserCallback == ImDrawCallback_ResetRenderState; }

bool touches(const DamageRect& a, const DamageRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
DamageRect join(const DamageRect& a, const DamageRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

long long overlap(const DamageRect& a, const DamageRect& b) {
  const DamageRect m{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                     std::min(a.y1, b.y1)};
  return m.area();
}

// The pieces of `r` outside `o`.
void subtract(const DamageRect& r, const DamageRect& o, std::vector<DamageRect>& out) {
  if (overlap(r, o) == 0) {
    out.push_back(r);
    return;
  }
  const int y0 = std::max(r.y0, o.y0), y1 = std::min(r.y1, o.y1);
  if (r.y0 < o.y0) out.push_back({r.x0, r.y0, r.x1, o.y0});
  if (o.y1 < r.y1) out.push_back({r.x0, o.y1, r.x1, r.y1});
  if (r.x0 < o.x0) out.push_back({r.x0, y0, o.x0, y1});
  if (o.x1 < r.x1) out.push_back({o.x1, y0, r.x1, y1});
}

// Rectangles whose union is hardly larger than what they cover become one (a cursor line
// inside a view that changed, the same area damaged twice); past `most`, the pair whose union
// adds the least; then the rest is cut into rectangles that do not overlap, since a piece of a
// command drawn twice over the same pixel would blend it twice.
void merge(std::vector<DamageRect>& rs, std::size_t most) {
  for (bool again = true; again;) {
    again = false;
    for (std::size_t i = 0; i < rs.size() && !again; ++i)
      for (std::size_t j = i + 1; j < rs.size(); ++j) {
        const long long covered = rs[i].area() + rs[j].area() - overlap(rs[i], rs[j]);
        if (touches(rs[i], rs[j]) && join(rs[i], rs[j]).area() * 4 <= covered * 5) {
          rs[i] = join(rs[i], rs[j]);
          rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(j));
          again = true;
          break;
        }
      }
  }
  while (rs.size() > most) {
    std::size_t bi = 0, bj = 1;
    long long best = -1;
    for (std::size_t i = 0; i < rs.size(); ++i)
      for (std::size_t j = i + 1; j < rs.size(); ++j) {
        const long long extra = join(rs[i], rs[j]).area() - rs[i].area() - rs[j].area();
        if (best < 0 || extra < best) best = extra, bi = i, bj = j;
      }
    rs[bi] = join(rs[bi], rs[bj]);
    rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  std::vector<DamageRect> disjoint, pieces, next;
  for (const DamageRect& r : rs) {
    pieces.assign(1, r);
    for (const DamageRect& o : disjoint) {
      next.clear();
      for (const DamageRect& p : pieces) subtract(p, o, next);
      pieces.swap(next);
    }
    disjoint.insert(disjoint.end(), pieces.begin(), pieces.end());
  }
  rs.swap(disjoint);
}

}  // namespace

void set_partial_redraw_enabled(bool on) { g_partial = on; }
bool partial_redraw_enabled() { return g_partial; }

FrameDamage::Result FrameDamage::update(const ImDrawData* dd, std::span<const unsigned> written,
                                        bool full) {
  Result out;
  ++frames_;
  if (!dd || !dd->Valid || dd->FramebufferScale.x != 1.0f || dd->FramebufferScale.y != 1.0f ||
      dd->DisplayPos.x != 0.0f || dd->DisplayPos.y != 0.0f) {
    prev_.clear();
    return out;
  }
  const int w = static_cast<int>(dd->DisplaySize.x), h = static_cast<int>(dd->DisplaySize.y);
  if (w != width_ || h != height_) full = true;
  width_ = w;
  height_ = h;

  // This frame's commands, and the order of its lists (a window brought to the front changes
  // what covers what without changing a triangle).
  next_.clear();
  std::uint64_t order = 0;
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList* list = dd->CmdLists[l];
    const std::uint64_t owner =
        list->_OwnerName ? std::hash<std::string_view>{}(list->_OwnerName) : static_cast<std::uint64_t>(l);
    order = mix(order, owner);
    for (int i = 0; i < list->CmdBuffer.Size; ++i) {
      const ImDrawCmd& c = list->CmdBuffer[i];
      if (is_reset(c) || (!c.UserCallback && c.ElemCount == 0)) continue;
      if (c.UserCallback && none(c.ClipRect)) continue;  // paints nothing (a mark, a timer)
      std::uint64_t key = mix(mix(owner, static_cast<std::uint64_t>(i)),
                              reinterpret_cast<std::uintptr_t>(c.TextureId));
      for (float f : {c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w}) key = mix_float(key, f);
      Command& cmd = next_[key];
      cmd.clip = c.ClipRect;
      const unsigned tex = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c.TextureId));
      const std::uint64_t stamp = c.UserCallback ? paint_callback_stamp(c) : 0;
      cmd.whole = (c.UserCallback != nullptr && stamp == 0) ||
                  std::find(written.begin(), written.end(), tex) != written.end();
      if (c.UserCallback) {
        // A callback that paints the same picture as before: one "triangle", its stamp, over
        // its clip.
        if (!cmd.whole) {
          cmd.tris.assign(1, stamp);
          cmd.boxes.assign(1, c.ClipRect);
        }
        continue;
      }
      const ImDrawIdx* idx = list->IdxBuffer.Data + c.IdxOffset;
      const ImDrawVert* vtx = list->VtxBuffer.Data + c.VtxOffset;
      const unsigned n = c.ElemCount / 3;
      cmd.tris.resize(n);
      cmd.boxes.resize(n);
      for (unsigned t = 0; t < n; ++t) {
        std::uint64_t th = 0;
        ImVec4 b = kNone;
        for (int k = 0; k < 3; ++k) {
          const ImDrawVert& v = vtx[idx[3 * t + k]];
          th = vertex_hash(th, v);
          b = unite(b, ImVec4(v.pos.x, v.pos.y, v.pos.x, v.pos.y));
        }
        cmd.tris[t] = th;
        cmd.boxes[t] = b;
      }
    }
  }
  if (order != order_) full = true;
  order_ = order;

  std::vector<DamageRect> rects;
  auto damage = [&](ImVec4 b, const ImVec4& clip) {
    b = meet(b, clip);
    if (none(b)) return;
    // A pixel beyond the triangles for their soft edges and the sampling of pictures.
    DamageRect r{static_cast<int>(std::floor(b.x)) - 1, static_cast<int>(std::floor(b.y)) - 1,
                 static_cast<int>(std::ceil(b.z)) + 1, static_cast<int>(std::ceil(b.w)) + 1};
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, w);
    r.y1 = std::min(r.y1, h);
    if (!r.empty()) rects.push_back(r);
  };
  auto bounds = [](const Command& c, std::size_t from, std::size_t to) {
    ImVec4 b = kNone;
    for (std::size_t t = from; t < to; ++t) b = unite(b, c.boxes[t]);
    return b;
  };
  if (!full) {
    for (const auto& [key, now] : next_) {
      const auto it = prev_.find(key);
      if (it == prev_.end() || now.whole || it->second.whole) {
        damage(now.whole ? now.clip : bounds(now, 0, now.tris.size()), now.clip);
        if (it != prev_.end())
          damage(it->second.whole ? it->second.clip : bounds(it->second, 0, it->second.tris.size()),
                 it->second.clip);
        continue;
      }
      // The triangles both frames share at the start and at the end are the same pixels.
      const Command& was = it->second;
      const std::size_t na = was.tris.size(), nb = now.tris.size(), m = std::min(na, nb);
      std::size_t p = 0;
      while (p < m && was.tris[p] == now.tris[p]) ++p;
      std::size_t s = 0;
      while (s < m - p && was.tris[na - 1 - s] == now.tris[nb - 1 - s]) ++s;
      // Between them, the runs both frames share in the same order are the same pixels too:
      // the changed runs (a car marker, a read-out, a gauge's needle drawn in one command with
      // what did not move) are damaged each on its own.
      const std::size_t ea = na - s, eb = nb - s;
      std::size_t i = p, j = p, runs = 0;
      if (ea > p && eb > p) {
        near_.clear();
        std::size_t seen = p;  // the triangles of `now` before this are in near_
        while (i < ea && j < eb && runs < kMostRuns) {
          if (was.tris[i] == now.tris[j]) {
            ++i, ++j;
            continue;
          }
          // The first triangle of `was` from i drawn again in `now` not far after j.
          for (; seen < eb && seen <= j + kResync; ++seen) near_[now.tris[seen]] = seen;
          bool found = false;
          for (std::size_t x = 0; x <= kResync && i + x < ea && !found; ++x) {
            const auto f = near_.find(was.tris[i + x]);
            if (f == near_.end() || f->second < j) continue;
            damage(bounds(was, i, i + x), was.clip);
            damage(bounds(now, j, f->second), now.clip);
            i += x;
            j = f->second;
            found = true;
          }
          if (!found) break;
          ++runs;
        }
      }
      damage(unite(bounds(was, i, ea), bounds(now, j, eb)), now.clip);
    }
    for (const auto& [key, was] : prev_)
      if (!next_.count(key)) damage(was.whole ? was.clip : bounds(was, 0, was.tris.size()), was.clip);
    merge(rects, 24);
    long long area = 0;
    for (const DamageRect& r : rects) area += r.area();
    // Painting most of the screen in pieces costs more than painting it whole.
    if (area * 4 > static_cast<long long>(w) * h * 3) full = true;
  }
  prev_.swap(next_);
  out.full = full;
  if (!full) {
    out.rects = std::move(rects);
    ++partial_;
  }
  return out;
}

void keep_damaged_parts(ImDrawData* dd, std::span<const DamageRect> rects) {
  if (!dd) return;
  ImVector<ImDrawCmd> kept;
  static thread_local ImVector<ImDrawIdx> idx;
  static thread_local ImVector<ImVec4> boxes;
  const auto piece_of = [](const ImDrawCmd& c, const DamageRect& r) {
    return meet(c.ClipRect, ImVec4(static_cast<float>(r.x0), static_cast<float>(r.y0),
                                   static_cast<float>(r.x1), static_cast<float>(r.y1)));
  };
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    ImDrawList* list = dd->CmdLists[l];
    kept.resize(0);
    // A piece keeps only the triangles that reach into it: the others would be set up and
    // thrown away by the renderer once per piece. Their indices go to a buffer of their own.
    idx.resize(0);
    for (const ImDrawCmd& c : list->CmdBuffer) {
      if (is_reset(c) || (c.UserCallback && none(c.ClipRect))) {
        kept.push_back(c);
        continue;
      }
      if (c.UserCallback) {
        // A callback whose clip is damaged whole paints it once; one damaged in part (its
        // picture kept, something over it changed) paints each damaged piece.
        std::vector<ImVec4> pieces;
        double covered = 0;
        for (const DamageRect& r : rects) {
          const ImVec4 piece = piece_of(c, r);
          if (none(piece)) continue;
          pieces.push_back(piece);
          covered += static_cast<double>(piece.z - piece.x) * (piece.w - piece.y);
        }
        const double clip_area = static_cast<double>(c.ClipRect.z - c.ClipRect.x) * (c.ClipRect.w - c.ClipRect.y);
        if (pieces.empty()) continue;
        if (covered >= clip_area * 0.999) {
          kept.push_back(c);
          continue;
        }
        for (const ImVec4& piece : pieces) {
          ImDrawCmd p = c;
          p.ClipRect = piece;
          kept.push_back(p);
          ImDrawCmd reset = c;  // each piece's state undone before the next
          reset.UserCallback = ImDrawCallback_ResetRenderState;
          reset.UserCallbackData = nullptr;
          kept.push_back(reset);
        }
        continue;
      }
      const ImDrawIdx* from = list->IdxBuffer.Data + c.IdxOffset;
      const ImDrawVert* vtx = list->VtxBuffer.Data + c.VtxOffset;
      const unsigned n = c.ElemCount / 3;
      bool boxed = false;
      for (const DamageRect& r : rects) {
        const ImVec4 piece = piece_of(c, r);
        if (none(piece)) continue;
        if (!boxed) {  // the triangles' bounds, once for all the command's pieces
          boxes.resize(static_cast<int>(n));
          for (unsigned t = 0; t < n; ++t) {
            const ImVec2 &a = vtx[from[3 * t]].pos, &b = vtx[from[3 * t + 1]].pos,
                         &d = vtx[from[3 * t + 2]].pos;
            boxes[static_cast<int>(t)] = ImVec4(std::min({a.x, b.x, d.x}), std::min({a.y, b.y, d.y}),
                                                std::max({a.x, b.x, d.x}), std::max({a.y, b.y, d.y}));
          }
          boxed = true;
        }
        ImDrawCmd p = c;
        p.ClipRect = piece;
        p.IdxOffset = static_cast<unsigned>(idx.Size);
        for (unsigned t = 0; t < n; ++t) {
          const ImVec4& box = boxes[static_cast<int>(t)];
          // Bounds that meet the piece's edge or are not numbers keep the triangle.
          if (box.x > piece.z || box.z < piece.x || box.y > piece.w || box.w < piece.y) continue;
          idx.push_back(from[3 * t]);
          idx.push_back(from[3 * t + 1]);
          idx.push_back(from[3 * t + 2]);
        }
        p.ElemCount = static_cast<unsigned>(idx.Size) - p.IdxOffset;
        if (p.ElemCount > 0) kept.push_back(p);
      }
    }
    list->CmdBuffer.swap(kept);
    list->IdxBuffer.resize(idx.Size);
    if (idx.Size > 0) std::memcpy(list->IdxBuffer.Data, idx.Data, sizeof(ImDrawIdx) * idx.Size);
  }
}

}  // namespace tv
