// What the spectrum, distribution and spectrogram windows show, computed without drawing: the
// FFT lengths and bin counts they use, the followed slice of a series, the histogram of a
// slice, the hover text of a spectrum point and the colour levels of a spectrogram image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/spectral.h"

namespace tv {

// The PSD window's FFT length: 256 below 2, else the next power of two, within 256 … 16384.
std::size_t psd_fft_length(std::uint64_t requested);
// The spectrogram window's FFT length: 64 below 2, else the next power of two, within 64 … 4096.
std::size_t rainfall_fft_length(std::uint64_t requested);
// The spectrogram's dynamic range in dB, within 20 … 140 (NaN gives 80).
float rainfall_range_db(float requested);
// The histogram's bin count, within 5 … 200.
std::size_t histogram_bin_count(std::uint64_t requested);

// A followed time range [a, b], or none for the whole series. Infinite bounds stand for none in
// the caches' keys.
struct FollowRange {
  double start = -1.0 / 0.0;
  double end = 1.0 / 0.0;
  bool cut = false;
};
FollowRange follow_range(bool follow, const std::optional<std::pair<double, double>>& followed);

// Sample indices [first, end) of a sorted time base with a − shift ≤ t ≤ b − shift; end is
// never below first. The whole base when the range does not cut.
struct SampleSlice {
  std::size_t first = 0, end = 0;
};
SampleSlice follow_slice(std::span<const double> times, const FollowRange& range, double shift);

// The hover text of a spectrum point: "12.50 Hz\n+3.1 dB", or "12.50 Hz\n1.234e-05" in linear.
std::string psd_hover_label(bool db, double freq, double value);

// The distribution of a slice's finite values over `bins` bins.
struct Histogram {
  std::vector<float> shares;  // count / finite values counted, all 0 when none
  double lo = 0.0, hi = 1.0;  // value range the bins cover
  double duration = 0.0;      // seconds from the slice's first to its last sample, 0 if not > 0
};
Histogram compute_histogram(std::span<const double> times, std::span<const double> values,
                            std::size_t bins, SampleSlice slice);
// The bin of a value, limited to 0 … bins − 1.
std::size_t histogram_bin(double v, double lo, double hi, std::size_t bins);
// The decimals the histogram prints its range with: 0 when (hi − lo)/100 ≥ 1, else up to 6.
int histogram_decimals(double lo, double hi);
// The value at the sample nearest to t (a tie goes to the earlier sample); NaN when none.
double value_near(std::span<const double> times, std::span<const double> values, double t);

// Where the cursor's share text is centred: x kept within [left + 30, right − 30], or the
// area's centre when the area is narrower than 60 px.
float histogram_share_text_x(float x, float left, float right);

// A spectrogram's cells as colour levels 0 … 1: x = (dB − (dB max − range)) / range, clamped.
// Row 0 is the top (the highest bin), one column per spectrogram column.
struct SpectrogramLevels {
  std::size_t width = 0, height = 0;
  std::vector<float> levels;  // width × height, row-major
};
SpectrogramLevels spectrogram_levels(const Spectrogram& s, float range_db);

}  // namespace tv
