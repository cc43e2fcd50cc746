#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compute/align.h"

namespace tv {
namespace {

const double N = std::nan("");

TEST(Align, InterpAtTime) {
  const struct {
    const char* what;
    std::vector<double> t, v;
    double x, want;
  } cases[] = {
      {"empty", {}, {}, 0, N},
      {"single sample, on it", {1}, {7}, 1, 7},
      {"single sample, beside it", {1}, {7}, 1.5, N},
      {"before", {0, 1, 2}, {0, 10, 20}, -0.1, N},
      {"after", {0, 1, 2}, {0, 10, 20}, 2.1, N},
      {"inside", {0, 1, 2, 4}, {0, 10, 20, 0}, 3, 10},
      {"last time", {0, 1, 2}, {0, 10, 20}, 2, 20},
      {"repeated time", {0, 1, 1, 1, 3}, {0, 5, 6, 7, 9}, 1, 7},
      {"NaN neighbour", {0, 1, 2}, {0, N, 20}, 1.5, N},
      {"values shorter than times", {0, 1, 2, 3}, {0, 10}, 2.5, N},
      {"x not a number", {0, 1}, {0, 1}, N, N},
  };
  for (const auto& c : cases) {
    const double got = interp_at_time(c.t, c.v, c.x);
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
    else
      EXPECT_DOUBLE_EQ(got, c.want) << c.what;
  }
}

// An irregular, non-periodic mix sampled at 100 Hz over 0 … 60 s, optionally delayed.
struct Series {
  std::vector<double> t, v;
  SeriesView view() const { return {t, v}; }
};

Series signal(double delay, double from = 0, double to = 60) {
  Series s;
  for (int i = 0; from + i / 100.0 <= to; ++i) {
    const double t = from + i / 100.0, u = t - delay;
    s.t.push_back(t);
    s.v.push_back(std::sin(0.7 * u) + 0.5 * std::sin(2.3 * u + 1) + 0.3 * std::sin(5.1 * u));
  }
  return s;
}

TEST(Align, FindsTheDelay) {
  const Series ref = signal(0);
  const struct {
    double delay, max_shift, tol;
  } cases[] = {
      {0.0, 5, 0.0},
      {1.23, 5, 2 * 5.0 / 400 / 20},
      {1.23, 10, 2 * 10.0 / 400 / 20},
      {-3.1, 5, 2 * 5.0 / 400 / 20},
  };
  for (const auto& c : cases) {
    const Series moved = signal(c.delay);
    const ChannelPair pairs[] = {{ref.view(), moved.view()}};
    const auto shift = find_time_offset(pairs, 20, 20, 20, c.max_shift);
    ASSERT_TRUE(shift) << "delay " << c.delay;
    EXPECT_NEAR(*shift, -c.delay, c.tol) << "delay " << c.delay << " max " << c.max_shift;
  }
  // A second channel that agrees keeps the answer; the span may start elsewhere on each axis.
  const Series moved = signal(0, 0, 60);
  const ChannelPair two[] = {{ref.view(), moved.view()}, {ref.view(), moved.view()}};
  EXPECT_NEAR(find_time_offset(two, 20, 20, 22, 5).value_or(NAN), 2.0, 2 * 5.0 / 400 / 20);
}

TEST(Align, NothingToScore) {
  const Series ref = signal(0);
  const Series far = signal(0, 500, 560);  // never overlaps the span, whatever the shift
  const ChannelPair ok[] = {{ref.view(), ref.view()}};
  const ChannelPair never[] = {{ref.view(), far.view()}};
  EXPECT_FALSE(find_time_offset({}, 20, 20, 20, 5));
  EXPECT_FALSE(find_time_offset(ok, 20, 0, 20, 5));
  EXPECT_FALSE(find_time_offset(ok, 20, -3, 20, 5));
  EXPECT_FALSE(find_time_offset(ok, 20, 20, 20, 0));
  EXPECT_FALSE(find_time_offset(ok, 20, 20, 20, N));
  EXPECT_FALSE(find_time_offset(never, 20, 20, 20, 5));
  EXPECT_EQ(alignment_cost(sample_alignment(never, 20, 20, 20), 0),
            std::numeric_limits<double>::infinity());
}

// The pairs are chosen once, at shift 0: a pair the moved series covers at fewer than 150 of
// the grid points is left out; one that takes part makes every shift where it falls short
// unscorable, rather than letting the mean change meaning from one shift to the next.
TEST(Align, EveryShiftIsScoredOnTheSamePairs) {
  const Series ref = signal(0);
  const Series moved = signal(0.4);
  // Covers only 20 … 29.9 s: 149 or so of the 300 grid points over 20 … 40 s.
  const Series partial = signal(3.0, 20, 29.9);
  const ChannelPair one[] = {{ref.view(), moved.view()}};
  const ChannelPair with_partial[] = {{ref.view(), moved.view()}, {ref.view(), partial.view()}};
  const AlignmentSamples alone = sample_alignment(one, 20, 20, 20);
  EXPECT_GT(alignment_cost(alone, 0), 0);
  const AlignmentSamples left_out = sample_alignment(with_partial, 20, 20, 20);
  EXPECT_EQ(left_out.pairs.size(), 1u);
  for (double shift : {0.0, -6.0, 3.0})
    EXPECT_EQ(alignment_cost(left_out, shift), alignment_cost(alone, shift)) << shift;
  // Covering 20 … 35 s (226 points) it takes part and raises the mean; 6 s earlier it covers
  // 135 points, and that shift cannot be scored.
  const Series longer = signal(3.0, 20, 35);
  const ChannelPair with_longer[] = {{ref.view(), moved.view()}, {ref.view(), longer.view()}};
  const AlignmentSamples both = sample_alignment(with_longer, 20, 20, 20);
  EXPECT_GT(alignment_cost(both, 0), alignment_cost(alone, 0));
  EXPECT_TRUE(std::isfinite(alignment_cost(alone, -6)));
  EXPECT_EQ(alignment_cost(both, -6), std::numeric_limits<double>::infinity());
}

// A flat reference says nothing about a shift: it is left out, the others decide.
TEST(Align, FlatReferencesAreLeftOut) {
  Series flat, off, zeros;
  for (int i = 0; i <= 6000; ++i) {
    flat.t.push_back(i / 100.0), flat.v.push_back(1.0);
    off.t.push_back(i / 100.0), off.v.push_back(1.001);
    zeros.t.push_back(i / 100.0), zeros.v.push_back(0.0);
  }
  const ChannelPair flats[] = {{flat.view(), off.view()}, {zeros.view(), zeros.view()}};
  const AlignmentSamples s = sample_alignment(flats, 20, 20, 20);
  EXPECT_TRUE(s.pairs.empty());
  EXPECT_EQ(alignment_cost(s, 0), std::numeric_limits<double>::infinity());
  EXPECT_FALSE(find_time_offset(flats, 20, 20, 20, 5));
  ASSERT_EQ(s.grid.size(), 300u);
  EXPECT_EQ(s.grid.front(), 0);
  EXPECT_EQ(s.grid.back(), 20);
  const Series ref = signal(0), moved = signal(1.23);
  const ChannelPair mixed[] = {
      {flat.view(), off.view()}, {ref.view(), moved.view()}, {zeros.view(), zeros.view()}};
  EXPECT_NEAR(find_time_offset(mixed, 20, 20, 20, 5).value_or(NAN), -1.23, 2 * 5.0 / 400 / 20);
}

// A best shift in the outermost coarse step is no alignment: the match lies beyond the search.
TEST(Align, ABestShiftAtTheEdgeIsNoAlignment) {
  const Series ref = signal(0);
  for (double delay : {4.99, -5.0, -4.98}) {
    const Series moved = signal(delay);
    const ChannelPair pairs[] = {{ref.view(), moved.view()}};
    EXPECT_FALSE(find_time_offset(pairs, 20, 20, 20, 5)) << delay;
  }
  // One coarse step (0.025 s) inside the edge is still a result.
  const Series inside = signal(4.9);
  const ChannelPair pairs[] = {{ref.view(), inside.view()}};
  EXPECT_NEAR(find_time_offset(pairs, 20, 20, 20, 5).value_or(NAN), -4.9, 2 * 5.0 / 400 / 20);
}

}  // namespace
}  // namespace tv
