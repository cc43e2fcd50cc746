// The orientation filter: roll, pitch and yaw from the gyroscope, levelled by the accelerometer
// and steered by the GPS course or the magnetometer (six error states: attitude, gyro bias).
#pragma once

#include <Eigen/Core>

namespace tv {

using Mat6 = Eigen::Matrix<double, 6, 6>;

// A·B for two 6 × 6 matrices: the products of the filter's covariance propagation (F·P, then
// (F·P)·Fᵀ) and of its updates ((I − K·H)·P).
Mat6 propagate_orientation_covariance(const Mat6& a, const Mat6& b);

}  // namespace tv
