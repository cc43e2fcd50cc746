// Settings the user attaches to a channel: its filter and its display calibration.
#pragma once

#include <string>

namespace tv {

struct Filter {
  enum class Kind { None, LowPass, MovingAverage };
  Kind kind = Kind::None;
  // cutoff_hz for LowPass, window_ms for MovingAverage; unused for None.
  double param = 0.0;

  static Filter none() { return {}; }
  static Filter low_pass(double cutoff_hz) { return {Kind::LowPass, cutoff_hz}; }
  static Filter moving_average(double window_ms) { return {Kind::MovingAverage, window_ms}; }
  bool is_none() const { return kind == Kind::None; }
  bool operator==(const Filter&) const = default;
};

// Displayed value = scale × raw + offset.
struct ChannelCal {
  double scale = 1.0;
  double offset = 0.0;
  std::string unit;
  bool operator==(const ChannelCal&) const = default;
};

// Layout entries attaching a calibration, a channel filter or a formula to a channel by name.
struct ChannelCalConfig {
  std::string channel;
  double scale = 1.0;
  double offset = 0.0;
  std::string unit;
  bool operator==(const ChannelCalConfig&) const = default;
};

struct ChannelFilterConfig {
  std::string channel;
  Filter filter;
  bool operator==(const ChannelFilterConfig&) const = default;
};

struct VirtualChannelConfig {
  std::string channel;
  std::string formula;
  bool operator==(const VirtualChannelConfig&) const = default;
};

}  // namespace tv
