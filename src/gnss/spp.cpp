/*
 * Computes a receiver's position from GPS code ranges, one epoch at a time. Each epoch's two codes
 * are first combined into ionosphere-free ranges. An iterated least-squares fit then looks up a
 * broadcast record per satellite, places the satellite at its transmission time and solves for x,
 * y, z and the receiver clock. An epoch with too few satellites, a singular geometry or large
 * residuals yields nothing. Fixes are chained: each one becomes the starting position of the
 * epochs after it, so epochs are to be passed in order.
 */
#include "gnss/spp.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace tv {

namespace {
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kMu = 3.986005e14;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kC = 299792458.0;
constexpr double kRelF = 4.442807633e-10;
constexpr double kGamma = 1.6469444444444445;
constexpr double kGammaM1 = 0.6469444444444445;
constexpr double kGpsWeek = 604800.0;
constexpr double kGpsOrigin = 315964800.0;
constexpr double kMaxToeGap = 7500.0;
constexpr double kMask = 0.17453292519943295;  // 10°
constexpr double kMinEl = 0.05;
constexpr int kMaxIter = 8;
// Four unknowns are solved for, so a fifth satellite leaves one spare equation and the residuals
// can say something about the fit.
constexpr std::size_t kMinSats = 5;
constexpr double kMaxRms = 30.0;

double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// Fixed-point iteration of E = m + e sin E. The error shrinks by at least a factor e per step, so
// ten steps are ample for small eccentricities.
double kepler(double m, double e) {
  double E = m;
  for (int k = 0; k < 10; ++k) E = m + e * std::sin(E);
  return E;
}

// Turns the receiver-to-satellite vector into east, north and up at g, which must be the geodetic
// form of r. The result is in radians, negative below the horizon.
double elevation(const Geodetic& g, const std::array<double, 3>& r, const std::array<double, 3>& s) {
  const double dx = s[0] - r[0], dy = s[1] - r[1], dz = s[2] - r[2];
  const double sl = std::sin(g.lat), cl = std::cos(g.lat), so = std::sin(g.lon), co = std::cos(g.lon);
  const double east = -so * dx + co * dy;
  const double north = -sl * co * dx - sl * so * dy + cl * dz;
  const double up = cl * co * dx + cl * so * dy + sl * dz;
  return std::atan2(up, std::sqrt(east * east + north * north));
}

struct Row {
  double p;
  std::array<double, 3> sat;
  double clock;
  double el;  // raised to at least 0.05 rad
};

}  // namespace

Geodetic ecef_to_geodetic(double x, double y, double z) {
  const double lon = std::atan2(y, x);
  const double p = std::sqrt(x * x + y * y);
  double lat = std::atan(z / (p * (1.0 - kE2)));
  double h = 0.0;
  for (int k = 0; k < 5; ++k) {
    const double s = std::sin(lat);
    const double n = kA / std::sqrt(1.0 - kE2 * s * s);
    h = p / std::cos(lat) - n;
    lat = std::atan(z / (p * (1.0 - kE2 * n / (n + h))));
  }
  return {lat, lon, h};
}

// With c1 = 22000000 and c2 = 22000010 the result is 22000000 − 10 / 0.64694, about 21999984.5 m.
// A NaN code fails both comparisons and gives nothing.
std::optional<double> iono_free_range(double c1, double c2) {
  const double p = (kGamma * c1 - c2) / kGammaM1;
  if (p >= 1.5e7 && p <= 5e7) return p;
  return std::nullopt;
}

// The result points into eph, so it must not outlive the map's records; null means no record is
// close enough.
const GpsEphemeris* find_ephemeris(const EphemerisMap& eph, std::uint8_t prn, double t) {
  auto it = eph.find(prn);
  if (it == eph.end()) return nullptr;
  const GpsEphemeris* best = nullptr;
  double best_gap = 0;
  for (const GpsEphemeris& e : it->second) {
    const double gap = std::fabs(e.toe - t);
    if (gap <= kMaxToeGap && (!best || gap < best_gap)) {
      best = &e;
      best_gap = gap;
    }
  }
  return best;
}

// At height 0 the formula gives about 2.43 m. The clamp also keeps the base of the power positive
// for the wild heights an early iteration may produce.
double zenith_tropo_delay(double h) {
  h = std::clamp(h, 0.0, 5000.0);
  const double p = 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
  const double t = 288.15 - 0.0065 * h;
  const double ew = 4.2756 * std::exp((17.15 * t - 4684.0) / (t - 38.45));
  return 0.002277 * (p + (1255.0 / t + 0.05) * ew);
}

SatState broadcast_sat_state(const GpsEphemeris& e, double t, double p, const std::array<double, 3>& r) {
  const double t0 = t - p / kC;
  const double a = e.sqrt_a * e.sqrt_a;
  const double n = std::sqrt(kMu / (a * a * a)) + e.delta_n;
  double E = kepler(e.m0 + n * (t0 - e.toe), e.e);
  auto clock_at = [&](double tt, double ecc_anom) {
    const double dt = tt - e.toc;
    return e.af0 + e.af1 * dt + e.af2 * dt * dt - kRelF * e.e * e.sqrt_a * std::sin(ecc_anom);
  };
  // The clock offset is needed to find the transmission time, and the time to find the offset. One
  // pass at the uncorrected time settles it, then the anomaly is solved again at the corrected
  // time.
  const double dt0 = clock_at(t0, E);
  const double t_tx = t0 - dt0;
  const double tk = t_tx - e.toe;
  E = kepler(e.m0 + n * tk, e.e);
  const double nu = std::atan2(std::sqrt(1.0 - e.e * e.e) * std::sin(E), std::cos(E) - e.e);
  const double phi = nu + e.omega;
  const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
  const double u = phi + e.cus * s2 + e.cuc * c2;
  const double rho = a * (1.0 - e.e * std::cos(E)) + e.crs * s2 + e.crc * c2;
  const double inc = e.i0 + e.cis * s2 + e.cic * c2 + e.idot * tk;
  // Brings toe back to seconds within its GPS week; fmod keeps the sign of its argument, so a time
  // before the origin needs one week added.
  double w = std::fmod(e.toe - kGpsOrigin, kGpsWeek);
  if (w < 0) w += kGpsWeek;
  const double om = e.omega0 + (e.omega_dot - kOmegaE) * tk - kOmegaE * w;
  const double xp = rho * std::cos(u), yp = rho * std::sin(u);
  const double X = xp * std::cos(om) - yp * std::cos(inc) * std::sin(om);
  const double Y = xp * std::sin(om) + yp * std::cos(inc) * std::cos(om);
  const double Z = yp * std::sin(inc);
  // The Earth turns while the signal travels: 0.07 s is about 5.1e-6 rad, some 136 m for a
  // satellite 26600 km from the axis.
  const double tau = norm3(X - r[0], Y - r[1], Z - r[2]) / kC;
  const double th = kOmegaE * tau;
  SatState s;
  s.pos = {X * std::cos(th) + Y * std::sin(th), Y * std::cos(th) - X * std::sin(th), Z};
  s.clock = clock_at(t_tx, E);
  return s;
}

namespace {

// Takes r by value, so a failed epoch leaves the caller's position untouched.
std::optional<SppSolution> solve_epoch(const ObsEpoch& ep, const EphemerisMap& eph,
                                       std::array<double, 3> r) {
  struct Cand {
    std::uint8_t prn;
    double p;
  };
  std::vector<Cand> cands;
  for (const SatObs& s : ep.sats) {
    if (!s.c2) continue;
    if (auto p = iono_free_range(s.c1, *s.c2)) cands.push_back({s.prn, *p});
  }
  if (cands.size() < kMinSats) return std::nullopt;

  double b = 0.0;
  std::vector<Row> rows;
  for (int iter = 0; iter < kMaxIter; ++iter) {
    const Geodetic g = ecef_to_geodetic(r[0], r[1], r[2]);
    rows.clear();
    for (const Cand& c : cands) {
      const GpsEphemeris* e = find_ephemeris(eph, c.prn, ep.t);
      if (!e) continue;
      const SatState st = broadcast_sat_state(*e, ep.t, c.p, r);
      const double el = elevation(g, r, st.pos);
      // The first two iterations use all elevations, as the starting position may be too far off
      // to judge them.
      if (iter >= 2 && el < kMask) continue;
      // std::max would return a NaN given as its first argument, so that case is replaced by the
      // floor explicitly.
      rows.push_back({c.p, st.pos, st.clock, std::isnan(el) ? kMinEl : std::max(el, kMinEl)});
    }
    if (rows.size() < kMinSats) return std::nullopt;
    const double ztd = zenith_tropo_delay(g.h);
    Eigen::Matrix4d N = Eigen::Matrix4d::Zero();
    Eigen::Vector4d q = Eigen::Vector4d::Zero();
    for (const Row& row : rows) {
      const double dx = row.sat[0] - r[0], dy = row.sat[1] - r[1], dz = row.sat[2] - r[2];
      const double rho = norm3(dx, dy, dz);
      const double s = std::sin(row.el);
      // Low satellites count less: weight 1 at the zenith, 0.25 at 30°, and never under 0.01.
      const double w = std::max(s * s, 0.01);
      const Eigen::Vector4d gv(-dx / rho, -dy / rho, -dz / rho, 1.0);
      const double v = row.p - (rho + b - kC * row.clock + ztd / std::max(s, kMinEl));
      N += w * gv * gv.transpose();
      q += w * v * gv;
    }
    const double det = N.determinant();
    if (det == 0.0) return std::nullopt;
    const Eigen::Vector4d d = N.inverse() * q;
    r[0] += d[0];
    r[1] += d[1];
    r[2] += d[2];
    b += d[3];
    // Only the position step decides convergence, at 0.1 mm; the clock step b is not tested.
    if (norm3(d[0], d[1], d[2]) < 1e-4) break;
  }

  const double ztd = zenith_tropo_delay(ecef_to_geodetic(r[0], r[1], r[2]).h);
  double sum = 0.0;
  for (const Row& row : rows) {
    const double rho = norm3(row.sat[0] - r[0], row.sat[1] - r[1], row.sat[2] - r[2]);
    const double v = row.p - (b + rho - kC * row.clock + ztd / std::max(std::sin(row.el), kMinEl));
    sum += v * v;
  }
  const double rms = std::sqrt(sum / double(rows.size()));
  // The finite test is needed because NaN > kMaxRms is false and would let a failed solution
  // through.
  if (!std::isfinite(rms) || rms > kMaxRms) return std::nullopt;
  return SppSolution{ep.t, r[0], r[1], r[2], rows.size(), rms};
}

}  // namespace

std::vector<SppSolution> solve_base_spp(const std::vector<ObsEpoch>& epochs, const EphemerisMap& eph,
                                        const std::array<double, 3>& start) {
  std::vector<SppSolution> out;
  std::array<double, 3> r = start;
  for (const ObsEpoch& ep : epochs) {
    if (auto s = solve_epoch(ep, eph, r)) {
      out.push_back(*s);
      r = {s->x, s->y, s->z};
    }
  }
  return out;
}

}  // namespace tv
