// The PSD, histogram and rainfall bodies drawn headless: every kind of series, narrow areas,
// the cursor moved by a click on the spectrogram.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "instruments/instrument_kind.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

// A 100 Hz sine of 20 s, a single-sample channel and a channel without a finite value.
Dataset series() {
  Dataset ds;
  for (int i = 0; i < 2000; ++i) ds.time.push_back(i * 0.01);
  Channel sine;
  sine.name = "acc";
  for (double t : ds.time) sine.values.push_back(std::sin(2 * M_PI * 7 * t));
  ds.channels.push_back(sine);
  Channel one;
  one.name = "one";
  one.time = std::vector<double>{1.0};
  one.values = {3.0};
  ds.channels.push_back(one);
  Channel nan;
  nan.name = "nan";
  nan.values.assign(ds.time.size(), std::nan(""));
  ds.channels.push_back(nan);
  return ds;
}

void draw(test::GuiHarness& h, PlotWindow& w, const Dataset& ds, double& cursor, ImVec2 size) {
  h.set_frame([&, size] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoSavedSettings);
    instrument_kind(w.kind).body(BodyContext{w, ds, cursor, {}, w.laps});
    ImGui::End();
  });
  h.run(2);
}

TEST(SpectralBodies, EverySeriesInWideAndNarrowAreas) {
  test::GuiHarness h;
  const Dataset ds = series();
  for (WindowKind kind : {WindowKind::Psd, WindowKind::Histogram, WindowKind::Rainfall}) {
    for (bool overlay : {false, true}) {
      SCOPED_TRACE(static_cast<int>(kind));
      PlotWindow w = new_plot_window(1, "w", {}, YLayout{});
      w.kind = kind;
      w.hist_overlay = overlay;
      for (std::size_t c : {0u, 1u, 2u, 9u})
        w.curves.push_back(new_plot_curve(ds, c, {255, 0, 0, 255}));
      w.curves[0].hidden = true;
      w.followed_period = XRange{2.0, 4.0};
      double cursor = 1e9;  // far past the recording
      draw(h, w, ds, cursor, ImVec2(600, 400));
      draw(h, w, ds, cursor, ImVec2(40, 400));  // the histogram's share text at the centre
      w.hist_follow = w.psd_follow = w.rain_follow = false;
      w.hist_bins = 1000;
      w.psd_nfft = 0;
      w.rain_nfft = 1;
      w.rain_db = 5.0f;
      draw(h, w, ds, cursor, ImVec2(600, 400));
      w.curves.erase(w.curves.begin() + 1, w.curves.end());  // the caches shrink with the curves
      draw(h, w, ds, cursor, ImVec2(600, 400));
      w.curves.clear();
      draw(h, w, ds, cursor, ImVec2(600, 400));
    }
  }
}

TEST(SpectralBodies, RainfallClickMovesTheCursor) {
  test::GuiHarness h;
  const Dataset ds = series();
  PlotWindow w = new_plot_window(1, "w", {}, YLayout{});
  w.kind = WindowKind::Rainfall;
  w.curves.push_back(new_plot_curve(ds, 0, {255, 0, 0, 255}));
  w.followed_period = XRange{2.0, 4.0};
  double cursor = 0.0;
  draw(h, w, ds, cursor, ImVec2(600, 400));
  h.click(ImVec2(300, 200));
  EXPECT_GT(cursor, 2.0);
  EXPECT_LT(cursor, 4.0);
  h.click(ImVec2(585, 200));
  EXPECT_LE(cursor, 4.0);
  EXPECT_GT(cursor, 3.9);
}

}  // namespace
}  // namespace tv
