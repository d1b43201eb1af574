// Gains: the relations between the quantiser's tables, the MA prediction and
// its memory updates against their formulas in double precision, the
// correlations, the quantiser's choice against an exhaustive double-precision
// search of the error, the decoder staying in step with the encoder, and the
// concealment of erased subframes.
#include "gain_quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

#include "fixed_codebook.h"
#include "fixed_point.h"
#include "tables/gain_tables.h"

namespace g729 {
namespace {

using Vector = std::array<int16_t, kSubframeLength>;
using tables::kGainStage1Codebook;
using tables::kGainStage2Codebook;

TEST(GainTables, MapsAreInversePermutations) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tables::kGainStage1InverseMap[tables::kGainStage1Map[i]], i);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tables::kGainStage2InverseMap[tables::kGainStage2Map[i]], i);
  auto m1 = tables::kGainStage1Map;
  auto m2 = tables::kGainStage2Map;
  std::sort(m1.begin(), m1.end());
  std::sort(m2.begin(), m2.end());
  for (int i = 0; i < 16; ++i) {
    if (i < 8) {
      EXPECT_EQ(m1[i], i);
    }
    EXPECT_EQ(m2[i], i);
  }
}

// The first codebook is sorted by its correction part, the second by its
// pitch part; a preselection threshold is the midpoint between the entries n
// and n + 4 (first) or n and n + 8 (second), which are equidistant from it:
// thr1 (Q14) = gamma_n + gamma_{n+4} (Q13), thr2 (Q15) = g_n + g_{n+8} (Q14),
// within the rounding of the stored values.
TEST(GainTables, PreselectionThresholdsAreMidpointsOfTheSortedCodebooks) {
  for (int i = 1; i < 8; ++i) EXPECT_GT(kGainStage1Codebook[i][1], kGainStage1Codebook[i - 1][1]);
  for (int i = 1; i < 16; ++i) EXPECT_GT(kGainStage2Codebook[i][0], kGainStage2Codebook[i - 1][0]);
  const auto& thr1 = tables::kGainPreselectThreshold1Q14;
  const auto& thr2 = tables::kGainPreselectThreshold2Q15;
  EXPECT_TRUE(std::is_sorted(thr1.begin(), thr1.end()));
  EXPECT_TRUE(std::is_sorted(thr2.begin(), thr2.end()));
  for (int n = 0; n < 4; ++n) {
    EXPECT_NEAR(thr1[n], kGainStage1Codebook[n][1] + kGainStage1Codebook[n + 4][1], 1) << n;
  }
  for (int n = 0; n < 8; ++n) {
    EXPECT_NEAR(thr2[n], kGainStage2Codebook[n][0] + kGainStage2Codebook[n + 8][0], 1) << n;
  }
}

// The 32-bit preselection coefficients are the 16-bit ones with 16 more
// fractional bits (Q26, Q30, Q32, Q35 for Q10, Q14, Q16, Q19).
TEST(GainTables, ThirtyTwoBitPreselectionCoefficientsExtendTheSixteenBitOnes) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(tables::kGainPreselectCoef32[i][j] / 65536.0, tables::kGainPreselectCoef[i][j], 1.0);
    }
  }
}

double PredictedGainValue(const PredictedGain& g) { return g.gain * std::pow(2.0, -g.exponent); }

Vector RandomCode(std::mt19937& rng) {
  std::uniform_int_distribution<int> position(0, (1 << 13) - 1);
  std::uniform_int_distribution<int> sign(0, 15);
  Vector code{};
  DecodeFixedCodebook(static_cast<int16_t>(sign(rng)), static_cast<int16_t>(position(rng)), code.data());
  SharpenCode(code.data(), static_cast<int16_t>(20 + position(rng) % 30), 11000);
  return code;
}

// g0 = 10^((30 + sum b_i U_i - 10 log10(<c,c> / 40)) / 20).
TEST(GainPrediction, PredictedGainFollowsTheMaPredictionOfTheEnergy) {
  std::mt19937 rng(30);
  std::uniform_int_distribution<int> error_q10(-14336, 20000);
  for (int trial = 0; trial < 300; ++trial) {
    GainPredictorState state;
    ResetGainPredictor(state);
    if (trial > 0) {
      for (int16_t& u : state.past_error_q10) u = static_cast<int16_t>(error_q10(rng));
    }
    const Vector code = RandomCode(rng);
    double energy = 0;
    for (int16_t c : code) energy += (c / 8192.0) * (c / 8192.0);
    double db = 30.0 - 10 * std::log10(energy / kSubframeLength);
    for (int i = 0; i < 4; ++i) db += tables::kGainMaPredictorQ13[i] / 8192.0 * state.past_error_q10[i] / 1024.0;
    const double expected = std::pow(10.0, db / 20);
    const PredictedGain g = PredictCodeGain(state, code.data());
    EXPECT_GE(g.gain, 16384);  // mantissa of the power table output, exponent 14
    EXPECT_NEAR(PredictedGainValue(g) / expected, 1.0, 0.01) << "trial " << trial << " dB " << db;
  }
}

// U = 20 log10(gamma) for the correction of every codebook pair, and the
// memory shifts by one.
TEST(GainPrediction, MemoryUpdateStoresTheQuantisedErrorInDecibels) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 16; ++j) {
      GainPredictorState state{{1, 2, 3, 4}};
      const int32_t gamma_q13 = kGainStage1Codebook[i][1] + kGainStage2Codebook[j][1];
      UpdateGainPredictor(state, gamma_q13);
      EXPECT_NEAR(state.past_error_q10[0] / 1024.0, 20 * std::log10(gamma_q13 / 8192.0), 0.01);
      EXPECT_EQ(state.past_error_q10[1], 1);
      EXPECT_EQ(state.past_error_q10[3], 3);
    }
  }
}

// A value as a normalised mantissa m and exponent e: v = m 2^-e.
void ToScaled(double v, int16_t& mantissa, int16_t& exponent) {
  int e = 0;
  while (std::fabs(v * std::pow(2.0, e)) < 16384) ++e;
  while (std::fabs(v * std::pow(2.0, e)) >= 32767.5) --e;
  mantissa = static_cast<int16_t>(std::lround(v * std::pow(2.0, e)));
  exponent = static_cast<int16_t>(e);
}

double Value(const int16_t* coeff, const int16_t* coeff_exp, int i) {
  return coeff[i] * std::pow(2.0, -coeff_exp[i]);
}

// One subframe of the gain search: target x = gp y1 + gc y2 + noise.
struct GainScenario {
  Vector x, y1, y2_q12, code;
  int16_t coeff[5];
  int16_t coeff_exp[5];
};

GainScenario MakeScenario(std::mt19937& rng, const GainPredictorState& state, double max_pitch) {
  GainScenario s{};
  s.code = RandomCode(rng);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double level1 = 100 + 1500 * uniform(rng);
  const double level2 = 4096 * (0.3 + 2 * uniform(rng));
  const double g0 = PredictedGainValue(PredictCodeGain(state, s.code.data()));
  const double gp = max_pitch * uniform(rng);
  const double gc = g0 * (0.2 + 2.5 * uniform(rng));
  const double noise = 0.3 * uniform(rng);
  for (int n = 0; n < kSubframeLength; ++n) {
    s.y1[n] = static_cast<int16_t>(std::lround(level1 * normal(rng)));
    s.y2_q12[n] = static_cast<int16_t>(std::clamp(std::lround(level2 * normal(rng)), -32768L, 32767L));
    const double v = gp * s.y1[n] + gc * s.y2_q12[n] / 4096.0 + noise * level1 * normal(rng);
    s.x[n] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  }
  double y1y1 = 0;
  double xy1 = 0;
  for (int n = 0; n < kSubframeLength; ++n) {
    y1y1 += double(s.y1[n]) * s.y1[n];
    xy1 += double(s.x[n]) * s.y1[n];
  }
  ToScaled(y1y1, s.coeff[0], s.coeff_exp[0]);
  ToScaled(-2 * xy1, s.coeff[1], s.coeff_exp[1]);
  GainCorrelations(s.x.data(), s.y1.data(), s.y2_q12.data(), s.coeff, s.coeff_exp);
  return s;
}

TEST(GainCorrelations, MatchTheScalarProductsOfTheSubframe) {
  std::mt19937 rng(5);
  GainPredictorState state;
  ResetGainPredictor(state);
  for (int trial = 0; trial < 100; ++trial) {
    const GainScenario s = MakeScenario(rng, state, 1.2);
    // y2 goes to Q9 by truncation before the products: each sample is off by
    // less than 8 units of Q12, which bounds the error of each product.
    double y2y2 = 0;
    double xy2 = 0;
    double y1y2 = 0;
    double sum_y2 = 0;
    double sum_x = 0;
    double sum_y1 = 0;
    for (int n = 0; n < kSubframeLength; ++n) {
      const double y2 = s.y2_q12[n] / 4096.0;
      y2y2 += y2 * y2;
      xy2 += s.x[n] * y2;
      y1y2 += s.y1[n] * y2;
      sum_y2 += std::fabs(y2);
      sum_x += std::abs(s.x[n]);
      sum_y1 += std::abs(s.y1[n]);
    }
    constexpr double kStep = 8 / 4096.0;
    EXPECT_NEAR(Value(s.coeff, s.coeff_exp, 2), y2y2, 2 * kStep * sum_y2 + 1e-4 * y2y2);
    EXPECT_NEAR(Value(s.coeff, s.coeff_exp, 3), -2 * xy2, 2 * kStep * sum_x + 1e-4 * std::fabs(xy2));
    EXPECT_NEAR(Value(s.coeff, s.coeff_exp, 4), 2 * y1y2, 2 * kStep * sum_y1 + 1e-4 * std::fabs(y1y2));
  }
}

struct GainPair {
  int first;
  int second;
};

GainPair Rows(int16_t index) {
  return {tables::kGainStage1InverseMap[index >> 4], tables::kGainStage2InverseMap[index & 15]};
}

// E(gp, gc) = c0 gp^2 + c1 gp + c2 gc^2 + c3 gc + c4 gp gc of a codebook pair.
double Error(const GainScenario& s, double g0, int i, int j) {
  const double gp = (kGainStage1Codebook[i][0] + kGainStage2Codebook[j][0]) / 16384.0;
  const double gc = g0 * (kGainStage1Codebook[i][1] + kGainStage2Codebook[j][1]) / 8192.0;
  const double terms[5] = {gp * gp, gp, gc * gc, gc, gp * gc};
  double e = 0;
  for (int k = 0; k < 5; ++k) e += Value(s.coeff, s.coeff_exp, k) * terms[k];
  return e;
}

class GainQuantizer : public ::testing::TestWithParam<bool> {};

// Over a sequence of subframes (the predictor memory evolving): the chosen
// pair is the double-precision optimum of a 4 x 8 window of the sorted
// codebooks that contains it, the gains are that pair's, and the loss
// against the optimum over all 128 pairs is reported. Under taming no pitch
// gain of 1.0 or more is chosen.
TEST_P(GainQuantizer, ChoosesTheSmallestErrorOfItsPreselection) {
  const bool taming = GetParam();
  std::mt19937 rng(taming ? 95 : 729);
  GainPredictorState state;
  ResetGainPredictor(state);
  constexpr int kSubframes = 2000;
  int global_misses = 0;
  double worst_excess = 0;  // E_chosen - E_best of all 128, relative to <x,x>
  for (int trial = 0; trial < kSubframes; ++trial) {
    const GainScenario s = MakeScenario(rng, state, taming ? 1.3 : 1.2);
    const PredictedGain predicted = PredictCodeGain(state, s.code.data());
    const double g0 = PredictedGainValue(predicted);
    ArithmeticFault fault;
    int16_t gain_pitch_q14 = 0;
    int16_t gain_code_q1 = 0;
    const int16_t index = QuantizeGains(state, s.code.data(), s.coeff, s.coeff_exp, taming,
                                        gain_pitch_q14, gain_code_q1, fault);
    ASSERT_FALSE(fault.raised);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 128);
    const GainPair chosen = Rows(index);
    EXPECT_EQ(gain_pitch_q14, kGainStage1Codebook[chosen.first][0] + kGainStage2Codebook[chosen.second][0]);
    const double gamma = (kGainStage1Codebook[chosen.first][1] + kGainStage2Codebook[chosen.second][1]) / 8192.0;
    EXPECT_NEAR(gain_code_q1 / 2.0, g0 * gamma, 0.002 * g0 * gamma + 1.0);
    if (taming) {
      EXPECT_LT(gain_pitch_q14, 16383);
    }

    // The quantiser evaluates E with 16-bit gain terms: g_p^2 in Q13, g_c in
    // Q(e - 3), g_c^2 in Q(2e - 21), g_p g_c in Q(e - 4) (g0 = m 2^-e); two
    // candidates closer than the truncation of those terms may go either way.
    const double chosen_error = Error(s, g0, chosen.first, chosen.second);
    const int e = predicted.exponent;
    const double lsb[5] = {std::ldexp(1.0, -13), 0.0, std::ldexp(1.0, 21 - 2 * e), std::ldexp(1.0, 3 - e),
                           std::ldexp(1.0, 4 - e)};
    double tolerance = 0;
    for (int k = 0; k < 5; ++k) tolerance += 2 * std::fabs(Value(s.coeff, s.coeff_exp, k)) * lsb[k];
    bool optimal_in_a_window = false;
    for (int w1 = std::max(0, chosen.first - 3); w1 <= std::min(4, chosen.first); ++w1) {
      for (int w2 = std::max(0, chosen.second - 7); w2 <= std::min(8, chosen.second); ++w2) {
        double window_best = 1e300;
        for (int i = w1; i < w1 + 4; ++i) {
          for (int j = w2; j < w2 + 8; ++j) {
            const bool allowed = !taming || kGainStage1Codebook[i][0] + kGainStage2Codebook[j][0] < 16383;
            if (allowed) window_best = std::min(window_best, Error(s, g0, i, j));
          }
        }
        optimal_in_a_window |= chosen_error <= window_best + tolerance;
      }
    }
    EXPECT_TRUE(optimal_in_a_window) << "subframe " << trial;

    double best = 1e300;
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 16; ++j) {
        if (!taming || kGainStage1Codebook[i][0] + kGainStage2Codebook[j][0] < 16383) {
          best = std::min(best, Error(s, g0, i, j));
        }
      }
    }
    if (chosen_error > best + tolerance) {
      ++global_misses;
      double xx = 0;
      for (int16_t v : s.x) xx += double(v) * v;
      worst_excess = std::max(worst_excess, (chosen_error - best) / xx);
    }
  }
  std::printf("[ taming %d ] preselection misses the best of 128 pairs in %d of %d subframes, worst excess error %.4f of the target energy\n",
              taming, global_misses, kSubframes, worst_excess);
  EXPECT_LT(global_misses, kSubframes / 5);
}

INSTANTIATE_TEST_SUITE_P(Taming, GainQuantizer, ::testing::Bool());

// The decoder, given the encoder's indices and codes, reproduces its gains
// and keeps the same predictor memory subframe after subframe.
TEST(GainDecoder, StaysInStepWithTheEncoder) {
  std::mt19937 rng(11);
  GainPredictorState encoder;
  ResetGainPredictor(encoder);
  GainDecoderState decoder;
  ResetGainDecoder(decoder);
  for (int subframe = 0; subframe < 500; ++subframe) {
    const GainScenario s = MakeScenario(rng, encoder, 1.2);
    ArithmeticFault fault;
    int16_t pitch_q14 = 0;
    int16_t code_q1 = 0;
    const int16_t index =
        QuantizeGains(encoder, s.code.data(), s.coeff, s.coeff_exp, subframe % 7 == 0, pitch_q14, code_q1, fault);
    int16_t decoded_pitch_q14 = -1;
    int16_t decoded_code_q1 = -1;
    DecodeGains(decoder, index, s.code.data(), 0, decoded_pitch_q14, decoded_code_q1);
    ASSERT_EQ(decoded_pitch_q14, pitch_q14) << subframe;
    ASSERT_EQ(decoded_code_q1, code_q1) << subframe;
    for (int i = 0; i < kGainPredictorOrder; ++i) {
      ASSERT_EQ(decoder.predictor.past_error_q10[i], encoder.past_error_q10[i]) << subframe;
    }
  }
}

// Erased subframes: g_p = 0.9 g_p(previous), g_c = 0.98 g_c(previous) (Q15
// factors, truncating), the memory takes mean - 4 dB and settles at -14 dB.
TEST(GainDecoder, ErasuresAttenuateTheGainsAndTheMemory) {
  std::mt19937 rng(3);
  GainDecoderState decoder;
  ResetGainDecoder(decoder);
  const Vector code = RandomCode(rng);
  int16_t pitch_q14 = 0;
  int16_t code_q1 = 0;
  const int16_t strongest = static_cast<int16_t>(tables::kGainStage1Map[7] * 16 + tables::kGainStage2Map[15]);
  for (int k = 0; k < 4; ++k) DecodeGains(decoder, strongest, code.data(), 0, pitch_q14, code_q1);
  ASSERT_GT(pitch_q14, 16384);  // above 1.0: the bound of the attenuated gain does not act
  const GainPredictorState before = decoder.predictor;

  for (int erased = 0; erased < 40; ++erased) {
    const int16_t previous_pitch = pitch_q14;
    const int16_t previous_code = code_q1;
    DecodeGains(decoder, strongest, code.data(), 1, pitch_q14, code_q1);
    EXPECT_EQ(pitch_q14, previous_pitch * 29491 >> 15);
    EXPECT_EQ(code_q1, previous_code * 32111 >> 15);
    if (erased == 0) {
      int sum = 0;
      for (int16_t u : before.past_error_q10) sum += u;
      EXPECT_EQ(decoder.predictor.past_error_q10[0], std::max((sum >> 2) - 4096, -14336));
      EXPECT_EQ(decoder.predictor.past_error_q10[1], before.past_error_q10[0]);
    }
  }
  for (int16_t u : decoder.predictor.past_error_q10) EXPECT_EQ(u, -14336);

  // A good frame after the erasures decodes from the settled memory again.
  int16_t after_q1 = 0;
  DecodeGains(decoder, strongest, code.data(), 0, pitch_q14, after_q1);
  GainPredictorState reset;
  ResetGainPredictor(reset);
  const double g0 = PredictedGainValue(PredictCodeGain(reset, code.data()));
  EXPECT_NEAR(after_q1 / 2.0, g0 * (kGainStage1Codebook[7][1] + kGainStage2Codebook[15][1]) / 8192.0, 1.0);
}

}  // namespace
}  // namespace g729
