/*
 * Checks the small computations behind the spectrum, rainfall and histogram views. Requested sizes
 * are forced into usable limits; follow_range and follow_slice turn a time range into a half-open
 * run of sample indices, and compute_histogram takes a run of that form and returns shares of the
 * finite values, which times the duration give seconds. spectrogram_levels maps column powers to a
 * 0 … 1 image relative to the strongest cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compute/spectral_view.h"

namespace tv {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(SpectralView, LengthsAndClamps) {
  struct Case {
    std::uint64_t in;
    std::size_t psd, rain;
  };
  // Lengths round up to a power of two, then stop at a cap: 5000 gives 8192 for the spectrum but
  // 4096 for the rainfall. ~0ull has no next power of two in 64 bits, so the cap must hold before
  // the rounding can overflow.
  for (const Case& c : {Case{0, 256, 64}, Case{1, 256, 64}, Case{100, 256, 128},
                        Case{257, 512, 512}, Case{1000, 1024, 1024}, Case{5000, 8192, 4096},
                        Case{16385, 16384, 4096}, Case{~0ull, 16384, 4096}}) {
    EXPECT_EQ(psd_fft_length(c.in), c.psd) << c.in;
    EXPECT_EQ(rainfall_fft_length(c.in), c.rain) << c.in;
  }
  for (std::uint64_t b : {0u, 1u, 2u, 5u}) EXPECT_EQ(histogram_bin_count(b), 5u);
  EXPECT_EQ(histogram_bin_count(40), 40u);
  EXPECT_EQ(histogram_bin_count(1000), 200u);
  EXPECT_EQ(rainfall_range_db(10.0f), 20.0f);
  EXPECT_EQ(rainfall_range_db(200.0f), 140.0f);
  // NaN compares false with both limits and would slip through a plain clamp, so it gets a value
  // of its own.
  EXPECT_EQ(rainfall_range_db(kNan), 80.0f);
}

TEST(SpectralView, HoverLabels) {
  EXPECT_EQ(psd_hover_label(true, 12.5, 3.14), "12.50 Hz\n+3.1 dB");
  EXPECT_EQ(psd_hover_label(true, 0.0, -300.0), "0.00 Hz\n-300.0 dB");
  EXPECT_EQ(psd_hover_label(false, 12.5, 1.2345e-5), "12.50 Hz\n1.234e-5");
  EXPECT_EQ(psd_hover_label(false, 1.0, 2.5e12), "1.00 Hz\n2.500e12");
  EXPECT_EQ(psd_hover_label(false, 1.0, 2.5), "1.00 Hz\n2.500e0");
}

TEST(SpectralView, FollowSlice) {
  const std::vector<double> t{0, 1, 2, 3, 4, 5};
  EXPECT_FALSE(follow_range(false, std::pair{1.0, 2.0}).cut);
  EXPECT_FALSE(follow_range(true, std::nullopt).cut);
  const FollowRange r = follow_range(true, std::pair{1.0, 3.0});
  // Both ends of the range are included, and end is one past the last sample: times 1, 2, 3 give 1
  // and 4.
  const SampleSlice s = follow_slice(t, r, 0.0);
  EXPECT_EQ(s.first, 1u);
  EXPECT_EQ(s.end, 4u);
  const SampleSlice shifted = follow_slice(t, r, 1.0);  // times 0 … 2
  EXPECT_EQ(shifted.first, 0u);
  EXPECT_EQ(shifted.end, 3u);
  // A reversed range must not give an end before first, as the unsigned difference would wrap to a
  // huge count.
  const SampleSlice empty = follow_slice(t, follow_range(true, std::pair{3.0, 1.0}), 0.0);
  EXPECT_EQ(empty.first, empty.end);
  const SampleSlice all = follow_slice(t, FollowRange{}, 0.0);
  EXPECT_EQ(all.end, 6u);
}

// Counts of numpy.histogram(x, bins=13) for the series below (no value on an inner edge).
TEST(SpectralView, HistogramMatchesNumpy) {
  std::vector<double> x, t;
  for (int i = 0; i < 500; ++i) {
    x.push_back(((i * 37) % 101) / 7.3 - 3.1 + 0.01 * i);
    t.push_back(i * 0.1);
  }
  const std::vector<int> expected{9, 22, 37, 49, 51, 51, 50, 52, 50, 50, 41, 25, 13};
  x.push_back(kNan);  // skipped
  t.push_back(50.0);
  const Histogram h = compute_histogram(t, x, 13, {0, x.size()});
  ASSERT_EQ(h.shares.size(), 13u);
  // Shares divide by the 500 finite values, not by the 501 samples; 52 would otherwise come back
  // as 51.9 and miss the tolerance.
  for (std::size_t k = 0; k < 13; ++k) EXPECT_NEAR(h.shares[k] * 500.0, expected[k], 1e-3) << k;
  EXPECT_DOUBLE_EQ(h.lo, -3.1);
  // The skipped NaN sample at 50.0 still counts for the time span.
  EXPECT_DOUBLE_EQ(h.duration, 50.0);
}

TEST(SpectralView, HistogramEdges) {
  const std::vector<double> t{0, 5, 10, 15, 20};
  const Histogram two = compute_histogram(t, std::vector<double>(5, 2.0), 5, {0, 5});
  EXPECT_DOUBLE_EQ(two.lo, 1.5);
  EXPECT_DOUBLE_EQ(two.hi, 2.5);
  EXPECT_FLOAT_EQ(two.shares[2], 1.0f);
  // A constant series is widened by an amount that grows with its value: 0.5 around 2, 5 around
  // 100.
  const Histogram hundred = compute_histogram(t, std::vector<double>(5, 100.0), 5, {0, 5});
  EXPECT_DOUBLE_EQ(hundred.lo, 95.0);
  EXPECT_DOUBLE_EQ(hundred.hi, 105.0);
  const Histogram none = compute_histogram(t, std::vector<double>(5, kNan), 5, {0, 5});
  EXPECT_EQ(none.lo, 0.0);
  EXPECT_EQ(none.hi, 1.0);
  for (float s : none.shares) EXPECT_EQ(s, 0.0f);
  // A quarter of the samples of a 20 s slice: 5 s.
  const std::vector<double> tq{0, 20.0 / 3, 40.0 / 3, 20};
  const Histogram q = compute_histogram(tq, std::vector<double>{0, 1, 1, 1}, 5, {0, 4});
  EXPECT_DOUBLE_EQ(q.duration, 20.0);
  EXPECT_NEAR(q.shares[0] * q.duration, 5.0, 1e-6);
  // The value hi lands in the last bin, below lo in the first.
  EXPECT_EQ(histogram_bin(1.0, 0.0, 1.0, 5), 4u);
  EXPECT_EQ(histogram_bin(-7.0, 0.0, 1.0, 5), 0u);
  // A slice past the values is empty, never read out of bounds.
  const Histogram past = compute_histogram(t, std::vector<double>{1, 2}, 5, {3, 5});
  EXPECT_EQ(past.lo, 0.0);
  EXPECT_EQ(histogram_decimals(0.0, 0.5), 3);
  EXPECT_EQ(histogram_decimals(0.0, 100.0), 0);
  EXPECT_EQ(histogram_decimals(0.0, 1e-12), 6);
  EXPECT_EQ(histogram_share_text_x(0.0f, 0.0f, 40.0f), 20.0f);
  EXPECT_EQ(histogram_share_text_x(5.0f, 0.0f, 100.0f), 30.0f);
}

TEST(SpectralView, NearestValue) {
  const std::vector<double> t{0, 1, 2}, v{10, 20, 30};
  EXPECT_EQ(value_near(t, v, 0.5), 10);  // a tie goes to the earlier sample
  EXPECT_EQ(value_near(t, v, 0.6), 20);
  EXPECT_EQ(value_near(t, v, -100), 10);
  EXPECT_EQ(value_near(t, v, 100), 30);
  EXPECT_TRUE(std::isnan(value_near({}, v, 1)));
  EXPECT_TRUE(std::isnan(value_near(t, std::vector<double>{1}, 2)));
}

TEST(SpectralView, SpectrogramLevels) {
  Spectrogram s;
  // Column 0: bins 1, 2 (bottom to top); the strongest cell is 1, 40 dB below it is 1e-4.
  s.columns = {{1.0f, 1e-4f}, {0.0f, 1e-2f}};
  // Row 0 is the top of the image and holds the highest bin, so bin b of column c is at (height −
  // b) × width + c.
  const SpectrogramLevels lv = spectrogram_levels(s, 40.0f);
  ASSERT_EQ(lv.width, 2u);
  ASSERT_EQ(lv.height, 2u);
  EXPECT_FLOAT_EQ(lv.levels[1 * 2 + 0], 1.0f);  // bin 1 of column 0, bottom row
  EXPECT_NEAR(lv.levels[0 * 2 + 0], 0.0f, 1e-6);
  EXPECT_EQ(lv.levels[1 * 2 + 1], 0.0f);  // zero power: the bottom of the scale
  // 1e-2 is 20 dB below the peak, halfway up the 40 dB range.
  EXPECT_NEAR(lv.levels[0 * 2 + 1], 0.5f, 1e-6);
}

}  // namespace
}  // namespace tv
