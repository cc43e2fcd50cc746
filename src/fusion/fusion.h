// GNSS/INS fusion entry: default settings from the standard channel names, input resolution,
// the engines' common contract and the fusion step that installs an engine's channels.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "settings/enums.h"
#include "settings/fusion_settings.h"

namespace tv {

// The settings built for a dataset: each input names its standard channel when the dataset has
// a channel of exactly that name (no case folding, no merged-source prefix), and always carries
// its unit factor; every other field takes its default.
FusionConfig default_fusion_config(const Dataset& ds);

// The raw values of the first channel whose name equals the input's exactly, times `mult`
// (uncalibrated, unfiltered, own time axis ignored). No name or no such channel: none.
std::optional<std::vector<double>> resolve_input(const InputRef& input, const Dataset& ds);

// resolve_input, then `filter` along the master time axis when it is not None and the series
// has exactly one value per master sample; otherwise the series unfiltered.
std::optional<std::vector<double>> resolve_filtered_input(const Dataset& ds, const InputRef& input,
                                                          const Filter& filter);

// What a run tells the user besides its channels (the fusion panel words it when it draws).
struct FusionNote {
  enum class Kind {
    Diverged,   // the fused position stayed away from the GNSS fixes
    Reseeded,   // the mono-antenna filter started again from a GNSS fix after refusing fixes
    Refused,    // inputs the mode needs are missing: nothing was computed
    NoHeading,  // the orientation filter has no heading source: yaw free, no compensation
    FellBack,   // no magnetometer: the orientation took its heading from the GPS course
  };
  Kind kind = Kind::Diverged;
  FusionMode mode = FusionMode::Navigation;
  double time = 0.0;      // master time (s) of the first occurrence
  double distance = 0.0;  // Diverged: the largest distance from the fixes over it, m
  std::size_t count = 0;  // Reseeded: how many times
  unsigned missing = 0;   // Refused, NoHeading, FellBack: the FusionInputKind bits missing
};

// The inputs a mode reads, by kind; a kind is missing when one of its channels resolves to
// nothing (no name, no such channel, or no finite value in it).
enum FusionInputKind : unsigned {
  kAccelerometerInput = 1u << 0,
  kGyroscopeInput = 1u << 1,
  kMagnetometerInput = 1u << 2,
  kGpsPositionInput = 1u << 3,
  kGpsSpeedInput = 1u << 4,
  kGpsCourseInput = 1u << 5,
};
unsigned missing_fusion_inputs(const Dataset& ds, const FusionConfig& cfg);

// What a run of the settings' mode does with the inputs it finds: the mode the engine runs in
// (OrientationMag without a magnetometer runs as Orientation when there is a GPS course) and the
// note that says what is missing, if anything is. `refused`: nothing is computed (no
// accelerometer or gyroscope, or no GNSS for the modes that give a position).
struct FusionInputPlan {
  FusionMode mode = FusionMode::Navigation;
  bool refused = false;
  std::optional<FusionNote> note;
};
FusionInputPlan plan_fusion_inputs(const Dataset& ds, const FusionConfig& cfg);

// The note as the fusion panel shows it, in the current language; `mode_label` names the mode.
std::string fusion_note_text(const FusionNote& note, const char* mode_label);

// A fused position more than kDivergenceDistance from the GNSS fixes for longer than
// kDivergenceSeconds has diverged.
inline constexpr double kDivergenceDistance = 30.0;  // m
inline constexpr double kDivergenceSeconds = 5.0;

// The engines. Each reads the dataset and the settings, changes neither, never fails, and
// returns its fused channels (one value per master sample, NaN where undefined, marked
// virtual), or an empty list when it cannot run.
std::vector<Channel> run_navigation_eskf(const Dataset& ds, const FusionConfig& cfg);
std::vector<Channel> run_orientation_filter(const Dataset& ds, const FusionConfig& cfg,
                                            bool use_magnetometer);
std::vector<Channel> run_mono_antenna_fusion(const Dataset& ds, const FusionConfig& cfg);
// The same, with its re-seeds added to `notes`.
std::vector<Channel> run_mono_antenna_fusion_noted(const Dataset& ds, const FusionConfig& cfg,
                                                   std::vector<FusionNote>& notes);

// The fused position (fused_lat, fused_lon) against the GNSS fixes of the settings' inputs (the
// samples that bring a new valid fix): the first stretch in which it stays more than
// kDivergenceDistance from them for longer than kDivergenceSeconds, as a Diverged note of
// `mode`; none without one, or without a fused position.
std::optional<FusionNote> watch_divergence(const Dataset& ds, const FusionConfig& cfg,
                                           const std::vector<Channel>& channels);

// A run's channels and what it has to tell.
struct FusionOutcome {
  std::vector<Channel> channels;
  std::vector<FusionNote> notes;
};
// The engine chosen by the settings' mode, with its re-seeds, and for the modes that give a
// position, the divergence watch.
FusionOutcome run_fusion(const Dataset& ds, const FusionConfig& cfg);
// The same, channels only.
std::vector<Channel> run_fusion_engine(const Dataset& ds, const FusionConfig& cfg);

// What the engines read of a dataset, copied: the master time axis, the first channel of each
// input's name and "gps_valid". An engine run on the copy gives the run on the dataset, so a
// worker thread can run it while the recording changes.
Dataset fusion_input_copy(const Dataset& ds, const FusionConfig& cfg);

// An engine run away from the dataset: the fused channels with the master time axis they were
// computed on, so that the owner can tell whether they still fit the recording.
struct FusionRun {
  std::vector<double> time;
  std::vector<Channel> channels;
  std::vector<FusionNote> notes;
};
FusionRun run_fusion_on_copy(Dataset inputs, const FusionConfig& cfg);

// A derived channel the application keeps and adds back after every run (the GNSS track
// correction's outputs).
struct KeptChannelView {
  std::string_view name;
  std::span<const double> values;
  const std::vector<double>* time = nullptr;  // own timestamps; null = the master axis
  std::string_view unit;
};

// Installs an engine's result: every virtual channel is replaced by `result`, the kept
// elevation series comes back as "altitude" (master axis, no unit), the kept derived channels
// come back in their order, and the formula channels are evaluated again.
void install_fusion_result(Dataset& ds, std::vector<Channel> result,
                           const std::optional<std::vector<double>>& elevation,
                           std::span<const KeptChannelView> kept);

// The curves of the application's plot windows as the fusion step re-binds them. Curves refer to
// channels by position in the dataset's list, so they are re-bound by name after the list
// changed.
class FusionCurveHost {
 public:
  virtual ~FusionCurveHost() = default;
  // The channel position of every curve, one entry per curve list (`curves` and `xy_x_curves`
  // of each window of the active tab, then of each window of every stored tab), in curve order.
  virtual std::vector<std::vector<std::size_t>> curve_positions() const = 0;
  // Re-binds curve list `list`: curve j takes `positions[j]` and has its display values
  // recomputed from `ds`, or is removed from its list when `positions[j]` is none.
  virtual void rebind_curves(std::size_t list,
                             const std::vector<std::optional<std::size_t>>& positions,
                             const Dataset& ds) = 0;
  // Refits the fixed value ranges of the active tab's windows to their re-bound curves
  // (refit_shared_fixed and refit_fixed_curve below).
  virtual void refit_fixed_ranges() = 0;
};

// The channel names behind curve positions (empty for a position outside the list).
std::vector<std::vector<std::string>> note_curve_names(
    const Dataset& ds, const std::vector<std::vector<std::size_t>>& positions);
// The new position of each noted name: the first channel of exactly that name, none when there
// is none (or the name is empty).
std::vector<std::optional<std::size_t>> rebind_positions(const Dataset& ds,
                                                         const std::vector<std::string>& names);

// The value range of one curve's display values.
struct CurveRange {
  double min = 0.0, max = 1.0;
};
// A SharedFixed layout spans the ranges of all its curves, (0, 1) without curves; other layouts
// are left alone.
void refit_shared_fixed(YLayout& layout, std::span<const CurveRange> curve_ranges);
// A Fixed curve scale takes the curve's own range; other scales are left alone.
void refit_fixed_curve(CurveYMode& mode, const CurveRange& range);

// Installs an engine's result (install_fusion_result), then re-binds the curves of `curves` by
// name and refits the active tab's fixed ranges.
void install_fusion_run(Dataset& ds, std::vector<Channel> result,
                        const std::optional<std::vector<double>>& elevation,
                        std::span<const KeptChannelView> kept, FusionCurveHost* curves);

// The fusion step of a frame: when `requested`, with a dataset and settings, runs the engine on
// a copy of the settings, installs its result (an empty result removes the earlier fused
// channels), and re-binds the curves of `curves` by name before refitting the active tab's fixed
// ranges. Returns whether a run happened; `notes`, when given, then receives the run's notes.
bool recompute_fusion(bool requested, Dataset* ds, const std::optional<FusionConfig>& settings,
                      const std::optional<std::vector<double>>& elevation,
                      std::span<const KeptChannelView> kept, FusionCurveHost* curves,
                      std::vector<FusionNote>* notes = nullptr);

}  // namespace tv
