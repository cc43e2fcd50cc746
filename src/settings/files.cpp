/*
 * Loads and saves the settings and layout files while keeping the map-tile key out of the text
 * written. Loading moves a key found in a layout to the credential storage or fills in the stored
 * one; writing goes through write_layout_text, which hands the key over and then writes the record
 * with that field empty. save_layout_text takes finished text and writes it, after copying aside a
 * file it cannot read as a layout.
 */
#include "settings/files.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "settings/credentials.h"
#include "settings/layout_settings_json.h"

namespace tv {

namespace {

std::filesystem::path home_file(const char* hidden, const char* plain) {
  const char* home = std::getenv("USERPROFILE");
  if (!home) home = std::getenv("HOME");
  if (!home) return plain;
  return std::filesystem::path(home) / hidden;
}

// The layout record as the files carry it: `maptiler_key` always written as the empty text.
const RecordDesc& layout_file_record() {
  // A copy of the normal field table, built once, in which only the writer of one field is
  // replaced, so fields added to LayoutConfig are carried along without a change here.
  static const std::vector<FieldDesc> fields = [] {
    const RecordDesc& base = json_record<LayoutConfig>();
    std::vector<FieldDesc> f(base.fields.begin(), base.fields.end());
    for (auto& d : f)
      if (d.key == "maptiler_key") d.write = [](JsonWriter& w, const void*) { w.string(""); };
    return f;
  }();
  static const RecordDesc d{json_record<LayoutConfig>().expecting, fields};
  return d;
}

void write_layout_text(const LayoutConfig& layout, std::string& out, bool indented) {
  // Must come before the write, whose text no longer holds the key. An empty key is not passed on,
  // so saving a layout without one does not clear the stored key.
  if (!layout.maptiler_key.empty()) store_map_key(layout.maptiler_key);
  out.clear();
  // Clamped reals: the program must always be able to read its own layout again.
  JsonWriter w(out, indented, NonFinite::Clamp);
  write_record(w, &layout, layout_file_record());
}

}  // namespace

std::filesystem::path prefs_path() { return home_file(".brelix_viewer_prefs.json", "brelix_prefs.json"); }
std::filesystem::path layout_path() { return home_file(".brelix_viewer_layout.json", "brelix_layout.json"); }

Prefs load_prefs_and_layout() {
  if (auto text = read_text_file(prefs_path())) {
    if (auto p = from_json<Prefs>(*text)) return *p;
  }
  if (auto layout = load_layout(layout_path())) return Prefs{layout->theme, layout->lang, std::nullopt};
  return Prefs{Theme::Dark, Lang::Fr, std::nullopt};
}

void save_prefs(const Prefs& p) { (void)write_file_atomic(prefs_path(), to_json_pretty(p)); }

std::optional<LayoutConfig> load_layout(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto layout = from_json<LayoutConfig>(*text);
  if (!layout) return std::nullopt;
  if (!layout->maptiler_key.empty())
    store_map_key(layout->maptiler_key);
  else
    layout->maptiler_key = stored_map_key();
  return std::move(*layout);
}

void layout_to_json(const LayoutConfig& layout, std::string& out) { write_layout_text(layout, out, false); }

std::string layout_to_json(const LayoutConfig& layout) {
  std::string out;
  out.reserve(128);
  write_layout_text(layout, out, false);
  return out;
}

Result<void> layout_to_json_pretty(const LayoutConfig& layout, const std::filesystem::path& path) {
  std::string text;
  write_layout_text(layout, text, true);
  return write_file_atomic(path, text);
}

Result<void> save_layout_text(const std::filesystem::path& path, std::string_view text) {
  static std::mutex mu;
  static std::set<std::filesystem::path> checked;
  {
    // Held through the copy, so a second save of the same path waits until the old contents have
    // been set aside.
    std::lock_guard lock(mu);
    if (checked.insert(path).second) {
      auto old = read_text_file(path);
      if (old && !old->empty() && !from_json<LayoutConfig>(*old)) {
        std::error_code ec;
        for (int i = 0; i <= 9; ++i) {
          std::filesystem::path bak = path;
          bak += i == 0 ? std::string(".bak") : ".bak" + std::to_string(i);
          // i = 0 tries .bak and i = 3 tries .bak3; at 9 the name is used even if it exists, so
          // .bak9 is replaced when all ten are taken.
          if (std::filesystem::exists(bak, ec) && i < 9) continue;
          (void)write_file_atomic(bak, *old);
          break;
        }
      }
    }
  }
  return write_file_atomic(path, text);
}

}  // namespace tv
