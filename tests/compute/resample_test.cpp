/*
 * Feeds resample_linear a table of source times, source values and target times; NaN in the wanted
 * series marks a target without a value.
 */
#include <gtest/gtest.h>

#include "support/series_expect.h"

#include <cmath>
#include <vector>

#include "compute/resample.h"

namespace tv {
namespace {

const double N = std::nan("");

using test::expect_series;

TEST(ResampleLinear, Cases) {
  struct Case {
    std::vector<double> t, v, target, want;
  };
  // In the third row time 0 gives NaN although its own value is finite, since the next one is NaN.
  // Of two values at time 1 the later, 6, wins.
  const Case cases[] = {
      {{0, 1, 2}, {0, 10, 20}, {-0.5, 0, 0.25, 1, 1.5, 2, 2.5}, {N, 0, 2.5, 10, 15, 20, N}},
      {{1}, {7}, {0.5, 1, 1.5}, {N, 7, N}},
      {{0, 1, 2}, {0, N, 20}, {0, 0.5, 1, 1.9, 2}, {N, N, N, N, 20}},
      {{0, 1, 2}, {0, 10, N}, {0.5, 2}, {5, N}},
      {{0, 1, 1, 2}, {0, 5, 6, 8}, {1, 1.5}, {6, 7}},
      {{0, 1, 2, 3}, {0, 10}, {0.5, 2}, {5, N}},
      {{0, 1}, {0, 1}, {}, {}},
      {{}, {}, {0, 1}, {N, N}},
  };
  for (const auto& c : cases) expect_series(resample_linear(c.t, c.v, c.target), c.want);
}

}  // namespace
}  // namespace tv
