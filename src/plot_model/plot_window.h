// The record of an analysis window and of the curves inside it: the persisted settings in their
// run-time form plus the view state, requests and caches that live only while the program runs.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compute/laps.h"
#include "data/dataset.h"
#include "data/in_place_value.h"
#include "platform/plot_items.h"
#include "plot_model/cache_slot.h"
#include "settings/channel_settings.h"
#include "settings/enums.h"
#include "settings/window_settings.h"

namespace tv {

// Four bytes RGBA, not premultiplied.
using CurveColor = std::array<std::uint8_t, 4>;
// An X range (minimum, maximum) in seconds.
using XRange = std::pair<double, double>;

// The last decimation of a curve with the key it was made for.
struct DecimationCache {
  bool filled = false;
  double x_min = 0.0, x_max = 0.0;
  std::uint64_t bucket_request = 0;  // as asked, before clamping
  double shift = 0.0;
  std::uint64_t source_len = 0;
  std::vector<PlotXY> points;  // x already shifted
  double visible_min = std::numeric_limits<double>::infinity();
  double visible_max = -std::numeric_limits<double>::infinity();
};

// Extremes of a curve's values by blocks of kValueBlock samples, and of groups of
// kValueGroup blocks, so that a bucket spanning many samples reads a few summaries and its
// edges instead of every value. Made for one list of values (its address and length); values
// changed in place must be followed by refresh_curve_values, as for everything else computed
// from them.
inline constexpr std::size_t kValueBlock = 16;
inline constexpr std::size_t kValueGroup = 8;
struct ValueBlock {
  double lo, hi;            // smallest and largest finite value; lo > hi when none
  std::uint8_t imin, imax;  // their first samples, from the block's start
  bool bad;                 // some value is not finite
};
struct ValueBlocks {
  const double* values = nullptr;
  std::size_t size = 0;
  std::vector<ValueBlock> blocks;  // of kValueBlock samples
  std::vector<ValueBlock> groups;  // of kValueGroup blocks
};

// Curves reading at least this many samples have what they show made on a worker: the
// calibrated and filtered copy when there is one, the range and mean, then the block
// summaries. Until the range lands the curve keeps its previous one (or has none yet); until
// the copy lands it shows nothing; until the summaries land it is decimated from its values
// (the same picture, read slower).
inline constexpr std::size_t kValueBlocksWorkerSamples = 100'000;

// The range of a curve's values: smallest and largest finite value, their mean and count.
struct ShownRange {
  double lo = 0.0, hi = 1.0, mean = 0.0;
  std::size_t finite = 0;
};

// What a worker makes for one refresh of a curve's values. A refresh makes a new one, so a
// worker on old values fills one nobody reads any more.
struct PendingValueBlocks {
  std::mutex m;
  std::condition_variable cv;  // signalled as the range lands and as the worker ends
  bool done = false;           // ended: the summaries landed, or the worker gave up
  std::optional<ShownRange> range;                     // under m; first
  std::shared_ptr<const std::vector<double>> display;  // under m; with the range, when copied
  std::shared_ptr<const ValueBlocks> blocks;           // under m; last
};

// Tests: while held, the curves' workers wait before they hand over anything (one holding a
// lease stops waiting when its columns are to go), so that what a frame sees does not depend on
// how fast they are.
void hold_curve_workers(bool held);

// Whether a curve's value_min, value_max and value_mean are those of the values it shows.
enum class CurveRangeState : std::uint8_t {
  Ready,
  Previous,   // being made; the fields hold the range of the values shown before
  Preparing,  // being made, none before: the fields hold 0, 1 and 0
};

// One line of the Max & Min table; times are shifted times.
struct MinMaxRow {
  std::string label;
  double min = 0.0, t_min = 0.0, max = 0.0, t_max = 0.0;
  double mean = 0.0, mean_abs = 0.0, std_dev = 0.0;
  std::uint64_t count = 0;
  CurveColor colour{};
};

// The rows of a long range, made on a worker: T1 and T2 (their bits), the All choice, the
// dataset's generation and what the curves show. A copy of a window starts without a worker.
struct MinMaxWork {
  using Key = std::tuple<std::uint64_t, std::uint64_t, bool, std::uint64_t, std::uint64_t>;
  InPlaceValue<Key, std::vector<MinMaxRow>> rows;
  MinMaxWork() = default;
  MinMaxWork(const MinMaxWork&) {}
  MinMaxWork& operator=(const MinMaxWork&) {
    rows = {};
    return *this;
  }
};

// The Max & Min rows with what they were computed for. While the rows of a new range are made
// on a worker, those of the last one stay.
struct MinMaxCache {
  bool filled = false;
  XRange range{0.0, 0.0};
  bool all = false;
  std::vector<MinMaxRow> rows;
  MinMaxWork work;
};

// The persisted settings are the shared CurveSettings (colour, filter, Y mode, …).
struct PlotCurve : CurveSettings {
  std::size_t channel_index = 0;

  // Run-time.
  // Calibrated and filtered values; absent when the channel's values are shown as they are.
  // Never changed once made (a refresh makes new ones): a worker reading them keeps them.
  std::shared_ptr<const std::vector<double>> display_values;
  // Smallest and largest finite value shown (equal for a constant series); 0 and 1 when none.
  double value_min = 0.0, value_max = 1.0, value_mean = 0.0;
  CurveRangeState range_state = CurveRangeState::Ready;
  // The calibrated or filtered copy is being made on a worker: display_values is empty
  // meanwhile (nothing is shown rather than the raw values).
  bool values_pending = false;
  // Filled by decimation; only ever touched by one thread at a time.
  mutable DecimationCache decimation;
  std::shared_ptr<const ValueBlocks> value_blocks;  // of the values shown, when made in place
  std::shared_ptr<PendingValueBlocks> pending_blocks;  // else those of a worker
  std::optional<std::vector<double>> instrument_series;
  // Changed by every refresh of the values shown (process-wide counter, never 0 after one):
  // part of the key of every cache built from them.
  std::uint64_t values_generation = 0;
  // Compare mode: each trace's points at the last draw and what they were made from (the
  // trace's samples and window, the width, the X range), so that a frame where only the
  // cursor moved decimates no trace again.
  struct TracePoints {
    std::array<std::uint64_t, 14> key{};
    std::vector<PlotXY> points;
  };
  mutable std::vector<TracePoints> trace_points;
  // Not the settings' comparison: a curve is more than its settings.
  bool operator==(const PlotCurve&) const = delete;
};

// A one-shot placement of a floating window: a position, and maybe a size.
struct WindowGeometry {
  std::array<float, 2> pos{0.0f, 0.0f};
  std::optional<std::array<float, 2>> size;
};

struct XyView {
  double x_min = 0.0, x_max = 1.0, y_min = 0.0, y_max = 1.0;
  bool operator==(const XyView&) const = default;
};

struct CalEditRequest {
  std::size_t channel_index = 0;
  std::optional<ChannelCal> cal;  // none removes the calibration
};

inline constexpr std::size_t kZoomHistoryMax = 50;

// The persisted settings are the shared WindowSettings (kind, cursor, instrument options, …).
struct PlotWindow : WindowSettings {
  // Persisted in a form of their own (the window's layout record).
  std::string title;
  YLayout y_layout;
  std::vector<PlotCurve> curves;
  std::optional<std::array<float, 4>> placement;  // fractions of the central area
  std::vector<float> area_heights{1.0f};
  std::vector<PlotCurve> xy_x_curves;

  // Run-time.
  std::uint64_t id = 0;
  bool open = true;
  XRange x_range{0.0, 1.0};       // at the last draw; key of the decimation caches
  std::uint64_t width_px = 1200;  // plot width at the last draw, never below 64
  std::optional<XRange> pending_x_view;
  std::vector<XRange> zoom_history;  // oldest first, at most kZoomHistoryMax
  std::vector<XRange> zoom_redo;
  std::optional<double> reference_time;
  bool place_reference_mode = false;
  std::optional<std::size_t> selected_curve;
  std::optional<std::array<float, 2>> box_zoom_start;
  bool goto_open = false;
  std::string goto_text;
  bool minmax_window_open = false;
  bool minmax_all = false;
  MinMaxCache minmax_cache;
  std::optional<XRange> followed_period;
  std::vector<Lap> laps;
  std::vector<double> split_marks;
  bool touch_input = false;
  std::optional<double> cut_request;
  std::optional<XRange> zoom_all_request;
  std::optional<CalEditRequest> cal_edit_request;
  std::optional<double> offset_drag;
  std::optional<std::array<float, 4>> layout_rect;
  std::optional<WindowGeometry> pending_geometry;
  bool maximize_request = false, fit_request = false;
  std::uint64_t fx3d_front = 0;
  std::optional<std::size_t> xy_single_curve;
  std::optional<XyView> xy_pending_view;
  std::vector<XyView> xy_zoom_undo, xy_zoom_redo;
  bool fit_window_open = false;
  // The body's private cache, reached with cache_of<T>(window); never a new field here.
  CacheSlot cache;
  // Not the settings' comparison: a window is more than its settings.
  bool operator==(const PlotWindow&) const = delete;
};

// The private cache of type T of the window's body (see plot_model/cache_slot.h).
template <class T>
T& cache_of(PlotWindow& w) {
  return w.cache.get<T>();
}

// A Time window with every field at its default.
PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout);

// A curve on a channel with its colour, every other field at its default, values computed.
PlotCurve new_plot_curve(const Dataset& ds, std::size_t channel_index, CurveColor color);

// Recomputes the displayed values (calibration, then the channel's filter, then the curve's)
// and their range and mean; empties the decimation cache and the instrument series. On a
// long channel these are started on a worker (see kValueBlocksWorkerSamples) and land through
// land_curve_values.
void refresh_curve_values(PlotCurve& curve, const Dataset& ds);

// Takes what the curve's worker made so far (the range, the copy of the values). A worker that
// gave up (its recording's columns went) is started again. True when the curve changed.
bool land_curve_values(PlotCurve& curve, const Dataset& ds);
// land_curve_values for every curve of the windows; true when one changed.
bool land_window_values(std::span<PlotWindow> windows, const Dataset& ds);
// Waits for the curve's range and copy (made in place when its worker gave up): for what needs
// the range at once (a fixed scale taken from it).
void settle_curve_values(PlotCurve& curve, const Dataset& ds);
// True while the curve's range or values are being made.
bool curve_values_preparing(const PlotCurve& curve);

// The block summaries of the values a curve shows: made in place, or landed from their worker;
// null while that worker runs (or when the values are too short for summaries).
std::shared_ptr<const ValueBlocks> curve_value_blocks(const PlotCurve& curve);
// True while a worker makes the curve's block summaries.
bool curve_blocks_pending(const PlotCurve& curve);

// The values a curve shows: its display values, else its channel's raw values (empty when the
// channel index is past the end).
std::span<const double> curve_values(const PlotCurve& curve, const Dataset& ds);
// The time base of a curve's channel (empty when the channel index is past the end).
std::span<const double> curve_times(const PlotCurve& curve, const Dataset& ds);

// Pushes the range on the zoom history (the oldest entry dropped beyond the limit) and empties
// the redo list: every zoom step but the wheel does this.
void push_zoom_history(PlotWindow& w, XRange previous);

}  // namespace tv
