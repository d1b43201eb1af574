#include "g729/quality.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "real_fft.h"

namespace g729::quality {
namespace {

constexpr int kCepstrumOrder = 16;
constexpr double kPowerFloor = 1e-3;
constexpr double kSilenceRatio = 1e-4;  // 40 dB below the loudest frame
constexpr double kMinSnrDb = -10, kMaxSnrDb = 35;

// Real cepstrum c[1..16] of a power spectrum P[0..N/2] taken as even:
// c[q] = (1/N) sum_{k=0..N-1} 0.5 ln P[|k|] cos(2 pi q k / N).
class Cepstrum {
 public:
  Cepstrum() : cosines_(kCepstrumOrder * kSpectrumSize) {
    for (int q = 1; q <= kCepstrumOrder; ++q)
      for (int k = 0; k < kSpectrumSize; ++k)
        cosines_[(q - 1) * kSpectrumSize + k] = std::cos(2 * std::numbers::pi * q * k / kSpectrumSize);
  }
  void Of(std::span<const double> power, std::span<double, kCepstrumOrder + 1> c) const {
    double half_log[kSpectrumSize];
    for (int k = 0; k < kSpectrumSize; ++k) {
      const int mirrored = k <= kSpectrumSize / 2 ? k : kSpectrumSize - k;
      half_log[k] = 0.5 * std::log(power[mirrored]);
    }
    c[0] = 0;
    for (int q = 1; q <= kCepstrumOrder; ++q) {
      double acc = 0;
      const double* row = &cosines_[(q - 1) * kSpectrumSize];
      for (int k = 0; k < kSpectrumSize; ++k) acc += half_log[k] * row[k];
      c[q] = acc / kSpectrumSize;
    }
  }

 private:
  std::vector<double> cosines_;
};

}  // namespace

namespace {

// Exact correlation sum_{i + lag < n} x[i] y[i + lag] (int16 products in 64 bits).
int64_t ExactCorrelation(std::span<const int16_t> x, std::span<const int16_t> y, size_t n, int lag) {
  int64_t c = 0;
  for (size_t i = 0; i + lag < n; ++i) c += int32_t{x[i]} * y[i + lag];
  return c;
}

// Correlations at lags 0..max_lag in double through FFTW, block by block:
// each block of x (kBlock samples) against the stretch of y it meets at
// those lags, both zero-padded to a transform of at least kBlock + max_lag
// points, so no product wraps around. Also gives the sum over blocks of the
// blocks' norm products, which bounds every correlation.
constexpr size_t kBlock = 16384;

std::vector<double> FastCorrelations(std::span<const int16_t> x, std::span<const int16_t> y, size_t n, int max_lag,
                                     double& bound) {
  size_t size = 1;
  while (size < kBlock + static_cast<size_t>(max_lag)) size *= 2;
  const size_t bins = size / 2 + 1;
  double* a = fftw_alloc_real(size);
  double* b = fftw_alloc_real(size);
  fftw_complex* fa = fftw_alloc_complex(bins);
  fftw_complex* fb = fftw_alloc_complex(bins);
  fftw_plan plan_a = a && fa ? fftw_plan_dft_r2c_1d(static_cast<int>(size), a, fa, FFTW_ESTIMATE) : nullptr;
  fftw_plan plan_b = b && fb ? fftw_plan_dft_r2c_1d(static_cast<int>(size), b, fb, FFTW_ESTIMATE) : nullptr;
  fftw_plan back = a && fa ? fftw_plan_dft_c2r_1d(static_cast<int>(size), fa, a, FFTW_ESTIMATE) : nullptr;
  const auto release = [&] {
    for (fftw_plan p : {plan_a, plan_b, back})
      if (p) fftw_destroy_plan(p);
    fftw_free(a);
    fftw_free(b);
    fftw_free(fa);
    fftw_free(fb);
  };
  if (!plan_a || !plan_b || !back) {
    release();
    throw std::bad_alloc();
  }
  std::vector<double> corr(static_cast<size_t>(max_lag) + 1, 0.0);
  bound = 0;
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t x_end = std::min(n, start + kBlock);
    const size_t y_end = std::min(n, start + kBlock + max_lag);
    double ex = 0, ey = 0;
    for (size_t i = 0; i < size; ++i) {
      a[i] = start + i < x_end ? x[start + i] : 0.0;
      b[i] = start + i < y_end ? y[start + i] : 0.0;
      ex += a[i] * a[i];
      ey += b[i] * b[i];
    }
    bound += std::sqrt(ex * ey);
    fftw_execute(plan_a);
    fftw_execute(plan_b);
    // conj(A) B: the transform of the correlation of a with b.
    for (size_t k = 0; k < bins; ++k) {
      const double re = fa[k][0] * fb[k][0] + fa[k][1] * fb[k][1];
      const double im = fa[k][0] * fb[k][1] - fa[k][1] * fb[k][0];
      fa[k][0] = re;
      fa[k][1] = im;
    }
    fftw_execute(back);
    for (int lag = 0; lag <= max_lag; ++lag) corr[lag] += a[lag] / static_cast<double>(size);
  }
  release();
  return corr;
}

}  // namespace

int BestLag(std::span<const int16_t> x, std::span<const int16_t> y, int max_lag) {
  const size_t n = std::min(x.size(), y.size());
  if (max_lag <= 0 || n == 0) return 0;
  // The fast correlations pick the candidates: every lag within a rounding
  // margin of the largest. Their exact sums decide, the smallest lag on a tie.
  double bound = 0;
  const std::vector<double> fast = FastCorrelations(x, y, n, max_lag, bound);
  const double largest = *std::max_element(fast.begin(), fast.end());
  const double margin = 1e-7 * bound;
  int best = 0;
  int64_t best_corr = std::numeric_limits<int64_t>::min();
  for (int lag = 0; lag <= max_lag; ++lag) {
    if (fast[lag] < largest - margin) continue;
    const int64_t c = ExactCorrelation(x, y, n, lag);
    if (c > best_corr) {
      best_corr = c;
      best = lag;
    }
  }
  return best;
}

Measures Compare(std::span<const int16_t> x, std::span<const int16_t> coded, int sample_rate, int max_lag) {
  Measures m;
  m.lag = BestLag(x, coded, max_lag);
  const std::span<const int16_t> y = coded.subspan(std::min<size_t>(m.lag, coded.size()));
  const size_t n = std::min(x.size(), y.size());

  double loudest = 0;
  for (size_t s = 0; s + kMeasureFrame <= n; s += kMeasureFrame) {
    double e = 0;
    for (size_t i = s; i < s + kMeasureFrame; ++i) e += static_cast<double>(x[i]) * x[i];
    loudest = std::max(loudest, e);
  }

  const size_t seconds = (x.size() + sample_rate - 1) / sample_rate;
  std::vector<double> snr_sum(seconds, 0), lsd_sum(seconds, 0);
  std::vector<int> per_second_frames(seconds, 0);

  report_internal::RealFft fft_x(kSpectrumSize), fft_y(kSpectrumSize);
  const Cepstrum cepstrum;
  double window[kSpectrumSize];
  for (int i = 0; i < kSpectrumSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSpectrumSize);
  std::vector<double> px(kSpectrumSize / 2 + 1), py(kSpectrumSize / 2 + 1);
  double cx[kCepstrumOrder + 1], cy[kCepstrumOrder + 1];

  double snr_total = 0, lsd_total = 0, cepstral_total = 0;
  for (size_t s = 0; s + kSpectrumSize <= n; s += kMeasureFrame) {
    double e = 0, err = 0;
    for (size_t i = s; i < s + kMeasureFrame; ++i) {
      const double d = static_cast<double>(x[i]) - y[i];
      e += static_cast<double>(x[i]) * x[i];
      err += d * d;
    }
    if (e < loudest * kSilenceRatio) continue;
    const double snr = std::clamp(10 * std::log10(e / std::max(err, 1e-9)), kMinSnrDb, kMaxSnrDb);

    auto in_x = fft_x.Input(), in_y = fft_y.Input();
    for (int i = 0; i < kSpectrumSize; ++i) {
      in_x[i] = window[i] * x[s + i];
      in_y[i] = window[i] * y[s + i];
    }
    fft_x.Power(px, kPowerFloor);
    fft_y.Power(py, kPowerFloor);
    double d2 = 0;
    for (size_t k = 0; k < px.size(); ++k) {
      const double d = 10 * std::log10(px[k] / py[k]);
      d2 += d * d;
    }
    const double lsd = std::sqrt(d2 / px.size());
    cepstrum.Of(px, cx);
    cepstrum.Of(py, cy);
    double cd = 0;
    for (int k = 1; k <= kCepstrumOrder; ++k) cd += (cx[k] - cy[k]) * (cx[k] - cy[k]);

    snr_total += snr;
    lsd_total += lsd;
    cepstral_total += 10 / std::log(10.0) * std::sqrt(2 * cd);
    ++m.frames;
    const size_t second = s / sample_rate;
    snr_sum[second] += snr;
    lsd_sum[second] += lsd;
    ++per_second_frames[second];
  }
  const int counted = std::max(m.frames, 1);
  m.seg_snr_db = snr_total / counted;
  m.lsd_db = lsd_total / counted;
  m.cepstral_db = cepstral_total / counted;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t i = 0; i < seconds; ++i) {
    m.seg_snr_per_second.push_back(per_second_frames[i] ? snr_sum[i] / per_second_frames[i] : nan);
    m.lsd_per_second.push_back(per_second_frames[i] ? lsd_sum[i] / per_second_frames[i] : nan);
  }
  return m;
}

}  // namespace g729::quality
