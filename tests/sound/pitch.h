// pitch.h -- the fundamental of a periodic signal by autocorrelation: the
// shortest lag whose normalised autocorrelation is within 3 % of the best
// of the search range, refined between samples. Not the tallest spectral
// peak: a four-stroke's excitation peaks at three times its firing rate
// and the pipe adds resonances of its own.
#pragma once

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
  double mean = 0;
  for (int i = 0; i < n; i++) mean += x[i];
  mean /= n;
  size_t size = 1;
  while (size < 2 * (size_t)n) size <<= 1;
  std::vector<std::complex<double>> a(size);
  for (int i = 0; i < n; i++) a[(size_t)i] = x[i] - mean;
  pitch_fft(a, false);
  for (auto& c : a) c = std::norm(c);
  pitch_fft(a, true);
  int lo = (int)(rate / fmax), hi = (int)(rate / fmin) + 1;
  if (hi >= n / 2) hi = n / 2;
  if (lo < 2) lo = 2;
  double zero = a[0].real();
  if (zero <= 0) return 0;
  // Each lag's sum covers n - lag samples: scaled back to the whole length.
  std::vector<double> r((size_t)hi + 2);
  for (int lag = 0; lag <= hi + 1; lag++) r[(size_t)lag] = a[(size_t)lag].real() / zero * n / (n - lag);
  double best = 0;
  for (int lag = lo; lag <= hi; lag++) best = std::fmax(best, r[(size_t)lag]);
  if (best <= 0.2) return 0;
  for (int lag = lo; lag <= hi; lag++) {
    bool peak = r[(size_t)lag] >= r[(size_t)(lag - 1)] && r[(size_t)lag] >= r[(size_t)(lag + 1)];
    if (!peak || r[(size_t)lag] < 0.97 * best) continue;
    // A parabola through the peak and its neighbours.
    double p = r[(size_t)(lag - 1)], q = r[(size_t)lag], s = r[(size_t)(lag + 1)];
    double den = p - 2 * q + s;
    double shift = den != 0 ? 0.5 * (p - s) / den : 0;
    return rate / (lag + shift);
  }
  return 0;
}
