// The compare traces as the time plot reads them, and the time plot's body entry, kept apart
// from the plot headers so that the application's own headers can sit beside it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "platform/colour.h"

namespace tv {

struct PlotWindow;

// One overlaid recording or lap of compare mode, as the time plot reads it (the application
// builds them every frame; see plot_traces below).
struct PlotTrace {
  std::string label;
  const Dataset* source = nullptr;
  double start = 0.0;  // seconds in the source's own time
  double end = 0.0;
  double offset = 0.0;
  Rgba colour{255, 255, 255, 255};
  bool is_reference = false;
};

// The time plot's view of the application's compare traces (any record with the fields
// label, source, start, end, offset, colour and is_reference).
inline Rgba trace_rgba(Rgba c) { return c; }
inline Rgba trace_rgba(const std::array<std::uint8_t, 4>& c) { return Rgba{c[0], c[1], c[2], c[3]}; }

template <class Trace>
std::vector<PlotTrace> plot_traces(std::span<const Trace> traces) {
  std::vector<PlotTrace> out;
  out.reserve(traces.size());
  for (const Trace& t : traces)
    out.push_back(PlotTrace{t.label, t.source, t.start, t.end, t.offset, trace_rgba(t.colour), t.is_reference});
  return out;
}

// time_plot_ui with the frame's input, its result left aside (the window loop draws a few
// frames after every input, in which linked windows settle).
void time_plot_body(PlotWindow& w, const Dataset& ds, double& cursor, std::span<const PlotTrace> traces);

}  // namespace tv
