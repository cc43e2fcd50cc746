// Frequency content of a channel: uniform resampling, windowed radix-2 FFT, Welch PSD and the
// spectrogram.
#pragma once

#include "settings/enums.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tv {

// Values on the grid t0 + i / fs.
struct UniformSeries {
  double t0 = 0.0;
  std::vector<double> values;
};

// One-sided density (unit² / Hz) for k = 1 … nfft/2 (DC dropped, Nyquist included).
struct PsdEstimate {
  std::vector<double> freqs;
  std::vector<double> power;
};

// One column of nfft/2 unscaled powers (bins 1 … nfft/2) per hop; column j is centred at
// t_first + j × hop / fs.
struct Spectrogram {
  std::vector<std::vector<float>> columns;
  double fs = 0.0;
  double t_first = 0.0;
  double t_last = 0.0;
};

// Grid points longer than this are dropped (the grid covers the start of the series).
inline constexpr std::size_t kUniformMaxPoints = 4'000'000;
inline constexpr std::size_t kPsdMaxNfft = 65536;
inline constexpr std::size_t kSpectrogramMaxNfft = 8192;

// The series resampled linearly at rate fs from its first time; nothing when it is empty, fs is
// not a positive number, the span is not positive or the grid has fewer than 8 points.
std::optional<UniformSeries> resample_uniform(std::span<const double> times,
                                              std::span<const double> values, double fs);

// Forward FFT (no normalisation) of the mean-removed, windowed segment into re/im, each of the
// segment's size, a power of two. False when the segment holds a non-finite value (or the sizes
// do not fit).
bool fft_windowed(std::span<const double> segment, PsdWindow window, std::span<double> re,
                  std::span<double> im);

// The FFT length used for a requested one: the next power of two, kept within 64 … max_nfft.
std::size_t spectral_nfft(std::size_t requested, std::size_t max_nfft);

// Welch PSD, 50 % overlapping segments; segments holding a non-finite value are skipped.
std::optional<PsdEstimate> compute_welch_psd(std::span<const double> times,
                                             std::span<const double> values, double fs,
                                             std::size_t requested_nfft, PsdWindow window);

// About `columns_wanted` columns, never more than 50 % overlap. When fewer columns than
// half-overlapping segments are wanted, each column is the mean power of the segments that
// start within its hop (the last one also of the segment ending on the last value): every value
// contributes. Segments holding a non-finite value are left out of a column's mean; a column
// with none left is zeros.
std::optional<Spectrogram> compute_spectrogram(std::span<const double> times,
                                               std::span<const double> values, double fs,
                                               std::size_t requested_nfft,
                                               std::size_t columns_wanted, PsdWindow window);

}  // namespace tv
