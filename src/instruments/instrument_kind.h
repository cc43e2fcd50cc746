// One shape for every kind of analysis window: what its body is handed (`BodyContext`) and one
// row of the kinds table (`InstrumentKind`) per `WindowKind`, which the View menu, the window
// creators, the drop rule, the layout loader's check and the body dispatch read.
//
// A new instrument is one file plus one table row:
//   - src/instruments/<name>.cpp defines `void <name>_ui(const BodyContext&)` (and, when it has
//     heavy data to build, a `prepare`), with its cache type private to the file, held in the
//     window's one cache slot: `auto& c = cache_of<MyCache>(ctx.window);`. Its maths goes in
//     src/compute/ (headless, tested under the sanitizers).
//     It also paints its card of the window carousel, `void <name>_miniature(const Miniature&)`.
//   - instruments/instrument_kinds.cpp declares the body and the miniature and adds its row.
//   - its settings are fields of `WindowSettings` (settings/window_settings.h) with their limits
//     beside them, plus one line each in the JSON table; a new kind also needs its `WindowKind`
//     value and JSON name (settings/enums.h, settings/enums.cpp).
#pragma once

#include <cstddef>
#include <span>

#include "compute/laps.h"
#include "instruments/miniature.h"
#include "data/dataset.h"
#include "plot_model/compare_trace.h"
#include "plot_model/plot_window.h"
#include "plot_model/prepare.h"
#include "settings/enums.h"

namespace tv {

// What a window body draws from, for one frame.
struct BodyContext {
  PlotWindow& window;
  const Dataset& ds;                     // the recording shown
  double& cursor;                        // the shared cursor time; a body may move it
  std::span<const CompareTrace> traces;  // the compare traces (compare mode), else empty
  std::span<const Lap> laps;             // the laps shown
};

// Where a channel dropped on a window goes. Without either flag it is appended as a curve.
struct DropRule {
  bool x_axis_first = false;    // the first channel dropped becomes the X axis
  bool replace_second = false;  // past two curves, a drop replaces the second
};

// A text in both languages, picked with tr() when it is shown.
struct KindText {
  const char* fr = nullptr;
  const char* en = nullptr;
  const char* text() const;  // tr(fr, en); "" when absent
  bool empty() const { return fr == nullptr; }
};

// Where a kind's creator is listed in the View menu.
enum class KindMenu : std::uint8_t {
  None,         // no entry (the time window is made from the channel panel)
  View,         // View menu, at its place in the table
  Instruments,  // View ▸ Instruments submenu
};

struct InstrumentKind {
  WindowKind kind{};
  void (*body)(const BodyContext&) = nullptr;
  MiniaturePainter miniature = nullptr;  // its card in the window carousel
  // The preparation the window needs this frame (run with the plot-data preparation, before
  // the draw, on a worker thread of its own when several windows need one; it may touch only
  // its window: curves and cache slot), or null. Absent when the body needs none.
  PrepareChooser prepare = nullptr;
  KindMenu menu = KindMenu::None;
  KindText menu_label{};  // the menu entry
  KindText title{};      // the new window's title before " — #id"
  KindText hover{};      // the menu entry's tooltip; may be absent
  DropRule drop{};
  bool needs_curves = false;  // a saved window left without curves is not restored
  bool fit_button = false;    // an Auto-zoom button in the floating title row
  // The curves a new window starts on when all of them exist, else none.
  std::span<const char* const> default_channels{};
};

// Every kind, in the order of the View menu; exactly one row per WindowKind.
std::span<const InstrumentKind> instrument_kinds();
// The row of one kind.
const InstrumentKind& instrument_kind(WindowKind kind);

// The preparation chooser of the frame: each window's row's.
PrepareStep kind_prepare(const PlotWindow& w, const Dataset& source);

}  // namespace tv
