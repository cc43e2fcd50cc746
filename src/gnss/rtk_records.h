// Records passed between the GNSS post-processing steps: base stations from the catalogue,
// the request of an alignment run, the worker's messages and the correction it delivers.
// Plain in-memory records, never written to a file.
#pragma once

#include <functional>

#include "base/channel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tv {

enum class BaseNetwork : std::uint8_t { Euref = 0, NoaaCors = 1, Centipede = 2 };

// "EUREF/EPN", "NOAA CORS" or "Centipede-RTK", the same in both languages.
inline const char* network_display_name(BaseNetwork n) {
  switch (n) {
    case BaseNetwork::Euref: return "EUREF/EPN";
    case BaseNetwork::NoaaCors: return "NOAA CORS";
    case BaseNetwork::Centipede: return "Centipede-RTK";
  }
  return "";
}

// Published coordinates: ECEF position (m) and velocity (m/year) at a reference epoch
// (decimal year).
struct StationCoords {
  double x = 0.0, y = 0.0, z = 0.0;
  double vx = 0.0, vy = 0.0, vz = 0.0;
  double epoch = 0.0;
  bool operator==(const StationCoords&) const = default;
};

// The position at decimal year `year`, moved along the velocity from the reference epoch.
inline std::array<double, 3> station_position_at(const StationCoords& c, double year) {
  const double dt = year - c.epoch;
  return {c.x + c.vx * dt, c.y + c.vy * dt, c.z + c.vz * dt};
}

struct BaseStation {
  BaseNetwork network = BaseNetwork::Euref;
  std::string id;
  double lat = 0.0;          // degrees
  double lon = 0.0;          // degrees
  double distance_km = 0.0;  // to the search point; 0 until the search computes it
  std::string info;
  bool has_archive = false;
  std::optional<StationCoords> official;
  bool operator==(const BaseStation&) const = default;
};

struct AlignRequest {
  BaseStation base;
  std::vector<BaseStation> candidates;  // other bases with an archive, ascending distance
  double epoch_utc = 0.0;               // UTC of the recording's time 0
  double t_first = 0.0;                 // first GPS-track time, recording axis, s
  double t_last = 0.0;                  // last GPS-track time, recording axis, s
  double smoothing_s = 0.0;
  bool use_official = false;
  bool operator==(const AlignRequest&) const = default;
};

struct BaseCorrection {
  std::vector<double> t;   // UTC, ascending
  std::vector<double> de, dn, du;  // smoothed errors, m
  std::string site;
  std::vector<std::string> notes;
  std::string network;     // display name of the base's network
  double distance_km = 0.0;
  std::uint64_t epoch_count = 0;
  double sigma_e = 0.0, sigma_n = 0.0, sigma_u = 0.0;  // of the unsmoothed errors
  double mean_e = 0.0, mean_n = 0.0, mean_u = 0.0;     // of the smoothed errors
  bool absolute = false;   // against the official coordinates (bias and drift)
  bool operator==(const BaseCorrection&) const = default;
};

// What the alignment worker sends: any number of Progress lines, then one Done or Failed.
struct RtkMessage {
  struct Progress {
    std::string text;
    bool operator==(const Progress&) const = default;
  };
  struct Done {
    BaseCorrection correction;
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Progress, Done, Failed> value;
  bool operator==(const RtkMessage&) const = default;

  static RtkMessage progress(std::string text) { return {Progress{std::move(text)}}; }
  static RtkMessage done(BaseCorrection c) { return {Done{std::move(c)}}; }
  static RtkMessage failed(std::string text) { return {Failed{std::move(text)}}; }
};

// Where a run sends its progress lines: the job's context, or a channel of messages.
using RtkProgress = std::function<void(std::string)>;
inline RtkProgress progress_to(Sender<RtkMessage>& tx) {
  return [&tx](std::string line) { (void)tx.send(RtkMessage::progress(std::move(line))); };
}

}  // namespace tv
