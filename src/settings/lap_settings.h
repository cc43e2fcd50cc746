// How a recording is cut into laps, channel aliases and the glossary: plain records.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tv {

enum class Edge { Rising, Falling, Both };

struct TriggerConfig {
  std::string channel;
  double threshold = 0.0;
  Edge edge = Edge::Rising;
  bool operator==(const TriggerConfig&) const = default;
};

// Ends of the gate line, each [latitude, longitude] in degrees.
struct GateConfig {
  std::array<double, 2> a{};
  std::array<double, 2> b{};
  bool operator==(const GateConfig&) const = default;
};

struct LapConfig {
  std::vector<double> manual;
  std::optional<TriggerConfig> trigger;
  std::optional<GateConfig> gate;
  double min_lap_s = 5.0;
  bool operator==(const LapConfig&) const = default;
};

struct AliasCandidate {
  std::string channel;
  double scale = 1.0;
  double offset = 0.0;
  bool operator==(const AliasCandidate&) const = default;
};

struct AliasConfig {
  std::string target;
  std::vector<AliasCandidate> candidates;
  bool operator==(const AliasConfig&) const = default;
};

struct GlossaryEntry {
  std::string channel;
  std::string description;
  bool operator==(const GlossaryEntry&) const = default;
};

}  // namespace tv
