// Comparing a computed series with the expected one, NaN matching NaN.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tv::test {

// With `tolerance` 0 the values must agree to a few units in the last place.
inline void expect_series(const std::vector<double>& got, const std::vector<double>& want,
                          double tolerance = 0.0) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
    else if (tolerance > 0.0)
      EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << "at " << i;
  }
}

}  // namespace tv::test
