// The PSD, histogram and rainfall bodies drawn headless: every kind of series, narrow areas,
// the cursor moved by a click on the spectrogram.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/lang.h"
#include "instruments/instrument_kind.h"
#include "platform/colour.h"
#include "platform/plot_theme.h"
#include "support/draw_readback.h"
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

// What the last frame of the body painted.
struct Painted {
  ImRect area;  // the body's drawing area
  std::vector<test::PaintedText> texts;
  bool within_window = false;  // every vertex finite, every command clipped to the window
  const ImDrawList* list = nullptr;
};

Painted draw(test::GuiHarness& h, PlotWindow& w, const Dataset& ds, double& cursor, ImVec2 size) {
  h.set_frame([&, size] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoSavedSettings);
    instrument_kind(w.kind).body(BodyContext{w, ds, cursor, {}, w.laps});
    ImGui::End();
  });
  h.run(2);
  const ImGuiWindow* win = ImGui::FindWindowByName("Body");
  Painted p;
  p.area = win->ContentRegionRect;
  p.list = win->DrawList;
  p.texts = test::painted_text_runs(*win->DrawList);
  p.within_window = test::drawn_within(*win->DrawList, win->Rect());
  return p;
}

const ImU32 kRed = IM_COL32(255, 0, 0, 255);
const std::string kTooShort = "—seriestooshort/unknownrate";  // spaces paint nothing

std::vector<test::PaintedText> of_colour(const Painted& p, ImU32 col) {
  std::vector<test::PaintedText> out;
  for (const auto& t : p.texts)
    if (t.col == col) out.push_back(t);
  return out;
}

bool inside(const ImRect& box, float left, float top, float right, float bottom) {
  return box.Min.x >= left - 0.5f && box.Max.x <= right + 0.5f && box.Min.y >= top - 0.5f &&
         box.Max.y <= bottom + 0.5f;
}

// The legend over the plot: one line per curve in the curve's colour, in curve order, each in
// its 15-point row below the plot's top, starting at one left edge.
void expect_psd_legend(const Painted& p, const std::vector<std::string>& lines) {
  const auto legend = of_colour(p, kRed);
  ASSERT_EQ(legend.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(legend[i].text, lines[i]);
    const float row = p.area.Min.y + 4.0f + 15.0f * static_cast<float>(i);
    EXPECT_TRUE(inside(legend[i].box, p.area.Min.x, row, p.area.Max.x, row + 15.0f))
        << legend[i].box.Min.y << " in row " << row;
    EXPECT_NEAR(legend[i].box.Min.x, legend[0].box.Min.x, 8.0f);  // a dash's bearing at most
  }
}

// Stacked histogram bands, one per curve from the top: the label at the left, the peak share
// at the right, the value range at the bottom and the cursor's share when the curve has a
// value there, each inside its band.
void expect_histogram_bands(const Painted& p, const std::vector<std::string>& labels,
                            const std::vector<bool>& cursor_share) {
  const ThemeColors& theme = theme_colors();
  const float left = p.area.Min.x, right = p.area.Max.x;
  const float band = p.area.GetHeight() / static_cast<float>(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    const float T = p.area.Min.y + band * static_cast<float>(i), U = T + band;
    std::vector<test::PaintedText> in_band;
    for (const auto& t : p.texts)
      if (inside(t.box, left, T, right, U)) in_band.push_back(t);
    auto count = [&](auto pred) { return std::count_if(in_band.begin(), in_band.end(), pred); };
    if (!labels[i].empty()) {
      const auto label = test::texts_named(in_band, labels[i]);
      ASSERT_EQ(label.size(), 1u);
      EXPECT_EQ(label[0].col, kRed);
      EXPECT_NEAR(label[0].box.Min.x, left + 6.0f, 1.5f);
      EXPECT_LT(label[0].box.Max.y, T + 17.0f);
    }
    EXPECT_EQ(count([&](const auto& t) {
                return t.text.starts_with("peak") && t.text.ends_with("%") &&
                       std::fabs(t.box.Max.x - (right - 6.0f)) < 1.5f && t.box.Max.y < T + 17.0f;
              }),
              1);
    const ImU32 dim = to_u32(scale_colour(Rgba{255, 0, 0, 255}, 0.8f));
    EXPECT_EQ(count([&](const auto& t) { return t.col == dim && t.box.Min.y > U - 16.0f; }), 2);
    EXPECT_EQ(count([&](const auto& t) {
                return t.col == to_u32(theme.accent) && t.text.ends_with("%") &&
                       t.box.Min.y >= T + 16.0f && t.box.Min.y < T + 28.0f;
              }),
              cursor_share[i] ? 1 : 0);
  }
}

// Rainfall bands, one per curve from the top: the label at the band's top left, and where no
// picture could be made the message centred in the band.
void expect_rainfall_bands(const Painted& p, const std::vector<std::string>& labels,
                           const std::vector<bool>& message) {
  const float left = p.area.Min.x, right = p.area.Max.x;
  const float band = p.area.GetHeight() / static_cast<float>(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(i);
    const float T = p.area.Min.y + band * static_cast<float>(i), U = T + band;
    if (!labels[i].empty()) {
      const auto label = test::texts_named(p.texts, labels[i]);
      ASSERT_EQ(label.size(), 1u);
      EXPECT_EQ(label[0].col, kRed);
      EXPECT_TRUE(inside(label[0].box, left + 5.0f, T + 3.0f, right, T + 17.0f));
    }
    if (!message[i]) continue;
    int centred = 0;
    for (const auto& t : test::texts_named(p.texts, "Seriestooshort/unknownrate"))
      centred += inside(t.box, left, T, right, U) &&
                 std::fabs(t.box.GetCenter().x - p.area.GetCenter().x) < 1.5f &&
                 std::fabs(t.box.GetCenter().y - (T + U) / 2.0f) < 2.0f;
    EXPECT_EQ(centred, 1);
  }
}

TEST(SpectralBodies, EverySeriesInWideAndNarrowAreas) {
  const struct English {
    unsigned char before = UI_LANG.exchange(1);
    ~English() { UI_LANG = before; }
  } en;
  test::GuiHarness h;
  if (!h.fonts_ok()) GTEST_SKIP() << "fonts missing";
  const Dataset ds = series();
  // The curves: "acc" hidden, "one" with a single sample, "nan" without a finite value, and a
  // missing channel (no label).
  const std::vector<std::string> labels = {"acc", "one", "nan", ""};
  for (WindowKind kind : {WindowKind::Psd, WindowKind::Histogram, WindowKind::Rainfall}) {
    for (bool overlay : {false, true}) {
      SCOPED_TRACE(static_cast<int>(kind));
      SCOPED_TRACE(overlay);
      PlotWindow w = new_plot_window(1, "w", {}, YLayout{});
      w.kind = kind;
      w.hist_overlay = overlay;
      for (std::size_t c : {0u, 1u, 2u, 9u})
        w.curves.push_back(new_plot_curve(ds, c, {255, 0, 0, 255}));
      w.curves[0].hidden = true;
      w.followed_period = XRange{2.0, 4.0};
      double cursor = 1e9;  // far past the recording
      const Painted wide = draw(h, w, ds, cursor, ImVec2(600, 400));
      EXPECT_TRUE(wide.within_window);
      if (kind == WindowKind::Psd) {
        // Two seconds at 100 Hz are too short for 1024-point segments.
        expect_psd_legend(wide,
                          {"acc" + kTooShort, "one" + kTooShort, "nan" + kTooShort, kTooShort});
      } else if (kind == WindowKind::Histogram && !overlay) {
        // "one"'s sample lies before the followed period, so its band is empty, but its value
        // at the cursor is read from the whole series.
        expect_histogram_bands(wide, labels, {true, true, false, false});
      } else if (kind == WindowKind::Histogram) {
        // Overlaid: one label line per curve with its value range, 15 points apart, and the
        // cursor's shares in the curves' colours below the extra lines.
        const auto lines = of_colour(wide, kRed);
        std::vector<std::string> starts;
        for (std::size_t i = 0; i < labels.size(); ++i) {
          const float row = wide.area.Min.y + 3.0f + 15.0f * static_cast<float>(i);
          for (const auto& t : lines)
            if (t.text.starts_with(labels[i] + "[") && t.text.find("…") != std::string::npos &&
                t.text.ends_with("]") &&
                inside(t.box, wide.area.Min.x + 5.0f, row, wide.area.Max.x, row + 15.0f))
              starts.push_back(labels[i]);
        }
        EXPECT_EQ(starts, labels);
        for (std::size_t i : {0u, 1u}) {
          const float row = wide.area.Min.y + 16.0f + 45.0f + 13.0f * static_cast<float>(i);
          EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                  [&](const auto& t) {
                                    return t.text.ends_with("%") && t.box.Min.y >= row &&
                                           t.box.Min.y < row + 12.0f;
                                  }),
                    1)
              << i;
        }
      } else {
        // A headless frame makes no texture: every band shows its message.
        expect_rainfall_bands(wide, labels, {true, true, true, true});
      }

      // Narrow: everything stays inside the window; the histogram's share text, with no room
      // between its margins, sits at the centre.
      const Painted narrow = draw(h, w, ds, cursor, ImVec2(40, 400));
      EXPECT_TRUE(narrow.within_window);
      if (kind == WindowKind::Histogram) {
        const ImU32 mark = overlay ? kRed : to_u32(theme_colors().accent);
        int centred = 0;
        for (const auto& t : narrow.texts)
          if (t.col == mark && t.text.ends_with("%"))
            centred += std::fabs(t.box.GetCenter().x - narrow.area.GetCenter().x) < 1.5f;
        EXPECT_EQ(centred, 2);  // "acc" and "one"
      }
      if (kind == WindowKind::Rainfall)
        expect_rainfall_bands(narrow, labels, {false, false, false, false});

      w.hist_follow = w.psd_follow = w.rain_follow = false;
      w.hist_bins = 1000;
      w.psd_nfft = 0;
      w.rain_nfft = 1;
      w.rain_db = 5.0f;
      const Painted whole = draw(h, w, ds, cursor, ImVec2(600, 400));
      EXPECT_TRUE(whole.within_window);
      if (kind == WindowKind::Psd) {
        // The whole series fills 256-point segments: "acc" has its spectrum, hidden.
        expect_psd_legend(whole, {"acc", "one" + kTooShort, "nan" + kTooShort, kTooShort});
        EXPECT_LT(test::bounds_of_colour(*whole.list, kRed)->GetWidth(), 300.0f);  // no line
      } else if (kind == WindowKind::Histogram && !overlay) {
        expect_histogram_bands(whole, labels, {true, true, false, false});
        // "one"'s single sample: the widened range [2.5, 3.5] and all of it in one bin.
        EXPECT_EQ(test::texts_named(whole.texts, "peak100.0%").size(), 1u);
        EXPECT_EQ(test::texts_named(whole.texts, "2.50").size(), 1u);
        EXPECT_EQ(test::texts_named(whole.texts, "3.50").size(), 1u);
      } else if (kind == WindowKind::Rainfall) {
        expect_rainfall_bands(whole, labels, {false, true, true, true});
      }

      w.curves.erase(w.curves.begin() + 1, w.curves.end());  // the caches shrink with the curves
      const Painted one = draw(h, w, ds, cursor, ImVec2(600, 400));
      EXPECT_TRUE(one.within_window);
      if (kind == WindowKind::Psd) {
        expect_psd_legend(one, {"acc"});
        w.curves[0].hidden = false;  // shown: its line runs across the plot
        const Painted shown = draw(h, w, ds, cursor, ImVec2(600, 400));
        EXPECT_GT(test::bounds_of_colour(*shown.list, kRed)->GetWidth(), 400.0f);
        expect_psd_legend(shown, {"acc"});
        w.curves[0].hidden = true;
      } else if (kind == WindowKind::Histogram) {
        expect_histogram_bands(one, {"acc"}, {true});  // one curve: stacked even when overlaid
      } else {
        expect_rainfall_bands(one, {"acc"}, {false});
      }

      w.curves.clear();
      const Painted none = draw(h, w, ds, cursor, ImVec2(600, 400));
      EXPECT_EQ(test::texts_named(none.texts, "Dropchannelshere(fromthechannelpanel).").size(), 1u);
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
