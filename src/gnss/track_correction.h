// The track correction: the base's east/north/up error interpolated at every GPS sample and
// subtracted from the recorded track, giving the gps_rtk_* channels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "data/dataset.h"
#include "gnss/rtk_records.h"

namespace tv {

// ys at x, linear between the points of ascending xs, held at the first and last value outside.
double interp_clamped(const std::vector<double>& xs, const std::vector<double>& ys, double x);

// gps_rtk_lat, gps_rtk_lng, [gps_rtk_alt], gps_rtk_de, gps_rtk_dn from the raw values of the
// named channels; the correction is looked up at sample time + time_shift (UTC). A latitude or
// longitude of exactly 0 (no fix) stays 0.
Result<std::vector<DerivedChannel>> apply_base_correction(const Dataset& dataset, const BaseCorrection& correction,
                                                          const std::string& lat_name, const std::string& lon_name,
                                                          const std::optional<std::string>& alt_name,
                                                          double time_shift);

}  // namespace tv
