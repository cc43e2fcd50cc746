#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compute/align.h"
#include "data/csv.h"
#include "data/dataset.h"
#include "data/motec.h"
#include "support/realdata.h"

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

// ---- real fast channels ----------------------------------------------------------------------

// A real channel resampled at 500 Hz by linear interpolation (its corners, and so its
// high-frequency content, kept), over the stretch the table's searches can reach.
struct FastChannel {
  std::string what;
  std::vector<double> t, v;  // the source samples
  double sd = 0.0;           // standard deviation over the stretch
};

constexpr double kFastRate = 500.0, kFrom = 40.0, kTo = 200.0;

std::vector<FastChannel> fast_channels() {
  std::vector<FastChannel> out;
  auto take = [&out](const Dataset& ds, const char* file, const char* name) {
    const auto i = find_channel(ds, name);
    ASSERT_TRUE(i) << name << " of " << file;
    const Channel& c = ds.channels[*i];
    FastChannel f;
    f.what = std::string(name) + " of " + file;
    f.t = ds.channel_time(c);
    f.v = c.values;
    double sum = 0, sq = 0;
    int n = 0;
    for (double t = kFrom; t <= kTo; t += 1 / kFastRate) {
      const double x = interp_at_time(f.t, f.v, t);
      sum += x, sq += x * x, ++n;
    }
    f.sd = std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
    out.push_back(std::move(f));
  };
  const auto motec = read_motec_ld(test::realdata_dir("motec_ld/Sample1.ld"));
  const auto dfr = read_motec_ld(test::realdata_dir("motec_ld/dfr_output.ld"));
  const auto sample = read_csv_capture(TV_SOURCE_DIR "/examples/sample_lapping.csv");
  EXPECT_TRUE(motec && dfr && sample);
  if (!motec || !dfr || !sample) return {};
  for (const char* name :
       {"Susp Pos FL", "Steered Angle", "G Force Lat", "Gyro Yaw Velocity", "Brake Pres Front"})
    take(*motec, "Sample1.ld", name);
  for (const char* name : {"Engine RPM", "Throttle Pos"}) take(*dfr, "dfr_output.ld", name);
  for (const char* name : {"gps_speed_kmh", "gyr_z"}) take(*sample, "sample_lapping.csv", name);
  return out;
}

// The channel at 500 Hz over the stretch, delayed by `delay`, with white noise of `noise`
// standard deviations.
Series fast_copy(const FastChannel& f, double delay, double noise, std::mt19937& rng) {
  std::normal_distribution<double> gauss(0.0, noise * f.sd);
  Series s;
  for (int i = 0; kFrom + i / kFastRate <= kTo; ++i) {
    const double t = kFrom + i / kFastRate;
    s.t.push_back(t);
    s.v.push_back(interp_at_time(f.t, f.v, t - delay) + (noise > 0 ? gauss(rng) : 0.0));
  }
  return s;
}

// Every case either finds the delay within one fine step or says there is no reliable
// alignment; none answers a wrong offset. A delay beyond the search has no right answer.
TEST(Align, RealFastChannelsAreAlignedOrRefused) {
  TV_REQUIRE_REALDATA();
  const std::vector<FastChannel> channels = fast_channels();
  ASSERT_EQ(channels.size(), 9u);
  // As the compare panel searches: half the span either way. The sample's laps repeat one
  // another every 58 s, so a delay beyond its search has a true match one lap away: only the
  // searches over 20 s go beyond the edge.
  const struct {
    double start, span;
    std::vector<double> delays;
  } searches[] = {
      {130, 20, {0.37, -1.23, 4.4, -9.93, 10.6}},
      {100, 60, {0.37, -1.23, 4.4, -17.3, 29.0}},
  };
  std::mt19937 rng(66);
  int right = 0, refused = 0, wrong = 0, clean_right = 0;
  for (const FastChannel& f : channels) {
    const Series ref0 = fast_copy(f, 0, 0, rng);
    for (double noise : {0.0, 0.1, 0.5}) {
      const Series ref = noise > 0 ? fast_copy(f, 0, noise, rng) : ref0;
      for (const auto& search : searches)
        for (double delay : search.delays) {
          const Series moved = fast_copy(f, delay, noise, rng);
          const ChannelPair pairs[] = {{ref.view(), moved.view()}};
          const double max_shift = search.span / 2;
          const auto got =
              find_time_offset(pairs, search.start, search.span, search.start, max_shift);
          const double fine = 2 * max_shift / kAlignCoarseSteps / (kAlignFineSteps / 2);
          if (!got)
            ++refused;
          else if (std::fabs(*got + delay) <= fine)
            ++right, clean_right += noise == 0;
          else {
            ++wrong;
            ADD_FAILURE() << f.what << ", noise " << noise << ", delay " << delay << " within ±"
                          << max_shift << " s: " << *got;
          }
        }
    }
  }
  // Unrelated channels have no right answer.
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const Series a = fast_copy(channels[i], 0, 0, rng);
    const Series b = fast_copy(channels[(i + 4) % channels.size()], 0.37, 0.1, rng);
    const ChannelPair pairs[] = {{a.view(), b.view()}};
    if (const auto got = find_time_offset(pairs, 100, 60, 100, 30)) {
      ++wrong;
      ADD_FAILURE() << channels[i].what << " against " << channels[(i + 4) % channels.size()].what
                    << ": " << *got;
    } else {
      ++refused;
    }
  }
  std::printf("fast channels: %d right, %d refused, %d wrong\n", right, refused, wrong);
  EXPECT_EQ(wrong, 0);
  // Every clean copy delayed inside the search is found.
  EXPECT_EQ(clean_right, 9 * 9);
}

}  // namespace
}  // namespace tv
