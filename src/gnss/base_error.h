// The error that a base station saw during a session: its single-point positions against its
// official or median position, in local east/north/up metres, screened and smoothed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "gnss/rinex.h"
#include "gnss/rinex_nav.h"
#include "gnss/rtk_records.h"
#include "gnss/spp.h"

namespace tv {

// Element ⌊n/2⌋ of the values sorted by the IEEE total order; NaN for none.
double median_of(std::vector<double> v);
// The median of the X, of the Y and of the Z values, each taken separately.
std::array<double, 3> median_position(const std::vector<SppSolution>& sols);
// Population standard deviation; NaN for none.
double std_dev(const std::vector<double>& v);
// ECEF difference to east, north, up at latitude and longitude (radians).
std::array<double, 3> ecef_delta_to_enu(double dx, double dy, double dz, double lat, double lon);
// Running median over ±W/2 seconds, then running mean over ±W/4 seconds, of values at
// ascending times.
std::vector<double> smooth_error(const std::vector<double>& t, const std::vector<double>& v, double w);

// What the estimation knows of the base and the run.
struct BaseErrorInput {
  std::optional<std::array<double, 3>> official;  // ECEF at the session, m
  std::optional<std::array<double, 3>> approx;    // from the observation header, m
  AlignRequest request;                           // epoch_utc, t_first, t_last, smoothing_s, use_official
  BaseStation base;                               // id, network, distance_km
  std::vector<std::string> notes;                 // the run's notes so far
};

// From the positioning solutions on: reference, ENU errors, screening, smoothing, notes.
// `epoch_count` is the number of epochs that were positioned (for the message).
Result<BaseCorrection> base_error_from_solutions(const std::vector<SppSolution>& sols,
                                                 std::size_t epoch_count, BaseErrorInput in);

// Positions the base at every epoch and estimates its error; sends one progress line.
Result<BaseCorrection> estimate_base_error(const std::vector<ObsEpoch>& epochs,
                                           const EphemerisMap& eph, BaseErrorInput in,
                                           const RtkProgress& progress);

}  // namespace tv
