/*
 * Checks which inputs a recording offers, runs the fusion engine that fits them and puts the
 * resulting channels back into the dataset. plan_fusion_inputs settles the mode or refuses,
 * run_fusion calls the engine and then compares its positions with the GNSS fixes, and
 * install_fusion_run swaps the channels in. Curves refer to channels by position, so their names
 * are noted before the swap and looked up again after it. A run can work on the dataset itself
 * through recompute_fusion, or on a reduced copy made by fusion_input_copy and passed to
 * run_fusion_on_copy, with the install as a separate step. Problems travel as notes beside the
 * channels, and fusion_note_text turns them into sentences.
 */
#include "fusion/fusion.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "base/lang.h"
#include "compute/dsp.h"
#include "compute/vchan.h"
#include "fusion/fusion_math.h"
#include "fusion/fusion_nav.h"

namespace tv {

namespace {

// The channel stays unset when the recording lacks it, which later counts as a missing input; the
// multiplier is stored either way.
InputRef standard_input(const Dataset& ds, const char* name, double mult) {
  InputRef in;
  if (find_exact_channel(ds, name)) in.channel = name;
  in.mult = mult;
  return in;
}

}  // namespace

FusionConfig default_fusion_config(const Dataset& ds) {
  FusionConfig c;
  c.mode = FusionMode::Navigation;
  c.ax = standard_input(ds, "acc_x", 1.0);
  c.ay = standard_input(ds, "acc_y", 1.0);
  c.az = standard_input(ds, "acc_z", 1.0);
  c.wx = standard_input(ds, "gyr_x", kDegToRad);
  c.wy = standard_input(ds, "gyr_y", kDegToRad);
  c.wz = standard_input(ds, "gyr_z", kDegToRad);
  c.mx = standard_input(ds, "mag_x", 1.0);
  c.my = standard_input(ds, "mag_y", 1.0);
  c.mz = standard_input(ds, "mag_z", 1.0);
  c.gps_lat = standard_input(ds, "gps_lat", kDegToRad);
  c.gps_lon = standard_input(ds, "gps_lng", kDegToRad);
  c.gps_alt = standard_input(ds, "gps_alt", 1.0);
  // The factor is 1/3.6, from km/h to m/s: 90 becomes 25. Latitude and longitude are turned into
  // radians above, while the course on the next line keeps its channel's unit.
  c.gps_speed = standard_input(ds, "gps_speed_kmh", 0.2777777777777778);
  c.gps_course = standard_input(ds, "gps_course", 1.0);
  c.lever = {0.0, 0.0, 0.0};
  c.gyro_noise = 0.02;
  c.accel_noise = 0.2;
  c.gyro_bias_std = 0.0005;
  c.gyro_bias_tau = 3600;
  c.accel_bias_std = 0.02;
  c.accel_bias_tau = 3600;
  c.scale_std = 0.001;
  c.scale_tau = 3600;
  c.gnss_horiz_std = 3;
  c.gnss_vert_std = 5;
  c.gps_exact = true;
  c.gnss_vel_std = 0.3;
  c.init_speed_gate = 1.0;
  c.comp_kinematic = true;
  c.accel_gate = 0.1;
  c.accel_filter = Filter::none();
  c.gyro_filter = Filter::none();
  c.mono = MonoConfig{};
  return c;
}

// Gives the channel's values times the multiplier, or nothing when no channel is chosen or its
// name is not in the dataset. The result has the channel's own length, which may differ from that
// of `ds.time`.
std::optional<std::vector<double>> resolve_input(const InputRef& input, const Dataset& ds) {
  if (!input.channel) return std::nullopt;
  const Channel* c = find_exact_channel(ds, *input.channel);
  if (!c) return std::nullopt;
  std::vector<double> v(c->values.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = c->values[i] * input.mult;
  return v;
}

std::optional<std::vector<double>> resolve_filtered_input(const Dataset& ds, const InputRef& input,
                                                          const Filter& filter) {
  auto v = resolve_input(input, ds);
  // The filter needs one time per value; when the lengths differ, the values are returned
  // unfiltered.
  if (v && !filter.is_none() && v->size() == ds.time.size())
    return apply_channel_filter(filter, ds.time, *v);
  return v;
}

namespace {

// A distance in metres, or in kilometres from 1 km on.
std::string distance_text(double m) {
  if (m >= 1000.0) return trf("{:.1f} km", "{:.1f} km", m / 1000.0);
  return trf("{:.0f} m", "{:.0f} m", m);
}

// The missing kinds of input, named and joined.
std::string missing_inputs_text(unsigned missing) {
  const std::pair<unsigned, const char*> names[] = {
      {kAccelerometerInput, tr("accéléromètre", "accelerometer")},
      {kGyroscopeInput, tr("gyroscope", "gyroscope")},
      {kMagnetometerInput, tr("magnétomètre", "magnetometer")},
      {kGpsPositionInput, tr("position GPS", "GPS position")},
      {kGpsSpeedInput, tr("vitesse GPS", "GPS speed")},
      {kGpsCourseInput, tr("route GPS", "GPS course")}};
  std::string out;
  for (const auto& [bit, name] : names) {
    if (!(missing & bit)) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// Diverged and Reseeded have sentences of their own; the other kinds share the last one, which
// lists the missing inputs and adds a consequence. A new kind without a case of its own would get
// the text of FellBack.
std::string fusion_note_text(const FusionNote& note, const char* mode_label) {
  switch (note.kind) {
    case FusionNote::Kind::Diverged:
      return trf(
          "⚠ {} : la position fusionnée reste à plus de {:.0f} m des points GNSS pendant "
          "plus de {:.0f} s à partir de t = {:.1f} s (jusqu'à {}).",
          "⚠ {}: the fused position stays more than {:.0f} m from the GNSS fixes for more "
          "than {:.0f} s from t = {:.1f} s (up to {}).",
          mode_label, kDivergenceDistance, kDivergenceSeconds, note.time,
          distance_text(note.distance));
    case FusionNote::Kind::Reseeded:
      // « fois » is the same for one and for many.
      return trf(
          "⚠ {} : points GNSS refusés, le filtre repart du point GNSS à t = {:.1f} s ({} "
          "fois en tout).",
          "⚠ {}: GNSS fixes refused, the filter starts again from the GNSS fix at "
          "t = {:.1f} s ({} {} in all).",
          mode_label, note.time, note.count, note.count == 1 ? "time" : "times");
    case FusionNote::Kind::Refused:
    case FusionNote::Kind::NoHeading:
    case FusionNote::Kind::FellBack:
      break;
  }
  // What is missing, then what the run did without it.
  const char* consequence =
      note.kind == FusionNote::Kind::Refused
          ? tr("La fusion n'est pas calculée ; choisissez ces entrées dans les réglages ou un "
               "autre mode.",
               "The fusion is not computed; pick these inputs in the settings, or another mode.")
      : note.kind == FusionNote::Kind::NoHeading
          ? tr("Le cap n'est pas corrigé (il dérive avec le gyroscope) et l'accélération du "
               "véhicule n'est pas compensée.",
               "The heading is not corrected (it drifts with the gyroscope) and the vehicle's "
               "acceleration is not compensated.")
          : tr("Le cap est pris de la route GPS.", "The heading is taken from the GPS course.");
  return trf("⚠ {} : absent de l'enregistrement : {}. {}", "⚠ {}: not in the recording: {}. {}",
             mode_label, missing_inputs_text(note.missing), consequence);
}

namespace {

// A channel that exists but holds no finite value counts as absent; a single finite value is
// enough.
bool input_found(const InputRef& in, const Dataset& ds) {
  if (!in.channel) return false;
  const Channel* c = find_exact_channel(ds, *in.channel);
  if (!c) return false;
  for (double v : c->values)
    if (std::isfinite(v)) return true;
  return false;
}

}  // namespace

// A group is missing as soon as one of its channels is: without `ay`, the accelerometer bit is set
// even if `ax` and `az` are there. `gps_alt` is not checked, so its absence neither refuses a run
// nor produces a note.
unsigned missing_fusion_inputs(const Dataset& ds, const FusionConfig& cfg) {
  auto all = [&](std::initializer_list<const InputRef*> ins) {
    for (const InputRef* in : ins)
      if (!input_found(*in, ds)) return false;
    return true;
  };
  unsigned missing = 0;
  if (!all({&cfg.ax, &cfg.ay, &cfg.az})) missing |= kAccelerometerInput;
  if (!all({&cfg.wx, &cfg.wy, &cfg.wz})) missing |= kGyroscopeInput;
  if (!all({&cfg.mx, &cfg.my, &cfg.mz})) missing |= kMagnetometerInput;
  if (!all({&cfg.gps_lat, &cfg.gps_lon})) missing |= kGpsPositionInput;
  if (!all({&cfg.gps_speed})) missing |= kGpsSpeedInput;
  if (!all({&cfg.gps_course})) missing |= kGpsCourseInput;
  return missing;
}

// Decides before any computation whether the run can go ahead and in which mode. The refusal comes
// first, so the heading fallbacks below are considered only when the needed inputs are there.
FusionInputPlan plan_fusion_inputs(const Dataset& ds, const FusionConfig& cfg) {
  FusionInputPlan plan;
  plan.mode = cfg.mode;
  const unsigned missing = missing_fusion_inputs(ds, cfg);
  unsigned needed = kAccelerometerInput | kGyroscopeInput;
  if (cfg.mode == FusionMode::Navigation) needed |= kGpsPositionInput;
  if (cfg.mode == FusionMode::MonoAntenna)
    needed |= kGpsPositionInput | kGpsSpeedInput | kGpsCourseInput;
  auto note = [&](FusionNote::Kind kind, unsigned bits) {
    FusionNote n;
    n.kind = kind;
    // The note keeps the mode the user configured, even when the plan switches to another.
    n.mode = cfg.mode;
    n.missing = bits;
    plan.note = n;
  };
  if (missing & needed) {
    plan.refused = true;
    note(FusionNote::Kind::Refused, missing & needed);
    return plan;
  }
  if (cfg.mode == FusionMode::OrientationMag && (missing & kMagnetometerInput)) {
    // Without a magnetometer, a GPS course lets the run switch to Orientation (FellBack). Without
    // either, the mode stays OrientationMag and the note names both missing inputs.
    if (missing & kGpsCourseInput) {
      note(FusionNote::Kind::NoHeading, missing & (kMagnetometerInput | kGpsCourseInput));
    } else {
      plan.mode = FusionMode::Orientation;
      note(FusionNote::Kind::FellBack, kMagnetometerInput);
    }
  } else if (cfg.mode == FusionMode::Orientation && (missing & kGpsCourseInput)) {
    note(FusionNote::Kind::NoHeading, kGpsCourseInput);
  }
  return plan;
}

// Looks for the first long stretch of fixes far from the fused position and reports its start and
// greatest distance. It gives nothing when the channels have no fused position or the GPS inputs
// cannot be resolved. The GPS multipliers must yield radians, because the fused degrees are
// converted to radians for the comparison.
std::optional<FusionNote> watch_divergence(const Dataset& ds, const FusionConfig& cfg,
                                           const std::vector<Channel>& channels) {
  const Channel* flat = nullptr;
  const Channel* flon = nullptr;
  for (const Channel& c : channels) {
    if (c.name == "fused_lat") flat = &c;
    if (c.name == "fused_lon") flon = &c;
  }
  if (!flat || !flon) return std::nullopt;
  const auto lat = resolve_input(cfg.gps_lat, ds), lon = resolve_input(cfg.gps_lon, ds);
  if (!lat || !lon) return std::nullopt;
  const Channel* valid = find_exact_channel(ds, "gps_valid");
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = std::min({ds.time.size(), flat->values.size(), flon->values.size()});

  // A stretch of fixes from which the fused position stays away: its first and last fix.
  double last_lat = kNaN, last_lon = kNaN, since = kNaN, last_far = kNaN, farthest = 0.0;
  // The length runs to the last far fix, not to the near fix that ends the stretch: far fixes at
  // 100 s and 130 s followed by a near one at 140 s make 30 s. With NaN in either time the
  // comparison is false, so no open stretch means not lasted.
  auto lasted = [&] { return last_far - since > kDivergenceSeconds; };
  for (std::size_t k = 0; k < n; ++k) {
    const double la = input_sample(lat, k, kNaN), lo = input_sample(lon, k, kNaN);
    // Without a `gps_valid` channel, or past its end, a fix counts as valid.
    const bool ok = !valid || k >= valid->values.size() || valid->values[k] != 0.0;
    if (!ok || !std::isfinite(la) || la == 0.0 || !std::isfinite(lo)) continue;
    // Comparing with the previous fix leaves one test per new position. The first fix always
    // passes, since NaN equals nothing.
    if (la == last_lat && lo == last_lon) continue;  // the same fix, held
    last_lat = la;
    last_lon = lo;
    const double fla = flat->values[k] * kDegToRad, flo = flon->values[k] * kDegToRad;
    // A gap in the fused position neither extends nor ends the current stretch.
    if (!std::isfinite(fla) || !std::isfinite(flo)) continue;
    const EarthRadii r = wgs84_radii(la);
    // North and east offsets in metres on a locally flat earth; the cosine narrows the east offset
    // away from the equator. A latitude difference of 0.00001 rad is about 64 m.
    const double d = std::hypot((fla - la) * r.rm, (flo - lo) * r.rn * std::cos(la));
    if (d > kDivergenceDistance) {
      if (std::isnan(since)) since = ds.time[k];
      last_far = ds.time[k];
      farthest = std::max(farthest, d);
      continue;
    }
    // A near fix closes the stretch. If it lasted long enough the search stops with its values
    // intact, otherwise they are reset for the next one.
    if (std::isfinite(since) && lasted()) break;
    since = last_far = kNaN;
    farthest = 0.0;
  }
  // Also covers a stretch still open when the recording ends.
  if (!std::isfinite(since) || !lasted()) return std::nullopt;
  FusionNote note;
  note.kind = FusionNote::Kind::Diverged;
  note.mode = cfg.mode;
  note.time = since;
  note.distance = farthest;
  return note;
}

// Notes are collected in order: the plan's, the mono-antenna engine's, then divergence. A refused
// run returns its note and no channels. The engine follows the planned mode, but receives the
// configuration unchanged, so `cfg.mode` may still name the mode that was asked for.
FusionOutcome run_fusion(const Dataset& ds, const FusionConfig& cfg) {
  FusionOutcome o;
  const FusionInputPlan plan = plan_fusion_inputs(ds, cfg);
  if (plan.note) o.notes.push_back(*plan.note);
  if (plan.refused) return o;
  switch (plan.mode) {
    case FusionMode::Orientation:
      o.channels = run_orientation_filter(ds, cfg, false);
      break;
    case FusionMode::OrientationMag:
      o.channels = run_orientation_filter(ds, cfg, true);
      break;
    case FusionMode::Navigation:
      o.channels = run_navigation_eskf(ds, cfg);
      break;
    case FusionMode::MonoAntenna:
      o.channels = run_mono_antenna_fusion_noted(ds, cfg, o.notes);
      break;
  }
  if (auto d = watch_divergence(ds, cfg, o.channels)) o.notes.push_back(*d);
  return o;
}

std::vector<Channel> run_fusion_engine(const Dataset& ds, const FusionConfig& cfg) {
  return run_fusion(ds, cfg).channels;
}

// The virtual channels are replaced first, then the altitude and the kept series are added, and
// compute_virtual_channels runs last, when all of them are in the dataset. The kept views only
// point at their data, so values and times are copied into vectors of their own.
void install_fusion_result(Dataset& ds, std::vector<Channel> result,
                           const std::optional<std::vector<double>>& elevation,
                           std::span<const KeptChannelView> kept) {
  replace_virtual_channels(ds, std::move(result));
  if (elevation) add_derived_channel(ds, "altitude", *elevation, std::nullopt, "");
  for (const KeptChannelView& k : kept) {
    std::optional<std::vector<double>> time;
    if (k.time) time = *k.time;
    add_derived_channel(ds, std::string(k.name),
                        std::vector<double>(k.values.begin(), k.values.end()), std::move(time),
                        std::string(k.unit));
  }
  compute_virtual_channels(ds);
}

// Must run before the channels are replaced, while the positions still match. A position past the
// end gives an empty name, which rebind_positions reads as no channel.
std::vector<std::vector<std::string>> note_curve_names(
    const Dataset& ds, const std::vector<std::vector<std::size_t>>& positions) {
  std::vector<std::vector<std::string>> names(positions.size());
  for (std::size_t l = 0; l < positions.size(); ++l) {
    names[l].reserve(positions[l].size());
    for (std::size_t p : positions[l])
      names[l].push_back(p < ds.channels.size() ? ds.channels[p].name : std::string());
  }
  return names;
}

// The result has one entry per name, in the same order. A channel noted at position 7 and now
// found at 5 gives 5; a name that is gone gives nothing, and among equal names the first wins.
std::vector<std::optional<std::size_t>> rebind_positions(const Dataset& ds,
                                                         const std::vector<std::string>& names) {
  std::vector<std::optional<std::size_t>> out(names.size());
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (names[j].empty()) continue;  // the curve pointed at no channel
    for (std::size_t i = 0; i < ds.channels.size(); ++i)
      if (ds.channels[i].name == names[j]) {
        out[j] = i;
        break;
      }
  }
  return out;
}

// Widens a shared fixed axis to cover all the curves: ranges 0 to 10 and -5 to 3 give -5 to 10.
// Without curves it becomes 0 to 1; layouts of other kinds are left alone.
void refit_shared_fixed(YLayout& layout, std::span<const CurveRange> curve_ranges) {
  if (layout.kind != YLayout::Kind::SharedFixed) return;
  if (curve_ranges.empty()) {
    layout.min = 0.0;
    layout.max = 1.0;
    return;
  }
  layout.min = curve_ranges[0].min;
  layout.max = curve_ranges[0].max;
  for (const CurveRange& r : curve_ranges.subspan(1)) {
    layout.min = std::min(layout.min, r.min);
    layout.max = std::max(layout.max, r.max);
  }
}

void refit_fixed_curve(CurveYMode& mode, const CurveRange& range) {
  if (mode.kind != CurveYMode::Kind::Fixed) return;
  mode.min = range.min;
  mode.max = range.max;
}

// Copies the time axis and the channels a run reads, so the run does not need the full dataset. A
// configured channel that is not found is left out, and the plan then sees it as missing.
Dataset fusion_input_copy(const Dataset& ds, const FusionConfig& cfg) {
  Dataset out;
  out.time = ds.time;
  auto copy = [&](std::string_view name) {
    if (find_exact_channel(out, name)) return;  // one copy of a channel used twice
    if (const Channel* c = find_exact_channel(ds, name)) out.channels.push_back(*c);
  };
  for (const InputRef* in :
       {&cfg.ax, &cfg.ay, &cfg.az, &cfg.wx, &cfg.wy, &cfg.wz, &cfg.mx, &cfg.my, &cfg.mz,
        &cfg.gps_lat, &cfg.gps_lon, &cfg.gps_alt, &cfg.gps_speed, &cfg.gps_course})
    if (in->channel) copy(*in->channel);
  // Not part of the configuration, but watch_divergence looks it up by name; without it, fixes
  // marked invalid would be compared too.
  copy("gps_valid");
  return out;
}

FusionRun run_fusion_on_copy(Dataset inputs, const FusionConfig& cfg) {
  FusionRun run;
  FusionOutcome o = run_fusion(inputs, cfg);
  run.channels = std::move(o.channels);
  run.notes = std::move(o.notes);
  // Moved out only after the run, which still reads it; the result thus carries the time axis its
  // channels were computed on.
  run.time = std::move(inputs.time);
  return run;
}

// `curves` may be null, in which case only the dataset is updated.
void install_fusion_run(Dataset& ds, std::vector<Channel> result,
                        const std::optional<std::vector<double>>& elevation,
                        std::span<const KeptChannelView> kept, FusionCurveHost* curves) {
  std::vector<std::vector<std::string>> noted;
  if (curves) noted = note_curve_names(ds, curves->curve_positions());
  // The kept series are copied before the install: they may live next to the dataset.
  std::optional<std::vector<double>> elevation_copy = elevation;
  install_fusion_result(ds, std::move(result), elevation_copy, kept);
  if (curves) {
    for (std::size_t l = 0; l < noted.size(); ++l)
      curves->rebind_curves(l, rebind_positions(ds, noted[l]), ds);
    // Comes after the rebinding, so that the ranges are fitted to the channels the curves now
    // point at.
    curves->refit_fixed_ranges();
  }
}

// Returns false, leaving dataset and notes untouched, unless a run was requested and both dataset
// and settings exist. True means that a result was installed, not that the fusion succeeded: a
// refused run installs an empty channel list and leaves its reason in `notes`, whose earlier
// content is replaced.
bool recompute_fusion(bool requested, Dataset* ds, const std::optional<FusionConfig>& settings,
                      const std::optional<std::vector<double>>& elevation,
                      std::span<const KeptChannelView> kept, FusionCurveHost* curves,
                      std::vector<FusionNote>* notes) {
  if (!requested || !settings || !ds) return false;
  const FusionConfig cfg = *settings;  // the engine works on a copy
  FusionOutcome o = run_fusion(*ds, cfg);
  if (notes) *notes = std::move(o.notes);
  install_fusion_run(*ds, std::move(o.channels), elevation, kept, curves);
  return true;
}

}  // namespace tv
