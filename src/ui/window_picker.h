// The window carousel (Ctrl+Tab): its keys, wheel, easing, overlay of cards with each window's
// miniature, and the activation of the chosen window or map.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "geo/map_view.h"
#include "plot_model/plot_window.h"

namespace tv {

struct App;

// The keys of an open carousel, each taken when pressed with its exact modifiers: Tab or →
// next, Shift+Tab or ← previous, Enter activate, Esc close.
struct CarouselKeys {
  bool next = false, previous = false, activate = false, close = false;
};
CarouselKeys read_carousel_keys();

// One easing step of the carousel's position towards `index` the short way round over n
// items; `more` while it is not there yet.
struct CarouselEase {
  float scroll = 0.0f;
  bool more = false;
};
CarouselEase carousel_ease(float scroll, std::size_t index, std::size_t n, float dt);

// What the overlay draws and may change.
struct PickerInputs {
  ImRect rect;
  std::size_t n = 0;
  std::span<const PlotWindow> windows;
  const MapView* map = nullptr;
  double cursor = 0.0;
  const Dataset* ds = nullptr;
  float scroll = 0.0f;
};
struct PickerOutputs {
  std::size_t& index;
  bool& activate;
  bool& close;
};
void window_picker_overlay(const PickerInputs& in, PickerOutputs out);

// The miniature of a window inside a card's inner rectangle.
void paint_window_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, double cursor,
                            const ImRect& inner);

// The per-frame step: shortcut, keys, wheel, easing, overlay, activation.
void window_carousel(App& app);

}  // namespace tv
