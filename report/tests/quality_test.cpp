// The quality figures: their fixed points (identical signals, a pure delay,
// a known noise level) and the per-second split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "g729/quality.h"

namespace {

std::vector<int16_t> Tone(size_t n, double hz, double amplitude) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    // Two tones so no lag looks like another.
    const double t = static_cast<double>(i) / 8000;
    x[i] = static_cast<int16_t>(amplitude * (std::sin(2 * std::numbers::pi * hz * t) +
                                             0.5 * std::sin(2 * std::numbers::pi * 0.37 * hz * t + 0.3)));
  }
  return x;
}

TEST(Quality, IdenticalSignalsDelayedCopyAndNoise) {
  const auto x = Tone(16000, 440, 8000);
  const auto same = g729::quality::Compare(x, x);
  EXPECT_EQ(same.lag, 0);
  EXPECT_DOUBLE_EQ(same.seg_snr_db, 35.0);  // the clamp
  EXPECT_NEAR(same.lsd_db, 0.0, 1e-9);
  EXPECT_NEAR(same.cepstral_db, 0.0, 1e-9);
  EXPECT_GT(same.frames, 90);

  std::vector<int16_t> delayed(37, 0);
  delayed.insert(delayed.end(), x.begin(), x.end() - 37);
  const auto shifted = g729::quality::Compare(x, delayed);
  EXPECT_EQ(shifted.lag, 37);
  EXPECT_DOUBLE_EQ(shifted.seg_snr_db, 35.0);

  // Uniform noise of +-1000 on a signal of RMS ~6300: about 20.8 dB.
  std::vector<int16_t> noisy = x;
  uint32_t s = 12345;
  for (auto& v : noisy) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<int16_t>(v + static_cast<int>(s >> 21) % 2001 - 1000);
  }
  const auto noise = g729::quality::Compare(x, noisy);
  EXPECT_EQ(noise.lag, 0);
  EXPECT_NEAR(noise.seg_snr_db, 10 * std::log10(8000.0 * 8000 * 1.25 / 2 / (1000.0 * 1000 / 3)), 0.6);
  EXPECT_GT(noise.lsd_db, 1.0);
}

// The lag of the largest correlation by its definition, one sum per lag.
int DirectBestLag(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int max_lag) {
  int best = 0;
  double best_corr = -1e300;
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

TEST(Quality, FastLagSearchEqualsTheDirectOne) {
  uint32_t s = 99;
  const auto noise = [&](size_t n, int amplitude) {
    std::vector<int16_t> v(n);
    for (auto& e : v) {
      s = s * 1664525u + 1013904223u;
      e = static_cast<int16_t>(static_cast<int>(s >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return v;
  };
  const auto delayed = [](const std::vector<int16_t>& x, size_t lag) {
    std::vector<int16_t> y(lag, 0);
    y.insert(y.end(), x.begin(), x.end() - std::min(lag, x.size()));
    return y;
  };
  const auto speech = Tone(50000, 210, 9000);  // several blocks of the fast search
  struct Case {
    const char* what;
    std::vector<int16_t> x, y;
    int max_lag;
  };
  const std::vector<Case> cases = {
      {"delayed tones across blocks", speech, delayed(speech, 123), 400},
      {"delay at the largest lag", speech, delayed(speech, 400), 400},
      {"noise against other noise", noise(30000, 20000), noise(30000, 20000), 400},
      {"full-scale noise delayed", noise(40000, 32767), {}, 400},
      {"silence: every lag ties, the first wins", std::vector<int16_t>(20000, 0), std::vector<int16_t>(20000, 0), 400},
      {"shorter than the lags", Tone(150, 300, 5000), delayed(Tone(150, 300, 5000), 20), 400},
      {"no lag allowed", speech, delayed(speech, 5), 0},
      {"inverted copy", speech, [&] { auto v = speech; for (auto& e : v) e = static_cast<int16_t>(-e); return v; }(), 400},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    if (c.y.empty()) c.y = delayed(c.x, 77);
    EXPECT_EQ(g729::quality::BestLag(c.x, c.y, c.max_lag), DirectBestLag(c.x, c.y, c.max_lag));
  }
  EXPECT_EQ(g729::quality::BestLag(speech, delayed(speech, 123), 400), 123);
}

TEST(Quality, PerSecondValuesSkipSilentSeconds) {
  // 1 s of tone, 1 s of silence, 0.5 s of tone: three started seconds, the
  // middle one without a counted frame.
  auto x = Tone(8000, 300, 6000);
  x.resize(16000, 0);
  const auto tail = Tone(4000, 300, 6000);
  x.insert(x.end(), tail.begin(), tail.end());
  const auto m = g729::quality::Compare(x, x);
  ASSERT_EQ(m.seg_snr_per_second.size(), 3u);
  ASSERT_EQ(m.lsd_per_second.size(), 3u);
  EXPECT_DOUBLE_EQ(m.seg_snr_per_second[0], 35.0);
  EXPECT_TRUE(std::isnan(m.seg_snr_per_second[1]));
  EXPECT_TRUE(std::isnan(m.lsd_per_second[1]));
  EXPECT_DOUBLE_EQ(m.seg_snr_per_second[2], 35.0);
}

TEST(Quality, ShortOrEmptyInputGivesNoFrames) {
  const std::vector<int16_t> empty;
  const auto m = g729::quality::Compare(empty, empty);
  EXPECT_EQ(m.frames, 0);
  EXPECT_TRUE(m.seg_snr_per_second.empty());
  const auto shorter = Tone(200, 300, 6000);
  EXPECT_EQ(g729::quality::Compare(shorter, shorter).frames, 0);
}

}  // namespace
