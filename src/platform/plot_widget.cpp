#include "platform/plot_widget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "compute/column_raster.h"
#include "compute/image_blocks.h"
#include "platform/fonts.h"
#include "platform/gpu/gpu.h"
#include "platform/occlusion.h"
#include "platform/pixel_picture.h"

namespace tv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Region : std::uint8_t { None, Plot, XAxis, YAxis };

struct PlotState {
  PlotBounds bounds;
  bool auto_x = true;
  bool auto_y = true;
  std::uint64_t link_seen = 0;  // generation of the linked X range last taken or published
  Region press[2] = {Region::None, Region::None};  // where the primary / secondary press began
  ScreenPt press_pos[2];
  double press_plot_x = 0.0, press_plot_y = 0.0;    // plot point under an axis-drag press
  PlotRange press_x, press_y;                        // ranges at an axis-drag press
  // The pictures of the plot's runs of dense lines, in item order, with the key each was made
  // for (see draw_dense_group).
  struct Picture {
    std::uint64_t key = 0;
    bool made = false;
    std::shared_ptr<ToolkitTexture> texture;
    PixelBox opaque;  // where the picture hides what lies under it
  };
  std::vector<Picture> pictures;
  int drawn_frame = 0;  // the toolkit frame that last drew the plot
};

struct LinkGroup {
  PlotRange x;
  std::uint64_t generation = 0;
};

struct CursorGroup {
  double x = 0.0;
  int frame = -10;
  ImGuiID owner = 0;
};

struct Item {
  enum class Kind : std::uint8_t { Line, HLine, VLine, Points, Custom } kind;
  std::string name;
  std::size_t first = 0, count = 0;  // range in the shared point store
  double value = 0.0;                // HLine / VLine
  PlotLineStyle line;
  PlotMarkerStyle marker;
  std::span<const PlotXY> borrowed;  // the caller's points instead (plot_line_ref)
  bool is_borrowed = false;
  std::function<void(ImDrawList*, const PlotTransform&)> paint;  // Custom
};

struct Current {
  bool active = false;
  ImGuiID id = 0;
  PlotOptions opt;
  PlotResponse resp;
  PlotRange x_at_begin;
  ImGuiID link = 0, cursor = 0;
  std::vector<Item> items;
  std::vector<PlotXY> store;
};

std::span<const PlotXY> item_points(const Current& c, const Item& it) {
  if (it.is_borrowed) return it.borrowed;
  return std::span<const PlotXY>(c.store).subspan(it.first, it.count);
}

// One marker drawn at (0, 0) by the toolkit, to be copied at every marker of an item.
struct MarkerStamp {
  std::vector<ImDrawVert> vtx;
  std::vector<ImDrawIdx> idx;
};

struct Memory {
  std::unordered_map<ImGuiID, PlotState> plots;
  std::unordered_map<ImGuiID, LinkGroup> links;
  std::unordered_map<ImGuiID, CursorGroup> cursors;
  std::uint64_t next_generation = 1;
  Current cur;
  std::vector<ScreenPt> scratch, merged, batch;
  std::vector<ColumnSpan> spans;
  std::vector<std::uint64_t> marked;
  MarkerStamp stamp;
  // The column bars of the dense lines gathered for one picture, a list per line.
  std::vector<std::vector<ColumnBar>> group_bars;
  std::vector<ImU32> group_colours;
  std::size_t group_size = 0;
};

std::unordered_map<ImGuiContext*, Memory*>& memories() {
  static std::unordered_map<ImGuiContext*, Memory*> m;
  return m;
}

void drop_memory(ImGuiContext* ctx, ImGuiContextHook*) {
  auto& all = memories();
  auto it = all.find(ctx);
  if (it == all.end()) return;
  delete it->second;
  all.erase(it);
}

// The widget's memory lives with the toolkit context and goes when the context is destroyed.
Memory& memory() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  IM_ASSERT(ctx && "plot widget used without a toolkit context");
  auto& all = memories();
  auto it = all.find(ctx);
  if (it != all.end()) return *it->second;
  auto* m = new Memory;
  all.emplace(ctx, m);
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = drop_memory;
  ImGui::AddContextHook(ctx, &hook);
  return *m;
}

ImU32 style_color(ImGuiCol c, float alpha) {
  ImVec4 v = ImGui::GetStyleColorVec4(c);
  v.w *= alpha;
  return ImGui::ColorConvertFloat4ToU32(v);
}

// A usable range: finite, increasing and not narrower than the precision of its values.
PlotRange sane_range(PlotRange r, PlotRange fallback) {
  if (!std::isfinite(r.min) || !std::isfinite(r.max)) return fallback;
  if (r.max < r.min) std::swap(r.min, r.max);
  const double mag = std::max(std::fabs(r.min), std::fabs(r.max));
  const double least = std::max(mag * 1e-12, 1e-300);
  if (r.max - r.min < least) {
    const double c = 0.5 * (r.min + r.max);
    const double h = r.max == r.min ? std::max(std::fabs(c) * 0.05, 0.5) : least;
    r = {c - h, c + h};
  }
  if (!std::isfinite(r.span())) return fallback;
  return r;
}

PlotRange with_margin(double lo, double hi, double frac) {
  if (hi > lo) {
    const double m = (hi - lo) * frac;
    return {lo - m, hi + m};
  }
  const double h = std::max(std::fabs(lo) * 0.05, 0.5);
  return {lo - h, hi + h};
}

PlotRange zoom_about(PlotRange r, double centre, double factor) {
  return {centre - (centre - r.min) * factor, centre + (r.max - centre) * factor};
}

Region region_of(ScreenPt p, const ScreenRect& plot, const ScreenRect& frame) {
  if (plot.contains(p)) return Region::Plot;
  if (!frame.contains(p)) return Region::None;
  if (p.y >= plot.y1 && p.x >= plot.x0) return Region::XAxis;
  if (p.x < plot.x0 && p.y < plot.y1) return Region::YAxis;
  return Region::None;
}

bool differs(PlotRange a, PlotRange b) {
  const double tol = std::max(std::fabs(a.span()), 1e-300) * 1e-12;
  return std::fabs(a.min - b.min) > tol || std::fabs(a.max - b.max) > tol;
}

void draw_marker(ImDrawList* dl, ScreenPt p, const PlotMarkerStyle& m) {
  const float r = std::max(m.radius, 0.5f);
  const ImVec2 c(p.x, p.y);
  const ImU32 col = m.color;
  switch (m.shape) {
    case PlotMarker::Circle:
      // The toolkit's own segment count for the radius (within a third of a pixel).
      if (m.filled)
        dl->AddCircleFilled(c, r, col, 0);
      else
        dl->AddCircle(c, r, col, 0, 1.0f);
      break;
    case PlotMarker::Diamond: {
      const ImVec2 a(c.x, c.y - r), b(c.x + r, c.y), d(c.x, c.y + r), e(c.x - r, c.y);
      if (m.filled)
        dl->AddQuadFilled(a, b, d, e, col);
      else
        dl->AddQuad(a, b, d, e, col, 1.0f);
      break;
    }
    case PlotMarker::Square:
      if (m.filled)
        dl->AddRectFilled(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), col);
      else
        dl->AddRect(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), col, 0.0f, 0, 1.0f);
      break;
    case PlotMarker::Cross:
      dl->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), col, 1.0f);
      dl->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), col, 1.0f);
      break;
    case PlotMarker::Plus:
      dl->AddLine(ImVec2(c.x - r, c.y), ImVec2(c.x + r, c.y), col, 1.0f);
      dl->AddLine(ImVec2(c.x, c.y - r), ImVec2(c.x, c.y + r), col, 1.0f);
      break;
    case PlotMarker::Asterisk: {
      const float d = r * 0.7071f;
      dl->AddLine(ImVec2(c.x - r, c.y), ImVec2(c.x + r, c.y), col, 1.0f);
      dl->AddLine(ImVec2(c.x - d, c.y - d), ImVec2(c.x + d, c.y + d), col, 1.0f);
      dl->AddLine(ImVec2(c.x - d, c.y + d), ImVec2(c.x + d, c.y - d), col, 1.0f);
      break;
    }
  }
}

// Points of one polyline handed to the toolkit at a time: with its anti-aliased fringe a point
// takes up to 4 vertices, and one primitive must stay within 16-bit vertex indices.
constexpr std::size_t kPolylineChunk = 8000;

// A solid line with more points than `dense_from` first keeps, in each run of points inside one
// pixel column, the first, lowest, highest and last (the same pixels covered).
void draw_polyline(ImDrawList* dl, std::span<const ScreenPt> pts, const PlotLineStyle& st,
                   std::vector<ScreenPt>* merged = nullptr, std::size_t dense_from = SIZE_MAX) {
  static_assert(sizeof(ScreenPt) == sizeof(ImVec2));
  auto solid = [&](std::span<const ScreenPt> p) {
    // In chunks that share their end points.
    for (std::size_t from = 0; from + 1 < p.size(); from += kPolylineChunk) {
      const std::size_t len = std::min(kPolylineChunk + 1, p.size() - from);
      dl->AddPolyline(reinterpret_cast<const ImVec2*>(p.data() + from), static_cast<int>(len),
                      st.color, ImDrawFlags_None, st.width);
    }
  };
  if (st.dash > 0.0f) {
    dash_polyline(pts, st.dash, st.gap < 0.0f ? st.dash : st.gap, solid);
  } else if (merged && pts.size() > dense_from) {
    merge_column_runs(pts, *merged);
    solid(*merged);
  } else {
    solid(pts);
  }
}

void make_stamp(const ImDrawList* dl, const PlotMarkerStyle& m, MarkerStamp& out) {
  ImDrawList tmp(dl->_Data);
  tmp._ResetForNewFrame();
  tmp.Flags = dl->Flags;
  tmp._FringeScale = dl->_FringeScale;
  tmp.PushClipRectFullScreen();
  tmp.PushTextureID(dl->_CmdHeader.TextureId);
  draw_marker(&tmp, {0.0f, 0.0f}, m);
  out.vtx.assign(tmp.VtxBuffer.begin(), tmp.VtxBuffer.end());
  out.idx.assign(tmp.IdxBuffer.begin(), tmp.IdxBuffer.end());
}

// The markers of one item, written straight into the draw list in batches within 16-bit
// indices. A marker whose centre falls on a pixel already marked by the item is skipped: it
// would paint the same picture to the pixel, and a dense cloud has far fewer pixels than points.
void draw_markers(ImDrawList* dl, std::span<const PlotXY> pts, const PlotTransform& t,
                  const ScreenRect& area, const PlotMarkerStyle& m, MarkerStamp& stamp,
                  std::vector<std::uint64_t>& marked, std::vector<ScreenPt>& batch) {
  make_stamp(dl, m, stamp);
  const std::size_t nv = stamp.vtx.size(), ni = stamp.idx.size();
  if (nv == 0 || ni == 0 || pts.empty()) return;
  const auto cols = static_cast<std::size_t>(std::max(std::ceil(area.width()), 0.0f)) + 1;
  const auto rows = static_cast<std::size_t>(std::max(std::ceil(area.height()), 0.0f)) + 1;
  marked.assign((cols * rows + 63) / 64, 0);
  batch.clear();
  for (const PlotXY& q : pts) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    const ScreenPt s = t.to_screen(q);
    if (!area.contains(s)) continue;
    const std::size_t cell = static_cast<std::size_t>(s.y - area.y0) * cols +
                             static_cast<std::size_t>(s.x - area.x0);
    const std::uint64_t bit = std::uint64_t{1} << (cell & 63);
    if (marked[cell >> 6] & bit) continue;
    marked[cell >> 6] |= bit;
    batch.push_back(s);
  }
  if (batch.empty()) return;
  // Room for every marker at once: growing the buffers batch by batch would copy them over
  // and over.
  dl->VtxBuffer.reserve(dl->VtxBuffer.Size + static_cast<int>(batch.size() * nv));
  dl->IdxBuffer.reserve(dl->IdxBuffer.Size + static_cast<int>(batch.size() * ni));
  const std::size_t per_batch = std::max<std::size_t>(1, 60000 / nv);
  for (std::size_t from = 0; from < batch.size(); from += per_batch) {
    const std::size_t n = std::min(per_batch, batch.size() - from);
    dl->PrimReserve(static_cast<int>(n * ni), static_cast<int>(n * nv));
    ImDrawVert* v = dl->_VtxWritePtr;
    ImDrawIdx* ix = dl->_IdxWritePtr;
    auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
    for (std::size_t k = from; k < from + n; ++k) {
      const ScreenPt p = batch[k];
      for (const ImDrawVert& s : stamp.vtx) *v++ = {ImVec2(s.pos.x + p.x, s.pos.y + p.y), s.uv, s.col};
      for (ImDrawIdx i : stamp.idx) *ix++ = static_cast<ImDrawIdx>(base + i);
      base += static_cast<unsigned>(nv);
    }
    dl->_VtxWritePtr = v;
    dl->_IdxWritePtr = ix;
    dl->_VtxCurrentIdx = base;
  }
}

// A dense solid line drawn as one bar per pixel column, from the lowest to the highest point
// the line reaches there, as wide as the line, with the same one-point soft edge above and
// below as the toolkit's anti-aliased lines. Far fewer vertices than the polyline of the same
// points, and no overlap of the line with itself.
void column_bars(const ImDrawList* dl, std::span<const ColumnSpan> spans, const PlotLineStyle& st,
                 std::vector<ColumnBar>& out) {
  const bool aa = (dl->Flags & ImDrawListFlags_AntiAliasedLines) != 0;
  const float fringe = aa ? dl->_FringeScale : 0.0f;
  const float core =
      aa ? std::max(st.width - fringe, 0.0f) * 0.5f : std::max(st.width, 1.0f) * 0.5f;
  out.clear();
  out.reserve(spans.size());
  for (const ColumnSpan& s : spans)
    out.push_back(
        {s.x0, s.x1, s.lo - core - fringe, s.lo - core, s.hi + core, s.hi + core + fringe});
}

void draw_column_bars(ImDrawList* dl, std::span<const ColumnBar> bars, ImU32 col) {
  if (bars.empty()) return;
  const bool aa = (dl->Flags & ImDrawListFlags_AntiAliasedLines) != 0;
  const ImU32 clear = col & ~IM_COL32_A_MASK;
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const int per_vtx = aa ? 8 : 4, per_idx = aa ? 18 : 6;
  // A bounded number of columns per reservation keeps each batch within 16-bit indices.
  constexpr std::size_t kBatch = 4096;
  for (std::size_t at = 0; at < bars.size(); at += kBatch) {
    const std::size_t n = std::min(kBatch, bars.size() - at);
    dl->PrimReserve(static_cast<int>(n) * per_idx, static_cast<int>(n) * per_vtx);
    ImDrawVert* v = dl->_VtxWritePtr;
    ImDrawIdx* ix = dl->_IdxWritePtr;
    auto idx = static_cast<unsigned>(dl->_VtxCurrentIdx);
    // a b on one side, c d the other
    auto quad = [&](unsigned a, unsigned b, unsigned c, unsigned d) {
      ix[0] = static_cast<ImDrawIdx>(a), ix[1] = static_cast<ImDrawIdx>(b),
      ix[2] = static_cast<ImDrawIdx>(d);
      ix[3] = static_cast<ImDrawIdx>(a), ix[4] = static_cast<ImDrawIdx>(d),
      ix[5] = static_cast<ImDrawIdx>(c);
      ix += 6;
    };
    for (std::size_t k = at; k < at + n; ++k) {
      const ColumnBar& b = bars[k];
      if (aa) {
        const float ys[4] = {b.y0, b.y1, b.y2, b.y3};
        for (int e = 0; e < 4; ++e) {
          const ImU32 c = e == 0 || e == 3 ? clear : col;
          v[e] = {ImVec2(b.x0, ys[e]), uv, c};
          v[4 + e] = {ImVec2(b.x1, ys[e]), uv, c};
        }
        for (unsigned e = 0; e < 3; ++e) quad(idx + e, idx + e + 1, idx + 4 + e, idx + 5 + e);
        v += 8;
        idx += 8;
      } else {
        v[0] = {ImVec2(b.x0, b.y1), uv, col};
        v[1] = {ImVec2(b.x0, b.y2), uv, col};
        v[2] = {ImVec2(b.x1, b.y1), uv, col};
        v[3] = {ImVec2(b.x1, b.y2), uv, col};
        quad(idx, idx + 1, idx + 2, idx + 3);
        v += 4;
        idx += 4;
      }
    }
    dl->_VtxWritePtr = v;
    dl->_IdxWritePtr = ix;
    dl->_VtxCurrentIdx = idx;
  }
}

// Whether a line item is drawn by column (see paint_line); `spans` then holds its columns.
bool dense_line_spans(std::span<const PlotXY> pts, const PlotTransform& t, const ScreenRect& clip,
                      const PlotLineStyle& st, std::vector<ColumnSpan>& spans) {
  return !(st.dash > 0.0f) && static_cast<double>(pts.size()) > 2.0 * t.rect.width() &&
         build_column_spans(pts, t, clip, spans);
}

std::uint64_t hash_bytes(std::uint64_t h, const void* data, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
  return h;
}
template <class T>
std::uint64_t hash_value(std::uint64_t h, const T& v) {
  return hash_bytes(h, &v, sizeof v);
}

// The dense lines gathered in `mem` drawn as one picture of their pixels: a software renderer
// pays many times over for bars a pixel wide, and one image of the plot's pixels is the same
// picture. The picture is kept as the plot's `index`-th and made again when the bars, their
// colours or the area change. Without a texture the bars are drawn as they are.
void draw_dense_group(ImDrawList* dl, Memory& mem, PlotState& st, std::size_t index) {
  const std::size_t n = std::exchange(mem.group_size, 0);
  if (n == 0) return;
  // The pixels of the clip as the painter's back end cuts its scissor.
  const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.01f);
  const ImVec2 c0 = dl->GetClipRectMin(), c1 = dl->GetClipRectMax();
  const float fx0 = c0.x * scale, fy0 = c0.y * scale, fx1 = c1.x * scale, fy1 = c1.y * scale;
  if (st.pictures.size() <= index) st.pictures.resize(index + 1);
  PlotState::Picture& pic = st.pictures[index];
  if (!(fx1 > fx0) || !(fy1 > fy0)) return;
  const int px0 = static_cast<int>(fx0), py0 = static_cast<int>(fy0);
  const int w = static_cast<int>(fx1 - fx0), h = static_cast<int>(fy1 - fy0);
  std::uint64_t key = 0xcbf29ce484222325ULL;
  for (const int v : {px0, py0, w, h}) key = hash_value(key, v);
  key = hash_value(key, scale);
  key = hash_value(key, n);
  for (std::size_t i = 0; i < n; ++i) {
    key = hash_value(key, mem.group_colours[i]);
    key = hash_value(key, mem.group_bars[i].size());
    key = hash_bytes(key, mem.group_bars[i].data(), mem.group_bars[i].size() * sizeof(ColumnBar));
  }
  if (!pic.made || pic.key != key) {
    std::vector<ColumnBarLayer> layers;
    for (std::size_t i = 0; i < n; ++i) layers.push_back({mem.group_bars[i], mem.group_colours[i]});
    RgbaImage image = column_bars_image(px0, py0, w, h, scale, layers);
    pic.opaque = opaque_box(image);
    auto tex = create_toolkit_texture(std::move(image));
    pic.texture = tex ? std::move(*tex) : nullptr;
    pic.key = key;
    pic.made = true;
  }
  if (!pic.texture) {
    for (std::size_t i = 0; i < n; ++i)
      draw_column_bars(dl, mem.group_bars[i], mem.group_colours[i]);
    return;
  }
  const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(pic.texture->handle()));
  const float k = 1.0f / scale;
  dl->AddImage(id, ImVec2(static_cast<float>(px0) * k, static_cast<float>(py0) * k),
               ImVec2(static_cast<float>(px0 + w) * k, static_cast<float>(py0 + h) * k));
  // The background and grid need not be drawn where the curves cover every pixel.
  const PixelBox& b = pic.opaque;
  if (!b.empty())
    note_opaque_fill(
        dl, ImVec2(static_cast<float>(px0 + b.x0) * k, static_cast<float>(py0 + b.y0) * k),
        ImVec2(static_cast<float>(px0 + b.x1) * k, static_cast<float>(py0 + b.y1) * k));
}

// One line item as the plot draws it: by column when it has more points than twice the
// columns it can cover and runs forward in X, else as clipped polylines.
void paint_line(ImDrawList* dl, std::span<const PlotXY> pts, const PlotTransform& t,
                const ScreenRect& clip, const PlotLineStyle& st, std::vector<ColumnSpan>& spans,
                std::vector<ScreenPt>& scratch, std::vector<ScreenPt>& merged) {
  const ScreenRect& r = t.rect;
  if (dense_line_spans(pts, t, clip, st, spans)) {
    std::vector<ColumnBar> bars;
    column_bars(dl, spans, st, bars);
    draw_column_bars(dl, bars, st.color);
    return;
  }
  const auto dense = static_cast<std::size_t>(2.0f * r.width());
  build_polylines(pts, t, clip, scratch,
                  [&](std::span<const ScreenPt> p) { draw_polyline(dl, p, st, &merged, dense); });
}

// The extent of the items along one axis: X over every item, Y over the points inside the X
// range shown. False when no item has a finite coordinate there.
bool item_extent(const Current& c, bool along_x, PlotRange xr, double& lo, double& hi) {
  lo = kInf, hi = -kInf;
  const Item::Kind own_line = along_x ? Item::Kind::VLine : Item::Kind::HLine;
  const Item::Kind other_line = along_x ? Item::Kind::HLine : Item::Kind::VLine;
  for (const Item& it : c.items) {
    if (it.kind == other_line) continue;
    if (it.kind == own_line) {
      if (std::isfinite(it.value)) lo = std::min(lo, it.value), hi = std::max(hi, it.value);
      continue;
    }
    for (const PlotXY& p : item_points(c, it)) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      if (!along_x && (p.x < xr.min || p.x > xr.max)) continue;
      const double v = along_x ? p.x : p.y;
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
  }
  return lo <= hi;
}

void fit_auto_bounds(const Current& c, PlotState& st) {
  double lo, hi;
  if (st.auto_x && item_extent(c, true, {}, lo, hi)) st.bounds.x = with_margin(lo, hi, c.opt.auto_margin);
  if (st.auto_y && item_extent(c, false, st.bounds.x, lo, hi))
    st.bounds.y = with_margin(lo, hi, c.opt.auto_margin);
}

void draw_axes_and_grid(ImDrawList* dl, const PlotOptions& o, const PlotTransform& t,
                        const ScreenRect& frame, bool grid_pass) {
  const ScreenRect& r = t.rect;
  const ImU32 major = o.grid_major ? o.grid_major : style_color(ImGuiCol_Border, 0.9f);
  const ImU32 minor = o.grid_minor ? o.grid_minor : style_color(ImGuiCol_Border, 0.4f);
  const ImU32 text = o.axis_color ? o.axis_color : style_color(ImGuiCol_Text, 0.85f);
  const AxisTicks xt = axis_ticks(t.bounds.x.min, t.bounds.x.max, std::max(r.width() / 90.0f, 1.0f));
  const AxisTicks yt = axis_ticks(t.bounds.y.min, t.bounds.y.max, std::max(r.height() / 40.0f, 1.0f));
  if (grid_pass) {
    if (!o.grid) return;
    for (double v : xt.minor) {
      const float x = std::floor(t.screen_x(v)) + 0.5f;
      dl->AddLine(ImVec2(x, r.y0), ImVec2(x, r.y1), minor);
    }
    for (double v : yt.minor) {
      const float y = std::floor(t.screen_y(v)) + 0.5f;
      dl->AddLine(ImVec2(r.x0, y), ImVec2(r.x1, y), minor);
    }
    for (double v : xt.major) {
      const float x = std::floor(t.screen_x(v)) + 0.5f;
      dl->AddLine(ImVec2(x, r.y0), ImVec2(x, r.y1), major);
    }
    if (o.show_y_axis)
      for (double v : yt.major) {
        const float y = std::floor(t.screen_y(v)) + 0.5f;
        dl->AddLine(ImVec2(r.x0, y), ImVec2(r.x1, y), major);
      }
    return;
  }
  const float fs = ImGui::GetFontSize();
  if (o.show_x_axis) {
    dl->PushClipRect(ImVec2(frame.x0, r.y1), ImVec2(frame.x1, frame.y1), true);
    for (double v : xt.major) {
      const float x = t.screen_x(v);
      dl->AddLine(ImVec2(x, r.y1), ImVec2(x, r.y1 + 4.0f), text);
      const std::string s = format_tick(v, xt.decimals);
      const float w = ImGui::CalcTextSize(s.c_str()).x;
      const float lx = std::clamp(x - w * 0.5f, frame.x0, frame.x1 - w);
      dl->AddText(ImVec2(lx, r.y1 + 5.0f), text, s.c_str());
    }
    if (o.x_label && *o.x_label) {
      const float w = ImGui::CalcTextSize(o.x_label).x;
      dl->AddText(ImVec2(r.x0 + (r.width() - w) * 0.5f, r.y1 + 6.0f + fs), text, o.x_label);
    }
    dl->PopClipRect();
  }
  if (o.show_y_axis) {
    dl->PushClipRect(ImVec2(frame.x0, frame.y0), ImVec2(r.x0, r.y1 + fs * 0.5f), true);
    for (double v : yt.major) {
      const float y = t.screen_y(v);
      dl->AddLine(ImVec2(r.x0 - 4.0f, y), ImVec2(r.x0, y), text);
      const std::string s = format_tick(v, yt.decimals);
      const float w = ImGui::CalcTextSize(s.c_str()).x;
      // A tick at the plot's top or bottom edge keeps its whole label inside the frame.
      const float ly = std::clamp(y - fs * 0.5f, frame.y0, std::max(frame.y0, r.y1 - fs * 0.5f));
      dl->AddText(ImVec2(r.x0 - 6.0f - w, ly), text, s.c_str());
    }
    dl->PopClipRect();
  }
  if (o.y_label && *o.y_label) {
    const std::string s = fit_text_width(o.y_label, frame.x1 - frame.x0);
    dl->AddText(ImVec2(frame.x0, frame.y0), text, s.c_str());
  }
}

// The item point nearest to the pointer within 16 points, by screen distance.
bool nearest_point(const Current& c, const PlotTransform& t, ScreenPt m, std::string_view& name,
                   PlotXY& at) {
  float best = 16.0f * 16.0f;
  bool found = false;
  for (const Item& it : c.items) {
    if (it.kind != Item::Kind::Line && it.kind != Item::Kind::Points &&
        it.kind != Item::Kind::Custom)
      continue;
    for (const PlotXY& p : item_points(c, it)) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      const ScreenPt s = t.to_screen(p);
      const float d = (s.x - m.x) * (s.x - m.x) + (s.y - m.y) * (s.y - m.y);
      if (d < best) best = d, found = true, name = it.name, at = p;
    }
  }
  return found;
}

Current& current() {
  Current& c = memory().cur;
  IM_ASSERT(c.active && "plot item outside begin_plot / end_plot");
  return c;
}

void update_pointer(Current& c) {
  c.resp.pointer.reset();
  if (c.resp.hovered) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    c.resp.pointer = c.resp.transform.to_plot({m.x, m.y});
  }
}

}  // namespace

void begin_plot(const char* id, float width, float height, const PlotOptions& options) {
  Memory& mem = memory();
  Current& c = mem.cur;
  IM_ASSERT(!c.active && "begin_plot inside another plot");
  const ImGuiIO& io = ImGui::GetIO();
  c.active = true;
  c.id = ImGui::GetID(id);
  c.opt = options;
  c.items.clear();
  c.store.clear();
  c.resp = PlotResponse{};
  c.link = options.link_x_group ? ImHashStr(options.link_x_group) : 0;
  c.cursor = options.cursor_group ? ImHashStr(options.cursor_group) : 0;

  auto [it, fresh] = mem.plots.try_emplace(c.id);
  PlotState& st = it->second;
  if (fresh) st.bounds = options.default_bounds;

  // Geometry.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float w = std::max(width > 0.0f ? width : avail.x, 8.0f);
  const float h = std::max(height > 0.0f ? height : avail.y, 8.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float fs = ImGui::GetFontSize();
  ScreenRect frame{pos.x, pos.y, pos.x + w, pos.y + h};
  ScreenRect plot = frame;
  if (options.show_y_axis) plot.x0 = std::min(plot.x0 + options.y_axis_width, plot.x1 - 1.0f);
  if (options.y_label && *options.y_label) plot.y0 = std::min(plot.y0 + fs + 4.0f, plot.y1 - 1.0f);
  if (options.show_x_axis) {
    const float ax = fs + 6.0f + (options.x_label && *options.x_label ? fs + 2.0f : 0.0f);
    plot.y1 = std::max(plot.y1 - ax, plot.y0 + 1.0f);
  }
  c.resp.frame = frame;

  ImGui::InvisibleButton(id, ImVec2(w, h),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool item_hovered = ImGui::IsItemHovered();
  if (item_hovered) ImGui::SetItemUsingMouseWheel();

  // A newer linked range replaces ours.
  if (c.link) {
    LinkGroup& g = mem.links[c.link];
    if (g.generation != 0 && g.generation != st.link_seen) {
      st.bounds.x = g.x;
      st.auto_x = false;
      st.link_seen = g.generation;
    }
  }
  st.bounds.x = sane_range(st.bounds.x, options.default_bounds.x);
  st.bounds.y = sane_range(st.bounds.y, options.default_bounds.y);
  c.x_at_begin = st.bounds.x;

  PlotTransform t{plot, st.bounds};
  const ScreenPt mouse{io.MousePos.x, io.MousePos.y};
  const bool mouse_valid = ImGui::IsMousePosValid(&io.MousePos);
  c.resp.hovered = item_hovered && mouse_valid && plot.contains(mouse);
  bool changed = false;

  // Presses and releases of the primary (0) and secondary (1) buttons.
  for (int b = 0; b < 2; ++b) {
    if (io.MouseClicked[b] && item_hovered) {
      st.press[b] = region_of({io.MouseClickedPos[b].x, io.MouseClickedPos[b].y}, plot, frame);
      st.press_pos[b] = {io.MouseClickedPos[b].x, io.MouseClickedPos[b].y};
      if (b == 0) {
        st.press_plot_x = t.plot_x(st.press_pos[0].x);
        st.press_plot_y = t.plot_y(st.press_pos[0].y);
        st.press_x = st.bounds.x;
        st.press_y = st.bounds.y;
      }
      if (b == 1 && st.press[1] == Region::Plot) c.resp.secondary_drag_started = true;
    }
  }
  const float thr = io.MouseDragThreshold;
  const bool primary_moved = io.MouseDragMaxDistanceSqr[0] >= thr * thr;
  const bool secondary_moved = io.MouseDragMaxDistanceSqr[1] >= thr * thr;

  // Primary drag: pan in the plot, zoom along an axis.
  if (st.press[0] != Region::None && io.MouseDown[0] && primary_moved) {
    const ImVec2 d = io.MouseDelta;
    if (st.press[0] == Region::Plot) {
      c.resp.dragged = true;
      c.resp.drag_delta = {d.x, d.y};
      if (options.drag_pan && (d.x != 0.0f || (options.pan_y && d.y != 0.0f))) {
        const double dx = -d.x * t.x_per_point();
        st.bounds.x = {st.bounds.x.min + dx, st.bounds.x.max + dx};
        st.auto_x = false;
        if (options.pan_y && d.y != 0.0f) {
          const double dy = d.y * t.y_per_point();
          st.bounds.y = {st.bounds.y.min + dy, st.bounds.y.max + dy};
          st.auto_y = false;
        }
        changed = true;
      }
    } else if (options.axis_zoom && st.press[0] == Region::XAxis) {
      // Dragging right stretches the axis (zoom in) about the point pressed.
      const float total = io.MousePos.x - st.press_pos[0].x;
      st.bounds.x = zoom_about(st.press_x, st.press_plot_x, std::exp(-total * 0.01));
      st.auto_x = false;
      changed = true;
    } else if (options.axis_zoom && st.press[0] == Region::YAxis) {
      const float total = st.press_pos[0].y - io.MousePos.y;  // upwards zooms in
      st.bounds.y = zoom_about(st.press_y, st.press_plot_y, std::exp(-total * 0.01));
      st.auto_y = false;
      changed = true;
    }
  }
  if (st.press[0] != Region::None && io.MouseReleased[0]) {
    if (st.press[0] == Region::Plot && !primary_moved && c.resp.hovered) c.resp.clicked = true;
    st.press[0] = Region::None;
  }
  if (c.resp.hovered && io.MouseDoubleClicked[0]) {
    c.resp.double_clicked = true;
    if (options.double_click_reset) {
      st.auto_x = st.auto_y = true;
      changed = true;
    }
  }

  // Secondary: click, or box zoom.
  if (st.press[1] == Region::Plot) {
    if (io.MouseDown[1] && secondary_moved) c.resp.secondary_dragging = true;
    if (io.MouseReleased[1]) {
      if (!secondary_moved) {
        c.resp.secondary_clicked = c.resp.hovered;
      } else {
        c.resp.secondary_drag_stopped = true;
        if (options.box_zoom) {
          const ScreenPt a = st.press_pos[1];
          if (std::fabs(mouse.x - a.x) > 4.0f) {
            const double x0 = t.plot_x(a.x), x1 = t.plot_x(mouse.x);
            st.bounds.x = {std::min(x0, x1), std::max(x0, x1)};
            st.auto_x = false;
            changed = true;
          }
          if (options.zoom_y && std::fabs(mouse.y - a.y) > 4.0f) {
            const double y0 = t.plot_y(a.y), y1 = t.plot_y(mouse.y);
            st.bounds.y = {std::min(y0, y1), std::max(y0, y1)};
            st.auto_y = false;
            changed = true;
          }
        }
      }
      st.press[1] = Region::None;
    }
  } else if (io.MouseReleased[1]) {
    st.press[1] = Region::None;
  }

  // Wheel: zoom about the pointer, or scroll.
  if (c.resp.hovered && (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f)) {
    const bool zoom = options.wheel_zoom && (io.KeyCtrl || !options.wheel_scroll);
    if (zoom && io.MouseWheel != 0.0f) {
      const double f = std::exp(-0.1 * io.MouseWheel);
      st.bounds.x = zoom_about(st.bounds.x, t.plot_x(mouse.x), f);
      st.auto_x = false;
      if (options.zoom_y) {
        st.bounds.y = zoom_about(st.bounds.y, t.plot_y(mouse.y), f);
        st.auto_y = false;
      }
      changed = true;
    } else if (options.wheel_scroll && !io.KeyCtrl) {
      // One notch scrolls a tenth of the span; vertical wheel scrolls Y where Y pans.
      double sx = -io.MouseWheelH * 0.1 * st.bounds.x.span();
      if (!options.pan_y) sx += -io.MouseWheel * 0.1 * st.bounds.x.span();
      if (sx != 0.0) {
        st.bounds.x = {st.bounds.x.min + sx, st.bounds.x.max + sx};
        st.auto_x = false;
        changed = true;
      }
      if (options.pan_y && io.MouseWheel != 0.0f) {
        const double sy = io.MouseWheel * 0.1 * st.bounds.y.span();
        st.bounds.y = {st.bounds.y.min + sy, st.bounds.y.max + sy};
        st.auto_y = false;
        changed = true;
      }
    }
  }

  st.bounds.x = sane_range(st.bounds.x, options.default_bounds.x);
  st.bounds.y = sane_range(st.bounds.y, options.default_bounds.y);
  c.resp.bounds_changed_by_user = changed;
  c.resp.transform = {plot, st.bounds};
  update_pointer(c);
}

const PlotResponse& plot_frame() { return current().resp; }

PlotBounds plot_bounds() { return current().resp.transform.bounds; }

std::optional<PlotXY> plot_pointer() { return current().resp.pointer; }

namespace {
void set_axis(bool x, double min, double max) {
  Current& c = current();
  PlotState& st = memory().plots[c.id];
  PlotRange& r = x ? st.bounds.x : st.bounds.y;
  r = sane_range({std::min(min, max), std::max(min, max)}, r);
  (x ? st.auto_x : st.auto_y) = false;
  c.resp.transform.bounds = st.bounds;
  update_pointer(c);
}
}  // namespace

void plot_set_x(double min, double max) { set_axis(true, min, max); }
void plot_set_y(double min, double max) { set_axis(false, min, max); }

void plot_line(std::string_view name, std::span<const PlotXY> points, const PlotLineStyle& style) {
  Current& c = current();
  Item it{Item::Kind::Line, std::string(name), c.store.size(), points.size(), 0.0, style, {}, {}, false};
  c.store.insert(c.store.end(), points.begin(), points.end());
  c.items.push_back(std::move(it));
}

void plot_line_ref(std::string_view name, std::span<const PlotXY> points, const PlotLineStyle& style) {
  Item it{Item::Kind::Line, std::string(name), 0, 0, 0.0, style, {}, points, true};
  current().items.push_back(std::move(it));
}

void plot_hline(std::string_view name, double y, const PlotLineStyle& style) {
  current().items.push_back({Item::Kind::HLine, std::string(name), 0, 0, y, style, {}, {}, false});
}

void plot_vline(std::string_view name, double x, const PlotLineStyle& style) {
  current().items.push_back({Item::Kind::VLine, std::string(name), 0, 0, x, style, {}, {}, false});
}

void plot_points(std::string_view name, std::span<const PlotXY> points, const PlotMarkerStyle& style) {
  Current& c = current();
  Item it{Item::Kind::Points, std::string(name), c.store.size(), points.size(), 0.0, {}, style, {}, false};
  c.store.insert(c.store.end(), points.begin(), points.end());
  c.items.push_back(std::move(it));
}

void plot_points_ref(std::string_view name, std::span<const PlotXY> points,
                     const PlotMarkerStyle& style) {
  current().items.push_back(
      {Item::Kind::Points, std::string(name), 0, 0, 0.0, {}, style, points, true});
}

PlotResponse end_plot() {
  Memory& mem = memory();
  Current& c = current();
  PlotState& st = mem.plots[c.id];
  const PlotOptions& o = c.opt;

  fit_auto_bounds(c, st);
  st.bounds.x = sane_range(st.bounds.x, o.default_bounds.x);
  st.bounds.y = sane_range(st.bounds.y, o.default_bounds.y);
  const PlotTransform t{c.resp.transform.rect, st.bounds};
  c.resp.transform = t;
  update_pointer(c);

  // Publish a changed X range to the linked plots.
  if (c.link && differs(st.bounds.x, c.x_at_begin)) {
    LinkGroup& g = mem.links[c.link];
    g.x = st.bounds.x;
    g.generation = mem.next_generation++;
    st.link_seen = g.generation;
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ScreenRect& r = t.rect;
  const ImVec2 r0(r.x0, r.y0), r1(r.x1, r.y1);
  dl->PushClipRect(r0, r1, true);
  if (o.background) {
    dl->AddRectFilled(r0, r1, o.background);
    // What lies under an opaque background need not be drawn.
    if ((o.background & IM_COL32_A_MASK) == IM_COL32_A_MASK) note_opaque_fill(dl, r0, r1);
  }
  draw_axes_and_grid(dl, o, t, c.resp.frame, true);

  // Lines are clipped a little outside the rectangle so that their ends stay round.
  const ScreenRect clip = r.expanded(4.0f);
  // Runs of dense lines become pictures when the painter holds textures.
  const bool pictures = ImGui::GetIO().BackendRendererName != nullptr && use_picture(1, 0);
  std::size_t picture = 0;
  auto flush_pictures = [&] {
    if (mem.group_size > 0) draw_dense_group(dl, mem, st, picture++);
  };
  for (const Item& it : c.items) {
    if (pictures && it.kind == Item::Kind::Line &&
        dense_line_spans(item_points(c, it), t, clip, it.line, mem.spans)) {
      if (mem.group_bars.size() <= mem.group_size) mem.group_bars.emplace_back();
      if (mem.group_colours.size() <= mem.group_size) mem.group_colours.emplace_back();
      column_bars(dl, mem.spans, it.line, mem.group_bars[mem.group_size]);
      mem.group_colours[mem.group_size] = it.line.color;
      ++mem.group_size;
      continue;
    }
    flush_pictures();
    switch (it.kind) {
      case Item::Kind::Line:
        paint_line(dl, item_points(c, it), t, clip, it.line, mem.spans, mem.scratch, mem.merged);
        break;
      case Item::Kind::HLine: {
        if (!std::isfinite(it.value)) break;
        const float y = t.screen_y(it.value);
        const ScreenPt p[2] = {{r.x0, y}, {r.x1, y}};
        draw_polyline(dl, p, it.line);
        break;
      }
      case Item::Kind::VLine: {
        if (!std::isfinite(it.value)) break;
        const float x = t.screen_x(it.value);
        const ScreenPt p[2] = {{x, r.y0}, {x, r.y1}};
        draw_polyline(dl, p, it.line);
        break;
      }
      case Item::Kind::Points:
        draw_markers(dl, item_points(c, it), t, clip.expanded(it.marker.radius), it.marker,
                     mem.stamp, mem.marked, mem.batch);
        break;
      case Item::Kind::Custom:
        if (it.paint) it.paint(dl, t);
        break;
    }
  }
  flush_pictures();
  st.pictures.resize(picture);  // the pictures of runs that are gone
  // The pictures of plots no longer drawn (closed windows, hidden tabs) are let go.
  st.drawn_frame = ImGui::GetFrameCount();
  for (auto& [id, other] : mem.plots)
    if (other.drawn_frame < st.drawn_frame - 2 && !other.pictures.empty()) other.pictures.clear();

  // Linked cursor: show where the pointer is in another plot of the group.
  if (c.cursor) {
    CursorGroup& g = mem.cursors[c.cursor];
    const int frame = ImGui::GetFrameCount();
    if (c.resp.pointer) {
      g.x = c.resp.pointer->x;
      g.frame = frame;
      g.owner = c.id;
    } else if (g.owner != c.id && g.frame >= frame - 1) {
      const float x = t.screen_x(g.x);
      const ImU32 col = o.linked_cursor_color ? o.linked_cursor_color : style_color(ImGuiCol_Text, 0.6f);
      dl->AddLine(ImVec2(x, r.y0), ImVec2(x, r.y1), col, 1.0f);
    }
  }

  // The box of the built-in box zoom while it is drawn.
  if (o.box_zoom && c.resp.secondary_dragging) {
    const ImVec2 a(st.press_pos[1].x, st.press_pos[1].y), b = ImGui::GetIO().MousePos;
    dl->AddRectFilled(ImMin(a, b), ImMax(a, b), style_color(ImGuiCol_TextSelectedBg, 0.35f));
    dl->AddRect(ImMin(a, b), ImMax(a, b), style_color(ImGuiCol_Text, 0.8f));
  }
  dl->PopClipRect();

  draw_axes_and_grid(dl, o, t, c.resp.frame, false);

  if (o.label_formatter && c.resp.pointer) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    std::string_view name;
    PlotXY at = *c.resp.pointer;
    nearest_point(c, t, {m.x, m.y}, name, at);
    const std::string text = o.label_formatter(name, at);
    if (!text.empty()) {
      const ImVec2 sz = ImGui::CalcTextSize(text.c_str());
      ImVec2 p(m.x + 12.0f, m.y - sz.y - 6.0f);
      p.x = std::min(p.x, r.x1 - sz.x - 4.0f);
      p.y = std::max(p.y, r.y0 + 2.0f);
      dl->PushClipRect(r0, r1, true);
      dl->AddRectFilled(ImVec2(p.x - 3, p.y - 2), ImVec2(p.x + sz.x + 3, p.y + sz.y + 2),
                        style_color(ImGuiCol_PopupBg, 0.9f), 3.0f);
      dl->AddText(p, style_color(ImGuiCol_Text, 1.0f), text.c_str());
      dl->PopClipRect();
    }
  }

  c.active = false;
  return c.resp;
}

void plot_custom(std::string_view name, std::span<const PlotXY> extent,
                 std::function<void(ImDrawList*, const PlotTransform&)> paint) {
  Item it{Item::Kind::Custom, std::string(name), 0, 0, 0.0, {}, {}, extent, true};
  it.paint = std::move(paint);
  current().items.push_back(std::move(it));
}

void paint_plot_line(ImDrawList* dl, std::span<const PlotXY> points, const PlotTransform& t,
                     const PlotLineStyle& style) {
  std::vector<ColumnSpan> spans;
  std::vector<ScreenPt> scratch, merged;
  dl->PushClipRect(ImVec2(t.rect.x0, t.rect.y0), ImVec2(t.rect.x1, t.rect.y1), true);
  paint_line(dl, points, t, t.rect.expanded(4.0f), style, spans, scratch, merged);
  dl->PopClipRect();
}

void paint_plot_points(ImDrawList* dl, std::span<const PlotXY> points, const PlotTransform& t,
                       const PlotMarkerStyle& style) {
  MarkerStamp stamp;
  std::vector<std::uint64_t> marked;
  std::vector<ScreenPt> batch;
  dl->PushClipRect(ImVec2(t.rect.x0, t.rect.y0), ImVec2(t.rect.x1, t.rect.y1), true);
  draw_markers(dl, points, t, t.rect.expanded(4.0f).expanded(style.radius), style, stamp, marked,
               batch);
  dl->PopClipRect();
}

void plot_forget_all() {
  Memory& mem = memory();
  IM_ASSERT(!mem.cur.active);
  mem.plots.clear();
  mem.links.clear();
  mem.cursors.clear();
}

}  // namespace tv
