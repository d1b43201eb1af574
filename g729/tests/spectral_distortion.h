// Double-precision LP tools for tests: LP analysis of a 240-sample window
// (the codec's asymmetric window, 60 Hz lag window, white-noise correction),
// LP <-> LSP by root search on the unit circle, and the spectral distortion
// between two LP filters.
//
// Spectral distortion: SD = sqrt(mean_k (10 log10(|A1(e^jw_k)|^2 / |A2(e^jw_k)|^2))^2)
// over w_k = pi k / 256, k = 0..255 (0..4 kHz at 8 kHz sampling), or over the
// grid points inside a band given in Hz.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace g729::lp_double {

inline constexpr int kOrder = 10;
using LpVector = std::array<double, kOrder + 1>;  // a[0] = 1
using LspVector = std::array<double, kOrder>;     // cos(w_i), decreasing

// The codec's analysis window: half a Hamming window over 200 samples, then a
// quarter cosine over 40.
inline std::array<double, 240> AnalysisWindow() {
  std::array<double, 240> w{};
  for (int n = 0; n < 200; ++n) w[n] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / 399.0);
  for (int n = 200; n < 240; ++n) w[n] = std::cos(2.0 * std::numbers::pi * (n - 200) / 159.0);
  return w;
}

// LP coefficients of 240 samples: windowed autocorrelation, r(0) x 1.0001,
// Gaussian lag window of 60 Hz, Levinson-Durbin.
inline LpVector AnalyzeLp(const double* x) {
  static const std::array<double, 240> window = AnalysisWindow();
  std::array<double, 240> s{};
  for (int n = 0; n < 240; ++n) s[n] = x[n] * window[n];
  std::array<double, kOrder + 1> r{};
  for (int k = 0; k <= kOrder; ++k) {
    for (int n = k; n < 240; ++n) r[k] += s[n] * s[n - k];
  }
  r[0] = r[0] * 1.0001 + 1e-9;
  for (int k = 1; k <= kOrder; ++k) {
    const double f = 2.0 * std::numbers::pi * 60.0 * k / 8000.0;
    r[k] *= std::exp(-0.5 * f * f);
  }
  LpVector a{};
  a[0] = 1.0;
  double error = r[0];
  for (int i = 1; i <= kOrder; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / error;
    LpVector next = a;
    for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
    next[i] = k;
    a = next;
    error *= 1.0 - k * k;
  }
  return a;
}

// e^{j5w} F(e^{jw}) of a symmetric polynomial f[0..10]: f5 + 2 sum f[k] cos((5-k) w).
inline double SymmetricOnCircle(const std::array<double, 11>& f, double w) {
  double v = f[5];
  for (int k = 0; k < 5; ++k) v += 2.0 * f[k] * std::cos((5 - k) * w);
  return v;
}

// LSPs of a minimum-phase A(z): roots of (A(z) +/- z^-11 A(1/z)) / (1 +/- z^-1)
// on the unit circle, located on a grid of 4096 steps and refined by bisection.
inline LspVector LpToLspDouble(const LpVector& a) {
  std::array<double, 11> f1{}, f2{};
  double prev1 = 0.0, prev2 = 0.0;
  for (int k = 0; k <= 10; ++k) {
    const double ak = a[k];
    const double mirrored = k >= 1 ? a[11 - k] : 0.0;  // coefficient of z^-11 A(1/z)
    const double p = ak + mirrored, q = ak - mirrored;
    f1[k] = p - prev1;
    f2[k] = q + prev2;
    prev1 = f1[k];
    prev2 = f2[k];
  }
  std::vector<double> roots;
  for (const auto* f : {&f1, &f2}) {
    constexpr int kSteps = 4096;
    double w0 = 0.0, v0 = SymmetricOnCircle(*f, 0.0);
    for (int i = 1; i <= kSteps; ++i) {
      const double w1 = std::numbers::pi * i / kSteps;
      const double v1 = SymmetricOnCircle(*f, w1);
      if ((v0 < 0) != (v1 < 0)) {
        double lo = w0, hi = w1, vlo = v0;
        for (int it = 0; it < 60; ++it) {
          const double mid = 0.5 * (lo + hi);
          const double vm = SymmetricOnCircle(*f, mid);
          if ((vm < 0) == (vlo < 0)) {
            lo = mid;
            vlo = vm;
          } else {
            hi = mid;
          }
        }
        roots.push_back(0.5 * (lo + hi));
      }
      w0 = w1;
      v0 = v1;
    }
  }
  std::sort(roots.begin(), roots.end());
  LspVector lsp{};
  for (int i = 0; i < kOrder; ++i) {
    lsp[i] = i < static_cast<int>(roots.size()) ? std::cos(roots[i]) : -1.0;
  }
  return lsp;
}

// A(z) = (F1(z)(1 + z^-1) + F2(z)(1 - z^-1)) / 2, F1 from the even-indexed
// LSPs, F2 from the odd-indexed ones.
inline LpVector LspToLpDouble(const LspVector& lsp) {
  std::array<double, 11> f1{}, f2{};
  f1[0] = f2[0] = 1.0;
  for (int i = 0; i < kOrder; ++i) {
    auto& f = (i % 2 == 0) ? f1 : f2;
    const int degree = 2 * (i / 2);  // degree before this factor
    for (int k = degree + 2; k >= 2; --k) f[k] += -2.0 * lsp[i] * f[k - 1] + f[k - 2];
    f[1] += -2.0 * lsp[i] * f[0];
  }
  LpVector a{};
  for (int k = 0; k <= kOrder; ++k) {
    const double p = f1[k] + (k >= 1 ? f1[k - 1] : 0.0);
    const double q = f2[k] - (k >= 1 ? f2[k - 1] : 0.0);
    a[k] = 0.5 * (p + q);
  }
  return a;
}

inline double PowerGainDb(const LpVector& a, double w) {
  double re = 0.0, im = 0.0;
  for (int k = 0; k <= kOrder; ++k) {
    re += a[k] * std::cos(k * w);
    im -= a[k] * std::sin(k * w);
  }
  return -10.0 * std::log10(re * re + im * im);
}

// RMS dB difference of 1/|A|^2 on the 256-point grid over 0..4 kHz,
// restricted to [low_hz, high_hz].
inline double SpectralDistortionDb(const LpVector& a1, const LpVector& a2, double low_hz = 0.0,
                                   double high_hz = 4000.0) {
  double sum = 0.0;
  int points = 0;
  for (int k = 0; k < 256; ++k) {
    const double hz = 4000.0 * k / 256.0;
    if (hz < low_hz || hz > high_hz) continue;
    const double w = std::numbers::pi * k / 256.0;
    const double d = PowerGainDb(a1, w) - PowerGainDb(a2, w);
    sum += d * d;
    ++points;
  }
  return std::sqrt(sum / points);
}

}  // namespace g729::lp_double
