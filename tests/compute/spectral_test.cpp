#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compute/spectral.h"

namespace tv {
namespace {

const double N = std::nan("");
constexpr double kFs = 128.0;  // a power of two keeps the grid times exact

std::vector<double> grid_times(std::size_t n, double fs = kFs, double t0 = 0) {
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = t0 + static_cast<double>(i) / fs;
  return t;
}

// Uniform noise in [-1, 1) from a 64-bit LCG plus a 20 Hz sine of amplitude 0.5; the reference
// numbers below come from the same signal fed to scipy.signal.welch.
std::vector<double> test_signal(std::size_t n) {
  std::uint64_t s = 12345;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x[i] = static_cast<double>(s >> 11) * 0x1p-53 * 2 - 1 +
           0.5 * std::sin(2 * M_PI * 20 * (static_cast<double>(i) / kFs));
  }
  return x;
}

std::vector<double> sine(std::size_t n, double amp, double freq, double fs = kFs) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = amp * std::sin(2 * M_PI * freq * static_cast<double>(i) / fs);
  return x;
}

TEST(Spectral, UniformResampling) {
  const std::vector<double> t7{0, 1, 2, 3, 4, 5, 6}, t8{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> v8(8, 1.0);
  EXPECT_FALSE(resample_uniform(t7, v8, 1.0));  // 7 points (values beyond the times ignored)
  const auto u = resample_uniform(t8, v8, 1.0);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->values.size(), 8u);
  EXPECT_EQ(u->t0, 0);
  EXPECT_FALSE(resample_uniform(t8, v8, 0.0));
  EXPECT_FALSE(resample_uniform(t8, v8, -5.0));
  EXPECT_FALSE(resample_uniform(t8, v8, N));
  EXPECT_FALSE(resample_uniform(std::vector<double>(8, 3.0), v8, 10.0));
  EXPECT_FALSE(resample_uniform({}, {}, 10.0));

  // Irregular input lands on t0 + i / fs, with NaN next to a missing value.
  const std::vector<double> ti{2, 2.5, 4, 5, 6}, vi{0, 1, 4, N, 8};
  const auto r = resample_uniform(ti, vi, 2.0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->t0, 2);
  const std::vector<double> want{0, 1, 2, 3, N, N, N, N, 8};
  ASSERT_EQ(r->values.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(r->values[i])) << i;
    else
      EXPECT_EQ(r->values[i], want[i]) << i;
  }

  // A very long series is cut at 4,000,000 points.
  const auto big = resample_uniform(std::vector<double>{0, 1e6}, std::vector<double>{0, 1}, 10.0);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->values.size(), kUniformMaxPoints);
}

TEST(Spectral, FftLengths) {
  const struct {
    std::size_t req, max, want;
  } cases[] = {{1000, kPsdMaxNfft, 1024},     {10, kPsdMaxNfft, 64},
               {100000, kPsdMaxNfft, 65536},  {100000, kSpectrogramMaxNfft, 8192},
               {0, kPsdMaxNfft, 64},          {1, kSpectrogramMaxNfft, 64},
               {65, kPsdMaxNfft, 128},        {4096, kPsdMaxNfft, 4096},
               {SIZE_MAX, kPsdMaxNfft, 65536}};
  for (const auto& c : cases) EXPECT_EQ(spectral_nfft(c.req, c.max), c.want) << c.req;
}

TEST(Spectral, FftSignConventionAndRefusals) {
  std::vector<double> x(16), re(16), im(16);
  for (int j = 0; j < 16; ++j)
    x[j] = 5 + std::cos(2 * M_PI * 3 * j / 16) + 2 * std::sin(2 * M_PI * 5 * j / 16);
  ASSERT_TRUE(fft_windowed(x, PsdWindow::Rect, re, im));
  for (int k = 0; k < 16; ++k) {
    const double want_re = (k == 3 || k == 13) ? 8 : 0;
    const double want_im = k == 5 ? -16 : k == 11 ? 16 : 0;  // e^(-2πi jk/n)
    EXPECT_NEAR(re[k], want_re, 1e-12) << k;
    EXPECT_NEAR(im[k], want_im, 1e-12) << k;
  }
  x[7] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(fft_windowed(x, PsdWindow::Hann, re, im));
  std::vector<double> odd(12, 1.0);
  EXPECT_FALSE(fft_windowed(odd, PsdWindow::Rect, re, im));
}

TEST(Spectral, WelchOfASineAndOfAConstant) {
  const std::size_t nfft = 256, k0 = 40;  // 20 Hz
  const double amp = 2.0;
  const auto t = grid_times(2048);
  const auto p = compute_welch_psd(t, sine(2048, amp, k0 * kFs / nfft), kFs, 200, PsdWindow::Rect);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->power.size(), nfft / 2);
  ASSERT_EQ(p->freqs.size(), nfft / 2);
  EXPECT_EQ(p->freqs.front(), kFs / nfft);
  EXPECT_EQ(p->freqs.back(), kFs / 2);
  EXPECT_EQ(p->freqs[k0 - 1], 20);
  const double peak = amp * amp * nfft / (2 * kFs);
  EXPECT_NEAR(p->power[k0 - 1], peak, 1e-9 * peak);
  EXPECT_NEAR(p->power[k0 - 1] * kFs / nfft, amp * amp / 2, 1e-9);
  for (std::size_t k = 1; k <= nfft / 2; ++k)
    if (k != k0) {
      EXPECT_LT(p->power[k - 1], 1e-20 * peak) << k;
    }

  // The Nyquist bin carries the one-sided factor 2 as well: ±1 alternating gives 2 nfft / fs.
  std::vector<double> alt(2048);
  for (std::size_t i = 0; i < alt.size(); ++i) alt[i] = i % 2 ? -1.0 : 1.0;
  const auto q = compute_welch_psd(t, alt, kFs, nfft, PsdWindow::Rect);
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->power.back(), 2.0 * nfft / kFs, 1e-9);

  for (PsdWindow w : {PsdWindow::Hann, PsdWindow::Hamming, PsdWindow::Rect}) {
    const auto c = compute_welch_psd(t, std::vector<double>(2048, 3.7), kFs, 256, w);
    ASSERT_TRUE(c);
    for (double v : c->power) EXPECT_LT(v, 1e-25);
  }
}

TEST(Spectral, WelchMatchesScipy) {
  // scipy.signal.welch(x, fs=128, window=get_window(name, 256, fftbins=False), nperseg=256,
  // noverlap=128, detrend='constant', scaling='density'), bins 1, 7, 40, 64, 100, 127.
  const struct {
    PsdWindow w;
    double want[6];
  } cases[] = {
      {PsdWindow::Hann,
       {0.006147810487691302, 0.006083549844039874, 0.1727117414103485, 0.004688554535694695,
        0.003930569635211472, 0.005278910912897405}},
      {PsdWindow::Hamming,
       {0.006549068835400465, 0.006080717066861105, 0.18982042677672312, 0.004625881782086889,
        0.00398586908634668, 0.005504475236649767}},
      {PsdWindow::Rect,
       {0.008075956832525119, 0.005411785847654801, 0.2575422720984369, 0.004817226909745567,
        0.0046467698934660176, 0.0065778451437530526}},
  };
  const std::size_t bins[6] = {1, 7, 40, 64, 100, 127};
  const auto t = grid_times(3000);
  const auto x = test_signal(3000);
  for (const auto& c : cases) {
    const auto p = compute_welch_psd(t, x, kFs, 256, c.w);
    ASSERT_TRUE(p);
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(p->power[bins[i] - 1], c.want[i], 1e-9 * c.want[i])
          << "window " << static_cast<int>(c.w) << " bin " << bins[i];
  }
}

TEST(Spectral, WelchSkipsSegmentsWithGapsAndShortSeries) {
  const std::size_t nfft = 256, k0 = 40;
  const auto t = grid_times(2048);
  auto x = sine(2048, 2.0, k0 * kFs / nfft);
  x[1000] = N;  // spoils the segments around it only
  const auto p = compute_welch_psd(t, x, kFs, nfft, PsdWindow::Rect);
  ASSERT_TRUE(p);
  const double peak = 4.0 * nfft / (2 * kFs);
  EXPECT_NEAR(p->power[k0 - 1], peak, 1e-9 * peak);  // counted segments only, not zeros

  x.assign(2048, N);
  EXPECT_FALSE(compute_welch_psd(t, x, kFs, nfft, PsdWindow::Hann));
  EXPECT_FALSE(compute_welch_psd(grid_times(255), sine(255, 1, 3), kFs, nfft, PsdWindow::Hann));
  EXPECT_TRUE(compute_welch_psd(grid_times(256), sine(256, 1, 3), kFs, nfft, PsdWindow::Hann));
  EXPECT_FALSE(compute_welch_psd(grid_times(2048), sine(2048, 1, 3), 0.0, nfft, PsdWindow::Hann));
}

TEST(Spectrogram, ColumnsHopAndTimes) {
  // 1000 points, nfft 64, 10 columns wanted: hop max(32, 936 / 10 + 1) = 94, past the
  // half-overlap hop, so each column averages the three segments starting within its hop
  // (offsets j·94, +32, +64) and is centred on the 128 values they cover.
  const double t0 = 5.0;
  const auto t = grid_times(1000, kFs, t0);
  const auto x = test_signal(1000);
  const auto s = compute_spectrogram(t, x, kFs, 64, 10, PsdWindow::Hann);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->columns.size(), 10u);
  for (const auto& c : s->columns) ASSERT_EQ(c.size(), 32u);
  EXPECT_EQ(s->fs, kFs);
  EXPECT_DOUBLE_EQ(s->t_first, t0 + 64 / kFs);
  EXPECT_DOUBLE_EQ(s->t_last, t0 + (846 + 64) / kFs);
  // The segment at offset 282 against |FFT|² of the same windowed, mean-removed segment in
  // numpy, and column 3 as the mean of it and its two neighbours.
  const double want[3] = {4.906881163506615, 61.07267699646382, 6.788327819006063};
  const std::size_t bins[3] = {1, 10, 32};
  std::vector<double> mean(33, 0.0), re(64), im(64);
  for (std::size_t off : {282, 314, 346}) {
    ASSERT_TRUE(fft_windowed(std::span(x).subspan(off, 64), PsdWindow::Hann, re, im));
    if (off == 282) {
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(re[bins[i]] * re[bins[i]] + im[bins[i]] * im[bins[i]], want[i], 2e-6 * want[i]);
    }
    for (std::size_t k = 1; k <= 32; ++k) mean[k] += (re[k] * re[k] + im[k] * im[k]) / 3;
  }
  for (std::size_t k = 1; k <= 32; ++k)
    EXPECT_NEAR(s->columns[3][k - 1], mean[k], 2e-6 * mean[k]) << k;

  // Hop never below half the FFT length, whatever the wanted count.
  for (std::size_t wanted : {std::size_t{0}, std::size_t{1}, std::size_t{1000000}}) {
    const auto w = compute_spectrogram(t, x, kFs, 64, wanted, PsdWindow::Rect);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->columns.size(), wanted <= 1 ? 1u : (1000u - 64) / 32 + 1) << wanted;
  }
  EXPECT_FALSE(compute_spectrogram(t, x, kFs, 2048, 10, PsdWindow::Rect));
}

TEST(Spectrogram, GapGivesAZeroColumnInPlace) {
  // Rect window, sine of amplitude 2 in bin 4 of 64: |X(4)|² = (2 × 64 / 2)². Values 500 … 560
  // spoil every segment of column 5 (offsets 470, 502, 534) and one of column 4 (440).
  const auto t = grid_times(1000);
  auto x = sine(1000, 2.0, 4 * kFs / 64);
  for (std::size_t i = 500; i <= 560; ++i) x[i] = N;
  const auto s = compute_spectrogram(t, x, kFs, 64, 10, PsdWindow::Rect);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->columns.size(), 10u);
  for (std::size_t j = 0; j < 10; ++j) {
    if (j == 5)
      for (float v : s->columns[j]) EXPECT_EQ(v, 0.0f);
    else
      EXPECT_NEAR(s->columns[j][3], 4096.0, 4096.0 * 1e-6) << j;
  }
}

TEST(Spectrogram, EveryValueReachesAColumnPastTheColumnCap) {
  // Far more half-overlapping segments than columns: an impulse anywhere, the last value
  // included, shows in some column (with a rectangular window it puts power 1 in every bin of
  // each segment holding it).
  const auto t = grid_times(1000);
  for (std::size_t p = 0; p < 1000; ++p) {
    std::vector<double> x(1000, 0.0);
    x[p] = 1.0;
    const auto s = compute_spectrogram(t, x, kFs, 64, 10, PsdWindow::Rect);
    ASSERT_TRUE(s);
    float most = 0;
    for (const auto& c : s->columns) most = std::max(most, c[0]);
    ASSERT_GT(most, 0.2f) << "value " << p;
  }
  // The rainfall's own sizes at four hours of 100 Hz (256-point segments, 4096 columns, a hop
  // of 352): values between two columns' first segments, and near the end.
  const std::size_t n = 4 * 3600 * 100;
  const auto tl = grid_times(n, 100.0);
  for (std::size_t p : {std::size_t{300}, n / 2 + 17, n - 100}) {
    std::vector<double> x(n, 0.0);
    x[p] = 1.0;
    const auto s = compute_spectrogram(tl, x, 100.0, 256, 4096, PsdWindow::Hann);
    ASSERT_TRUE(s);
    EXPECT_LE(s->columns.size(), 4096u);
    float most = 0;
    for (const auto& c : s->columns) most = std::max(most, *std::max_element(c.begin(), c.end()));
    EXPECT_GT(most, 0.01f) << "value " << p;
  }
}

}  // namespace
}  // namespace tv
