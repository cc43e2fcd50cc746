// Degrees and radians.
#pragma once

namespace tv {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

}  // namespace tv
