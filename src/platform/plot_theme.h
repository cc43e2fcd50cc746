// Plot colours per theme, the plot background painter, the colour ramp and the gauge arc.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "platform/colour.h"
#include "platform/plot_widget.h"

struct ImDrawList;

namespace tv {

struct ThemeColors {
  std::array<Rgba, 8> palette;  // the n-th curve of a window takes entry n mod 8
  Rgba background;
  Rgba muted;
  Rgba text;
  Rgba accent;
  Rgba grid_major;
  Rgba grid_minor;
  Rgba secondary;
};

// The record of a theme byte (a value above 4 gives Dark).
const ThemeColors& theme_colors(unsigned theme_index);
// The record of the current process-wide theme (UI_THEME).
const ThemeColors& theme_colors();

// The options a plot window starts from in the current theme: the plot draws its grid and its
// background in the dark and light themes only (the others paint their own background), with the
// theme's grid and axis colours.
PlotOptions themed_plot_options();

struct PlotPoint {
  float x = 0, y = 0;
};
struct Segment {
  PlotPoint a, b;
  Rgba colour;
};

// The pattern lines the background painter draws over the fill for a theme and a rectangle
// (x0, y0 top-left; x1, y1 bottom-right): graticule, graph paper, ruled page, or none.
std::vector<Segment> plot_background_pattern(unsigned theme_index, float x0, float y0, float x1,
                                             float y1);

// Fills the rectangle with the current theme's background and draws its pattern, 1 px lines.
void paint_plot_background(ImDrawList* painter, PlotPoint min, PlotPoint max);

// The backing of a read-out drawn over curves: the theme's background, nearly opaque, a little
// larger than the text's rectangle, so the text reads above the curves it covers.
Rgba readout_backing_colour();
void paint_readout_backing(ImDrawList* painter, PlotPoint min, PlotPoint max);

// A plot's interaction hint, small and dim, in the bottom-left corner of the plot (min, max):
// wrapped at its words to the plot's width, its last line 6 points above the bottom, so that a
// narrow plot shows it whole on more lines.
void paint_plot_hint(ImDrawList* painter, PlotPoint min, PlotPoint max, std::string_view text);

// The four-stop ramp colour of t in 0 … 1 (clamped; NaN gives the first stop), alpha 190.
Rgba fade_colour(float t);

// Points of the 240° gauge arc for steps first … last (step 0 at 210°, step 40 at −30°),
// screen y growing downwards; empty when first > last.
std::vector<PlotPoint> gauge_arc_points(PlotPoint centre, float radius, int first, int last);

}  // namespace tv
