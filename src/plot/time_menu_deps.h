// Widgets the time window's menus take from the time plot. They are declared here with the
// signatures of their owner until it lands; then this header gives way to plot/number_input.h
// and plot/zoom_menu.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "data/dataset.h"
#include "platform/plot_items.h"
#include "plot/plot_window.h"

namespace tv {

// The key of a number field, unique within the enclosing area: a short text and one or two
// numbers (a window id, a curve index).
struct NumInputKey {
  std::string_view text;
  std::uint64_t a = 0;
  std::optional<std::uint64_t> b;
};

// A label and a narrow number field that takes the typed value (comma accepted, never a
// non-finite one) when the user leaves it. True in the frame in which the value was replaced.
bool num_input(const NumInputKey& key, std::string_view label, double& value);

// The settings menu of an area: its context menu, or in touch mode a floating "⚙" button.
void touch_gear_button(const char* id, const ScreenRect& area, bool secondary_clicked,
                       bool touch_mode, const std::function<void()>& menu);

// The body of the "Zoom" submenu of a time window's context menu.
void time_zoom_menu(PlotWindow& w, XRange shown, double domain_start, double domain_end,
                    double cursor);

}  // namespace tv
