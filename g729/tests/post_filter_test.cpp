// The post-filter against double-precision models of its stages: the
// long-term stage on residuals with known periodicity, the chain of
// A(z/0.55), tilt compensation, 1/A(z/0.7) and gain control on known
// filters; then its state handling, the history words, the on/off switch of
// the long-term stage, and its behaviour on silence and full-scale input.
#include "post_filter.h"

#include <gtest/gtest.h>

#include "test_signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "fixed_point.h"
#include "lp_filter.h"

namespace g729 {
namespace {

using Filter = std::array<int16_t, kLpCoefficients>;
using Signal = std::vector<int16_t>;

int16_t Round16(double x) { return static_cast<int16_t>(std::clamp(std::lround(x), -32768L, 32767L)); }

// A(z) in Q12 from the product of second-order sections with poles at
// radius r and frequency f (Hz at 8 kHz), padded with zeros to order 10.
Filter ResonatorFilter(const std::vector<std::pair<double, double>>& poles) {
  std::vector<std::pair<double, double>> angles;
  for (const auto& [radius, hz] : poles) angles.emplace_back(radius, 2.0 * std::numbers::pi * hz / 8000.0);
  const std::vector<double> a = testing::PolynomialOfPoles(angles);
  Filter q{};
  for (size_t i = 0; i < a.size() && i < q.size(); ++i) q[i] = Round16(a[i] * 4096.0);
  return q;
}

Filter FirstOrderFilter(double a1) {
  Filter q{};
  q[0] = kOneQ12;
  q[1] = Round16(a1 * 4096.0);
  return q;
}

Filter FlatFilter() { return FirstOrderFilter(0.0); }

// Seeded noise plus an optional periodic pulse train of period `period`.
Signal MakeSignal(int length, double noise, double pulse, int period, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  Signal s(static_cast<size_t>(length));
  for (int n = 0; n < length; ++n) {
    double v = noise * gauss(rng);
    if (period > 0) {
      const double d = (n % period) - 4.0;
      v += pulse * std::exp(-d * d / 6.0);
    }
    s[static_cast<size_t>(n)] = Round16(v);
  }
  return s;
}

// The signal through 1/A(z) in double precision, scaled to the given peak.
Signal Synthesize(const Signal& x, const Filter& a_q12, double peak) {
  std::vector<double> y(x.size(), 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    double v = x[n];
    for (int j = 1; j <= kLpOrder && j <= static_cast<int>(n); ++j) v -= a_q12[j] / 4096.0 * y[n - j];
    y[n] = v;
  }
  double largest = 1e-9;
  for (double v : y) largest = std::max(largest, std::abs(v));
  Signal s(x.size());
  for (size_t n = 0; n < x.size(); ++n) s[n] = Round16(y[n] * peak / largest);
  return s;
}

// Runs whole frames through the post-filter, the same filter and delay for
// every subframe; the history words are left to the post-filter itself.
struct PostFilterRun {
  PostFilterState state;
  std::array<int16_t, kLpOrder + kFrameLength> buffer{};
  ArithmeticFault fault;

  PostFilterRun() { ResetPostFilter(state); }

  Signal Frames(const Signal& input, const Filter& a_q12, int delay, bool speech) {
    return Frames(input, a_q12, a_q12, delay, speech);
  }

  Signal Frames(const Signal& input, const Filter& first, const Filter& second, int delay, bool speech) {
    std::array<int16_t, 2 * kLpCoefficients> lp{};
    std::copy(first.begin(), first.end(), lp.begin());
    std::copy(second.begin(), second.end(), lp.begin() + kLpCoefficients);
    const std::array<int16_t, 2> delays = {static_cast<int16_t>(delay), static_cast<int16_t>(delay)};
    Signal out;
    for (size_t start = 0; start + kFrameLength <= input.size(); start += kFrameLength) {
      int16_t* frame = buffer.data() + kLpOrder;
      std::copy_n(input.begin() + static_cast<long>(start), kFrameLength, frame);
      PostFilterFrame(state, frame, lp.data(), delays.data(), speech, fault);
      out.insert(out.end(), frame, frame + kFrameLength);
    }
    return out;
  }
};

double Energy(const Signal& s, size_t from, size_t to) {
  double e = 0.0;
  for (size_t n = from; n < to; ++n) e += static_cast<double>(s[n]) * s[n];
  return e;
}

// Normalised correlation of s with itself delayed by `lag`, from `from` on.
double PeriodicCorrelation(const Signal& s, int lag, size_t from) {
  double c = 0.0;
  double e0 = 0.0;
  double e1 = 0.0;
  for (size_t n = from; n < s.size(); ++n) {
    const double a = s[n];
    const double b = s[n - static_cast<size_t>(lag)];
    c += a * b;
    e0 += a * a;
    e1 += b * b;
  }
  return c / std::sqrt(e0 * e1);
}

// ---------------------------------------------------------------------------
// Long-term stage

// r(n) + 0.5 g r(n-T) / (1 + 0.5 g) with T, g and the 3 dB rule evaluated in
// double precision on the scaled residual.
struct LongTermModel {
  bool on = false;
  int delay = 0;
  double gain = 0.0;
  std::array<double, kSubframeLength> out{};
};

LongTermModel ModelLongTerm(const int16_t* r, const int16_t* scaled, int delay_min, int delay_max) {
  auto correlate = [&](int k, int l) {
    double c = 0.0;
    for (int n = 0; n < kSubframeLength; ++n) c += static_cast<double>(scaled[n - k]) * scaled[n - l];
    return c;
  };
  LongTermModel m;
  double best = -1e300;
  for (int k = delay_min; k <= delay_max; ++k) {
    if (correlate(0, k) > best) {
      best = correlate(0, k);
      m.delay = k;
    }
  }
  best = std::max(best, 0.0);
  const double delayed_energy = correlate(m.delay, m.delay);
  const double energy = correlate(0, 0);
  m.on = best > 0.0 && best * best >= 0.5 * delayed_energy * energy;
  m.gain = m.on ? std::min(best / delayed_energy, 1.0) : 0.0;
  for (int n = 0; n < kSubframeLength; ++n)
    m.out[static_cast<size_t>(n)] = (r[n] + 0.5 * m.gain * r[n - m.delay]) / (1.0 + 0.5 * m.gain);
  return m;
}

struct LongTermCase {
  const char* name;
  int period;       // pulse period of the residual, 0 for none
  double growth;    // amplitude factor per sample
  double noise;     // noise deviation
  int sign_flip;    // -1: each period has the opposite sign
  bool expect_on;
  double min_gain;  // bounds of the model's pitch gain when on
  double max_gain;
};

TEST(LongTermPostFilter, FollowsTheDoubleModelOnKnownResiduals) {
  const LongTermCase cases[] = {
      {"white noise", 0, 1.0, 1500.0, 1, false, 0.0, 0.0},
      {"periodic with noise", 57, 1.0, 300.0, 1, true, 0.8, 1.0},
      {"growing periodic, gain clipped", 57, 1.01, 50.0, 1, true, 1.0, 1.0},
      {"decaying periodic, partial gain", 57, 0.994, 150.0, 1, true, 0.4, 0.85},
      {"alternating periodic", 57, 1.0, 100.0, -1, false, 0.0, 0.0},
  };
  constexpr int kLength = kPitchMax + kSubframeLength;
  for (const LongTermCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(4711);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::array<int16_t, kLength> residual{};
    std::array<int16_t, kLength> scaled{};
    for (int n = 0; n < kLength; ++n) {
      double v = c.noise * gauss(rng);
      if (c.period > 0) {
        const double d = (n % c.period) - 4.0;
        const double sign = (c.sign_flip < 0 && (n / c.period) % 2 == 1) ? -1.0 : 1.0;
        v += sign * 4000.0 * std::pow(c.growth, n - kLength) * std::exp(-d * d / 6.0);
      }
      residual[static_cast<size_t>(n)] = Round16(v);
      scaled[static_cast<size_t>(n)] = ShiftRight16(residual[static_cast<size_t>(n)], 2);
    }
    const int16_t* r = residual.data() + kPitchMax;
    const int16_t* rs = scaled.data() + kPitchMax;
    const int period = c.period > 0 ? c.period : 60;
    const LongTermModel model = ModelLongTerm(r, rs, period - 3, period + 3);
    ASSERT_EQ(model.on, c.expect_on);
    if (model.on) {
      EXPECT_EQ(model.delay, period);
      EXPECT_GE(model.gain, c.min_gain);
      EXPECT_LE(model.gain, c.max_gain);
    }

    int16_t out[kSubframeLength];
    ArithmeticFault fault;
    LongTermPostFilter(r, rs, period - 3, period + 3, out, fault);
    EXPECT_FALSE(fault.raised);
    for (int n = 0; n < kSubframeLength; ++n) {
      if (model.on) {
        EXPECT_NEAR(out[n], model.out[static_cast<size_t>(n)], 2.0) << "n=" << n;
      } else {
        EXPECT_EQ(out[n], r[n]) << "n=" << n;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Short-term chain

// A(z/0.55), the long-term stage when `delay` is non-zero (a speech frame),
// tilt compensation, 1/A(z/0.7) and gain control in double precision, for a
// signal starting from silence. The residual is rounded to 16 bits, as the
// delay search works on it. The model filters with the
// weighted coefficients as rounded to Q12 (a resonant 1/A(z/0.7) turns their
// rounding alone into about 15 LSB) and keeps the gain in its Q12 steps.
// A(z/0.55) and A(z/0.7) of one filter as applied (coefficients rounded to
// Q12), and the tilt factor from their impulse response in double precision.
struct WeightedModel {
  double num[kLpCoefficients];
  double den[kLpCoefficients];
  double tilt;
};

WeightedModel ModelWeightedFilters(const Filter& a_q12) {
  WeightedModel w{};
  int16_t num_q12[kLpCoefficients];
  int16_t den_q12[kLpCoefficients];
  WeightCoefficients(a_q12.data(), 18022, num_q12);  // 0.55 in Q15
  WeightCoefficients(a_q12.data(), 22938, den_q12);  // 0.70 in Q15
  for (int i = 0; i < kLpCoefficients; ++i) {
    w.num[i] = num_q12[i] / 4096.0;
    w.den[i] = den_q12[i] / 4096.0;
  }
  double h[22] = {};
  for (int n = 0; n < 22; ++n) {
    double v = n <= kLpOrder ? w.num[n] : 0.0;
    for (int j = 1; j <= kLpOrder && j <= n; ++j) v -= w.den[j] * h[n - j];
    h[n] = v;
  }
  double r0 = 0.0;
  double r1 = 0.0;
  for (int n = 0; n < 22; ++n) r0 += h[n] * h[n];
  for (int n = 0; n < 21; ++n) r1 += h[n] * h[n + 1];
  w.tilt = r1 > 0.0 ? 0.8 * r1 / r0 : 0.0;
  return w;
}

Signal ModelPostFilter(const Signal& s, const Filter& first, const Filter& second, int delay) {
  const WeightedModel weighted[2] = {ModelWeightedFilters(first), ModelWeightedFilters(second)};
  const int length = static_cast<int>(s.size());
  auto at = [&](int n) { return n < 0 ? 0.0 : static_cast<double>(s[static_cast<size_t>(n)]); };
  // Residual and its scaled copy as 16-bit words, kPitchMax zeros first.
  Signal residual(static_cast<size_t>(kPitchMax + length), 0);
  Signal scaled(residual.size(), 0);
  std::vector<double> sf(s.size(), 0.0);
  Signal out(s.size());
  double previous = 0.0;
  double gain_q12 = 4096.0;
  for (int start = 0; start < length; start += kSubframeLength) {
    const size_t base = static_cast<size_t>(kPitchMax + start);
    const WeightedModel& w = weighted[(start / kSubframeLength) % 2];
    for (int n = start; n < start + kSubframeLength; ++n) {
      double r = 0.0;
      for (int j = 0; j <= kLpOrder; ++j) r += w.num[j] * at(n - j);
      residual[static_cast<size_t>(kPitchMax + n)] = Round16(r);
      scaled[static_cast<size_t>(kPitchMax + n)] = ShiftRight16(Round16(r), 2);
    }
    std::array<double, kSubframeLength> p{};
    if (delay > 0) {
      const int delay_max = std::min(delay + 3, kPitchMax);
      p = ModelLongTerm(&residual[base], &scaled[base], delay_max - 6, delay_max).out;
    } else {
      for (int n = 0; n < kSubframeLength; ++n) p[static_cast<size_t>(n)] = residual[base + static_cast<size_t>(n)];
    }
    for (int n = start; n < start + kSubframeLength; ++n) {
      const double x = p[static_cast<size_t>(n - start)];
      double v = x - w.tilt * previous;
      previous = x;
      for (int j = 1; j <= kLpOrder && j <= n; ++j) v -= w.den[j] * sf[static_cast<size_t>(n - j)];
      sf[static_cast<size_t>(n)] = Round16(v);  // a 16-bit word, saturated
    }
    double es = 0.0;
    double ef = 0.0;
    for (int n = start; n < start + kSubframeLength; ++n) {
      es += at(n) * at(n);
      ef += sf[static_cast<size_t>(n)] * sf[static_cast<size_t>(n)];
    }
    // The gain is held in Q12 and smoothed with 0.9 and 0.1 in Q15
    // (29491 and 3276, truncating products): its steady value sits a few
    // parts in a thousand below the target, which the model keeps.
    const double target_q12 = ef > 0.0 ? std::round(4096.0 * std::sqrt(es / ef)) : 0.0;
    const double update_q12 = std::floor(target_q12 * 3276.0 / 32768.0);
    for (int n = start; n < start + kSubframeLength; ++n) {
      gain_q12 = std::floor(gain_q12 * 29491.0 / 32768.0) + update_q12;
      out[static_cast<size_t>(n)] = Round16(std::floor(gain_q12 * sf[static_cast<size_t>(n)] / 4096.0));
    }
  }
  return out;
}

// A sine of the given period and amplitude with a little noise.
Signal MakeTone(int length, double amplitude, int period, uint32_t seed) {
  Signal s = MakeSignal(length, 200.0, 0.0, 0, seed);
  for (int n = 0; n < length; ++n)
    s[static_cast<size_t>(n)] =
        Round16(s[static_cast<size_t>(n)] + amplitude * std::sin(2.0 * std::numbers::pi * n / period));
  return s;
}

struct ChainCase {
  const char* name;
  Filter first;   // filter of the first subframes
  Filter second;  // filter of the second subframes
  double peak;
  int tolerance;  // LSB beyond the gain's share
  int period;     // 0: noise; else a voiced signal of this period
  int delay;      // 0: a non-speech frame; else a speech frame with this decoded delay
  bool tone;      // a loud sine in place of the pulse train
};

TEST(PostFilterFrame, FollowsTheDoubleModelOnKnownFilters) {
  // The settled gain is 10 times the update 0.1 G held in Q12: one step of
  // G (the table-interpolated inverse square root is good to about 3e-4)
  // moves it by 10/4096, a share of every sample.
  constexpr double kGainStepShare = 10.0 / 4096.0;
  const Filter flat = FlatFilter();
  const Filter high = ResonatorFilter({{0.92, 2800.0}, {0.85, 3500.0}});
  const Filter low = ResonatorFilter({{0.92, 500.0}, {0.85, 1500.0}});
  const Filter five =
      ResonatorFilter({{0.95, 300.0}, {0.9, 1200.0}, {0.85, 2400.0}, {0.8, 3000.0}, {0.7, 3700.0}});
  // Where the tilt factor is non-zero it comes from the correlations of the
  // impulse response truncated to 16 bits (r0 about 580 here), a relative
  // error near 1e-3 that the synthesis filter amplifies: a wider tolerance.
  const ChainCase cases[] = {
      {"flat filter", flat, flat, 8000.0, 3, 0, 0, false},
      {"first order, no tilt correction", FirstOrderFilter(0.9), FirstOrderFilter(0.9), 8000.0, 3, 0, 0, false},
      {"high formants, no tilt correction", high, high, 8000.0, 3, 0, 0, false},
      {"two formants, tilt correction", low, low, 8000.0, 8, 0, 0, false},
      {"five formants, tilt correction", five, five, 6000.0, 8, 0, 0, false},
      // The tilt error of the low-formant subframes enters the memory of the
      // high-formant recursion that follows, which amplifies it.
      {"filter changing between subframes", low, high, 8000.0, 24, 0, 0, false},
      {"voiced, flat filter", flat, flat, 8000.0, 3, 53, 53, false},
      {"voiced, period at the bottom of the search", flat, flat, 8000.0, 3, 50, 53, false},
      {"voiced, period at the top of the search", flat, flat, 8000.0, 3, 56, 53, false},
      {"voiced, search range held below the largest delay", flat, flat, 8000.0, 3, 137, 142, false},
      {"voiced, high formants", high, high, 8000.0, 3, 37, 37, false},
      {"voiced, loud tone", flat, flat, 24000.0, 3, 40, 40, true},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Signal excitation = c.tone         ? MakeTone(8 * kFrameLength, 1000.0, c.period, 99)
                              : c.period > 0 ? MakeSignal(8 * kFrameLength, 600.0, 5000.0, c.period, 99)
                                             : MakeSignal(8 * kFrameLength, 1000.0, 0.0, 0, 99);
    const Signal input = Synthesize(excitation, c.first, c.peak);
    PostFilterRun run;
    const Signal out = run.Frames(input, c.first, c.second, c.delay > 0 ? c.delay : 60, c.delay > 0);
    const Signal model = ModelPostFilter(input, c.first, c.second, c.delay);
    EXPECT_FALSE(run.fault.raised);
    double worst = 0.0;  // error beyond the gain's share
    for (size_t n = 0; n < out.size(); ++n)
      worst = std::max(worst, std::abs(out[n] - model[n]) - kGainStepShare * std::abs(model[n]));
    EXPECT_LE(worst, c.tolerance);
  }
}

// ---------------------------------------------------------------------------
// State, history and switching

TEST(PostFilterFrame, ResetRestoresTheInitialStateAndRunsRepeat) {
  const Filter filter = ResonatorFilter({{0.92, 500.0}, {0.85, 1500.0}});
  const Signal input = Synthesize(MakeSignal(6 * kFrameLength, 800.0, 6000.0, 45, 7), filter, 9000.0);

  PostFilterRun fresh;
  const Signal first = fresh.Frames(input, filter, 45, true);

  PostFilterRun reused;
  reused.Frames(MakeSignal(3 * kFrameLength, 5000.0, 0.0, 0, 3), filter, 100, true);
  ResetPostFilter(reused.state);
  const PostFilterState& s = reused.state;
  for (int16_t v : s.residual) EXPECT_EQ(v, 0);
  for (int16_t v : s.scaled_residual) EXPECT_EQ(v, 0);
  for (int16_t v : s.synthesis_memory) EXPECT_EQ(v, 0);
  EXPECT_EQ(s.tilt_memory, 0);
  EXPECT_EQ(s.past_gain_q12, 4096);

  reused.buffer.fill(0);  // the history words belong to the caller
  EXPECT_EQ(reused.Frames(input, filter, 45, true), first);
}

TEST(PostFilterFrame, HistoryWordsCarryTheUnfilteredSynthesis) {
  const Filter filter = ResonatorFilter({{0.9, 700.0}});
  const Signal input = Synthesize(MakeSignal(kFrameLength, 1000.0, 0.0, 0, 21), filter, 7000.0);
  const std::array<int16_t, 2 * kLpCoefficients> lp = [&] {
    std::array<int16_t, 2 * kLpCoefficients> v{};
    std::copy(filter.begin(), filter.end(), v.begin());
    std::copy(filter.begin(), filter.end(), v.begin() + kLpCoefficients);
    return v;
  }();
  const int16_t delays[2] = {40, 40};

  // Two runs that differ only in the history words.
  std::array<Signal, 2> outputs;
  for (int run = 0; run < 2; ++run) {
    PostFilterState state;
    ResetPostFilter(state);
    ArithmeticFault fault;
    std::array<int16_t, kLpOrder + kFrameLength> buffer{};
    for (int i = 0; i < kLpOrder; ++i) buffer[static_cast<size_t>(i)] = static_cast<int16_t>(run * 3000 * (i % 2 ? 1 : -1));
    std::copy(input.begin(), input.end(), buffer.begin() + kLpOrder);
    PostFilterFrame(state, buffer.data() + kLpOrder, lp.data(), delays, true, fault);
    for (int i = 0; i < kLpOrder; ++i)
      EXPECT_EQ(buffer[static_cast<size_t>(i)], input[static_cast<size_t>(kFrameLength - kLpOrder + i)]);
    outputs[static_cast<size_t>(run)].assign(buffer.begin() + kLpOrder, buffer.end());
    EXPECT_NE(outputs[static_cast<size_t>(run)], input);
  }
  // The history enters the residual of the first samples.
  EXPECT_NE(outputs[0][0], outputs[1][0]);
}

TEST(PostFilterFrame, LongTermStageRunsOnlyOnSpeechFrames) {
  // With A(z) = 1 the residual is the synthesis itself and the tilt factor
  // is 0, so without the long-term stage the frame passes up to the gain
  // (which settles about 0.2 % below 1 in its Q12 steps).
  constexpr int kPeriod = 53;
  const Signal input = MakeSignal(10 * kFrameLength, 700.0, 5000.0, kPeriod, 5);

  PostFilterRun off_run;
  const Signal off = off_run.Frames(input, FlatFilter(), kPeriod, false);
  for (size_t n = 0; n < input.size(); ++n) EXPECT_NEAR(off[n], input[n], 1 + std::abs(input[n]) / 400);

  PostFilterRun on_run;
  const Signal on = on_run.Frames(input, FlatFilter(), kPeriod, true);
  const double input_periodicity = PeriodicCorrelation(input, kPeriod, 2 * kFrameLength);
  const double on_periodicity = PeriodicCorrelation(on, kPeriod, 2 * kFrameLength);
  EXPECT_GT(on_periodicity, input_periodicity + 0.03);
  EXPECT_GT(on_periodicity, PeriodicCorrelation(off, kPeriod, 2 * kFrameLength) + 0.03);
}

TEST(PostFilterFrame, GainControlHoldsTheEnergyOfASteadySignal) {
  const Filter filter = ResonatorFilter({{0.95, 400.0}, {0.9, 1300.0}, {0.8, 2600.0}});
  const Signal input = Synthesize(MakeSignal(40 * kFrameLength, 500.0, 4000.0, 62, 11), filter, 10000.0);
  PostFilterRun run;
  const Signal out = run.Frames(input, filter, 62, true);
  for (size_t start = 2 * kFrameLength; start < input.size(); start += kFrameLength) {
    const double ratio = Energy(out, start, start + kFrameLength) / Energy(input, start, start + kFrameLength);
    EXPECT_NEAR(10.0 * std::log10(ratio), 0.0, 0.5) << "frame at " << start;
  }
}

TEST(PostFilterFrame, SilenceGivesSilence) {
  const Filter filter = ResonatorFilter({{0.92, 500.0}, {0.85, 1500.0}});
  const Signal silence(4 * kFrameLength, 0);
  const Signal active = MakeSignal(2 * kFrameLength, 3000.0, 0.0, 0, 2);
  for (bool speech : {false, true}) {
    PostFilterRun run;
    EXPECT_EQ(run.Frames(silence, filter, 50, speech), silence);
    // Silent output drops the gain to 0: the next frame fades in from 0
    // where a fresh filter starts at 1.
    PostFilterRun fresh;
    const Signal from_one = fresh.Frames(active, filter, 50, speech);
    const Signal from_zero = run.Frames(active, filter, 50, speech);
    ASSERT_GT(Energy(from_one, 0, 5), 5 * 1000.0 * 1000.0);
    EXPECT_LT(Energy(from_zero, 0, 5), 0.25 * Energy(from_one, 0, 5));
    // After activity the filter memories and the gain fade out.
    const Signal tail = run.Frames(silence, filter, 50, speech);
    EXPECT_TRUE(std::all_of(tail.begin() + 2 * kFrameLength, tail.end(), [](int16_t v) { return v == 0; }));
    EXPECT_FALSE(run.fault.raised);
  }
}

TEST(PostFilterFrame, FullScaleInputSaturatesCleanly) {
  // A full-scale square wave: every stage saturates; the output must still
  // be the same wave (no wrap-around), at about the input's energy.
  constexpr int kPeriod = 20;
  Signal input(10 * kFrameLength);
  for (size_t n = 0; n < input.size(); ++n) input[n] = (n / (kPeriod / 2)) % 2 ? kMin16 : kMax16;
  const Filter filters[] = {FlatFilter(), ResonatorFilter({{0.95, 400.0}, {0.9, 1300.0}})};
  for (const Filter& filter : filters) {
    PostFilterRun run;
    const Signal out = run.Frames(input, filter, kPeriod, true);
    double c = 0.0;
    for (size_t n = 0; n < input.size(); ++n) c += static_cast<double>(input[n]) * out[n];
    const double e_in = Energy(input, 0, input.size());
    const double e_out = Energy(out, 0, out.size());
    EXPECT_GT(c / std::sqrt(e_in * e_out), 0.7);
    EXPECT_GT(e_out / e_in, 0.3);
  }
}

}  // namespace
}  // namespace g729
