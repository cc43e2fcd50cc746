// GPS satellite positions and clocks from broadcast ephemerides, and the epoch-by-epoch
// single-point positioning of a base station from its ionosphere-free code observations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gnss/rinex.h"
#include "gnss/rinex_nav.h"

namespace tv {

struct SppSolution {
  double t = 0;                // the epoch's time (GPS scale)
  double x = 0, y = 0, z = 0;  // ECEF, m
  std::uint64_t sat_count = 0; // satellites of the last iteration
  double rms = 0;              // of the final residuals, m
};

struct Geodetic {
  double lat = 0;  // rad
  double lon = 0;  // rad
  double h = 0;    // ellipsoidal height, m
};

// WGS84, five fixed steps.
Geodetic ecef_to_geodetic(double x, double y, double z);

// One solution per epoch that gives a fix, in epoch order. `start` is the first epoch's
// starting position; later epochs start from the last fix.
std::vector<SppSolution> solve_base_spp(const std::vector<ObsEpoch>& epochs, const EphemerisMap& eph,
                                        const std::array<double, 3>& start);

// The pieces of the solver, for their own tests.

// Ionosphere-free combination of the two codes, or nothing outside [1.5e7, 5e7] m.
std::optional<double> iono_free_range(double c1, double c2);

// The record of `prn` whose toe is nearest t within 7500 s (the earlier one on a tie).
const GpsEphemeris* find_ephemeris(const EphemerisMap& eph, std::uint8_t prn, double t);

// Zenith delay of the standard atmosphere at height h (clamped to 0 … 5000 m), m.
double zenith_tropo_delay(double h);

struct SatState {
  std::array<double, 3> pos;  // ECEF at reception, Earth rotation during travel applied, m
  double clock = 0;           // satellite clock offset, s
};

// The satellite of record `e` for pseudorange p received at t by a receiver at r.
SatState broadcast_sat_state(const GpsEphemeris& e, double t, double p, const std::array<double, 3>& r);

}  // namespace tv
