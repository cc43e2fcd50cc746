/*
 * Turns unevenly timed samples into frequency content. Both estimators take the same path: the
 * series goes onto a uniform grid, is cut into segments of a power-of-two length, and the squared
 * magnitudes that SegmentFft yields are averaged. The density estimate averages its usable
 * segments into one scaled spectrum, the spectrogram averages small groups of them into columns
 * along time. A SegmentFft holds its tables for a whole call and a transform does not change it;
 * the caller owns the re/im work arrays and may read them once run has returned true.
 */
#include "compute/spectral.h"

#include <algorithm>
#include <cmath>

#include "compute/resample.h"

namespace tv {
namespace {

constexpr double kTwoPi = 6.283185307179586;

bool is_pow2(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::vector<double> window_values(PsdWindow w, std::size_t n) {
  std::vector<double> out(n, 1.0);
  // Below 2 the ones are kept, because denom would be 0.
  if (w == PsdWindow::Rect || n < 2) return out;
  const double a = w == PsdWindow::Hann ? 0.5 : 0.54;
  const double b = w == PsdWindow::Hann ? 0.5 : 0.46;
  // With n - 1 the window is symmetric and both ends sit at a - b: 0 for Hann, 0.08 otherwise.
  const double denom = static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = a - b * std::cos(kTwoPi * static_cast<double>(i) / denom);
  return out;
}

// The transform of one segment with a window computed once by the caller; re/im are reused.
class SegmentFft {
 public:
  // n must be a power of two: the index reversal and the stages both rely on len reaching exactly
  // n.
  SegmentFft(std::size_t n, PsdWindow w) : n_(n), win_(window_values(w, n)), rev_(n) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t r = 0;
      // Mirrors the low bits of i: with n = 8, bits is 3 and index 3 (011) goes to 6 (110).
      for (unsigned b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
      rev_[i] = r;
    }
    // The twiddles of each stage, in the order a block meets them: starting at 1 and multiplied
    // by (cos, sin) of the step angle -2π / len after each butterfly. Every block of a stage
    // repeats the same sequence, so it is built once here.
    for (std::size_t len = 2; len <= n; len <<= 1) {
      const double ang = -kTwoPi / static_cast<double>(len);
      const double wc = std::cos(ang), ws = std::sin(ang);
      double tr = 1.0, ti = 0.0;
      for (std::size_t j = 0; j < len / 2; ++j) {
        tw_.push_back({tr, ti});
        // nr waits in a temporary because the next line still needs the old tr.
        const double nr = tr * wc - ti * ws;
        ti = tr * ws + ti * wc;
        tr = nr;
      }
    }
  }

  const std::vector<double>& window() const { return win_; }

  // The spans must hold at least n_ entries, which is not checked here. The finite check ends
  // before the first write, so after false re and im still hold the previous result.
  bool run(std::span<const double> x, std::span<double> re, std::span<double> im) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < n_; ++i) {
      if (!std::isfinite(x[i])) return false;
      sum += x[i];
    }
    // Taken off before windowing, else a constant offset would leak through the window into the
    // low bins.
    const double m = sum / static_cast<double>(n_);
    // Windowing and the bit-reversal permutation in one pass.
    for (std::size_t i = 0; i < n_; ++i) {
      const std::size_t r = rev_[i];
      re[r] = (x[i] - m) * win_[i];
      im[r] = 0.0;
    }
    const CosSin* tw = tw_.data();
    for (std::size_t len = 2; len <= n_; len <<= 1) {
      const std::size_t half = len / 2;
      for (std::size_t blk = 0; blk < n_; blk += len) {
        double* ar = re.data() + blk;
        double* ai = im.data() + blk;
        for (std::size_t j = 0; j < half; ++j) {
          const double tr = tw[j].c, ti = tw[j].s;
          const double vr = ar[j + half] * tr - ai[j + half] * ti;
          const double vi = ar[j + half] * ti + ai[j + half] * tr;
          // Both inputs are copied before the sums overwrite them in place.
          const double ur = ar[j], ui = ai[j];
          ar[j] = ur + vr;
          ai[j] = ui + vi;
          ar[j + half] = ur - vr;
          ai[j + half] = ui - vi;
        }
      }
      // A stage uses len / 2 twiddles, so with n = 8 the stages start at entries 0, 1 and 3.
      tw += half;
    }
    return true;
  }

 private:
  struct CosSin {
    double c, s;
  };
  std::size_t n_;
  std::vector<double> win_;
  std::vector<std::size_t> rev_;
  std::vector<CosSin> tw_;  // n - 1 entries, stage after stage
};

}  // namespace

std::optional<UniformSeries> resample_uniform(std::span<const double> times,
                                              std::span<const double> values, double fs) {
  const std::size_t n = std::min(times.size(), values.size());
  // The negated comparison also rejects a NaN rate.
  if (n == 0 || !(fs > 0) || !std::isfinite(fs)) return std::nullopt;
  const double t_first = times[0], t_last = times[n - 1];
  if (!(t_last > t_first) || !std::isfinite(t_first) || !std::isfinite(t_last)) return std::nullopt;
  // Both ends count as grid points: 0.75 s at 10 Hz gives floor(7.5) + 1 = 8, just enough.
  const double count_f = std::floor(fs * (t_last - t_first)) + 1;
  if (!(count_f >= 8)) return std::nullopt;
  // Compared as a double first, since converting a count too large for size_t would be undefined.
  const std::size_t count = count_f >= static_cast<double>(kUniformMaxPoints)
                                ? kUniformMaxPoints
                                : static_cast<std::size_t>(count_f);
  std::vector<double> grid(count);
  // Computed from the index rather than by adding 1 / fs, so rounding errors do not build up.
  for (std::size_t i = 0; i < count; ++i) grid[i] = t_first + static_cast<double>(i) / fs;
  return UniformSeries{t_first, resample_linear(times.first(n), values.first(n), grid)};
}

bool fft_windowed(std::span<const double> segment, PsdWindow window, std::span<double> re,
                  std::span<double> im) {
  const std::size_t n = segment.size();
  if (!is_pow2(n) || re.size() < n || im.size() < n) return false;
  // Builds the tables anew on each call; loops over many segments keep one SegmentFft instead.
  return SegmentFft(n, window).run(segment, re, im);
}

std::size_t spectral_nfft(std::size_t requested, std::size_t max_nfft) {
  if (requested < 2) return 64;
  // Capping before rounding up keeps the result within a max_nfft that is a power of two of at
  // least 64: 100 gives 128, and 70000 capped at 65536 stays 65536.
  const std::size_t r = std::min(requested, max_nfft);
  std::size_t n = 64;
  while (n < r) n <<= 1;
  return n;
}

std::optional<PsdEstimate> compute_welch_psd(std::span<const double> times,
                                             std::span<const double> values, double fs,
                                             std::size_t requested_nfft, PsdWindow window) {
  const std::size_t nfft = spectral_nfft(requested_nfft, kPsdMaxNfft);
  const auto u = resample_uniform(times, values, fs);
  if (!u || u->values.size() < nfft) return std::nullopt;
  const std::vector<double>& x = u->values;

  const SegmentFft fft(nfft, window);
  double s = 0.0;
  for (double w : fft.window()) s += w * w;
  const std::size_t half = nfft / 2;
  std::vector<double> re(nfft), im(nfft), acc(half, 0.0);
  std::size_t counted = 0;
  // Dividing by the window's summed squares cancels the window's own energy; for Rect, s is simply
  // nfft.
  const double scale = 2.0 / (fs * s);
  // Steps by half a segment: 256 values with nfft 64 give starts 0 to 192, seven segments.
  for (std::size_t start = 0; start + nfft <= x.size(); start += half) {
    // Skipped before counting, as re and im are stale here and the mean must cover transformed
    // segments alone.
    if (!fft.run(std::span(x).subspan(start, nfft), re, im)) continue;
    ++counted;
    for (std::size_t k = 1; k <= half; ++k) acc[k - 1] += (re[k] * re[k] + im[k] * im[k]) * scale;
  }
  if (counted == 0) return std::nullopt;
  PsdEstimate est;
  est.freqs.resize(half);
  est.power.resize(half);
  for (std::size_t k = 1; k <= half; ++k) {
    est.freqs[k - 1] = static_cast<double>(k) * fs / static_cast<double>(nfft);
    est.power[k - 1] = acc[k - 1] / static_cast<double>(counted);
  }
  return est;
}

std::optional<Spectrogram> compute_spectrogram(std::span<const double> times,
                                               std::span<const double> values, double fs,
                                               std::size_t requested_nfft,
                                               std::size_t columns_wanted, PsdWindow window) {
  const std::size_t nfft = spectral_nfft(requested_nfft, kSpectrogramMaxNfft);
  const auto u = resample_uniform(times, values, fs);
  if (!u || u->values.size() < nfft) return std::nullopt;
  const std::vector<double>& x = u->values;
  const std::size_t n = x.size();
  const std::size_t half = nfft / 2;
  // The + 1 keeps the column count within the wanted one. With n = 10000, nfft = 64 and 100
  // columns, hop is 9936 / 100 + 1 = 100, per_column is 4 and offsets run from 0 to 9900.
  const std::size_t hop = std::max(half, (n - nfft) / std::max<std::size_t>(columns_wanted, 1) + 1);

  // Past the column cap the columns lie more than half a segment apart: each column then
  // averages the half-overlapping segments that start within its hop, and the last one also
  // takes the segment that ends on the last value, so that every value is transformed.
  const std::size_t per_column = hop > half ? (hop + half - 1) / half : 1;
  const SegmentFft fft(nfft, window);
  std::vector<double> re(nfft), im(nfft), acc(half);
  Spectrogram sg;
  sg.fs = fs;
  sg.columns.reserve((n - nfft) / hop + 1);
  for (std::size_t off = 0; off + nfft <= n; off += hop) {
    std::vector<std::size_t> starts;
    for (std::size_t m = 0; m < per_column && off + m * half + nfft <= n; ++m)
      starts.push_back(off + m * half);
    // In that example the last column has starts 9900 and 9932, which end at 9996, so 9936 is
    // added to reach 10000. The loop above accepts m = 0 whenever off fits, so back() has an
    // element.
    if (per_column > 1 && off + hop + nfft > n && starts.back() + nfft < n)
      starts.push_back(n - nfft);
    std::fill(acc.begin(), acc.end(), 0.0);
    std::size_t counted = 0;
    for (std::size_t start : starts) {
      if (!fft.run(std::span(x).subspan(start, nfft), re, im)) continue;
      ++counted;
      for (std::size_t k = 1; k <= half; ++k) acc[k - 1] += re[k] * re[k] + im[k] * im[k];
    }
    // A column without usable segments is still stored, because a column's time follows from its
    // index.
    std::vector<float> col(half, 0.0f);
    if (counted > 0)
      for (std::size_t k = 0; k < half; ++k)
        col[k] = static_cast<float>(acc[k] / static_cast<double>(counted));
    sg.columns.push_back(std::move(col));
  }
  if (sg.columns.empty()) return std::nullopt;
  // A column's time is the middle of the values its segments cover.
  const double centre =
      (static_cast<double>((per_column - 1) * half) + static_cast<double>(nfft)) / 2.0;
  const double last_off = static_cast<double>((sg.columns.size() - 1) * hop);
  sg.t_first = u->t0 + centre / fs;
  sg.t_last = u->t0 + (last_off + centre) / fs;
  return sg;
}

}  // namespace tv
