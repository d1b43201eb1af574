#include "g729/quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

int BestLag(std::span<const int16_t> x, std::span<const int16_t> y, int max_lag) {
  int best = 0;
  double best_corr = -std::numeric_limits<double>::infinity();
  const size_t n = std::min(x.size(), y.size());
  for (int lag = 0; lag <= max_lag; ++lag) {
    double c = 0;
    for (size_t i = 0; i + lag < n; ++i) c += static_cast<double>(x[i]) * y[i + lag];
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
