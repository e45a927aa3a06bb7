// pitch.h -- the fundamental of a firing engine by autocorrelation, not by
// the tallest spectral peak: a four-stroke's excitation peaks at three
// times its firing rate and the pipe adds resonances of its own.
//
// Two things make the plain rule "the shortest lag whose autocorrelation
// is near the best" misread an engine. Misfires give the firings random
// strengths (1 or 1/4), so over the 20 to 60 firings of a window the
// autocorrelation at 2, 3 or 4 firing periods is as often the best as at
// one: each lag is therefore scored by the mean of its first four
// multiples, which all share the firing period, each as summed over the
// part of the window it overlaps. And a pipe that rings at three times
// an idle's 20 Hz outweighs the firings in the power spectrum: the
// autocorrelation is taken of a compressed spectrum (|X|^0.8, not |X|^2),
// so that one loud resonance counts for less against the firing's
// harmonics.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// In-place radix-2 FFT (size a power of two); inverse when `inverse`.
inline void pitch_fft(std::vector<std::complex<double>>& a, bool inverse) {
  size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = 2 * M_PI / (double)len * (inverse ? 1 : -1);
    std::complex<double> w_len(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; k++) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= w_len;
      }
    }
  }
}

// Hz, or 0 when nothing repeats in fmin ... fmax.
inline double autocorrelation_pitch(const float* x, int n, int rate, double fmin, double fmax) {
  constexpr int MULTIPLES = 4;
  constexpr double JITTER = 0.015;  // each firing's period is up to 3 % short
  double mean = 0;
  for (int i = 0; i < n; i++) mean += x[i];
  mean /= n;
  size_t size = 1;
  while (size < 2 * (size_t)n) size <<= 1;
  std::vector<std::complex<double>> a(size);
  for (int i = 0; i < n; i++) a[(size_t)i] = x[i] - mean;
  pitch_fft(a, false);
  for (auto& c : a) c = std::pow(std::norm(c), 0.4);
  pitch_fft(a, true);
  int longest = n / 2;
  int lo = std::max((int)(rate / fmax), 2), hi = std::min((int)(rate / fmin) + 1, longest - 1);
  double zero = a[0].real();
  if (zero <= 0 || hi <= lo) return 0;
  // Left as summed over the n - lag samples a lag overlaps: a long lag,
  // which few samples measure, does not win by chance.
  std::vector<double> r((size_t)longest + 1);
  for (int lag = 0; lag <= longest; lag++) r[(size_t)lag] = a[(size_t)lag].real() / zero;
  // The best r near lag, within the firings' jitter.
  auto near = [&](double lag) {
    int from = std::max((int)std::floor(lag * (1 - JITTER)), 1), to = std::min((int)std::ceil(lag * (1 + JITTER)), longest);
    double best = r[(size_t)from];
    for (int k = from + 1; k <= to; k++) best = std::max(best, r[(size_t)k]);
    return best;
  };
  std::vector<double> score((size_t)hi + 1);
  double best = 0;
  for (int lag = lo; lag <= hi; lag++) {
    double sum = r[(size_t)lag];
    int count = 1;
    for (int m = 2; m <= MULTIPLES && m * lag <= longest; m++, count++) sum += near((double)m * lag);
    score[(size_t)lag] = sum / count;
    best = std::max(best, score[(size_t)lag]);
  }
  if (best <= 0.05) return 0;
  for (int lag = lo; lag <= hi; lag++) {
    bool peak = r[(size_t)lag] >= r[(size_t)(lag - 1)] && r[(size_t)lag] >= r[(size_t)(lag + 1)];
    if (!peak || score[(size_t)lag] < 0.95 * best) continue;
    // A parabola through the peak and its neighbours.
    double p = r[(size_t)(lag - 1)], q = r[(size_t)lag], s = r[(size_t)(lag + 1)];
    double den = p - 2 * q + s;
    double shift = den != 0 ? 0.5 * (p - s) / den : 0;
    return rate / (lag + shift);
  }
  return 0;
}
