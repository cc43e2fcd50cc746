// Small recordings and a host window for the time-plot tests.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "plot_model/plot_window.h"
#include "plot/time_plot.h"
#include "support/gui_harness.h"

namespace tv::test {

// 0 … (n − 1) × dt seconds; "speed" = the sample index, "oil_p" = 3 + index / 1000 in bar.
inline Dataset ramp_recording(std::size_t n = 1001, double dt = 0.1) {
  // The defaults give 1001 samples over 0 … 100 s, with speed running 0 … 1000 and oil_p 3.0 …
  // 4.0.
  Dataset ds;
  Channel speed, oil;
  speed.name = "speed";
  oil.name = "oil_p";
  oil.cal = ChannelCal{1.0, 0.0, " bar "};
  for (std::size_t i = 0; i < n; ++i) {
    ds.time.push_back(static_cast<double>(i) * dt);
    speed.values.push_back(static_cast<double>(i));
    oil.values.push_back(3.0 + static_cast<double>(i) / 1000.0);
  }
  // This order fixes the indices tests pass to time_window: 0 is speed, 1 is oil_p.
  ds.channels = {speed, oil};
  return ds;
}

inline PlotWindow time_window(const Dataset& ds, std::uint64_t id, std::vector<std::size_t> channels,
                              YLayout layout = {}) {
  // One curve per entry of channels, in that order; colours repeat after three, so the fourth
  // curve gets the first colour again.
  std::vector<PlotCurve> curves;
  const CurveColor palette[] = {{90, 156, 248, 255}, {52, 192, 160, 255}, {224, 148, 74, 255}};
  for (std::size_t i = 0; i < channels.size(); ++i)
    curves.push_back(new_plot_curve(ds, channels[i], palette[i % 3]));
  return new_plot_window(id, "w" + std::to_string(id), std::move(curves), layout);
}

// Time windows stacked in one host window over the display, each drawn in a child region.
class TimePlotHost {
 public:
  explicit TimePlotHost(ImVec2 display = ImVec2(1000, 700), Theme theme = Theme::Dark)
      : h(display, theme) {}

  // Draws the windows every frame; results[i] is the last result of window i.
  void show(std::vector<PlotWindow>& windows, const Dataset& ds, double& cursor,
            std::vector<CompareTrace> traces = {}) {
    // Sized before drawing because the frame writes results[i]. The frame keeps references to
    // windows, ds and cursor, which must outlive it, while traces is moved in. After adding a
    // window, call show again, or results is too short.
    results.assign(windows.size(), {});
    h.set_frame([&windows, &ds, &cursor, traces = std::move(traces), this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(h.io().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus);
      // Two windows on a 700-point display get (700 - 20) / 2 = 340 each, drawn 336 high. The
      // minimum of 1 avoids dividing by zero when there are no windows.
      const float each = (h.io().DisplaySize.y - 20.0f) / static_cast<float>(std::max<std::size_t>(windows.size(), 1));
      for (std::size_t i = 0; i < windows.size(); ++i) {
        ImGui::BeginChild(static_cast<ImGuiID>(1000 + i), ImVec2(0, each - 4.0f), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        results[i] = time_plot_ui(windows[i], ds, cursor, traces, frame_input());
        ImGui::EndChild();
      }
      ImGui::End();
    });
  }

  ImVec2 at(std::size_t window, double fx, double fy) const {
    // Turns fractions of the plot area into a screen point: (0, 0) is its top left and (0.5, 0.5)
    // its centre. A frame must have been drawn after show, or the rectangle is not yet filled in.
    const ScreenRect& r = results[window].plot;
    return ImVec2(r.x0 + static_cast<float>(fx) * r.width(), r.y0 + static_cast<float>(fy) * r.height());
  }

  GuiHarness h;
  std::vector<TimePlotResult> results;
};

}  // namespace tv::test
