/*
 * Turns window rectangles into fractions of the central area and back, lays windows out in a grid,
 * and works out where a moved or resized window should snap. The functions keep no state: each
 * takes rectangles and returns a geometry, or nothing when the window should stay as it is. A
 * placement holds x, y, width and height as fractions, so the same placement follows the area when
 * its size changes. Snapping relies on that conversion to tell a resize from a window at rest.
 */
#include "shell/workspace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/tiles.h"

namespace tv {

bool central_area_changed(const std::optional<std::array<float, 4>>& previous, const ImRect& r) {
  // With no earlier area there is nothing to compare, so the first one does not count as a change.
  if (!previous) return false;
  const auto& p = *previous;
  const float pw = p[2] - p[0], ph = p[3] - p[1];
  return std::fabs(p[0] - r.Min.x) > 0.5f || std::fabs(p[1] - r.Min.y) > 0.5f ||
         std::fabs(pw - r.GetWidth()) > 0.5f || std::fabs(ph - r.GetHeight()) > 0.5f;
}

std::array<float, 4> central_rect_record(const ImRect& r) {
  return {r.Min.x, r.Min.y, r.Max.x, r.Max.y};
}

WindowGeometry placement_geometry(const Placement& p, const ImRect& r) {
  const float w = r.GetWidth(), h = r.GetHeight();
  WindowGeometry g;
  g.pos = {r.Min.x + p[0] * w, r.Min.y + p[1] * h};
  g.size = std::array<float, 2>{std::max(p[2] * w, kMinFloatW), std::max(p[3] * h, kMinFloatH)};
  return g;
}

// The divisors are at least 1, so an empty area cannot cause a division by zero. In an area from x
// = 100 to 1100, a window from 350 to 850 gives x 0.25 and width 0.5.
Placement placement_from_rect(const ImRect& s, const ImRect& r) {
  const float w = std::max(r.GetWidth(), 1.0f), h = std::max(r.GetHeight(), 1.0f);
  return {(s.Min.x - r.Min.x) / w, (s.Min.y - r.Min.y) / h, s.GetWidth() / w, s.GetHeight() / h};
}

WindowGeometry grid_cell_geometry(std::size_t i, std::size_t n, const ImRect& r, ImVec2 m) {
  const std::size_t cols = std::max<std::size_t>(1, tiles::grid_columns(n));
  // Rounded up: 5 windows in 3 columns need (5 + 2) / 3 = 2 rows. With n = 0 this is 0, hence the
  // minimum of 1 below.
  const std::size_t rows = (n + cols - 1) / cols;
  const float cw = r.GetWidth() / static_cast<float>(cols);
  const float ch = r.GetHeight() / static_cast<float>(std::max<std::size_t>(rows, 1));
  WindowGeometry g;
  g.pos = {r.Min.x + cw * static_cast<float>(i % cols),
           r.Min.y + ch * static_cast<float>(i / cols)};
  // The minimum applies inside the margins: a 50 wide cell with a margin of 16 gives 60 + 16 = 76,
  // wider than the cell.
  g.size = std::array<float, 2>{std::max(cw - m.x, 60.0f) + m.x, std::max(ch - m.y, 30.0f) + m.y};
  return g;
}

namespace {

// The x (or y) edges a window can snap to: the area's, then every other window's.
std::vector<float> candidates(const ImRect& area, std::span<const ImRect> others, bool x) {
  std::vector<float> c{x ? area.Min.x : area.Min.y, x ? area.Max.x : area.Max.y};
  for (const ImRect& o : others) {
    c.push_back(x ? o.Min.x : o.Min.y);
    c.push_back(x ? o.Max.x : o.Max.y);
  }
  return c;
}

// The new start of a span [lo, lo + len] whose start or end meets the nearest candidate.
std::optional<float> snap_span(float lo, float len, const std::vector<float>& cands) {
  std::optional<float> best;
  float best_d = kSnapDistance;
  bool found = false;
  for (float c : cands) {
    const float d_lo = std::fabs(c - lo);
    if (d_lo <= kSnapDistance && (!found || d_lo < best_d)) {
      best_d = d_lo;
      best = c;
      found = true;
    }
    const float d_hi = std::fabs(c - (lo + len));
    if (d_hi <= kSnapDistance && (!found || d_hi < best_d)) {
      best_d = d_hi;
      // The end meets the candidate, so the start moves back by the unchanged length.
      best = c - len;
      found = true;
    }
  }
  return best;
}

// The candidate nearest to an edge, within the snapping distance (ties: the earlier one).
std::optional<float> snap_edge(float edge, const std::vector<float>& cands) {
  std::optional<float> best;
  float best_d = 0.0f;
  for (float c : cands) {
    const float d = std::fabs(c - edge);
    if (d <= kSnapDistance && (!best || d < best_d)) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

// `others` must not contain the window itself: its own edges, at distance 0, would win over real
// candidates.
std::optional<WindowGeometry> snap_window(const ImRect& rect, bool dragged,
                                          const std::optional<Placement>& placement,
                                          std::span<const ImRect> others, const ImRect& area,
                                          ImVec2 m) {
  const auto xs = candidates(area, others, true);
  const auto ys = candidates(area, others, false);
  if (dragged) {
    const auto nx = snap_span(rect.Min.x, rect.GetWidth(), xs);
    const auto ny = snap_span(rect.Min.y, rect.GetHeight(), ys);
    if (!nx && !ny) return std::nullopt;
    WindowGeometry g;
    g.pos = {nx.value_or(rect.Min.x), ny.value_or(rect.Min.y)};
    if (g.pos[0] == rect.Min.x && g.pos[1] == rect.Min.y) return std::nullopt;  // already there
    return g;
  }
  if (!placement) return std::nullopt;
  const WindowGeometry expected = placement_geometry(*placement, area);
  // A resize from the left or top edge moves this corner too, so only the right and bottom edges
  // snap.
  if (std::fabs(rect.Min.x - expected.pos[0]) > 0.5f ||
      std::fabs(rect.Min.y - expected.pos[1]) > 0.5f)
    return std::nullopt;
  const float ew = (*expected.size)[0], eh = (*expected.size)[1];
  if (std::fabs(rect.GetWidth() - ew) <= 0.5f && std::fabs(rect.GetHeight() - eh) <= 0.5f)
    return std::nullopt;
  float right = rect.Max.x, bottom = rect.Max.y;
  bool snapped = false;
  // Only an edge that differs from the placement may snap, so widening a window leaves its bottom
  // alone. With x = 100, a placed width of 400 and the right edge now at 520, a candidate at 515
  // within reach gives a width of 415.
  if (std::fabs(right - (rect.Min.x + ew)) > 0.5f)
    if (const auto c = snap_edge(right, xs)) {
      right = *c;
      snapped = true;
    }
  if (std::fabs(bottom - (rect.Min.y + eh)) > 0.5f)
    if (const auto c = snap_edge(bottom, ys)) {
      bottom = *c;
      snapped = true;
    }
  const float nw = right - rect.Min.x, nh = bottom - rect.Min.y;
  if (!snapped || nw < kMinFloatW || nh < kMinFloatH) return std::nullopt;
  WindowGeometry g;
  g.pos = {rect.Min.x, rect.Min.y};
  g.size = std::array<float, 2>{std::max(nw - m.x, 60.0f) + m.x, std::max(nh - m.y, 30.0f) + m.y};
  return g;
}

}  // namespace tv
