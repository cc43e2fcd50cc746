/*
 * Runs the channel filters on small hand-computed series, then compares the moving average with a
 * slow direct mean on random data. Each filter takes times in seconds and values, and returns one
 * output per value. NaN marks a gap: the low-pass keeps it in the output, while the moving average
 * fills it when its window holds a finite sample.
 */
#include <gtest/gtest.h>

#include "support/series_expect.h"

#include <cmath>
#include <random>
#include <vector>

#include "compute/dsp.h"

namespace tv {
namespace {

const double N = std::nan("");
// The time constant of a first-order low-pass is RC = 1/(2πf), here about 0.159 s.
const double kRc = 1.0 / (6.283185307179586 * 1.0);  // cut-off 1 Hz

void expect_series(const std::vector<double>& got, const std::vector<double>& want) {
  test::expect_series(got, want, 1e-12);
}

TEST(ChannelFilter, PassThroughAndEmpty) {
  // Zero, negative or NaN parameters turn a filter off, so the input comes back unchanged with its
  // NaN still in place.
  const std::vector<double> t{0, 1, 2}, v{1, N, 3};
  for (const Filter& f : {Filter::none(), Filter::low_pass(0), Filter::low_pass(-2),
                          Filter::moving_average(0), Filter::moving_average(-5),
                          Filter::low_pass(N)}) {
    expect_series(apply_channel_filter(f, t, v), v);
    EXPECT_TRUE(apply_channel_filter(f, t, std::vector<double>{}).empty());
  }
  EXPECT_TRUE(apply_channel_filter(Filter::low_pass(1), t, std::vector<double>{}).empty());
  EXPECT_TRUE(apply_channel_filter(Filter::moving_average(100), t, std::vector<double>{}).empty());
}

TEST(ChannelFilter, Cases) {
  struct Case {
    const char* what;
    Filter f;
    std::vector<double> t, v, want;
  };
  // The low-pass weight is dt/(RC + dt): about 0.863 for a 1 s step and 0.759 for 0.5 s. Each
  // output moves from the previous one towards the input by that share.
  const double a1 = 1.0 / (kRc + 1.0), a05 = 0.5 / (kRc + 0.5);
  // A 1000 ms window reaches 0.5 s to each side. At time 0 it holds the values 1 and 2, giving
  // 1.5; at 0.5 it holds 1, 2 and 3, giving 2.
  const Case cases[] = {
      {"first finite passes through", Filter::low_pass(1), {0, 1, 2, 3}, {N, N, 5, 7},
       {N, N, 5, 5 + a1 * 2}},
      // After the gap only the last step (0.5 s) counts, not the 2.5 s since the last output.
      {"resumes after a gap", Filter::low_pass(1), {0, 1, 2, 2.5}, {1, N, N, 3},
       {1, N, N, 1 + a05 * 2}},
      {"repeated time jumps to the input", Filter::low_pass(1), {0, 1, 1}, {0, 4, 10},
       {0, a1 * 4, 10}},
      {"decreasing time jumps to the input", Filter::low_pass(1), {0, 1, 0.5}, {0, 4, 10},
       {0, a1 * 4, 10}},
      {"window ends inclusive", Filter::moving_average(1000), {0, 0.5, 1.0, 1.5}, {1, 2, 3, 4},
       {1.5, 2, 3, 3.5}},
      {"NaN window and NaN centre", Filter::moving_average(1000), {0, 1, 2, 3, 3.5, 4},
       {N, N, 5, N, 1, N}, {N, N, 5, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_series(apply_channel_filter(c.f, c.t, c.v), c.want);
  }
}

TEST(ChannelFilter, ShortTimesNeverReadPastTheEnd) {
  // Two times for four values: the output keeps the length of the values, and those without a time
  // become NaN.
  const std::vector<double> t{0, 1}, v{1, 2, 3, 4};
  for (const Filter& f : {Filter::low_pass(1), Filter::moving_average(3000)}) {
    const auto out = apply_channel_filter(f, t, v);
    ASSERT_EQ(out.size(), v.size());
    EXPECT_TRUE(std::isfinite(out[1]));
    EXPECT_TRUE(std::isnan(out[2]) && std::isnan(out[3]));
  }
}

// The running sum against a direct mean of every window, on irregular steps with gaps.
TEST(ChannelFilter, MovingAverageMatchesDirectMean) {
  // A fixed seed repeats the same series on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(0.001, 0.05), val(-100, 100), u(0, 1);
  std::vector<double> t, v;
  double now = 3.0;
  for (int i = 0; i < 3000; ++i) {
    now += u(rng) < 0.05 ? 0.0 : step(rng);  // some repeated timestamps
    t.push_back(now);
    v.push_back(u(rng) < 0.1 ? N : val(rng));
  }
  for (double window_ms : {1.0, 37.0, 250.0, 5000.0}) {
    const auto out = apply_channel_filter(Filter::moving_average(window_ms), t, v);
    const double h = window_ms / 1000 * 0.5;
    // Each check scans the whole series, so testing every seventh sample keeps this quadratic
    // comparison short.
    for (std::size_t i = 0; i < t.size(); i += 7) {
      double s = 0;
      int c = 0;
      for (std::size_t j = 0; j < t.size(); ++j)
        if (t[j] >= t[i] - h && t[j] <= t[i] + h && std::isfinite(v[j])) s += v[j], ++c;
      // A window without finite samples has no mean and must give NaN rather than 0.
      if (c == 0)
        EXPECT_TRUE(std::isnan(out[i]));
      else
        EXPECT_NEAR(out[i], s / c, 1e-9) << "window " << window_ms << " at " << i;
    }
  }
}

}  // namespace
}  // namespace tv
