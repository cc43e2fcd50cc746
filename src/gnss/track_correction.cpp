/*
 * Subtracts a base station's measured error from a recorded GPS track and returns the result as
 * new channels. The inputs are checked first, then a typical latitude and height of the track fix
 * the factors from metres to degrees. Each sample is corrected with the error interpolated at its
 * own shifted time. The dataset itself is not changed.
 */
#include "gnss/track_correction.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "base/lang.h"

namespace tv {

namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
// kA × (1 − kE2), the numerator of the meridian radius of curvature.
constexpr double kMeridianNum = 6335439.3272928195;
constexpr double kDeg = 0.017453292519943295;
constexpr double kRad = 57.29577951308232;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first channel of that name wins; the pointer is into ds, null when there is none.
const Channel* channel_named(const Dataset& ds, const std::string& name) {
  for (const Channel& c : ds.channels)
    if (c.name == name) return &c;
  return nullptr;
}

// Element ⌊n/2⌋ of the sorted values.
double upper_median(std::vector<double> v) {
  // strong_order ranks every double, NaN included, so the sort has a valid ordering for any input.
  std::sort(v.begin(), v.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  // v must not be empty. An even count takes the higher middle value: 1, 2, 3, 4 gives 3.
  return v[v.size() / 2];
}

// Whether a sample of exactly 0 is a real value to correct or a marker to pass through.
enum class Zero { Corrected, Kept };

// v − scale × table(t + shift) per sample; NaN where the value or its time is not finite.
std::vector<double> corrected(const Channel& ch, const std::vector<double>& master, const std::vector<double>& t,
                              const std::vector<double>& err, double scale, double shift, Zero zero) {
  const std::vector<double>& times = ch.times(master);
  std::vector<double> out(ch.values.size());
  for (std::size_t i = 0; i < ch.values.size(); ++i) {
    const double v = ch.values[i];
    // A channel with more values than times gets NaN for the surplus samples.
    const double ti = i < times.size() ? times[i] : kNaN;
    if (!std::isfinite(v) || !std::isfinite(ti))
      out[i] = kNaN;
    else if (zero == Zero::Kept && v == 0.0)
      out[i] = 0.0;  // the logger's no-fix marker stays a no-fix
    else
      out[i] = v - scale * interp_clamped(t, err, ti + shift);
  }
  return out;
}

}  // namespace

double interp_clamped(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  if (xs.empty() || ys.size() != xs.size()) return kNaN;
  if (x <= xs.front()) return ys.front();
  if (x >= xs.back()) return ys.back();
  // The two end tests leave x strictly inside, so i is at least 1 and xs[i − 1] < x, which keeps
  // the divisor above zero. Points (0, 1) and (10, 3) give 2 at x = 5.
  const std::size_t i = std::size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
  return ys[i - 1] + (x - xs[i - 1]) * (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
}

Result<std::vector<DerivedChannel>> apply_base_correction(const Dataset& ds, const BaseCorrection& c,
                                                          const std::string& lat_name, const std::string& lon_name,
                                                          const std::optional<std::string>& alt_name,
                                                          double time_shift) {
  const std::size_t n = c.t.size();
  if (n == 0 || c.de.size() != n || c.dn.size() != n || c.du.size() != n)
    return fail(tr("Correction de base vide ou incohérente.", "Empty or inconsistent base correction."));
  const Channel* lat = channel_named(ds, lat_name);
  if (!lat) return fail(fmt::format("Canal {} introuvable.", lat_name));
  const Channel* lon = channel_named(ds, lon_name);
  if (!lon) return fail(fmt::format("Canal {} introuvable.", lon_name));
  // A missing altitude channel is no error: the altitude output is left out and h0 stays 0.
  const Channel* alt = alt_name ? channel_named(ds, *alt_name) : nullptr;

  std::vector<double> kept;
  // Zeros mark samples without a fix and would pull the median away from the track.
  for (double v : lat->values)
    if (std::isfinite(v) && v != 0.0) kept.push_back(v);
  if (kept.empty()) return fail("Canal latitude vide.");
  const double phi0 = upper_median(std::move(kept));
  double h0 = 0.0;
  if (alt) {
    std::vector<double> hs;
    for (double v : alt->values)
      if (std::isfinite(v)) hs.push_back(v);
    if (!hs.empty()) h0 = upper_median(std::move(hs));
  }

  const double phi = phi0 * kDeg;
  const double s = std::sin(phi);
  const double w = 1.0 - kE2 * s * s;
  const double m = kMeridianNum / (w * std::sqrt(w));
  const double nr = kA / std::sqrt(w);
  // One pair of factors serves the whole track, taken at its median. At latitude 45° and height 0,
  // one metre is about 9.00e-6° of latitude and 1.27e-5° of longitude once multiplied by kRad.
  const double k_lat = 1.0 / (m + h0);
  const double k_lon = 1.0 / (std::cos(phi) * (nr + h0));

  std::vector<DerivedChannel> out;
  out.push_back({"gps_rtk_lat", corrected(*lat, ds.time, c.t, c.dn, kRad * k_lat, time_shift, Zero::Kept), lat->time, "deg"});
  out.push_back({"gps_rtk_lng", corrected(*lon, ds.time, c.t, c.de, kRad * k_lon, time_shift, Zero::Kept), lon->time, "deg"});
  // The error is already in metres, hence scale 1; an altitude of 0 is a real height and is
  // corrected.
  if (alt) out.push_back({"gps_rtk_alt", corrected(*alt, ds.time, c.t, c.du, 1.0, time_shift, Zero::Corrected), alt->time, "m"});

  const std::vector<double>& lt = lat->times(ds.time);
  std::vector<double> de(lt.size()), dn(lt.size());
  for (std::size_t i = 0; i < lt.size(); ++i) {
    if (!std::isfinite(lt[i])) {
      de[i] = dn[i] = kNaN;
      continue;
    }
    // Negated because these channels hold the shift applied to the track, not the base's error.
    de[i] = -interp_clamped(c.t, c.de, lt[i] + time_shift);
    dn[i] = -interp_clamped(c.t, c.dn, lt[i] + time_shift);
  }
  out.push_back({"gps_rtk_de", std::move(de), lat->time, "m"});
  out.push_back({"gps_rtk_dn", std::move(dn), lat->time, "m"});
  return out;
}

}  // namespace tv
