// The 2D plot widget, drawn with the toolkit's draw lists.
//
// Use, on the user-interface thread:
//   begin_plot("id", width, height, options);
//   ... paint a background into plot_frame().transform.rect, add items, read the pointer,
//       set bounds ...
//   PlotResponse r = end_plot();   // always paired with begin_plot
//
// The widget remembers per plot identity its bounds and whether each axis fits itself to the
// items (auto bounds). Items are collected between begin and end and drawn by end_plot, clipped
// to the plot rectangle, under whatever the caller draws afterwards with the returned
// transform. Anything painted between begin and end lies under the grid and the items.
//
// Linked X axes: plots naming the same `link_x_group` share one X range; the last plot that
// changed its range wins and the others take it at their next begin (Y is never linked).
// Linked cursor: plots naming the same `cursor_group` draw the X of the pointer hovering any
// other plot of the group as a vertical line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/plot_items.h"

struct ImDrawList;

namespace tv {

enum class PlotMarker : std::uint8_t { Circle, Diamond, Square, Cross, Plus, Asterisk };

// Colours are packed toolkit colours (R in the low byte, as IM_COL32).
struct PlotLineStyle {
  std::uint32_t color = 0xFFFFFFFF;
  float width = 1.0f;
  float dash = 0.0f;  // dash length in points; 0 = solid
  float gap = -1.0f;  // gap length in points; negative = the dash length
};

struct PlotMarkerStyle {
  std::uint32_t color = 0xFFFFFFFF;
  PlotMarker shape = PlotMarker::Circle;
  float radius = 2.0f;
  bool filled = true;
};

struct PlotOptions {
  const char* x_label = nullptr;  // text under the X axis
  const char* y_label = nullptr;  // title of the Y axis, on a line of its own above the plot
  bool show_x_axis = true;
  bool show_y_axis = true;
  bool grid = true;
  bool wheel_zoom = true;    // wheel zooms about the pointer (always with Ctrl held)
  bool wheel_scroll = true;  // wheel without Ctrl scrolls instead of zooming
  bool box_zoom = true;      // a secondary-button drag zooms to the box drawn
  bool drag_pan = true;      // a primary-button drag pans X
  bool pan_y = false;        // ... and Y as well
  bool zoom_y = true;        // wheel and box zoom act on Y as well as X
  bool axis_zoom = true;     // dragging along an axis zooms that axis
  bool double_click_reset = true;  // a double click restores auto bounds on both axes
  const char* link_x_group = nullptr;
  const char* cursor_group = nullptr;
  PlotBounds default_bounds{};     // bounds of a plot seen for the first time (before any fit)
  double auto_margin = 0.05;      // fraction of the span added on each side by auto bounds
  float y_axis_width = 46.0f;      // width taken by the Y axis labels when shown
  std::uint32_t background = 0;    // 0 = transparent
  std::uint32_t grid_major = 0;    // 0 = from the toolkit style
  std::uint32_t grid_minor = 0;
  std::uint32_t axis_color = 0;    // tick labels and axis label
  std::uint32_t linked_cursor_color = 0;
  // Text of the hover label, given the nearest item's name and its point (or the pointer and
  // an empty name when no item point is within reach). No label when unset.
  std::function<std::string(std::string_view name, PlotXY value)> label_formatter;
};

// What a plot reports for a frame. `transform` is the final one after end_plot.
struct PlotResponse {
  PlotTransform transform;
  ScreenRect frame;             // the whole widget, axes included
  bool hovered = false;         // the pointer is over the plot rectangle
  bool dragged = false;         // a primary-button drag that began in the plot is going on
  bool clicked = false;         // primary button released without a drag, over the plot
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool secondary_drag_started = false;
  bool secondary_dragging = false;
  bool secondary_drag_stopped = false;
  ScreenPt drag_delta{};        // pointer movement of this frame while dragged
  std::optional<PlotXY> pointer;  // the pointer in plot coordinates while hovered
  bool bounds_changed_by_user = false;  // wheel, drag, box, axis or double click this frame
};

void begin_plot(const char* id, float width, float height, const PlotOptions& options = {});
PlotResponse end_plot();

// Between begin_plot and end_plot:
const PlotResponse& plot_frame();  // rectangle, input and the bounds as they stand
PlotBounds plot_bounds();
std::optional<PlotXY> plot_pointer();
void plot_set_x(double min, double max);  // shows exactly this X range; X auto bounds off
void plot_set_y(double min, double max);
void plot_line(std::string_view name, std::span<const PlotXY> points, const PlotLineStyle& style);
// The same without a copy: the points must stay alive and unchanged until end_plot.
void plot_line_ref(std::string_view name, std::span<const PlotXY> points, const PlotLineStyle& style);
void plot_hline(std::string_view name, double y, const PlotLineStyle& style);
void plot_vline(std::string_view name, double x, const PlotLineStyle& style);
// Markers are drawn at most one per pixel of the plot: a marker on a pixel already marked by
// the same item paints the same picture.
void plot_points(std::string_view name, std::span<const PlotXY> points, const PlotMarkerStyle& style);
// The same without a copy: the points must stay alive and unchanged until end_plot.
void plot_points_ref(std::string_view name, std::span<const PlotXY> points,
                     const PlotMarkerStyle& style);

// An item the caller paints itself, in item order, with the plot's final transform (clipped to
// the plot rectangle); `extent` (borrowed until end_plot) counts for the auto bounds as a line's
// points would, and is not drawn.
void plot_custom(std::string_view name, std::span<const PlotXY> extent,
                 std::function<void(ImDrawList*, const PlotTransform&)> paint);

// A line or markers painted as end_plot paints them, into any draw list, for a transform known
// beforehand: the pictures made off the frame. No toolkit context is used, so a worker may call
// them with a draw list of its own.
void paint_plot_line(ImDrawList* dl, std::span<const PlotXY> points, const PlotTransform& t,
                     const PlotLineStyle& style);
void paint_plot_points(ImDrawList* dl, std::span<const PlotXY> points, const PlotTransform& t,
                       const PlotMarkerStyle& style);

// Forgets every remembered plot, link and cursor group of the current toolkit context.
void plot_forget_all();

}  // namespace tv
