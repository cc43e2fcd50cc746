/*
 * Keeps a tree of panes and containers (tabs, rows, columns, grids), draws it with ImGui and lets
 * the user resize and rearrange it. The tree is a map from ids to tiles plus a root id; containers
 * list their children by id, and parents are found by searching. layout_ui() draws recursively
 * from the root and records the rectangle of each tile it reaches; find_drop_target() then reads
 * those rectangles to turn a pointer position into a target and side, and move_tile() applies the
 * drop. Removing and moving end in simplify(), which collapses needless containers, so a container
 * id may be gone after either.
 */
#include "platform/tiles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/fonts.h"

namespace tv::tiles {

const char* container_kind_name(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Tabs: return "Tabs";
    case ContainerKind::Horizontal: return "Horizontal";
    case ContainerKind::Vertical: return "Vertical";
    case ContainerKind::Grid: return "Grid";
  }
  return "Tabs";
}

// The salt's hash seeds the hash of the number, so trees with the same number but different salts
// get different ids.
ImGuiID tree_id(std::string_view salt, std::uint64_t n) {
  const ImGuiID seed = ImHashStr(salt.data(), salt.size(), 0);
  return ImHashData(&n, sizeof n, seed);
}

// ---- shape ------------------------------------------------------------------------------------

TileId Layout::add_pane() {
  // The new pane is not linked to anything yet. Put it under a container or make it the root
  // before anything calls simplify(), which drops tiles the root does not reach.
  const TileId t = next_id++;
  tiles.emplace(t, Tile{});
  return t;
}

TileId Layout::add_container(Container c) {
  const TileId t = next_id++;
  tiles.emplace(t, Tile{std::move(c)});
  return t;
}

// Null both for an unknown id and for a pane, so callers can use it as a test for "is a
// container".
const Container* Layout::container(TileId t) const {
  auto it = tiles.find(t);
  return it == tiles.end() || !it->second.container ? nullptr : &*it->second.container;
}

Container* Layout::container(TileId t) {
  auto it = tiles.find(t);
  return it == tiles.end() || !it->second.container ? nullptr : &*it->second.container;
}

// Parents are not stored: this scans the children of the containers, so its cost grows with the
// whole tree. The root and detached tiles have no parent.
std::optional<TileId> Layout::parent_of(TileId t) const {
  for (const auto& [id, tile] : tiles)
    if (tile.container &&
        std::find(tile.container->children.begin(), tile.container->children.end(), t) !=
            tile.container->children.end())
      return id;
  return std::nullopt;
}

std::vector<TileId> Layout::pane_order() const {
  std::vector<TileId> out;
  std::vector<TileId> stack;
  if (root) stack.push_back(*root);
  // Depth first with children in order; the guard stops at a malformed (cyclic) shape.
  std::size_t guard = tiles.size() * 4 + 4;
  while (!stack.empty() && guard-- > 0) {
    const TileId t = stack.back();
    stack.pop_back();
    auto it = tiles.find(t);
    if (it == tiles.end()) continue;
    if (it->second.is_pane()) {
      out.push_back(t);
      continue;
    }
    const auto& ch = it->second.container->children;
    // Pushed in reverse because the stack pops the last one first: children A, B, C go on as C, B,
    // A and come off as A, B, C.
    for (auto c = ch.rbegin(); c != ch.rend(); ++c) stack.push_back(*c);
  }
  return out;
}

// Climbs from the tile through its parents. A tile counts as within itself, and the step limit
// ends the walk if the parents form a cycle.
bool Layout::is_within(TileId t, TileId ancestor) const {
  std::optional<TileId> cur = t;
  for (std::size_t guard = 0; cur && guard <= tiles.size(); ++guard) {
    if (*cur == ancestor) return true;
    cur = parent_of(*cur);
  }
  return false;
}

// Swaps the id in place, so the new child inherits the old one's position, its share, and its role
// as the shown tab.
void Layout::replace_child(TileId parent, TileId old_child, TileId new_child) {
  Container* c = container(parent);
  if (!c) return;
  for (TileId& ch : c->children)
    if (ch == old_child) ch = new_child;
  if (c->active == old_child) c->active = new_child;
}

// Cuts only the link from the parent (or the root); the tile and its subtree stay in the map for
// the caller to reinsert or erase. The parent may be left with one child, no child or a stale
// active tab until simplify() runs.
void Layout::detach(TileId t) {
  if (root == t) {
    root.reset();
    return;
  }
  const auto p = parent_of(t);
  if (!p) return;
  Container* c = container(*p);
  auto it = std::find(c->children.begin(), c->children.end(), t);
  const auto i = static_cast<std::size_t>(it - c->children.begin());
  c->children.erase(it);
  // The shares may be shorter than the child list. Where the tile has one it must go too, or the
  // shares after it would belong to the wrong children.
  if (i < c->shares.size()) c->shares.erase(c->shares.begin() + static_cast<std::ptrdiff_t>(i));
}

void Layout::remove(TileId t) {
  if (!contains(t)) return;
  detach(t);
  // Erases the whole subtree without recursion. A container's children are put on the stack before
  // it is erased, since its list goes with it.
  std::vector<TileId> stack{t};
  while (!stack.empty()) {
    const TileId x = stack.back();
    stack.pop_back();
    auto it = tiles.find(x);
    if (it == tiles.end()) continue;
    if (it->second.container)
      for (TileId c : it->second.container->children) stack.push_back(c);
    tiles.erase(it);
  }
  simplify();
}

static bool is_linear(ContainerKind k) {
  return k == ContainerKind::Horizontal || k == ContainerKind::Vertical;
}

// Shares of a row, one per child, positive.
static std::vector<float> normalised_shares(const Container& c) {
  std::vector<float> s = c.shares;
  s.resize(c.children.size(), 1.0f);
  // The negated comparison also catches NaN. For three children, shares {2, -1} become {2, 1, 1}.
  for (float& v : s)
    if (!(v > 0.0f) || !std::isfinite(v)) v = 1.0f;
  return s;
}

// Takes a tile out of its place and inserts it beside the target or into a tab group with it. The
// root, and a target inside the moved subtree, are refused before anything changes, as either
// would cut the tree off from itself.
bool Layout::move_tile(TileId moved, TileId target, DropSide side) {
  if (!contains(moved) || !contains(target) || moved == target) return false;
  if (root == moved || is_within(target, moved)) return false;
  // Must be read before detach() removes the link; it tells a move within one grid from a move
  // into it.
  const auto old_parent = parent_of(moved);
  detach(moved);
  const auto parent = parent_of(target);
  Container* pc = parent ? container(*parent) : nullptr;

  if (side != DropSide::Tab && pc && pc->kind == ContainerKind::Grid && old_parent == parent) {
    // Within one grid: the moved pane takes the cell beside the target (a row in the target's
    // cell would leave the moved one's cell empty). Above and below are a row of the grid away.
    const auto i = static_cast<std::ptrdiff_t>(
        std::find(pc->children.begin(), pc->children.end(), target) - pc->children.begin());
    // The moved tile is already out, so one is added to get the column count the grid will have
    // afterwards. With B, C, D left of four tiles and a drop below B, the columns are 2 and the
    // index is 0 + 2, giving B, C, A, D: A lies under B. For a drop above, the extra 1 allows for
    // the target itself moving on by one cell.
    const auto cols = static_cast<std::ptrdiff_t>(grid_columns(pc->children.size() + 1));
    std::ptrdiff_t at = side == DropSide::Left    ? i
                        : side == DropSide::Right ? i + 1
                        : side == DropSide::Top   ? i + 1 - cols
                                                  : i + cols;
    // A drop above the first row or below the last one would point outside the list; it lands at
    // the nearest end.
    at = std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(pc->children.size()));
    pc->children.insert(pc->children.begin() + at, moved);
  } else if (side == DropSide::Tab) {
    // A target that is itself a tab group takes the tile as its last tab; a target inside a group
    // gets it as the next tab.
    if (Container* tc = container(target); tc && tc->kind == ContainerKind::Tabs) {
      tc->children.push_back(moved);
      tc->active = moved;
    } else if (pc && pc->kind == ContainerKind::Tabs) {
      auto it = std::find(pc->children.begin(), pc->children.end(), target);
      pc->children.insert(it + 1, moved);
      pc->active = moved;
    } else {
      // Neither the target nor its parent is a tab group, so a new group of the two takes the
      // target's place in the tree.
      Container tabs;
      tabs.kind = ContainerKind::Tabs;
      tabs.children = {target, moved};
      tabs.active = moved;
      const TileId t = add_container(std::move(tabs));
      if (parent) replace_child(*parent, target, t);
      else root = t;
    }
  } else {
    const ContainerKind dir = (side == DropSide::Left || side == DropSide::Right)
                                  ? ContainerKind::Horizontal
                                  : ContainerKind::Vertical;
    const bool before = side == DropSide::Left || side == DropSide::Top;
    // The parent already runs in the drop's direction, so no new container is needed. The target
    // gives up half its share and the others keep their size: a drop right of the first of {1, 1}
    // gives {0.5, 0.5, 1}.
    if (pc && pc->kind == dir) {
      pc->shares = normalised_shares(*pc);
      auto it = std::find(pc->children.begin(), pc->children.end(), target);
      const auto i = static_cast<std::size_t>(it - pc->children.begin());
      const float half = pc->shares[i] / 2.0f;
      pc->shares[i] = half;
      const std::size_t at = before ? i : i + 1;
      pc->children.insert(pc->children.begin() + static_cast<std::ptrdiff_t>(at), moved);
      pc->shares.insert(pc->shares.begin() + static_cast<std::ptrdiff_t>(at), half);
    } else {
      // Otherwise the target is wrapped in a new row or column with two equal halves, which takes
      // over the target's position and share in its parent.
      Container row;
      row.kind = dir;
      row.children = before ? std::vector<TileId>{moved, target} : std::vector<TileId>{target, moved};
      row.shares = {1.0f, 1.0f};
      const TileId t = add_container(std::move(row));
      if (parent) replace_child(*parent, target, t);
      else root = t;
    }
  }
  // The place the tile came from may now hold a single child or none; this folds it away.
  simplify();
  return true;
}

// Simplifies a subtree from the bottom up and returns the id that now stands in its place: the
// tile itself, its only remaining child, or nothing when it came out empty. The caller must store
// the result in place of the old id.
std::optional<TileId> Layout::simplify_tile(TileId t) {
  auto it = tiles.find(t);
  if (it == tiles.end()) return std::nullopt;
  if (it->second.is_pane()) return t;
  // A copy, because the recursive calls below erase entries from the map while this container's
  // children are being walked.
  Container c = *it->second.container;
  const std::vector<float> shares = normalised_shares(c);
  std::vector<TileId> kids;
  std::vector<float> kid_shares;
  for (std::size_t i = 0; i < c.children.size(); ++i) {
    const auto r = simplify_tile(c.children[i]);
    if (!r) continue;
    const Container* rc = container(*r);
    if (is_linear(c.kind) && rc && rc->kind == c.kind) {
      // A row inside a row of the same direction: its children join the outer row.
      const std::vector<float> inner = normalised_shares(*rc);
      const float sum = std::accumulate(inner.begin(), inner.end(), 0.0f);
      for (std::size_t j = 0; j < rc->children.size(); ++j) {
        kids.push_back(rc->children[j]);
        // The inner children split the share their row had, so nothing changes size on screen: an
        // inner row with share 2 and shares {1, 3} adds 0.5 and 1.5.
        kid_shares.push_back(shares[i] * inner[j] / sum);
      }
      // Only the inner container goes; its children live on in the outer one. This must come after
      // the copying, since rc points into the erased entry.
      tiles.erase(*r);
      continue;
    }
    kids.push_back(*r);
    kid_shares.push_back(shares[i]);
  }
  if (c.kind == ContainerKind::Tabs && !kids.empty() &&
      std::find(kids.begin(), kids.end(), c.active) == kids.end()) {
    // The shown tab went away: the one that took its place in the list, else the last.
    auto old = std::find(c.children.begin(), c.children.end(), c.active);
    // Covers a shown child that was replaced by its own only child: with A, B, C and B reduced to
    // X, the kids are A, X, C and position 1 selects X. An active id not in the old list gives the
    // list's length, which the minimum turns into the last kid.
    std::size_t pos = static_cast<std::size_t>(old - c.children.begin());
    c.active = kids[std::min(pos, kids.size() - 1)];
  }
  // Column and row sizes belong to the old number of cells; grid() fills empty lists with equal
  // sizes.
  if (c.kind == ContainerKind::Grid && kids.size() != c.children.size()) {
    c.col_shares.clear();
    c.row_shares.clear();
  }
  c.children = std::move(kids);
  c.shares = is_linear(c.kind) ? std::move(kid_shares) : std::vector<float>{};
  if (c.children.empty()) {
    tiles.erase(t);
    return std::nullopt;
  }
  // A container of one is replaced by that child, whatever its kind, so a tab group with a single
  // tab loses its strip.
  if (c.children.size() == 1) {
    const TileId only = c.children[0];
    tiles.erase(t);
    return only;
  }
  tiles[t].container = std::move(c);
  return t;
}

void Layout::simplify() {
  // With no root there is nothing to measure reachability from, so the tiles are left alone.
  if (!root) return;
  root = simplify_tile(*root);
  // Tiles no longer reachable from the root are dropped.
  std::vector<TileId> reach;
  if (root) {
    std::vector<TileId> stack{*root};
    while (!stack.empty()) {
      const TileId t = stack.back();
      stack.pop_back();
      reach.push_back(t);
      if (const Container* c = container(t))
        for (TileId ch : c->children) stack.push_back(ch);
    }
  }
  for (auto it = tiles.begin(); it != tiles.end();)
    it = std::find(reach.begin(), reach.end(), it->first) == reach.end() ? tiles.erase(it)
                                                                          : std::next(it);
}

// Holds what the last layout_ui() drew. A tile behind another tab has no rectangle, because only
// the shown tab is laid out.
std::optional<ImRect> Layout::rect_of(TileId t) const {
  auto it = rects_.find(t);
  if (it == rects_.end()) return std::nullopt;
  return it->second;
}

std::optional<ImRect> Layout::tab_rect_of(TileId t) const {
  auto it = tab_rects_.find(t);
  if (it == tab_rects_.end()) return std::nullopt;
  return it->second;
}

// ---- behaviour defaults -----------------------------------------------------------------------

std::string LayoutBehavior::tab_title_for_tile(const Layout& layout, TileId t) {
  auto it = layout.tiles.find(t);
  if (it == layout.tiles.end()) return "MISSING TILE";
  if (it->second.is_pane()) return pane_title(t);
  return container_kind_name(it->second.container->kind);
}

void LayoutBehavior::drag_preview_ui(const std::string& title) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  // Offset from the pointer so the title does not cover the drop position; NoInputs keeps this
  // window out of hover tests. The Tooltip flag also exempts it from paint_window_shadows().
  ImGui::SetNextWindowPos(ImVec2(m.x + 12.0f, m.y + 8.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.75f);
  ImGui::Begin("##tile_drag_preview", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_Tooltip);
  ImGui::TextUnformatted(title.c_str());
  ImGui::End();
  ImGui::PopStyleVar();
}

float LayoutBehavior::drag_strip_height() {
  return ImGui::GetFrameHeight() + 2.0f * kPanePadding;
}

// ---- drawing ----------------------------------------------------------------------------------

namespace {

// Smallest size, in pixels, to which dragging a divider shrinks a neighbour, as long as the two
// have room for it.
constexpr float kMinTile = 32.0f;

// Walks the tree for one layout_ui() call. tile() picks the method for the tile's kind, and the
// container methods call tile() again with each child's rectangle.
struct Drawer {
  Layout& L;
  LayoutBehavior& B;
  // One id serves the grips of all panes; the layout's press_ tells which pane was pressed.
  ImGuiID grip_id = 0;

  void tile(TileId t, const ImRect& r) {
    auto it = L.tiles.find(t);
    if (it == L.tiles.end()) return;
    // Recorded before drawing, so a pane too small to draw still has an entry.
    L.rects_[t] = r;
    if (it->second.is_pane()) {
      const auto p = L.parent_of(t);
      const Container* pc = p ? L.container(*p) : nullptr;
      // A pane in a tab group is dragged by its tab, so its own top strip must not start a drag as
      // well.
      pane(t, r, pc && pc->kind == ContainerKind::Tabs);
      return;
    }
    switch (it->second.container->kind) {
      case ContainerKind::Tabs: tabs(t, r); break;
      case ContainerKind::Horizontal:
      case ContainerKind::Vertical: linear(t, r); break;
      case ContainerKind::Grid: grid(t, r); break;
    }
  }

  void pane(TileId t, const ImRect& r, bool in_tabs) {
    // ImGui reads a child size of zero as "use the remaining space", so a collapsed pane would
    // spill over its neighbours.
    if (r.GetWidth() < 1.0f || r.GetHeight() < 1.0f) return;
    ImGui::SetCursorScreenPos(r.Min);
    ImGui::PushID(static_cast<int>(t));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPanePadding, kPanePadding));
    ImGui::BeginChild("##pane", r.GetSize(), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Popped as soon as the child window has taken the padding, so windows opened by pane_ui() do
    // not inherit it.
    ImGui::PopStyleVar();
    // Runs before the strip test so that the pane's widgets get the press first; one that took it
    // leaves ActiveId non-zero.
    B.pane_ui(t);
    if (!in_tabs) {
      // A press on the pane's top strip that no widget took starts a drag of the pane.
      ImGuiContext& g = *GImGui;
      const ImRect strip(r.Min, ImVec2(r.Max.x, r.Min.y + B.drag_strip_height()));
      if (ImGui::IsMouseClicked(0) && g.ActiveId == 0 && !L.drag_ &&
          strip.Contains(g.IO.MousePos) &&
          ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        // Only remembers the press; layout_ui() turns it into a drag once the pointer has moved
        // far enough. Taking the active id keeps ImGui from using the same press for something
        // else, such as moving the window.
        L.press_ = t;
        ImGui::SetActiveID(grip_id, ImGui::GetCurrentWindow());
      }
    }
    ImGui::EndChild();
    ImGui::PopID();
  }

  void tabs(TileId t, const ImRect& r) {
    Container& c = *L.container(t);
    if (std::find(c.children.begin(), c.children.end(), c.active) == c.children.end())
      c.active = c.children.empty() ? 0 : c.children.front();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    const ImRect strip(r.Min, ImVec2(r.Max.x, std::min(r.Max.y, r.Min.y + h)));
    L.strip_rects_[t] = strip;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(strip.Min, strip.Max, ImGui::GetColorU32(ImGuiCol_TitleBg));
    float x = strip.Min.x;
    ImGui::PushID(static_cast<int>(t));
    const std::vector<TileId> kids = c.children;  // a click below may reorder nothing, but be safe
    for (TileId ch : kids) {
      const std::string title = ui_text(B.tab_title_for_tile(L, ch));
      const float w = std::max(24.0f, ImGui::CalcTextSize(title.c_str(), nullptr, true).x +
                                          2.0f * style.FramePadding.x);
      // Tabs past the end of the strip are cut off there. Those with no width left are skipped
      // below and can be neither seen nor clicked.
      const ImRect tr(ImVec2(x, strip.Min.y), ImVec2(std::min(x + w, strip.Max.x), strip.Max.y));
      x += w + 1.0f;
      L.tab_rects_[ch] = tr;
      if (tr.GetWidth() <= 0.0f) continue;
      // The id comes from the tile, not the title, so a title that changes while the mouse is held
      // does not break the press.
      ImGui::PushID(static_cast<int>(ch));
      const ImGuiID id = ImGui::GetID("##tab");
      ImGui::PopID();
      ImGui::ItemSize(ImVec2(0, 0));
      if (!ImGui::ItemAdd(tr, id)) continue;
      bool hovered = false, held = false;
      // Switches on the press instead of the release, so a tab being dragged is already the shown
      // one.
      if (ImGui::ButtonBehavior(tr, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick))
        c.active = ch;
      // IsMouseDragging() waits for ImGui's drag threshold, so a plain click only selects the tab.
      if (held && !L.drag_ && ImGui::IsMouseDragging(0)) L.drag_ = ch;
      const ImGuiCol col = c.active == ch ? ImGuiCol_TabActive
                                          : (hovered ? ImGuiCol_TabHovered : ImGuiCol_Tab);
      dl->AddRectFilled(tr.Min, tr.Max, ImGui::GetColorU32(col), 3.0f,
                        ImDrawFlags_RoundCornersTop);
      ImGui::RenderTextClipped(ImVec2(tr.Min.x + style.FramePadding.x, tr.Min.y), tr.Max,
                               title.c_str(), nullptr, nullptr, ImVec2(0.0f, 0.5f), &tr);
    }
    ImGui::PopID();
    if (!c.children.empty())
      tile(c.active, ImRect(ImVec2(r.Min.x, strip.Max.y), r.Max));
  }

  // A divider between two spans; returns the pointer movement along the axis while held.
  float divider(const ImRect& r, ImGuiID id, bool horizontal) {
    ImGui::ItemSize(ImVec2(0, 0));
    if (!ImGui::ItemAdd(r, id)) return 0.0f;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(r, id, &hovered, &held);
    if (hovered || held) {
      ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
      ImGui::GetWindowDrawList()->AddRectFilled(r.Min, r.Max,
                                                ImGui::GetColorU32(ImGuiCol_SeparatorHovered));
    }
    if (!held) return 0.0f;
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return horizontal ? d.x : d.y;
  }

  // Moves `delta` pixels of share from one neighbour to the other, both kept above kMinTile.
  static void shift_shares(std::vector<float>& s, std::size_t i, float delta, float span) {
    // Works in pixels, then converts back, leaving the sum of the shares unchanged. With shares
    // {1, 1}, a span of 200 and a delta of 150, the sides would be 250 and -50; clamping gives 168
    // and 32, stored as 1.68 and 0.32.
    const float sum = std::accumulate(s.begin(), s.end(), 0.0f);
    if (span <= 0.0f || sum <= 0.0f) return;
    const float px = span / sum;
    float a = s[i] * px + delta, b = s[i + 1] * px - delta;
    const float both = s[i] * px + s[i + 1] * px;
    // When the two together have less than twice kMinTile, the limit falls to half of what they
    // have, so the clamp's lower bound cannot exceed its upper one.
    const float lo = std::min(kMinTile, both / 2.0f);
    a = std::clamp(a, lo, both - lo);
    b = both - a;
    s[i] = a / px;
    s[i + 1] = b / px;
  }

  // Positions of n spans over [lo, hi) separated by gaps.
  static std::vector<std::pair<float, float>> spans(float lo, float hi, const std::vector<float>& s,
                                                    float gap) {
    // Gaps are taken off before the rest is divided by share: from 0 to 210 with a gap of 10,
    // shares {1, 3} give 0 to 50 and 60 to 210.
    std::vector<std::pair<float, float>> out;
    const float sum = std::accumulate(s.begin(), s.end(), 0.0f);
    const float avail = std::max(0.0f, hi - lo - gap * static_cast<float>(s.size() - 1));
    float x = lo;
    for (float v : s) {
      const float w = sum > 0.0f ? avail * v / sum : 0.0f;
      out.emplace_back(x, x + w);
      x += w + gap;
    }
    return out;
  }

  void linear(TileId t, const ImRect& r) {
    Container& c = *L.container(t);
    // Stored back so that there is one positive share per child, as shift_shares() indexes the
    // list by divider.
    c.shares = normalised_shares(c);
    const bool horiz = c.kind == ContainerKind::Horizontal;
    const float gap = B.gap_width();
    const float lo = horiz ? r.Min.x : r.Min.y, hi = horiz ? r.Max.x : r.Max.y;
    const auto sp = spans(lo, hi, c.shares, gap);
    const float span = std::max(0.0f, hi - lo - gap * static_cast<float>(sp.size() - 1));
    ImGui::PushID(static_cast<int>(t));
    for (std::size_t i = 0; i + 1 < sp.size(); ++i) {
      const ImRect d = horiz ? ImRect(sp[i].second, r.Min.y, sp[i + 1].first, r.Max.y)
                             : ImRect(r.Min.x, sp[i].second, r.Max.x, sp[i + 1].first);
      const float delta = divider(d, ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), horiz);
      if (delta != 0.0f) shift_shares(c.shares, i, delta, span);
    }
    ImGui::PopID();
    const std::vector<TileId> kids = c.children;
    // Computed again after the dividers, so a resize shows in the same frame.
    const auto sp2 = spans(lo, hi, c.shares, gap);
    for (std::size_t i = 0; i < kids.size(); ++i)
      tile(kids[i], horiz ? ImRect(sp2[i].first, r.Min.y, sp2[i].second, r.Max.y)
                          : ImRect(r.Min.x, sp2[i].first, r.Max.x, sp2[i].second));
  }

  void grid(TileId t, const ImRect& r) {
    Container& c = *L.container(t);
    const std::size_t n = c.children.size();
    if (n == 0) return;
    const auto cols = grid_columns(n);
    // Rounded up so the last row may be partly empty: five children in three columns need two
    // rows.
    const std::size_t rows = (n + cols - 1) / cols;
    // A changed count makes the old sizes meaningless, so the columns start again at equal widths;
    // rows are treated alike.
    if (c.col_shares.size() != cols) c.col_shares.assign(cols, 1.0f);
    if (c.row_shares.size() != rows) c.row_shares.assign(rows, 1.0f);
    const float gap = B.gap_width();
    const float wspan = std::max(0.0f, r.GetWidth() - gap * static_cast<float>(cols - 1));
    const float hspan = std::max(0.0f, r.GetHeight() - gap * static_cast<float>(rows - 1));
    ImGui::PushID(static_cast<int>(t));
    {
      const auto xs = spans(r.Min.x, r.Max.x, c.col_shares, gap);
      for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const float delta = divider(ImRect(xs[i].second, r.Min.y, xs[i + 1].first, r.Max.y),
                                    ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), true);
        if (delta != 0.0f) shift_shares(c.col_shares, i, delta, wspan);
      }
      const auto ys = spans(r.Min.y, r.Max.y, c.row_shares, gap);
      for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        // The offset keeps row divider ids apart from the column divider ids, which count from 0
        // under the same pushed id.
        const float delta = divider(ImRect(r.Min.x, ys[i].second, r.Max.x, ys[i + 1].first),
                                    ImGui::GetCurrentWindow()->GetID(static_cast<int>(1000 + i)), false);
        if (delta != 0.0f) shift_shares(c.row_shares, i, delta, hspan);
      }
    }
    ImGui::PopID();
    const auto xs = spans(r.Min.x, r.Max.x, c.col_shares, gap);
    const auto ys = spans(r.Min.y, r.Max.y, c.row_shares, gap);
    const std::vector<TileId> kids = c.children;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // Cells fill row by row: with three columns, child 4 is in column 1 of row 1, counting from
      // 0.
      const auto& x = xs[i % cols];
      const auto& y = ys[i / cols];
      tile(kids[i], ImRect(x.first, y.first, x.second, y.second));
    }
  }
};

}  // namespace

// The smallest number whose square holds n cells, so 4 gives 2 and 5 gives 3. The two loops
// correct a square root that was rounded the wrong way.
std::size_t grid_columns(std::size_t n) {
  if (n == 0) return 0;
  auto cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  while (cols * cols < n) ++cols;
  while (cols > 1 && (cols - 1) * (cols - 1) >= n) --cols;
  return cols;
}

// Reads the rectangles of the current drawing pass, so it has to run after the tiles are drawn.
// Strips are tested before panes, and a hit inside the dragged tile's own subtree gives no target.
std::optional<DropTarget> find_drop_target(const Layout& L, TileId dragged, ImVec2 p) {
  // A tab strip takes the tile into that tab group.
  for (const auto& [t, strip] : L.strip_rects_) {
    if (!strip.Contains(p) || !L.contains(t) || L.is_within(t, dragged)) continue;
    const auto r = L.rect_of(t);
    return DropTarget{t, DropSide::Tab, r ? *r : strip};
  }
  for (const auto& [t, r] : L.rects_) {
    auto it = L.tiles.find(t);
    if (it == L.tiles.end() || !it->second.is_pane() || !r.Contains(p)) continue;
    if (L.is_within(t, dragged)) return std::nullopt;
    // A pane inside a tab group stands for the group.
    TileId target = t;
    ImRect tr = r;
    if (const auto parent = L.parent_of(t)) {
      const Container* pc = L.container(*parent);
      if (pc && pc->kind == ContainerKind::Tabs && !L.is_within(*parent, dragged)) {
        target = *parent;
        if (const auto pr = L.rect_of(*parent)) tr = *pr;
      }
    }
    // The position is measured within the pane under the pointer, while the preview uses tr, which
    // is the whole group's rectangle for a pane in tabs. The minimum of 1 avoids dividing by zero.
    const float u = (p.x - r.Min.x) / std::max(1.0f, r.GetWidth());
    const float v = (p.y - r.Min.y) / std::max(1.0f, r.GetHeight());
    // The middle half in both directions joins as a tab; outside it the nearest edge decides. At u
    // = 0.1 and v = 0.4 the smallest distance is 0.1, to the left edge.
    if (u > 0.25f && u < 0.75f && v > 0.25f && v < 0.75f)
      return DropTarget{target, DropSide::Tab, tr};
    const float dl = u, dr = 1.0f - u, dt = v, db = 1.0f - v;
    const float m = std::min({dl, dr, dt, db});
    const ImVec2 c = tr.GetCenter();
    // Comparing floats for equality works here because m is one of these four values. Ties go to
    // left, right, top, then bottom.
    if (m == dl) return DropTarget{target, DropSide::Left, ImRect(tr.Min, ImVec2(c.x, tr.Max.y))};
    if (m == dr) return DropTarget{target, DropSide::Right, ImRect(ImVec2(c.x, tr.Min.y), tr.Max)};
    if (m == dt) return DropTarget{target, DropSide::Top, ImRect(tr.Min, ImVec2(tr.Max.x, c.y))};
    return DropTarget{target, DropSide::Bottom, ImRect(ImVec2(tr.Min.x, c.y), tr.Max)};
  }
  return std::nullopt;
}

// Draws the layout into the remaining space of the current window, then advances the pane press
// and the drag. The drag comes last because it needs this frame's rectangles and because a drop
// changes the tree, which must not happen while the drawing code holds references into it.
void layout_ui(Layout& L, LayoutBehavior& B) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect area(p0, ImVec2(p0.x + std::max(0.0f, avail.x), p0.y + std::max(0.0f, avail.y)));
  ImGui::PushID(static_cast<int>(L.id));
  Drawer d{L, B, ImGui::GetID("##tile_grip")};
  // Emptied each frame, or tiles that are gone or hidden could still be hit as drop targets.
  L.rects_.clear();
  L.tab_rects_.clear();
  L.strip_rects_.clear();
  if (L.root) d.tile(*L.root, area);

  ImGuiContext& g = *GImGui;
  const bool down = ImGui::IsMouseDown(0);
  if (L.press_) {
    // Released before the pointer moved far enough, or the pane was removed meanwhile: the press
    // ends without a drag.
    if (!down || !L.contains(*L.press_)) {
      L.press_.reset();
      if (g.ActiveId == d.grip_id) ImGui::ClearActiveID();
    } else {
      // ImGui drops an active id that no item submits during a frame, and the grip has no item of
      // its own.
      ImGui::KeepAliveID(d.grip_id);
      if (ImGui::IsMouseDragging(0)) {
        L.drag_ = L.press_;
        L.press_.reset();
      }
    }
  }
  if (L.drag_) {
    // The dragged tile can be removed while the button is held, for instance by a pane's own code.
    if (!L.contains(*L.drag_)) {
      L.drag_.reset();
    } else if (down) {
      // A drag begun on a tab is held by that tab's own id, so the grip is kept alive only when it
      // is the active one.
      if (g.ActiveId == d.grip_id) ImGui::KeepAliveID(d.grip_id);
      const auto target = find_drop_target(L, *L.drag_, g.IO.MousePos);
      if (target) {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImVec4 sel = ImGui::GetStyleColorVec4(ImGuiCol_DragDropTarget);
        fg->AddRectFilled(target->preview.Min, target->preview.Max,
                          ImGui::GetColorU32(ImVec4(sel.x, sel.y, sel.z, 0.25f)), 4.0f);
        fg->AddRect(target->preview.Min, target->preview.Max,
                    ImGui::GetColorU32(ImVec4(sel.x, sel.y, sel.z, 0.7f)), 4.0f);
      }
      B.drag_preview_ui(ui_text(B.tab_title_for_tile(L, *L.drag_)));
    } else {
      // The target is looked up afresh at the release position. Without one the tile stays where
      // it was; otherwise the new arrangement appears in the next frame.
      if (const auto target = find_drop_target(L, *L.drag_, g.IO.MousePos))
        L.move_tile(*L.drag_, target->tile, target->side);
      L.drag_.reset();
      if (g.ActiveId == d.grip_id) ImGui::ClearActiveID();
    }
  }
  // The tiles were placed by hand and moved the cursor, so it goes back to the start and one item
  // reserves the whole area for whatever follows.
  ImGui::SetCursorScreenPos(p0);
  ImGui::Dummy(ImVec2(area.GetWidth(), area.GetHeight()));
  ImGui::PopID();
}

}  // namespace tv::tiles
