// What the engines take from a stretch of samples rather than from one: the levelling at the
// start (the mean specific force over the first stretch of low dynamics), and the rate of change
// of the GNSS speed read between its fixes.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace tv {

using FusionSeries = std::optional<std::vector<double>>;

// Roll and pitch (rad) of a levelling.
struct Levelling {
  double roll = 0.0, pitch = 0.0;
};

// A stretch of low dynamics: at least kLevelSeconds of consecutive samples whose rate is below
// kLevelRate, whose specific force lies within kLevelForceBand of 9.81 m/s², and, when a speed
// input is given, across which the speed changes by less than kLevelSpeedRate per second (a
// standing start accelerates without rotating). It is looked for from sample `from` on, for up
// to kLevelSearchSeconds.
inline constexpr double kLevelSeconds = 1.0;
inline constexpr double kLevelRate = 0.1;       // rad/s
inline constexpr double kLevelForceBand = 0.5;  // m/s²
inline constexpr double kLevelSpeedRate = 0.3;  // m/s²
inline constexpr double kLevelSearchSeconds = 30.0;

// The roll and pitch of the mean specific force over the first stretch of low dynamics from
// `from` on; without one, of the mean over the first kLevelSeconds of readable samples whose
// specific force exceeds 1 m/s². None when no sample from `from` on has a readable specific
// force above 1 m/s². The accelerometer axes are read as 0 when absent, the gyroscope axes too,
// and a sample past the end of a shorter input is unreadable.
std::optional<Levelling> level_from_stretch(const std::vector<double>& time,
                                            const FusionSeries* const acc[3],
                                            const FusionSeries* const gyro[3],
                                            const FusionSeries& speed, std::size_t from);

// The rate of change (m/s²) of the GNSS speed at every master sample: the speed is taken at its
// fixes (the samples where its value changes; a value held longer than a few fix intervals
// stands for the fix before the change too), joined by straight lines, and differenced over one
// fix interval, and at least kSpeedRateHalfWidth, on each side of the sample (the speed's noise
// would otherwise come through as a tilt). 0 without a speed input or with fewer than two fixes.
inline constexpr double kSpeedRateHalfWidth = 0.3;  // s
std::vector<double> speed_rate(const std::vector<double>& time, const FusionSeries& speed);

}  // namespace tv
