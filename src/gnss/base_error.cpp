/*
 * Turns the single-point solutions of a base station into a smoothed east, north and up error
 * series. estimate_base_error picks a start position, has the epochs positioned and passes the
 * solutions to base_error_from_solutions, which chooses a reference, rotates the differences into
 * the local frame, screens them and smooths what is left. The component vectors stay parallel to
 * the times, so a solution is kept or dropped as a whole. Times stay on the GPS scale until the
 * end, where 18 s are taken off to compare them with the session and to return them.
 */
#include "gnss/base_error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/lang.h"

namespace tv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kMinSolutions = 10;
constexpr double kMaxOfficialGap = 15.0;
constexpr double kMaxHoriz = 12.0;
constexpr double kMaxUp = 20.0;
constexpr double kMaxRms = 8.0;
constexpr std::uint64_t kMinSats = 5;
constexpr std::size_t kMinRetained = 10;
constexpr double kCoverageSlack = 60.0;
constexpr double kGpsMinusUtc = 18.0;

// IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_key(double x) {
  // For a negative k the signed shift gives all ones and the unsigned shift then clears the top
  // bit, so the XOR flips every bit but the sign. That reverses the order of the negative values,
  // putting -2.0 below -1.0; positive values pass unchanged.
  std::int64_t k = std::bit_cast<std::int64_t>(x);
  return k ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(k >> 63) >> 1);
}
// nth_element needs a strict weak ordering, which a plain < is not once a NaN is among the values.
bool total_less(double a, double b) { return total_key(a) < total_key(b); }

// Reorders the vector it is given, so callers pass a copy or a scratch buffer.
double middle_of(std::vector<double>& v) {
  if (v.empty()) return kNaN;
  // With an even count this is the upper of the two middle values, not their mean: {1, 2, 3, 4}
  // gives index 2, so 3.
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end(), total_less);
  return *mid;
}

double mean_of(const std::vector<double>& v) {
  if (v.empty()) return kNaN;
  double s = 0;
  for (double x : v) s += x;
  return s / double(v.size());
}

}  // namespace

// Takes a copy, because base_error_from_solutions still needs its series in time order afterwards.
double median_of(std::vector<double> v) { return middle_of(v); }

std::array<double, 3> median_position(const std::vector<SppSolution>& sols) {
  std::vector<double> x, y, z;
  for (const auto& s : sols) {
    x.push_back(s.x);
    y.push_back(s.y);
    z.push_back(s.z);
  }
  return {middle_of(x), middle_of(y), middle_of(z)};
}

double std_dev(const std::vector<double>& v) {
  if (v.empty()) return kNaN;
  const double m = mean_of(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / double(v.size()));
}

std::array<double, 3> ecef_delta_to_enu(double dx, double dy, double dz, double lat, double lon) {
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  return {-so * dx + co * dy, -sl * co * dx - sl * so * dy + cl * dz, cl * co * dx + cl * so * dy + sl * dz};
}

std::vector<double> smooth_error(const std::vector<double>& t, const std::vector<double>& v, double w) {
  const std::size_t n = std::min(t.size(), v.size());
  // Half-widths of the two passes: w = 60 gives medians over ±30 s, then means over ±15 s.
  const double r = w / 2.0, r2 = r / 2.0;
  // Windows [lo, hi] move forward only; each holds at least i itself.
  auto window = [&](std::size_t i, double radius, std::size_t& lo, std::size_t& hi) {
    while (lo < i && t[lo] < t[i] - radius) ++lo;
    // After a gap longer than the radius, hi still stands on the previous sample. Moving it to i
    // keeps the window from being empty, so the mean below does not divide by zero.
    if (hi < i) hi = i;
    while (hi + 1 < n && t[hi + 1] <= t[i] + radius) ++hi;
  };
  std::vector<double> med(n), out(n), buf;
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    window(i, r, lo, hi);
    // A copy, since finding the median reorders it and v must stay aligned with t.
    buf.assign(v.begin() + std::ptrdiff_t(lo), v.begin() + std::ptrdiff_t(hi) + 1);
    med[i] = middle_of(buf);
  }
  // The window ends move forward only, so the second sweep has to start again from the left.
  lo = hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    window(i, r2, lo, hi);
    double s = 0;
    // Averages the medians rather than the raw values, so a lone spike is gone before the mean is
    // taken.
    for (std::size_t j = lo; j <= hi; ++j) s += med[j];
    out[i] = s / double(hi - lo + 1);
  }
  return out;
}

Result<BaseCorrection> base_error_from_solutions(const std::vector<SppSolution>& sols,
                                                 std::size_t epoch_count, BaseErrorInput in) {
  if (sols.size() < kMinSolutions)
    return fail(fmt::format("{} ({}/{}).", tr("Trop peu de solutions SPP valides", "Too few valid SPP solutions"),
                            sols.size(), epoch_count));
  const AlignRequest& req = in.request;
  bool absolute = req.use_official && in.official.has_value();
  // Against the median of its own solutions a constant offset of the base cancels out, and what
  // remains is its drift.
  const std::array<double, 3> ref = absolute ? *in.official : median_position(sols);
  const Geodetic g = ecef_to_geodetic(ref[0], ref[1], ref[2]);

  const std::size_t n = sols.size();
  std::vector<double> E(n), N(n), U(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto enu = ecef_delta_to_enu(sols[i].x - ref[0], sols[i].y - ref[1], sols[i].z - ref[2], g.lat, g.lon);
    E[i] = enu[0];
    N[i] = enu[1];
    U[i] = enu[2];
  }
  if (absolute) {
    // Taken before the screening, which would otherwise discard every solution when the official
    // position is far off.
    const double me = median_of(E), mn = median_of(N), mu = median_of(U);
    // The gap is a 3D length: medians of 10, 10 and 10 m give 17.3 m, so the official position is
    // set aside.
    if (std::sqrt(me * me + mn * mn + mu * mu) > kMaxOfficialGap) {
      in.notes.push_back(tr("Coordonnées officielles incohérentes avec les observations : correction relative.",
                            "Official coordinates inconsistent with observations: relative correction."));
      // Moves the origin to the medians without rotating again; the axes remain those of the
      // official position.
      for (std::size_t i = 0; i < n; ++i) {
        E[i] -= me;
        N[i] -= mn;
        U[i] -= mu;
      }
      absolute = false;
    }
  } else if (req.use_official && !in.official) {
    in.notes.push_back(tr("Pas de coordonnées officielles : correction relative (dérive seulement).",
                          "No official coordinates: relative correction (drift only)."));
  }

  std::vector<double> T, Ek, Nk, Uk;
  for (std::size_t i = 0; i < n; ++i) {
    // Comparisons with NaN are false, so a solution with a NaN component or rms is dropped here as
    // well.
    if (std::fabs(E[i]) < kMaxHoriz && std::fabs(N[i]) < kMaxHoriz && std::fabs(U[i]) < kMaxUp &&
        sols[i].rms < kMaxRms && sols[i].sat_count >= kMinSats) {
      T.push_back(sols[i].t);
      Ek.push_back(E[i]);
      Nk.push_back(N[i]);
      Uk.push_back(U[i]);
    }
  }
  // Also guarantees that T.front() and T.back() exist further down.
  if (T.size() < kMinRetained)
    return fail(tr("Erreur de base trop dispersée (aberrants).", "Base error too scattered (outliers)."));

  BaseCorrection c;
  // The sigmas describe the scatter before smoothing, whereas the means below are taken from the
  // smoothed series.
  c.sigma_e = std_dev(Ek);
  c.sigma_n = std_dev(Nk);
  c.sigma_u = std_dev(Uk);
  const double w = std::clamp(req.smoothing_s, 10.0, 900.0);
  c.de = smooth_error(T, Ek, w);
  c.dn = smooth_error(T, Nk, w);
  c.du = smooth_error(T, Uk, w);
  c.mean_e = mean_of(c.de);
  c.mean_n = mean_of(c.dn);
  c.mean_u = mean_of(c.du);

  const double first = T.front() - kGpsMinusUtc, last = T.back() - kGpsMinusUtc;
  const double start = req.epoch_utc + req.t_first, end = req.epoch_utc + req.t_last;
  if (first > start + kCoverageSlack || last < end - kCoverageSlack) {
    // Overlap over session length: a one-hour session whose base data stop 900 s early gives 2700
    // / 3600, so 75 %. Without overlap the result is held at 0, and the divisor is at least one
    // second.
    const double pct = std::max(std::min(last, end) - std::max(first, start), 0.0) /
                       std::max(end - start, 1.0) * 100.0;
    in.notes.push_back(fmt::format("{} ({:.0f} % ).",
                                   tr("La base ne couvre qu'une partie de la session",
                                      "The base only covers part of the session"),
                                   pct));
  }

  c.t.reserve(T.size());
  for (double x : T) c.t.push_back(x - kGpsMinusUtc);
  c.site = in.base.id;
  c.notes = std::move(in.notes);
  c.network = network_display_name(in.base.network);
  c.distance_km = in.base.distance_km;
  // Counts the solutions that passed the screening, not the epochs positioned.
  c.epoch_count = T.size();
  c.absolute = absolute;
  return c;
}

Result<BaseCorrection> estimate_base_error(const std::vector<ObsEpoch>& epochs,
                                           const EphemerisMap& eph, BaseErrorInput in,
                                           const RtkProgress& progress) {
  progress((fmt::format("{} ({} {})…", tr("Calcul SPP de la base", "Base SPP solve"), epochs.size(),
                        tr("époques", "epochs"))));
  // The official position is preferred as the solver's starting point; the approximate one from
  // the header is the fallback.
  std::optional<std::array<double, 3>> start = in.official ? in.official : in.approx;
  if (!start)
    return fail(tr("Position approchée de la base introuvable.", "No approximate base position available."));
  const std::vector<SppSolution> sols = solve_base_spp(epochs, eph, *start);
  return base_error_from_solutions(sols, epochs.size(), std::move(in));
}

}  // namespace tv
