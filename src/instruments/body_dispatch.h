// The three bands of an analysis window: the title row of a floating window, and the body area,
// which is a drop target for channels dragged from the channel panel and draws the body of the
// window's kind from the kinds table (instruments/instrument_kind.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "data/dataset.h"
#include "plot_model/plot_window.h"

namespace tv {

struct CompareTrace;

// The drag-and-drop payload type of a channel row: the channel's index (std::size_t) in the
// dataset's channel list.
inline constexpr const char* kChannelPayload = "tv_channel_index";  // a std::uint64_t channel index

// What the body area of one window reports for one frame.
struct BodyResponse {
  ImRect rect;                         // the body area on the screen
  bool hovered = false;                // the pointer is over the area
  std::optional<std::size_t> dropped;  // the channel released over the area in this frame
};

// Draws the body of `window` by its kind in the current window's remaining space, inside a
// drop zone for channels.
BodyResponse dispatch_window_body(PlotWindow& window, const Dataset& ds, double& cursor,
                                  std::span<const CompareTrace> traces);

// The controls and title of a floating window's title row, placed from the right edge of the
// current row: Close, Maximize, Auto-zoom (kinds whose row asks for it: X/Y), then the title at the
// left. Writes only the three flags.
void window_title_bar_ui(const std::string& title, WindowKind kind, bool& open,
                         bool& maximize_request, bool& auto_zoom_request);

}  // namespace tv
