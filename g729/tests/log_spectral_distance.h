// Log-spectral distance between a reference x and a signal y of the same
// timing: over Hann-windowed 256-point frames every 160 samples, skipping
// frames more than 40 dB below the loudest 160-sample block of x, the RMS
// over 0..4 kHz (129 bins) of 10 log10(Px / Py), Px, Py the power spectra
// plus 1e-3; the mean over the frames, in dB.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace g729::testing {

inline constexpr int kSpectrumSize = 256;

// Power spectrum (bins 0..128) of 256 windowed samples, plus 1e-3.
inline void PowerSpectrum(const double* frame, std::vector<double>& power) {
  power.assign(kSpectrumSize / 2 + 1, 0.0);
  for (int k = 0; k <= kSpectrumSize / 2; ++k) {
    std::complex<double> acc = 0;
    for (int n = 0; n < kSpectrumSize; ++n) acc += frame[n] * std::polar(1.0, -2 * M_PI * k * n / kSpectrumSize);
    power[k] = std::norm(acc) + 1e-3;
  }
}

// Energy of the loudest 160-sample block of x.
inline double LoudestBlockEnergy(const std::vector<int16_t>& x, size_t n) {
  double loudest = 0;
  for (size_t s = 0; s + 160 <= n; s += 160) {
    double e = 0;
    for (size_t i = s; i < s + 160; ++i) e += static_cast<double>(x[i]) * x[i];
    loudest = std::max(loudest, e);
  }
  return loudest;
}

inline double LogSpectralDistance(const std::vector<int16_t>& x, const std::vector<int16_t>& y) {
  const size_t n = std::min(x.size(), y.size());
  const double loudest = LoudestBlockEnergy(x, n);
  std::vector<double> fx(kSpectrumSize), fy(kSpectrumSize), px, py;
  double total = 0;
  int frames = 0;
  for (size_t s = 0; s + kSpectrumSize <= n; s += 160) {
    double e = 0;
    for (size_t i = s; i < s + 160; ++i) e += static_cast<double>(x[i]) * x[i];
    if (e < loudest * 1e-4) continue;
    for (int i = 0; i < kSpectrumSize; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / kSpectrumSize);
      fx[i] = w * x[s + i];
      fy[i] = w * y[s + i];
    }
    PowerSpectrum(fx.data(), px);
    PowerSpectrum(fy.data(), py);
    double d = 0;
    for (size_t k = 0; k < px.size(); ++k) d += std::pow(10 * std::log10(px[k] / py[k]), 2);
    total += std::sqrt(d / px.size());
    ++frames;
  }
  return total / std::max(frames, 1);
}

}  // namespace g729::testing
