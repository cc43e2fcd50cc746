// A docking-tile layout: a tree of pane tiles and containers (tabs, horizontal and vertical
// rows, grids), drawn each frame into the current window's remaining space. The program
// supplies what a pane shows and what its tab is called through a behaviour object. The user
// switches tabs, resizes rows, columns and grid cells by their dividers and rearranges the tree
// by dragging a tab (or a pane's top strip) into a tab group or beside another tile, with a
// see-through preview of where it lands.
//
//   tiles::Tree<int> tree = tiles::new_grid<int>(tiles::tree_id("tiles", 0), {1, 2, 3});
//   struct B : tiles::Behavior<int> { … } behavior;
//   tiles::tree_ui(tree, behavior);   // inside a window, every frame
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace tv::tiles {

using TileId = std::uint64_t;

enum class ContainerKind : std::uint8_t { Tabs, Horizontal, Vertical, Grid };

// "Tabs", "Horizontal", "Vertical", "Grid".
const char* container_kind_name(ContainerKind kind);

struct Container {
  ContainerKind kind = ContainerKind::Tabs;
  std::vector<TileId> children;
  TileId active = 0;                      // Tabs: the child shown (a missing id shows the first)
  std::vector<float> shares;              // Horizontal / Vertical: one weight per child
  std::vector<float> col_shares, row_shares;  // Grid: one weight per column and per row
};

// A tile is a pane (no container) or a container.
struct Tile {
  std::optional<Container> container;
  bool is_pane() const { return !container.has_value(); }
};

// Where a dragged tile goes relative to the tile it is dropped on.
enum class DropSide : std::uint8_t { Tab, Left, Right, Top, Bottom };

struct DropTarget {
  TileId tile = 0;
  DropSide side = DropSide::Tab;
  ImRect preview;  // the part of the screen the tile would take
};

// The shape of a tree: its tiles without the panes' values. The run-time members hold the
// geometry and the drag of the last frame; they are not part of the shape.
class Layout {
 public:
  ImGuiID id = 0;
  std::optional<TileId> root;
  std::map<TileId, Tile> tiles;
  TileId next_id = 1;

  TileId add_pane();
  TileId add_container(Container c);

  bool contains(TileId t) const { return tiles.count(t) != 0; }
  const Container* container(TileId t) const;
  Container* container(TileId t);
  std::optional<TileId> parent_of(TileId t) const;
  // Pane tiles in drawing order (depth first, children in order).
  std::vector<TileId> pane_order() const;
  // Whether `t` is `ancestor` or lies below it.
  bool is_within(TileId t, TileId ancestor) const;

  // Takes a tile (and what lies below it) out of the tree.
  void remove(TileId t);
  // Moves `moved` next to `target` (or into its tab group); false, and nothing changed, when
  // the move is impossible (unknown tiles, the target inside the moved tile, or the root).
  // Beside a tile of the grid it already lies in, it takes the grid cell on that side.
  bool move_tile(TileId moved, TileId target, DropSide side);
  // Drops empty containers, replaces a container that has one child by that child and joins a
  // row nested in a row of the same direction.
  void simplify();

  // ---- geometry of the last frame (run time) ----
  std::optional<ImRect> rect_of(TileId t) const;      // a tile's whole area
  std::optional<ImRect> tab_rect_of(TileId t) const;  // the tab button of a tile in a tab group
  std::optional<TileId> dragged() const { return drag_; }

  // Internal state of the drawing code.
  std::map<TileId, ImRect> rects_;
  std::map<TileId, ImRect> tab_rects_;
  std::map<TileId, ImRect> strip_rects_;  // tab strips of tab groups
  std::optional<TileId> press_;           // pressed, not yet dragged
  std::optional<TileId> drag_;

 private:
  void replace_child(TileId parent, TileId old_child, TileId new_child);
  void detach(TileId t);
  std::optional<TileId> simplify_tile(TileId t);
};

// What the program supplies for the drawing, over tile ids.
class LayoutBehavior {
 public:
  virtual ~LayoutBehavior() = default;
  // Draws a pane's contents; the current window is a child window filling the pane.
  virtual void pane_ui(TileId pane) = 0;
  // The tab title of a pane tile.
  virtual std::string pane_title(TileId pane) = 0;
  // A pane tile's title from pane_title, a container's kind name, "MISSING TILE" for an id
  // that is not in the tree.
  virtual std::string tab_title_for_tile(const Layout& layout, TileId t);
  // The see-through label that follows the pointer while a tile is dragged.
  virtual void drag_preview_ui(const std::string& title);
  // The height of a pane's top strip from which a pane outside a tab group is dragged.
  virtual float drag_strip_height();
  // The space between tiles, which is also the grip of the dividers.
  virtual float gap_width() { return 4.0f; }
};

// Draws the tree in the current window's remaining content area.
void layout_ui(Layout& layout, LayoutBehavior& behavior);

// The drop target under `pointer` while `dragged` is being dragged, from the last frame's
// geometry.
std::optional<DropTarget> find_drop_target(const Layout& layout, TileId dragged, ImVec2 pointer);

// Columns of a grid of n tiles: ⌈√n⌉.
std::size_t grid_columns(std::size_t n);

// The inner margin of a pane's child window.
inline constexpr float kPanePadding = 4.0f;

// The identity of a tree made from a text and a number ("tiles" and a tab index).
ImGuiID tree_id(std::string_view salt, std::uint64_t n);

// ---- trees over pane values -------------------------------------------------------------------

template <class P>
struct Tree {
  Layout layout;
  std::map<TileId, P> panes;

  const P* pane(TileId t) const {
    auto it = panes.find(t);
    return it == panes.end() ? nullptr : &it->second;
  }
  // The panes in drawing order.
  std::vector<P> pane_values() const {
    std::vector<P> out;
    for (TileId t : layout.pane_order())
      if (const P* p = pane(t)) out.push_back(*p);
    return out;
  }
  // The tile that holds the first pane equal to p.
  std::optional<TileId> find_pane(const P& p) const {
    for (TileId t : layout.pane_order())
      if (const P* q = pane(t); q && *q == p) return t;
    return std::nullopt;
  }
};

template <class P>
class Behavior {
 public:
  virtual ~Behavior() = default;
  virtual void pane_ui(P& pane) = 0;
  virtual std::string tab_title_for_pane(const P& pane) = 0;
  virtual void drag_preview_ui(const std::string& title) { default_.drag_preview_ui(title); }

 private:
  struct Default final : LayoutBehavior {
    void pane_ui(TileId) override {}
    std::string pane_title(TileId) override { return {}; }
  } default_;
};

// A grid container over the panes (an empty tree when there is none).
template <class P>
Tree<P> new_grid(ImGuiID id, std::vector<P> panes) {
  Tree<P> tree;
  tree.layout.id = id;
  if (panes.empty()) return tree;
  Container grid;
  grid.kind = ContainerKind::Grid;
  for (auto& p : panes) {
    const TileId t = tree.layout.add_pane();
    tree.panes.emplace(t, std::move(p));
    grid.children.push_back(t);
  }
  tree.layout.root = tree.layout.add_container(std::move(grid));
  return tree;
}

namespace detail {
template <class P>
struct Adapter final : LayoutBehavior {
  Tree<P>& tree;
  Behavior<P>& behavior;
  Adapter(Tree<P>& t, Behavior<P>& b) : tree(t), behavior(b) {}
  void pane_ui(TileId t) override {
    auto it = tree.panes.find(t);
    if (it != tree.panes.end()) behavior.pane_ui(it->second);
  }
  std::string pane_title(TileId t) override {
    auto it = tree.panes.find(t);
    return it == tree.panes.end() ? std::string() : behavior.tab_title_for_pane(it->second);
  }
  void drag_preview_ui(const std::string& title) override { behavior.drag_preview_ui(title); }
};
}  // namespace detail

template <class P>
void tree_ui(Tree<P>& tree, Behavior<P>& behavior) {
  detail::Adapter<P> adapter(tree, behavior);
  layout_ui(tree.layout, adapter);
  // Panes whose tiles left the tree are forgotten.
  for (auto it = tree.panes.begin(); it != tree.panes.end();)
    it = tree.layout.contains(it->first) ? std::next(it) : tree.panes.erase(it);
}

// The tab title of any tile of a tree, as the drawing shows it.
template <class P>
std::string tab_title_for_tile(Tree<P>& tree, Behavior<P>& behavior, TileId t) {
  detail::Adapter<P> adapter(tree, behavior);
  return adapter.tab_title_for_tile(tree.layout, t);
}

}  // namespace tv::tiles
