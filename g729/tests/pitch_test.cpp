// Pitch analysis and the adaptive codebook: the interpolation filter and zone
// tables against their definitions, the delay coding, the fractional-delay
// vector against a double-precision interpolation, the open- and closed-loop
// searches on synthetic voiced signals, the pitch gain against a double
// model, and the taming.
#include "pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "fixed_point.h"
#include "lp_filter.h"
#include "tables/pitch_tables.h"

namespace g729 {
namespace {

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// ---------------------------------------------------------------------------
// Tables

// b30[k], k in thirds of a sample: a sinc with its cut-off at 0.9 of the
// 4 kHz band (3600 Hz), sinc(0.9 k / 3), under a Hamming window
// 0.54 + 0.46 cos(pi k / 29.5) (60 points wide, so it reaches +-29), and
// b30[30] = 0. The scaling is the least-squares fit; every entry must then
// be within 1 LSB.
TEST(PitchTablesTest, InterpolationFilterIsWindowedSinc) {
  const auto& b30 = tables::kInterpFilterQ15;
  std::vector<double> model(30);
  double num = 0.0;
  double den = 0.0;
  for (int k = 0; k < 30; ++k) {
    model[k] = Sinc(0.9 * k / 3.0) * (0.54 + 0.46 * std::cos(std::numbers::pi * k / 29.5));
    num += model[k] * b30[k];
    den += model[k] * model[k];
  }
  const double scale = num / den;
  EXPECT_NEAR(scale / 32768.0, 0.8985, 0.001);
  for (int k = 0; k < 30; ++k) EXPECT_NEAR(b30[k], scale * model[k], 1.0) << "k = " << k;
  EXPECT_EQ(b30[30], 0);
  EXPECT_EQ(b30[10], 0);  // zeros of sinc(0.9 k / 3) at k = 10, 20
  EXPECT_EQ(b30[20], 0);
}

// The taming zones are the bands of 40 delays, 0..39 -> 0, 40..79 -> 1,
// 80..119 -> 2, the rest -> 3, over every delay the taming looks up: up to
// kPitchMax + 1 (t0 + 1/3 rounded up) plus 8.
TEST(PitchTablesTest, TamingZonesAreBandsOfFortyDelays) {
  const auto& zone = tables::kTamingZone;
  ASSERT_EQ(zone.size(), static_cast<size_t>(kPitchMax + 1 + kInterpolationLength - 2 + 1));
  for (size_t d = 0; d < zone.size(); ++d)
    EXPECT_EQ(zone[d], std::min<int>(static_cast<int>(d) / kSubframeLength, 3)) << "delay " << d;
}

// ---------------------------------------------------------------------------
// Delay coding

TEST(PitchDelayCodingTest, FirstSubframeRoundTrip) {
  std::vector<bool> used(256, false);
  for (int16_t t0 = kPitchMin; t0 <= kPitchMax; ++t0) {
    // Fractions up to 85 - 1/3 (85 itself is reached only as an integer by
    // the search, 85 + 1/3 has no index); integers beyond.
    for (int16_t frac = -1; frac <= 1; ++frac) {
      if (t0 > 85 && frac != 0) continue;
      if (t0 == 85 && frac > 0) continue;
      int16_t t0_min = 0;
      int16_t t0_max = 0;
      const int16_t index = EncodePitchDelay(t0, frac, t0_min, t0_max, 0);
      ASSERT_GE(index, 0);
      ASSERT_LE(index, 255);
      EXPECT_FALSE(used[index]) << "index " << index << " coded twice";
      used[index] = true;
      int16_t t0_decoded = 0;
      int16_t frac_decoded = 9;
      DecodePitchDelay(index, 0, 0, t0_decoded, frac_decoded);
      EXPECT_EQ(t0_decoded, t0) << "index " << index;
      EXPECT_EQ(frac_decoded, frac) << "index " << index;

      // Range of the second subframe: t0-5..t0+4 shifted into 20..143.
      EXPECT_EQ(t0_max - t0_min, 9);
      EXPECT_GE(t0_min, kPitchMin);
      EXPECT_LE(t0_max, kPitchMax);
      EXPECT_EQ(t0_min, std::clamp<int>(t0 - 5, kPitchMin, kPitchMax - 9));
    }
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), true), 255);  // 19 2/3 .. 143, index 0 unused
}

TEST(PitchDelayCodingTest, SecondSubframeRoundTrip) {
  for (int16_t t0_first = kPitchMin; t0_first <= kPitchMax; ++t0_first) {
    int16_t t0_min = 0;
    int16_t t0_max = 0;
    EncodePitchDelay(t0_first, 0, t0_min, t0_max, 0);
    for (int16_t t0 = t0_min; t0 <= t0_max; ++t0) {
      for (int16_t frac = -1; frac <= 1; ++frac) {
        const int16_t index = EncodePitchDelay(t0, frac, t0_min, t0_max, 1);
        ASSERT_GE(index, 0);
        ASSERT_LE(index, 31);
        int16_t t0_decoded = 0;
        int16_t frac_decoded = 9;
        DecodePitchDelay(index, 1, t0_first, t0_decoded, frac_decoded);
        EXPECT_EQ(3 * t0_decoded + frac_decoded, 3 * t0 + frac)
            << "t0_first " << t0_first << " index " << index;
        EXPECT_EQ(t0_decoded, t0);
        EXPECT_EQ(frac_decoded, frac);
      }
    }
  }
}

TEST(PitchDelayCodingTest, FirstSubframeRangeKeepsWidthSix) {
  struct Case {
    int16_t open_loop, t0_min, t0_max;
  };
  for (const Case c : {Case{20, 20, 26}, Case{22, 20, 26}, Case{23, 20, 26}, Case{24, 21, 27},
                       Case{80, 77, 83}, Case{140, 137, 143}, Case{141, 137, 143},
                       Case{143, 137, 143}}) {
    int16_t t0_min = 0;
    int16_t t0_max = 0;
    FirstSubframeRange(c.open_loop, t0_min, t0_max);
    EXPECT_EQ(t0_min, c.t0_min) << "open loop " << c.open_loop;
    EXPECT_EQ(t0_max, c.t0_max) << "open loop " << c.open_loop;
  }
}

// ---------------------------------------------------------------------------
// Fractional-delay vector

// Double-precision model: v[n] = sum over the samples m within 29 thirds of
// the point n - (t0 + frac/3) of u[m] b30[distance in thirds], rounded to
// nearest (halves up), in place so that samples m >= 0 are the model's own.
std::vector<int16_t> ModelVector(std::vector<int16_t> buffer, int start, int t0, int frac,
                                 int length) {
  const auto& b30 = tables::kInterpFilterQ15;
  for (int n = 0; n < length; ++n) {
    const int point3 = 3 * (start + n) - (3 * t0 + frac);  // in thirds of a sample
    double sum = 0.0;
    for (int m = start + n - t0 - 12; m <= start + n - t0 + 12; ++m) {
      const int distance = std::abs(3 * m - point3);
      if (distance <= 29) sum += buffer[m] * (b30[distance] / 32768.0);
    }
    buffer[start + n] = static_cast<int16_t>(std::floor(sum + 0.5));
  }
  return buffer;
}

TEST(AdaptiveCodebookVectorTest, MatchesDoublePrecisionInterpolation) {
  std::mt19937 rng(40);
  std::uniform_int_distribution<int> sample(-6000, 6000);
  constexpr int kStart = kExcitationHistory;
  std::vector<int16_t> buffer(kStart + kSubframeLength);
  for (int i = 0; i < kStart; ++i) buffer[i] = static_cast<int16_t>(sample(rng));
  for (const int16_t t0 : {20, 21, 26, 39, 40, 41, 50, 84, 85, 100, 142, 143}) {
    for (int16_t frac = -1; frac <= 1; ++frac) {
      if (t0 == kPitchMax && frac > 0) continue;  // beyond the history
      const std::vector<int16_t> expected = ModelVector(buffer, kStart, t0, frac, kSubframeLength);
      std::vector<int16_t> actual = buffer;
      AdaptiveCodebookVector(actual.data() + kStart, t0, frac, kSubframeLength);
      for (int n = 0; n < kSubframeLength; ++n)
        ASSERT_EQ(actual[kStart + n], expected[kStart + n])
            << "t0 " << t0 << " frac " << frac << " n " << n;
      // The history is left as it was.
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + kStart, actual.begin()));
    }
  }
}

// A 250 Hz sine delayed by t0 + frac/3: the sign convention of the fraction
// (a positive fraction lengthens the delay).
TEST(AdaptiveCodebookVectorTest, FractionLengthensTheDelay) {
  constexpr int kStart = kExcitationHistory;
  const double w = 2.0 * std::numbers::pi * 250.0 / 8000.0;
  std::vector<int16_t> buffer(kStart + kSubframeLength);
  for (int i = 0; i < kStart; ++i)
    buffer[i] = static_cast<int16_t>(std::lround(10000.0 * std::sin(w * (i - kStart))));
  for (const int16_t t0 : {45, 97}) {
    for (int16_t frac = -1; frac <= 1; ++frac) {
      std::vector<int16_t> v = buffer;
      AdaptiveCodebookVector(v.data() + kStart, t0, frac, kSubframeLength);
      const double delay = t0 + frac / 3.0;
      for (int n = 0; n < kSubframeLength; ++n)
        EXPECT_NEAR(v[kStart + n], 10000.0 * 0.9985 * std::sin(w * (n - delay)), 60.0)
            << "t0 " << t0 << " frac " << frac << " n " << n;
    }
  }
}

// ---------------------------------------------------------------------------
// Open- and closed-loop searches on synthetic voiced speech.
//
// The excitation (the LP residual of voiced speech) is a train of
// band-limited pulses at the instants of a fundamental F0(t), with noise. The
// weighted speech is that excitation through a two-formant all-pole filter
// A(z/0.75) (formants at 500 and 1500 Hz) and the tilt 1/(1 - 0.7 z^-1). The
// closed loop sees the ideal encoder's view: the past excitation is the true
// one, the target is the zero-state response of the subframe's own
// excitation through 1/A(z/0.75), whose impulse response is h.
//
// Scores count the frames that hold a pulse, and the subframes with a pulse
// in their first 30 samples: elsewhere the target is noise (or the pulse's
// few last samples) and carries no period. The closed loop's criterion is
// the plain correlation sum d[n] v[n], without the energy normalisation of
// the full search, so it leans to delays that bring a past pulse to where
// the filter's response is long; on pulses late in a subframe or a period
// beyond the frame it misses by a sample or more. Four phases of the pulse
// train are averaged.

struct VoicedSignal {
  std::vector<int16_t> excitation;
  std::vector<int16_t> weighted;
  std::vector<double> period;  // true period (samples) at each sample
  std::vector<bool> pulse;     // a pulse instant falls in this sample
};

// Coefficients of A(z/0.75) in Q12: two resonances (radius 0.9) weighted.
std::vector<int16_t> WeightedFilterQ12() {
  std::vector<double> a = {1.0};
  for (const double f : {500.0, 1500.0}) {
    const double r = 0.9 * 0.75;
    const double c = -2.0 * r * std::cos(2.0 * std::numbers::pi * f / 8000.0);
    std::vector<double> next(a.size() + 2, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
      next[i] += a[i];
      next[i + 1] += c * a[i];
      next[i + 2] += r * r * a[i];
    }
    a = next;
  }
  std::vector<int16_t> a_q12(kLpCoefficients, 0);
  for (size_t i = 0; i < a.size(); ++i) a_q12[i] = static_cast<int16_t>(std::lround(a[i] * 4096.0));
  return a_q12;
}

// f0_start gliding linearly to f0_end over the signal, from a random phase:
// one band-limited pulse, sinc(0.9 t) under a Hann window of +-8 samples, at
// each period, with white noise.
VoicedSignal MakeVoicedSignal(double f0_start, double f0_end, int length, uint32_t seed) {
  VoicedSignal s;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> start_phase(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 100.0);
  s.period.resize(length);
  s.pulse.resize(length);
  std::vector<double> e(length, 0.0);
  double phase = start_phase(rng);
  for (int n = 0; n < length; ++n) {
    const double f0 = f0_start + (f0_end - f0_start) * n / length;
    s.period[n] = 8000.0 / f0;
    const double next = phase + f0 / 8000.0;
    if (std::floor(next) > std::floor(phase)) {
      // The pulse instant between n and n + 1.
      const double t = n + (std::floor(next) - phase) / (next - phase);
      s.pulse[std::min(length - 1, static_cast<int>(std::lround(t)))] = true;
      for (int m = static_cast<int>(t) - 8; m <= static_cast<int>(t) + 9; ++m) {
        const double d = m - t;
        if (m < 0 || m >= length || std::abs(d) >= 8.0) continue;
        e[m] += 5000.0 * Sinc(0.9 * d) * 0.5 * (1.0 + std::cos(std::numbers::pi * d / 8.0));
      }
    }
    phase = next;
  }
  s.excitation.resize(length);
  for (int n = 0; n < length; ++n)
    s.excitation[n] = static_cast<int16_t>(std::lround(e[n] + noise(rng)));

  // Weighted speech: the excitation through 1/A(z/0.75) and the tilt
  // 1/(1 - 0.7 z^-1), in double, scaled to a speech level.
  const std::vector<int16_t> a_q12 = WeightedFilterQ12();
  std::vector<double> w(length, 0.0);
  double tilted = 0.0;
  s.weighted.resize(length);
  for (int n = 0; n < length; ++n) {
    double v = s.excitation[n];
    for (int j = 1; j < kLpCoefficients && j <= n; ++j) v -= a_q12[j] / 4096.0 * w[n - j];
    w[n] = v;
    tilted = v + 0.7 * tilted;
    s.weighted[n] = static_cast<int16_t>(std::clamp(std::lround(tilted * 0.5), -32768L, 32767L));
  }
  return s;
}

struct SearchScore {
  int frames = 0;
  int open_loop_at_period = 0;    // within 1 sample of the period
  int open_loop_at_multiple = 0;  // within 1 sample of T, 2T or 3T
  int voiced_frames = 0;          // frames holding a pulse
  int voiced_open_loop_hits = 0;  // of those, within 1 sample of T, 2T or 3T
  int subframes = 0;
  int closed_loop_hits = 0;       // within the resolution of the multiple searched
  int voiced_subframes = 0;       // subframes with a pulse in their first 30 samples
  int voiced_closed_loop_hits = 0;
  int criterion_agreements = 0;   // same choice as the double-precision criterion
};

// Annex A's closed-loop criterion in double precision: the delay (t0, frac)
// that maximises sum d[n] v[n], d = H^T x, v the vector at that delay (for
// the integer delays the past excitation itself). Returns the criterion of
// every candidate through `criterion`.
struct Choice {
  int t0;
  int frac;
};

double DoubleCriterion(const std::vector<double>& d, const std::vector<int16_t>& buffer, int t0,
                       int frac) {
  const std::vector<int16_t> v = ModelVector(buffer, kExcitationHistory, t0, frac, kSubframeLength);
  double c = 0.0;
  for (int n = 0; n < kSubframeLength; ++n) c += d[n] * v[kExcitationHistory + n];
  return c;
}

Choice DoubleClosedLoop(const std::vector<int16_t>& buffer, const int16_t* target,
                        const int16_t* h_q12, int t0_min, int t0_max, int subframe,
                        std::vector<double>& d) {
  d.assign(kSubframeLength, 0.0);
  for (int n = 0; n < kSubframeLength; ++n)
    for (int i = n; i < kSubframeLength; ++i) d[n] += static_cast<double>(target[i]) * h_q12[i - n];
  Choice best{t0_min, 0};
  double best_c = -1e300;
  for (int t = t0_min; t <= t0_max; ++t) {
    double c = 0.0;
    for (int n = 0; n < kSubframeLength; ++n) c += d[n] * buffer[kExcitationHistory + n - t];
    if (c > best_c) {
      best_c = c;
      best.t0 = t;
    }
  }
  if (subframe == 0 && best.t0 > 84) return best;
  best_c = DoubleCriterion(d, buffer, best.t0, 0);
  for (const int frac : {-1, 1}) {
    const double c = DoubleCriterion(d, buffer, best.t0, frac);
    if (c > best_c) {
      best_c = c;
      best.frac = frac;
    }
  }
  return best;
}

// Runs the searches frame by frame as the encoder does, from frame 4 on.
// The open loop may settle on twice the period: for a steady period T with
// T, 2T and 4T in the three sections, both submultiple boosts apply (R'(2T)
// gains R'(4T)/4, then R'(T) gains a fifth of the boosted R'(2T)), which
// leaves R'(T) and R'(2T) tied at 1.25 R' and the noise decides. The closed
// loop then searches around 2T, so its delay is scored against the multiple
// of T next to the open-loop delay.
SearchScore ScoreSearches(const VoicedSignal& s, int frames) {
  const std::vector<int16_t> ap_q12 = WeightedFilterQ12();
  int16_t h_q12[kSubframeLength] = {};
  h_q12[0] = kOneQ12;
  int16_t zero_memory[kLpOrder] = {};
  SynthesisFilter(ap_q12.data(), h_q12, h_q12, kSubframeLength, zero_memory, false);

  SearchScore score;
  for (int f = 4; f < frames; ++f) {
    const int frame_start = f * kFrameLength;
    const double period = s.period[frame_start + kFrameLength / 2];
    const int16_t open_loop = OpenLoopPitch(&s.weighted[frame_start], kFrameLength);
    ++score.frames;
    const double multiple = std::max(1.0, std::round(open_loop / period));
    if (std::abs(open_loop - period) <= 1.0) ++score.open_loop_at_period;
    const bool at_multiple = std::abs(open_loop - multiple * period) <= 1.0 && multiple <= 3.0;
    if (at_multiple) ++score.open_loop_at_multiple;
    if (std::any_of(s.pulse.begin() + frame_start, s.pulse.begin() + frame_start + kFrameLength,
                    [](bool c) { return c; })) {
      ++score.voiced_frames;
      if (at_multiple) ++score.voiced_open_loop_hits;
    }

    int16_t t0_min = 0;
    int16_t t0_max = 0;
    FirstSubframeRange(open_loop, t0_min, t0_max);
    for (int k = 0; k < kSubframes; ++k) {
      const int start = frame_start + k * kSubframeLength;
      const std::vector<int16_t> buffer(&s.excitation[start - kExcitationHistory],
                                        &s.excitation[start + kSubframeLength]);
      std::vector<int16_t> exc = buffer;
      int16_t target[kSubframeLength];
      int16_t memory[kLpOrder] = {};
      SynthesisFilter(ap_q12.data(), &exc[kExcitationHistory], target, kSubframeLength, memory,
                      false);
      int16_t frac = 9;
      const int16_t t0 = ClosedLoopPitch(&exc[kExcitationHistory], target, h_q12, t0_min, t0_max,
                                         k, frac);
      EXPECT_GE(t0, t0_min);
      EXPECT_LE(t0, t0_max);
      if (k == 0 && t0 > 84) {
        EXPECT_EQ(frac, 0);
      }
      // The vector of the chosen delay is left in the subframe.
      const std::vector<int16_t> v = ModelVector(buffer, kExcitationHistory, t0, frac, kSubframeLength);
      EXPECT_TRUE(std::equal(v.begin(), v.end(), exc.begin()));

      // The choice of the double-precision criterion, or one within 0.5 % of
      // it (d is kept on 13 bits).
      std::vector<double> d;
      const Choice model = DoubleClosedLoop(buffer, target, h_q12, t0_min, t0_max, k, d);
      const double model_c = DoubleCriterion(d, buffer, model.t0, model.frac);
      if ((model.t0 == t0 && model.frac == frac) ||
          DoubleCriterion(d, buffer, t0, frac) >= model_c - 0.005 * std::abs(model_c))
        ++score.criterion_agreements;

      // Within the resolution: 1/3 sample, or 1/2 where only integers are
      // searched (first subframe beyond 84).
      const double true_delay = multiple * s.period[start + kSubframeLength / 2];
      const double tolerance = (k == 0 && t0 > 84) ? 0.5 : 1.0 / 3.0;
      const bool hit = std::abs(t0 + frac / 3.0 - true_delay) <= tolerance + 1e-9;
      ++score.subframes;
      if (hit) ++score.closed_loop_hits;
      if (std::any_of(s.pulse.begin() + start, s.pulse.begin() + start + 30,
                      [](bool c) { return c; })) {
        ++score.voiced_subframes;
        if (hit) ++score.voiced_closed_loop_hits;
      }
      EncodePitchDelay(t0, frac, t0_min, t0_max, k);
    }
  }
  return score;
}

// Accumulates the scores of several runs.
void AddScore(SearchScore& total, const SearchScore& s) {
  total.frames += s.frames;
  total.open_loop_at_period += s.open_loop_at_period;
  total.open_loop_at_multiple += s.open_loop_at_multiple;
  total.voiced_frames += s.voiced_frames;
  total.voiced_open_loop_hits += s.voiced_open_loop_hits;
  total.subframes += s.subframes;
  total.closed_loop_hits += s.closed_loop_hits;
  total.voiced_subframes += s.voiced_subframes;
  total.voiced_closed_loop_hits += s.voiced_closed_loop_hits;
  total.criterion_agreements += s.criterion_agreements;
}

// F0 glide and the least share (%) of pulse frames whose open-loop delay is
// within 1 sample of T, 2T or 3T, and of pulse subframes whose closed-loop
// delay is within its resolution: 95 where the searches reach 97; below, the
// measured figure (printed by the test) less a margin. Those lower figures
// are the reduced-complexity searches' own, which match their double-
// precision criterion on every subframe.
struct VoicedCase {
  double f0_start;
  double f0_end;
  double open_loop_floor;
  double closed_loop_floor;
};

class PitchSearchTest : public testing::TestWithParam<VoicedCase> {};

TEST_P(PitchSearchTest, FindsThePeriodOfVoicedSpeech) {
  constexpr int kFrames = 100;
  const VoicedCase c = GetParam();
  SearchScore score;
  for (const uint32_t seed : {7u, 8u, 9u, 10u})
    AddScore(score, ScoreSearches(MakeVoicedSignal(c.f0_start, c.f0_end, kFrames * kFrameLength,
                                                   seed),
                                  kFrames));
  const double at_period = 100.0 * score.open_loop_at_period / score.frames;
  const double at_multiple = 100.0 * score.open_loop_at_multiple / score.frames;
  const double voiced_open = 100.0 * score.voiced_open_loop_hits / score.voiced_frames;
  const double closed = 100.0 * score.closed_loop_hits / score.subframes;
  const double voiced_closed = 100.0 * score.voiced_closed_loop_hits / score.voiced_subframes;
  const double agreement = 100.0 * score.criterion_agreements / score.subframes;
  std::printf("F0 %5.1f -> %5.1f Hz (delay %6.2f -> %6.2f): open loop T %5.1f %%, T..3T %5.1f %% "
              "(pulse frames %5.1f %%); closed loop %5.1f %% (pulse subframes %5.1f %%); "
              "criterion %5.1f %%\n",
              c.f0_start, c.f0_end, 8000.0 / c.f0_start, 8000.0 / c.f0_end, at_period, at_multiple,
              voiced_open, closed, voiced_closed, agreement);
  EXPECT_GE(agreement, 99.0);
  EXPECT_GE(voiced_open, c.open_loop_floor);
  EXPECT_GE(voiced_closed, c.closed_loop_floor);
}

// Steady F0 over 60..400 Hz (delays 133.3..20), then slow glides of 10 %
// over the second, kept within the delay range.
INSTANTIATE_TEST_SUITE_P(
    VoicedSpeech, PitchSearchTest,
    testing::Values(VoicedCase{60, 60, 75, 95}, VoicedCase{75, 75, 85, 95},
                    VoicedCase{90, 90, 85, 95}, VoicedCase{110, 110, 95, 95},
                    VoicedCase{130, 130, 95, 95}, VoicedCase{160, 160, 95, 95},
                    VoicedCase{200, 200, 95, 60}, VoicedCase{250, 250, 95, 85},
                    VoicedCase{300, 300, 95, 85}, VoicedCase{350, 350, 95, 75},
                    VoicedCase{400, 400, 95, 95}, VoicedCase{60, 66, 90, 85},
                    VoicedCase{85, 95, 90, 85}, VoicedCase{120, 108, 95, 90},
                    VoicedCase{180, 198, 95, 95}, VoicedCase{260, 234, 95, 90},
                    VoicedCase{400, 360, 95, 80}, VoicedCase{360, 400, 95, 85}));

// A signal too loud for the 32-bit energy and one too quiet (scaled by 8 up
// and down) still give the period.
TEST(OpenLoopPitchTest, ScalesLoudAndQuietSignals) {
  const VoicedSignal s = MakeVoicedSignal(100, 100, 20 * kFrameLength, 3);
  for (const double gain : {6.0, 1.0, 0.02}) {
    std::vector<int16_t> w(s.weighted.size());
    for (size_t n = 0; n < w.size(); ++n)
      w[n] = static_cast<int16_t>(std::clamp(std::lround(s.weighted[n] * gain), -32768L, 32767L));
    for (int f = 4; f < 20; ++f)
      EXPECT_NEAR(OpenLoopPitch(&w[f * kFrameLength], kFrameLength), 80, 1) << "gain " << gain;
  }
}

// ---------------------------------------------------------------------------
// Pitch gain

// Random targets at several gains over filtered vectors from quiet to loud
// (loud ones overflow <y,y> and take the y/4 path). Where even 2 <x,y/4>
// exceeds 32 bits the Recommendation's correlation saturates: there only the
// bounds hold.
TEST(PitchGainTest, MatchesDoubleModelWithinBounds) {
  std::mt19937 rng(1200);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int accurate_cases = 0;
  for (const double y_level : {30.0, 1000.0, 8000.0, 14000.0, 30000.0}) {
    for (const double ratio : {-0.5, 0.0, 0.3, 0.9, 1.1, 1.5, 3.0}) {
      int16_t x[kSubframeLength];
      int16_t y[kSubframeLength];
      for (int n = 0; n < kSubframeLength; ++n) {
        y[n] = static_cast<int16_t>(std::lround(y_level * unit(rng)));
        const double xv = ratio * y[n] + 0.2 * y_level * unit(rng);
        x[n] = static_cast<int16_t>(std::clamp(std::lround(xv), -32768L, 32767L));
      }
      double xy = 0.0;
      double yy = 0.0;
      double xy_quarter = 0.0;
      for (int n = 0; n < kSubframeLength; ++n) {
        xy += static_cast<double>(x[n]) * y[n];
        yy += static_cast<double>(y[n]) * y[n];
        xy_quarter += static_cast<double>(x[n]) * (y[n] >> 2);
      }
      int16_t correlations[4] = {};
      ArithmeticFault fault;
      const int16_t gain = PitchGain(x, y, correlations, fault);
      EXPECT_FALSE(fault.raised);
      EXPECT_GE(gain, 0);
      EXPECT_LE(gain, 19661);
      if (2.0 * std::abs(xy_quarter) >= 2147483648.0) continue;
      ++accurate_cases;
      const double expected = std::clamp(xy / yy, 0.0, 1.2);
      EXPECT_NEAR(gain / 16384.0, expected, 0.002) << "level " << y_level << " ratio " << ratio;
      // Normalised mantissas: sum = mantissa * 2^exponent.
      EXPECT_GE(correlations[0], 16384);
      EXPECT_NEAR(correlations[0] * std::ldexp(1.0, correlations[1]) / yy, 1.0, 2e-3);
      if (xy > 0) {
        EXPECT_GE(correlations[2], 16384);
        EXPECT_NEAR(correlations[2] * std::ldexp(1.0, correlations[3]) / xy, 1.0, 2e-3);
      } else {
        EXPECT_EQ(gain, 0);
        EXPECT_EQ(correlations[3], -15);
      }
    }
  }
  EXPECT_GE(accurate_cases, 28);
}

TEST(PitchGainTest, SilentVectorGivesZero) {
  int16_t x[kSubframeLength];
  int16_t y[kSubframeLength] = {};
  std::fill(std::begin(x), std::end(x), int16_t{1000});
  int16_t correlations[4] = {};
  ArithmeticFault fault;
  EXPECT_EQ(PitchGain(x, y, correlations, fault), 0);
  EXPECT_FALSE(fault.raised);
  EXPECT_EQ(correlations[3], -15);
}

// ---------------------------------------------------------------------------
// Taming

TEST(TamingTest, TriggersAfterHighGainsAtShortDelay) {
  TamingState state;
  ResetTaming(state);
  for (const int32_t e : state.exc_err) EXPECT_EQ(e, 0x4000);
  EXPECT_FALSE(TamingNeeded(state, 30, 0));

  // e <- 1 + g (1 + g e) per subframe at a delay below 40, in double: the
  // subframe where it first exceeds 60000.
  constexpr double kGain = 1.2;
  int expected_trigger = 0;
  for (double e = 1.0; e <= 60000.0; ++expected_trigger) e = 1.0 + kGain * (1.0 + kGain * e);
  int trigger = 0;
  while (!TamingNeeded(state, 30, 0) && trigger < 100) {
    UpdateTaming(state, 19661, 30);
    ++trigger;
  }
  EXPECT_NEAR(trigger, expected_trigger, 1);

  // Moderate gains settle at 1 / (1 - g) and never trigger.
  ResetTaming(state);
  for (int i = 0; i < 200; ++i) {
    UpdateTaming(state, 13107, 30);  // 0.8
    EXPECT_FALSE(TamingNeeded(state, 30, 1));
  }
  EXPECT_NEAR(state.exc_err[0] / 16384.0, 5.0, 0.02);
}

TEST(TamingTest, LooksOnlyAtTheZonesOfTheDelay) {
  TamingState state{{0x4000, 0x4000, 0x4000, 1000000000}};  // only zone 3 above the threshold
  struct Case {
    int16_t t0, frac;
    bool needed;
  };
  // t0 + 1/3 rounds up to t0 + 1: 111 + 1/3 reaches zone 3 like 112.
  for (const Case c : {Case{30, 0, false}, Case{70, 0, false}, Case{111, 0, false},
                       Case{111, -1, false}, Case{111, 1, true}, Case{112, 0, true},
                       Case{143, 1, true}}) {
    EXPECT_EQ(TamingNeeded(state, c.t0, c.frac), c.needed) << "t0 " << c.t0 << " frac " << c.frac;
  }

  // A long delay updates from the zones of t0-40..t0-1: 100 reads zones 1
  // and 2.
  TamingState update{{1 << 14, 2 << 14, 3 << 14, 4 << 14}};
  UpdateTaming(update, 16384, 100);  // gain 1.0: 1 + max(2, 3)
  EXPECT_NEAR(update.exc_err[0] / 16384.0, 4.0, 1e-3);
  EXPECT_EQ(update.exc_err[1], 1 << 14);
  EXPECT_EQ(update.exc_err[2], 2 << 14);
  EXPECT_EQ(update.exc_err[3], 3 << 14);
}

}  // namespace
}  // namespace g729
