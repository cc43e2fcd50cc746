// The settings file (theme and language) and the layout file (the whole workspace).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/layout_settings.h"

namespace tv {

// $USERPROFILE, else $HOME, joined with ".brelix_viewer_prefs.json"; "brelix_prefs.json" in
// the working folder when neither is set (a variable set to the empty text counts as set).
std::filesystem::path prefs_path();
// Same rule with ".brelix_viewer_layout.json" / "brelix_layout.json".
std::filesystem::path layout_path();

// Theme and language to start with: the settings file, else the layout file's, else French
// and Dark. Reports nothing, writes nothing.
Prefs load_prefs_and_layout();

// Writes the settings file (indented). Errors are ignored.
void save_prefs(const Prefs& p);

// The layout record of the file, or absent when the file cannot be read or is not a valid
// LayoutConfig. A map-tile key found in the file moves to the credential storage; a file
// without one gets the stored key. Also Layout ▸ Load… of a chosen file.
std::optional<LayoutConfig> load_layout(const std::filesystem::path& path);

// Compact text of the record for the automatic save, with `maptiler_key` written empty
// (a non-empty key goes to the credential storage). The buffer form reuses its capacity.
std::string layout_to_json(const LayoutConfig& layout);
void layout_to_json(const LayoutConfig& layout, std::string& out);

// Layout ▸ Save as…: the indented text, key written empty, to the chosen path.
Result<void> layout_to_json_pretty(const LayoutConfig& layout, const std::filesystem::path& path);

// The automatic save's write of a layout text. Before the first write in this run over a
// file that exists but does not read as a layout, that file is copied aside (path + ".bak",
// or the first free ".bak1" … ".bak9"), so a hand-edited or newer file is not lost.
Result<void> save_layout_text(const std::filesystem::path& path, std::string_view text);

}  // namespace tv
