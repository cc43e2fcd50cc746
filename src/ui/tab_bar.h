// The tab bar above the status bar.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tv {

// What the tab bar asks for in one frame.
struct TabBarRequests {
  std::optional<std::size_t> start_rename;
  bool commit_rename = false;
  std::optional<std::size_t> switch_to;
  std::optional<std::size_t> close;
  bool new_tab = false;
};

TabBarRequests show_tab_bar(const std::vector<std::string>& names, std::string& rename_text, bool& rename_focus,
                            std::optional<std::size_t> renaming, std::size_t active, bool can_close);

}  // namespace tv
