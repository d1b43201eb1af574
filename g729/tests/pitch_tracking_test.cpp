// The coded pitch delay of the whole encoder on synthetic voiced signals of
// known period: glottal-like pulse trains (fractional periods by band-limited
// interpolation) through a fixed formant filter, steady and gliding, F0 from
// 60 to 400 Hz. The delay of each subframe is decoded from the encoder's
// indices and compared with the true period.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <span>
#include <vector>

#include "g729/steps.h"
#include "pitch.h"
#include "test_signals.h"

namespace g729 {
namespace {

// Pulse train whose instantaneous F0 glides linearly from f0_start to f0_end;
// returns the samples and the true period (samples) at the middle of every
// 40-sample subframe.
struct VoicedSignal {
  std::vector<int16_t> samples;
  std::vector<double> period_at;  // indexed by sample
};

VoicedSignal PulseTrain(double f0_start, double f0_end, double seconds) {
  const size_t n = static_cast<size_t>(seconds * testing::kSampleRate);
  std::vector<double> excitation(n, 0.0);
  VoicedSignal v;
  v.period_at.resize(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double f0 = f0_start + (f0_end - f0_start) * static_cast<double>(i) / n;
    v.period_at[i] = testing::kSampleRate / f0;
    const double next = phase + f0 / testing::kSampleRate;
    if (next >= 1.0) {
      // Place a band-limited pulse at the fractional crossing point.
      const double at = static_cast<double>(i) + (1.0 - phase) / (next - phase);
      for (int k = -8; k <= 8; ++k) {
        const long j = static_cast<long>(std::floor(at)) + k;
        if (j < 0 || j >= static_cast<long>(n)) continue;
        const double t = j - at;
        const double sinc = std::abs(t) < 1e-9 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        excitation[static_cast<size_t>(j)] += sinc * (0.54 + 0.46 * std::cos(M_PI * t / 9));
      }
    }
    phase = next >= 1.0 ? next - 1.0 : next;
  }
  testing::Resonator r[3];
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i) {
    y[i] = r[2].Step(r[1].Step(r[0].Step(excitation[i], 650, 80), 1200, 120), 2500, 160);
  }
  v.samples = testing::ToPeak(y, 12000.0);
  return v;
}

struct TrackingScore {
  int subframes = 0;
  int hits = 0;
};

TrackingScore Track(const VoicedSignal& v) {
  Encoder encoder;
  TrackingScore score;
  EncoderParameters ep{};
  const int frames = static_cast<int>(v.samples.size() / kFrameSamples);
  for (int f = 0; f < frames; ++f) {
    steps::EncodeRecord(encoder, std::span<const int16_t, kFrameSamples>(v.samples.data() + f * kFrameSamples, kFrameSamples), ep);  /*VAD:false*/
    if (f < 5) continue;  // let the filters and memories settle
    int16_t t0 = 0, frac = 0;
    DecodePitchDelay(ep[3], 0, 0, t0, frac);
    const int16_t t0_first = t0;
    const double first = t0 + frac / 3.0;
    DecodePitchDelay(ep[8], 1, t0_first, t0, frac);
    const double second = t0 + frac / 3.0;
    // The frame being coded starts 40 samples before the newest input.
    const size_t frame_start = static_cast<size_t>(f) * kFrameSamples - 40;
    const double delays[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
      const double truth = v.period_at[frame_start + 40 * k + 20];
      // Resolution: 1/3 sample, or 1 sample for first-subframe delays above 85.
      const double resolution = (k == 0 && truth > 85) ? 1.0 : 1.0 / 3.0;
      ++score.subframes;
      if (std::abs(delays[k] - truth) <= resolution + 1e-6) ++score.hits;
    }
  }
  return score;
}

// The reduced-complexity searches do not reach the true period on every
// subframe: the open loop works on one frame of even samples, so periods
// longer than the frame (F0 below 100 Hz) are often missed, and with high
// formants it can prefer twice the period; the closed loop maximises a plain
// correlation, which leans towards delays that put a past pulse early in the
// subframe. The figures are printed; the bounds guard against a regression
// (a fault in the searches or in the delay coding drops them far lower).
TEST(PitchTracking, CodedDelayFollowsTheTruePeriod) {
  struct Case {
    double f0_start, f0_end;
  };
  const Case cases[] = {{60, 60},   {75, 75},   {100, 100}, {130, 130}, {175, 175}, {220, 220},
                        {300, 300}, {400, 400}, {90, 140},  {140, 90},  {200, 320}, {320, 380}};
  int hits = 0, subframes = 0;
  for (const Case& c : cases) {
    const TrackingScore s = Track(PulseTrain(c.f0_start, c.f0_end, 2.0));
    const double share = static_cast<double>(s.hits) / s.subframes;
    std::cout << "F0 " << c.f0_start << " -> " << c.f0_end << " Hz: " << 100.0 * share
              << "% of subframes within resolution\n";
    EXPECT_GE(share, 0.55) << c.f0_start << " -> " << c.f0_end;
    if (c.f0_start >= 200 && c.f0_end >= 200 && c.f0_end <= 320) {
      EXPECT_GE(share, 0.8) << c.f0_start << " -> " << c.f0_end;
    }
    hits += s.hits;
    subframes += s.subframes;
  }
  std::cout << "all cases: " << 100.0 * hits / subframes << "% of subframes within resolution\n";
  EXPECT_GE(static_cast<double>(hits) / subframes, 0.75);
}

}  // namespace
}  // namespace g729
