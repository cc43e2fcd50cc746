// A synthetic GPS constellation and error-free code observations of a receiver, made with
// the same signal model as the solver, so that a correct solver finds the receiver exactly.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "gnss/spp.h"

namespace tv::test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kC = 299792458.0;
constexpr double kGamma = 1.6469444444444445;

inline std::array<double, 3> geodetic_to_ecef(double lat_deg, double lon_deg, double h) {
  const double a = 6378137.0, e2 = 0.0066943799901413165;
  const double lat = lat_deg * kPi / 180, lon = lon_deg * kPi / 180;
  const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
  return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
          (n * (1 - e2) + h) * std::sin(lat)};
}

// Six planes of eight satellites (numbers 1 to 48), all with toe = toc = t_ref.
inline EphemerisMap constellation(double t_ref) {
  EphemerisMap m;
  for (int plane = 0; plane < 6; ++plane)
    for (int slot = 0; slot < 8; ++slot) {
      GpsEphemeris e;
      e.toc = e.toe = t_ref;
      e.af0 = 1e-5 * (slot - 4);
      e.af1 = 1e-12;
      e.sqrt_a = 5153.7;
      e.e = 0.004 + 0.001 * plane;
      e.i0 = 55.0 * kPi / 180;
      e.omega0 = plane * kPi / 3;
      e.m0 = slot * kPi / 4 + plane * kPi / 12;
      e.omega = 0.3;
      e.omega_dot = -8e-9;
      m[std::uint8_t(plane * 8 + slot + 1)].push_back(e);
    }
  return m;
}

inline double elevation_of(const std::array<double, 3>& r, const std::array<double, 3>& s) {
  const Geodetic g = ecef_to_geodetic(r[0], r[1], r[2]);
  const double dx = s[0] - r[0], dy = s[1] - r[1], dz = s[2] - r[2];
  const double up = std::cos(g.lat) * std::cos(g.lon) * dx + std::cos(g.lat) * std::sin(g.lon) * dy +
                    std::sin(g.lat) * dz;
  return std::asin(up / std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The satellites' elevations seen from r at t, by satellite number.
inline std::vector<std::pair<std::uint8_t, double>> elevations(const EphemerisMap& eph,
                                                               const std::array<double, 3>& r, double t) {
  std::vector<std::pair<std::uint8_t, double>> out;
  for (int prn = 1; prn <= 48; ++prn) {
    auto it = eph.find(std::uint8_t(prn));
    if (it == eph.end()) continue;
    SatState s = broadcast_sat_state(it->second[0], t, 2.2e7, r);
    out.push_back({std::uint8_t(prn), elevation_of(r, s.pos)});
  }
  return out;
}

// Codes that give, with the ionosphere-free combination, the pseudorange the solver's model
// predicts at r with receiver clock bias b (m).
inline SatObs observe(const EphemerisMap& eph, std::uint8_t prn, double t, const std::array<double, 3>& r,
                      double b) {
  const GpsEphemeris& e = eph.at(prn)[0];
  const double ztd = zenith_tropo_delay(ecef_to_geodetic(r[0], r[1], r[2]).h);
  double p = 2.2e7;
  for (int k = 0; k < 8; ++k) {
    SatState s = broadcast_sat_state(e, t, p, r);
    const double dx = s.pos[0] - r[0], dy = s.pos[1] - r[1], dz = s.pos[2] - r[2];
    const double el = std::max(elevation_of(r, s.pos), 0.05);
    p = std::sqrt(dx * dx + dy * dy + dz * dz) + b - kC * s.clock + ztd / std::max(std::sin(el), 0.05);
  }
  const double iono = 4.0;
  return SatObs{prn, p + iono, p + kGamma * iono};
}

// An epoch at t of every satellite above min_el_deg seen from r.
inline ObsEpoch epoch_at(const EphemerisMap& eph, double t, const std::array<double, 3>& r, double b,
                         double min_el_deg = 12.0) {
  ObsEpoch ep{t, {}};
  for (auto [prn, el] : elevations(eph, r, t))
    if (el > min_el_deg * kPi / 180) ep.sats.push_back(observe(eph, prn, t, r, b));
  return ep;
}

}  // namespace tv::test
