// The channel panel: the left side panel listing the recording's channels, with a search, an
// A→Z order, the native rate and kind of each channel, a double click that opens a time window,
// a drag that adds the channel to a window, and the channel's menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "plot_model/plot_window.h"
#include "ui/channel_menu.h"

struct ImVec2;

namespace tv {

struct App;
struct Tab;
struct VirtualChannelEditor;

// The drag-and-drop payload type of a channel dragged out of the panel; the payload is the
// channel's index in the dataset as a std::uint64_t.
inline constexpr const char* kChannelPayloadType = "tv_channel_index";
// For a drop zone, called right after its item: the channel index released over it in this
// frame. While an acceptable drag hovers it, the toolkit outlines the zone.
std::optional<std::size_t> accept_channel_drop();

// "100 Hz" from 1 Hz on, "0.50 Hz" below, "" for 0 or less.
std::string channel_rate_text(double hz);
// "ƒ" for a formula channel, "🧮" for another computed channel, "📈" for a recorded one.
const char* channel_kind_glyph(const Channel& channel);

// What the rows asked for in one frame.
struct ChannelRowResults {
  std::optional<std::size_t> open;
  std::optional<std::size_t> edit_formula;
  std::vector<ChannelEdit> edits;
};

// The toolbar: the search field, the clear button while the search is not empty, and the A→Z
// toggle at the right end.
void channel_panel_toolbar(bool& sort_az, std::string& search);

// One row per index (rate, glyph and name in `row_colour`, the toolkit's packed RGBA; glossary
// hover text; open, menu, drag).
ChannelRowResults channel_rows(std::span<const std::size_t> indices, const Dataset& ds,
                               const std::map<std::string, std::string>& glossary,
                               std::uint32_t row_colour, bool touch);

// The time window an open request makes: "name — #id", one curve in the theme's first curve
// colour, the Y range fixed on the curve's finite extent (0 … 1 without one).
PlotWindow channel_time_window(const Dataset& ds, std::size_t channel, std::uint64_t id);

// Applies the edits to the dataset's channels (edits past the channel list are dropped), then
// recomputes the formula channels. Returns the indices of every changed channel.
std::set<std::size_t> apply_channel_edits(Dataset& ds, std::span<const ChannelEdit> edits);

// Refreshes the curves and X curves on the changed channels, in the windows and in every tab.
void refresh_changed_curves(const std::set<std::size_t>& changed, const Dataset& ds,
                            std::vector<PlotWindow>& windows, std::vector<Tab>& tabs);

// The panel body, drawn into the current window; the edits and requests of its rows are
// carried out after the list.
void channel_panel(App& app);

// The left side panel at `top_left`, `height` tall, 200 points wide at first, at least 96,
// resizable by its edge. Returns its width.
float show_channel_panel(App& app, const ImVec2& top_left, float height);

}  // namespace tv
