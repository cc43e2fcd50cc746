// The persisted workspace (layout file) and the settings record (settings file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/channel_settings.h"
#include "settings/enums.h"
#include "settings/fusion_settings.h"
#include "settings/lap_settings.h"
#include "settings/web_settings.h"
#include "settings/window_settings.h"

namespace tv {

struct Prefs {
  Theme theme = Theme::Dark;
  Lang lang = Lang::Fr;
  std::optional<WebSettings> web;  // service addresses and request limits; usually absent
  bool operator==(const Prefs&) const = default;
};

// One panel of the workspace with its windows and its optional GPS map.
struct TabConfig {
  std::string name;
  std::vector<WindowConfig> windows;
  bool map_open = false;
  std::optional<RectFrac> map_rect;    // placement of the map window, absent until placed
  std::optional<std::string> map_lat;  // map channels; absent: the usual GPS lookup
  std::optional<std::string> map_lng;
  bool operator==(const TabConfig&) const = default;
};

struct LayoutConfig {
  std::vector<TabConfig> tabs;
  std::uint64_t active_tab = 0;
  LayoutMode mode = LayoutMode::Floating;
  Lang lang = Lang::Fr;      // start-up fallback only
  Theme theme = Theme::Dark;  // start-up fallback only
  std::optional<FusionConfig> fusion;
  std::vector<ChannelCalConfig> channel_cals;
  std::vector<ChannelFilterConfig> channel_filters;
  std::vector<VirtualChannelConfig> virtual_channels;
  std::string maptiler_key;  // written empty: the key lives in the credential store
  LapConfig laps;            // written as the default; lap settings travel with BRX files
  bool channel_sort_az = false;
  bool touch_mode = false;
  float touch_zoom = 1.4f;
  static constexpr Limits<float> touch_zoom_limits{1.0f, 2.5f};
  std::vector<AliasConfig> aliases;
  std::vector<GlossaryEntry> glossary;  // sorted by channel name
  std::vector<WindowConfig> windows;    // a layout without tabs: its single panel
  bool map_open = false;
  bool operator==(const LayoutConfig&) const = default;
};

}  // namespace tv
