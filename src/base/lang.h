// Process-wide language and theme, and the bilingual text helpers.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tv {

// 1 = English, any other value French. French until the settings are read.
extern std::atomic<unsigned char> UI_LANG;
// Index of the current colour theme (0 Dark, 1 Light, 2 Oscilloscope, 3 Lab, 4 Draft).
extern std::atomic<unsigned char> UI_THEME;

inline bool ui_english() { return UI_LANG.load(std::memory_order_relaxed) == 1; }

// Picks the text of the current language when the message is built.
inline const char* tr(const char* fr, const char* en) { return ui_english() ? en : fr; }

// tr() then fmt formatting of the chosen template: trf("Fichier : {}", "File: {}", name).
template <class... Args>
std::string trf(const char* fr, const char* en, Args&&... args) {
  return fmt::format(fmt::runtime(tr(fr, en)), std::forward<Args>(args)...);
}

}  // namespace tv
