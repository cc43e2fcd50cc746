// The tab bar: one button per panel (a double click renames it), a "×" per panel while there
// are two or more, and "+" for a new panel.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/tabs.h"

namespace tv {

// The bar's body in the current window: 2 px, one row, 2 px. Returns what the user asked for.
TabBarRequests show_tab_bar(std::span<const std::string> names, std::string& rename_text,
                            bool& rename_focus, std::size_t active,
                            std::optional<std::size_t> renaming, bool can_close);

// The bar for the App: the body over a snapshot of the names, then the requests carried out.
void tab_bar_step(App& app);

}  // namespace tv
