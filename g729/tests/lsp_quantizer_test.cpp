// The LSP quantiser and its decoder: the trained tables by the relations
// between them, the shared building blocks, the stability rule, the search
// against a double-precision exhaustive search, encoder and decoder in step
// (also across erasures), and the spectral distortion of the quantiser on a
// speech-like signal analysed in double precision.
#include "lsp_quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <random>
#include <vector>

#include "fixed_point.h"
#include "lsp_conversion.h"
#include "spectral_distortion.h"
#include "tables/lsp_tables.h"

namespace g729 {
namespace {

using tables::kLspMaPredictorQ15;
using tables::kLspMaPredictorSumInvQ12;
using tables::kLspMaPredictorSumQ15;

// ---------------------------------------------------------------------------
// A speech-like test signal: voiced segments (glottal pulse train, F0 100..250
// Hz, through four formant resonators gliding between vowel targets, with lip
// radiation and some aspiration noise), fricative-like noise segments and
// quiet background noise, at 8 kHz.

struct Resonator {
  double y1 = 0.0, y2 = 0.0;
  // Second-order resonance at f (Hz) with bandwidth b (Hz), unit gain at DC.
  double Run(double x, double f, double b) {
    const double r = std::exp(-std::numbers::pi * b / 8000.0);
    const double c = 2.0 * r * std::cos(2.0 * std::numbers::pi * f / 8000.0);
    const double y = (1.0 - c + r * r) * x + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The codec's input conditioning in front of its LP analysis: a second-order
// Butterworth high-pass at 140 Hz (bilinear transform).
void HighPass140Hz(std::vector<double>& x) {
  const double k = std::tan(std::numbers::pi * 140.0 / 8000.0);
  const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
  const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
  const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& v : x) {
    const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = y;
    v = y;
  }
}

enum class Segment { kVoiced, kFricative, kBackground };

struct TestSignal {
  std::vector<double> samples;
  std::vector<Segment> kinds;  // the kind of segment of each sample
};

TestSignal SpeechLikeSignal(int length, uint32_t seed) {
  struct Vowel {
    double f[4];
  };
  static constexpr Vowel kVowels[] = {{{730, 1090, 2440, 3400}}, {{270, 2290, 3010, 3500}},
                                      {{300, 870, 2240, 3300}},  {{530, 1840, 2480, 3450}},
                                      {{570, 840, 2410, 3350}},  {{660, 1720, 2410, 3400}}};
  // Formant bandwidths as LP analysis sees them in natural vowels, glottal
  // losses included (1.5 times the closed-glottis values 70, 100, 140, 200).
  static constexpr double kBandwidths[4] = {105, 150, 210, 300};
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::uniform_int_distribution<int> pick_vowel(0, 5);

  TestSignal signal;
  std::vector<double>& out = signal.samples;
  out.reserve(length);
  Resonator formants[4];
  Resonator fricative;
  double glottal1 = 0.0, glottal2 = 0.0, radiation = 0.0, background = 0.0, phase = 0.0;
  while (static_cast<int>(out.size()) < length) {
    const double kind = uniform(rng);
    const int duration = 1200 + static_cast<int>(uniform(rng) * 2000);  // 150..400 ms
    const Vowel& from = kVowels[pick_vowel(rng)];
    const Vowel& to = kVowels[pick_vowel(rng)];
    const double f0_start = 100.0 + 150.0 * uniform(rng);
    const double f0_end = std::clamp(f0_start * (0.85 + 0.3 * uniform(rng)), 100.0, 250.0);
    const double fricative_f = 2200.0 + 1000.0 * uniform(rng);
    for (int n = 0; n < duration && static_cast<int>(out.size()) < length; ++n) {
      const double t = static_cast<double>(n) / duration;
      const double ramp = std::min({1.0, n / 80.0, (duration - n) / 80.0});
      double sample;
      if (kind < 0.65) {
        const double f0 = f0_start + (f0_end - f0_start) * t;
        phase += f0 / 8000.0;
        double pulse = 0.0;
        if (phase >= 1.0) {
          phase -= 1.0;
          pulse = 1.0;
        }
        // Two real poles at 0.96: the -12 dB/octave glottal spectrum.
        glottal1 = pulse + 0.96 * glottal1;
        glottal2 = glottal1 + 0.96 * glottal2;
        double x = 0.02 * glottal2 + 0.02 * gauss(rng);
        for (int k = 0; k < 4; ++k) {
          x = formants[k].Run(x, from.f[k] + (to.f[k] - from.f[k]) * t, kBandwidths[k]);
        }
        // Lip radiation: a first difference.
        sample = x - 0.95 * radiation;
        radiation = x;
      } else if (kind < 0.85) {
        // A broad noise resonance over a flat noise floor.
        const double noise = 0.3 * gauss(rng);
        sample = 0.5 * noise + 0.1 * fricative.Run(noise, fricative_f, 900.0);
      } else {
        // Background noise falling towards high frequencies.
        background = 0.003 * gauss(rng) + 0.8 * background;
        sample = background;
      }
      out.push_back(ramp * sample + 1e-4 * gauss(rng));
      signal.kinds.push_back(kind < 0.65 ? Segment::kVoiced
                             : kind < 0.85 ? Segment::kFricative
                                           : Segment::kBackground);
    }
  }
  HighPass140Hz(out);
  return signal;
}

// One analysed frame: the double-precision filter and its LSPs / LSFs in the
// quantiser's input formats.
struct AnalysedFrame {
  lp_double::LpVector a;
  int16_t lsp_q15[kLpOrder];
  int16_t lsf_q13[kLpOrder];
  Segment kind;  // of the frame's middle sample
};

// 10 s of the signal, one 240-sample window per 80-sample frame.
const std::vector<AnalysedFrame>& SpeechLikeFrames() {
  static const std::vector<AnalysedFrame> frames = [] {
    const TestSignal signal = SpeechLikeSignal(80000, 729);
    const std::vector<double>& x = signal.samples;
    std::vector<AnalysedFrame> result;
    for (size_t start = 0; start + 240 <= x.size(); start += kFrameLength) {
      AnalysedFrame f;
      f.a = lp_double::AnalyzeLp(&x[start]);
      const lp_double::LspVector lsp = lp_double::LpToLspDouble(f.a);
      for (int i = 0; i < kLpOrder; ++i) {
        f.lsp_q15[i] = static_cast<int16_t>(std::clamp(std::lround(lsp[i] * 32768.0), -32768L, 32767L));
      }
      LspToLsf(f.lsp_q15, f.lsf_q13, kLpOrder);
      // The window ends with 40 samples of look-ahead after the current frame.
      f.kind = signal.kinds[start + 240 - 40 - kFrameLength / 2];
      result.push_back(f);
    }
    return result;
  }();
  return frames;
}

lp_double::LpVector LpOfLspQ15(const int16_t* lsp_q15) {
  lp_double::LspVector lsp;
  for (int i = 0; i < kLpOrder; ++i) lsp[i] = lsp_q15[i] / 32768.0;
  return lp_double::LspToLpDouble(lsp);
}

// ---------------------------------------------------------------------------
// Tables

TEST(LspQuantizerTables, PredictorSumsAndTheirInverses) {
  for (int m = 0; m < kLspPredictors; ++m) {
    for (int j = 0; j < kLpOrder; ++j) {
      int column_sum = 0;
      for (int k = 0; k < kLspMaOrder; ++k) column_sum += kLspMaPredictorQ15[m][k][j];
      // Four rounded coefficients and a rounded sum.
      EXPECT_NEAR(kLspMaPredictorSumQ15[m][j], 32768 - column_sum, 4) << m << "," << j;
      const double inverse_q12 = 4096.0 * 32768.0 / kLspMaPredictorSumQ15[m][j];
      EXPECT_NEAR(kLspMaPredictorSumInvQ12[m][j], inverse_q12, inverse_q12 * 2e-4) << m << "," << j;
    }
  }
}

TEST(LspQuantizerTables, FirstStageRowsIncrease) {
  for (int i = 0; i < kLspStage1Size; ++i) {
    const auto& row = tables::kLspStage1CodebookQ13[i];
    for (int j = 1; j < kLpOrder; ++j) EXPECT_LT(row[j - 1], row[j]) << "row " << i;
    EXPECT_GT(row[0], 0);
    EXPECT_LT(row[kLpOrder - 1], 25736);  // pi in Q13
  }
}

TEST(LspQuantizerTables, InitialLsfsEquallySpacedAndInitialLspsNearTheirCosines) {
  for (int i = 0; i < kLpOrder; ++i) {
    const double lsf = (i + 1) * std::numbers::pi / 11.0;
    EXPECT_NEAR(tables::kLsfInitialMemoryQ13[i], lsf * 8192.0, 1.0) << i;
    // The initial LSPs are a round-valued, decreasing set within 0.21 of
    // cos(k pi / 11), closest in the lower half.
    EXPECT_NEAR(tables::kLspInitialQ15[i] / 32768.0, std::cos(lsf), i < kLspSplit ? 0.11 : 0.21) << i;
    if (i > 0) {
      EXPECT_LT(tables::kLspInitialQ15[i], tables::kLspInitialQ15[i - 1]);
    }
  }
}

// ---------------------------------------------------------------------------
// Building blocks

LspPredictorMemory RandomMemory(std::mt19937& rng) {
  std::uniform_int_distribution<int> value(-3000, 25000);
  LspPredictorMemory memory;
  for (auto& row : memory.residual_history_q13) {
    for (auto& v : row) v = static_cast<int16_t>(value(rng));
  }
  return memory;
}

TEST(LspBuildingBlocks, ExtractInvertsComposeForBothPredictors) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> value(-2000, 24000);
  for (int trial = 0; trial < 200; ++trial) {
    const LspPredictorMemory memory = RandomMemory(rng);
    for (int m = 0; m < kLspPredictors; ++m) {
      int16_t residual[kLpOrder], lsf[kLpOrder], back[kLpOrder];
      for (auto& r : residual) r = static_cast<int16_t>(value(rng));
      ComposeLsfFromResidual(memory, m, residual, lsf);
      ExtractResidualFromLsf(memory, m, lsf, back);
      for (int j = 0; j < kLpOrder; ++j) {
        // Two truncations of 1 LSB before the division are amplified by
        // 1 / (1 - sum pred) <= 4.2, one follows it; the Q12 inverse is within
        // 1.1e-4 of the reciprocal.
        EXPECT_NEAR(back[j], residual[j], 2 * 4.2 + 1 + 1.1e-4 * std::abs(residual[j]))
            << trial << " m " << m << " j " << j;
        // The composition itself against exact arithmetic.
        double expected = residual[j] * kLspMaPredictorSumQ15[m][j] / 32768.0;
        for (int k = 0; k < kLspMaOrder; ++k) {
          expected += memory.residual_history_q13[k][j] * kLspMaPredictorQ15[m][k][j] / 32768.0;
        }
        EXPECT_NEAR(lsf[j], expected, 1.0);
      }
    }
  }
}

TEST(LspBuildingBlocks, PushKeepsTheNewestFirstAndDropsTheOldest) {
  LspPredictorMemory memory;
  ResetLspPredictorMemory(memory);
  for (int frame = 1; frame <= 5; ++frame) {
    int16_t residual[kLpOrder];
    std::fill(std::begin(residual), std::end(residual), static_cast<int16_t>(frame));
    PushLspPredictorMemory(memory, residual);
  }
  for (int k = 0; k < kLspMaOrder; ++k) {
    for (int j = 0; j < kLpOrder; ++j) EXPECT_EQ(memory.residual_history_q13[k][j], 5 - k);
  }
}

TEST(LspBuildingBlocks, RearrangementPullsCloseOrReversedNeighboursApart) {
  struct Case {
    int16_t a, b;              // the pair before
    int16_t expected_a, expected_b;
  };
  const Case cases[] = {
      {1000, 2000, 1000, 2000},  // far apart: unchanged
      {1000, 1010, 1000, 1010},  // exactly the gap: (0 + 0) / 2 = 0, unchanged
      {1000, 1004, 997, 1007},   // (-4 + 10) >> 1 = 3
      {1000, 990, 990, 1000},    // reversed: (10 + 10) >> 1 = 10, swapped around the mean
      {1000, 1009, 1000, 1009},  // (1 >> 1) = 0
  };
  for (const Case& c : cases) {
    int16_t buf[kLpOrder] = {c.a, c.b, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000};
    RearrangeLsfPairs(buf, kLspRearrangeGap1Q13, 1, 2);
    EXPECT_EQ(buf[0], c.expected_a) << c.a << "," << c.b;
    EXPECT_EQ(buf[1], c.expected_b) << c.a << "," << c.b;
  }
  // Only pairs (j - 1, j) with first <= j < last are touched.
  int16_t buf[kLpOrder] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  RearrangeLsfPairs(buf, kLspRearrangeGap1Q13, kLspSplit, kLpOrder);
  for (int j = 0; j < kLspSplit - 1; ++j) EXPECT_EQ(buf[j], 100);
  EXPECT_LT(buf[kLspSplit - 1], 100);
}

TEST(LspBuildingBlocks, RowSumTakesTheLowerAndUpperHalves) {
  int16_t sum[kLpOrder];
  SumLspCodebookRows(3, 17, 29, sum);
  for (int j = 0; j < kLpOrder; ++j) {
    const int second = tables::kLspStage2CodebookQ13[j < kLspSplit ? 17 : 29][j];
    EXPECT_EQ(sum[j], tables::kLspStage1CodebookQ13[3][j] + second);
  }
}

// ---------------------------------------------------------------------------
// Stability rule

TEST(LspStability, CorrectsOrderSpacingAndBounds) {
  struct Case {
    const char* name;
    int16_t in[kLpOrder];
    int16_t out[kLpOrder];
    int low, high;
  };
  const Case cases[] = {
      {"regular", {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000},
       {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000}, 0, 0},
      {"lowest below 0.005 rad", {10, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000},
       {40, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000}, 1, 0},
      {"highest above 3.135 rad", {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 25700},
       {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 25681}, 0, 1},
      {"pair out of order swapped", {2000, 4000, 6000, 8000, 12000, 10000, 14000, 16000, 18000, 20000},
       {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000}, 0, 0},
      // One ordering pass only: 10000 moves one place down, then the spacing
      // rule lifts it above 11000.
      {"single ordering pass", {2000, 4000, 6000, 8000, 12000, 11000, 10000, 16000, 18000, 20000},
       {2000, 4000, 6000, 8000, 11000, 11321, 12000, 16000, 18000, 20000}, 0, 0},
      {"neighbours too close", {2000, 2100, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000},
       {2000, 2321, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000}, 0, 0},
      {"spacing cascades to the top", {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 25500, 25600},
       {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 25500, 25681}, 0, 1},
      {"lowest raised then spaced", {-50, 0, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000},
       {40, 361, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000}, 1, 0},
  };
  for (const Case& c : cases) {
    int16_t lsf[kLpOrder];
    std::copy(std::begin(c.in), std::end(c.in), lsf);
    LspStabilityCounts counts;
    StabilizeLsf(lsf, counts);
    for (int j = 0; j < kLpOrder; ++j) EXPECT_EQ(lsf[j], c.out[j]) << c.name << " j " << j;
    EXPECT_EQ(counts.low, c.low) << c.name;
    EXPECT_EQ(counts.high, c.high) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Quantiser

// Weights by the formula in double precision.
std::array<double, kLpOrder> WeightsDouble(const int16_t* lsf_q13) {
  std::array<double, kLpOrder> w{};
  for (int i = 0; i < kLpOrder; ++i) {
    const double below = i == 0 ? 0.04 * std::numbers::pi : lsf_q13[i - 1] / 8192.0;
    const double above = i == kLpOrder - 1 ? 0.92 * std::numbers::pi : lsf_q13[i + 1] / 8192.0;
    const double d = above - below - 1.0;
    w[i] = d > 0 ? 1.0 : 10.0 * d * d + 1.0;
    if (i == 4 || i == 5) w[i] *= 1.2;
  }
  return w;
}

TEST(LspQuantizer, WeightsFollowTheSpacingOfNeighbours) {
  for (const AnalysedFrame& f : SpeechLikeFrames()) {
    int16_t weights[kLpOrder];
    ComputeLsfWeights(f.lsf_q13, weights);
    const auto expected = WeightsDouble(f.lsf_q13);
    const double largest = *std::max_element(expected.begin(), expected.end());
    const int16_t top = *std::max_element(std::begin(weights), std::end(weights));
    ASSERT_GE(top, 16384);  // normalised
    for (int i = 0; i < kLpOrder; ++i) {
      EXPECT_NEAR(static_cast<double>(weights[i]) / top, expected[i] / largest, 2e-3) << i;
    }
  }
}

// Encoder and decoder run side by side over the signal: each frame's indices
// decode to the encoder's quantised LSFs (and LSPs), which obey the stability
// rule.
TEST(LspQuantizer, DecoderReproducesTheEncoderFrameAfterFrame) {
  LspPredictorMemory encoder;
  ResetLspPredictorMemory(encoder);
  LspDecoderState decoder;
  ResetLspDecoder(decoder);
  int switches[2] = {0, 0};
  for (const AnalysedFrame& f : SpeechLikeFrames()) {
    int16_t lsp_q[kLpOrder], indices[2], decoded[kLpOrder];
    LspStabilityCounts counts;
    QuantizeLsp(encoder, f.lsp_q15, lsp_q, indices, counts);
    ASSERT_GE(indices[0], 0);
    ASSERT_LT(indices[0], 256);
    ASSERT_GE(indices[1], 0);
    ASSERT_LT(indices[1], 1024);
    ++switches[indices[0] >> 7];
    DecodeLsp(decoder, indices, decoded, 0, counts);
    for (int j = 0; j < kLpOrder; ++j) ASSERT_EQ(decoded[j], lsp_q[j]) << j;
    for (int j = 0; j < kLpOrder; ++j) {
      ASSERT_EQ(decoder.memory.residual_history_q13[0][j], encoder.residual_history_q13[0][j]);
    }
    const int16_t* q = decoder.previous_lsf_q13;
    ASSERT_GE(q[0], kLsfLowLimitQ13);
    ASSERT_LE(q[kLpOrder - 1], kLsfHighLimitQ13);
    for (int j = 1; j < kLpOrder; ++j) ASSERT_GE(q[j] - q[j - 1], kLsfMinDistanceQ13);
  }
  // Both predictors are in use on a signal with steady and changing parts.
  EXPECT_GT(switches[0], 50);
  EXPECT_GT(switches[1], 50);
}

// The search against a double-precision exhaustive search over both
// predictors and all index triples (weighted error on the LSFs, rearrangement
// left out): the suboptimal fixed-point search stays close on average.
TEST(LspQuantizer, SearchIsCloseToTheExhaustiveOptimum) {
  LspPredictorMemory memory;
  ResetLspPredictorMemory(memory);
  double total_fixed = 0.0, total_optimum = 0.0;
  int frames = 0;
  for (const AnalysedFrame& f : SpeechLikeFrames()) {
    const LspPredictorMemory before = memory;
    int16_t lsf_q[kLpOrder], indices[2];
    LspStabilityCounts counts;
    QuantizeLsf(memory, f.lsf_q13, lsf_q, indices, counts);

    const auto w = WeightsDouble(f.lsf_q13);
    double target[kLspPredictors][kLpOrder], scale[kLspPredictors][kLpOrder];
    double optimum = 1e300;
    for (int m = 0; m < kLspPredictors; ++m) {
      for (int j = 0; j < kLpOrder; ++j) {
        double prediction = 0.0, sum = 0.0;
        for (int k = 0; k < kLspMaOrder; ++k) {
          prediction += kLspMaPredictorQ15[m][k][j] / 32768.0 * before.residual_history_q13[k][j] / 8192.0;
          sum += kLspMaPredictorQ15[m][k][j] / 32768.0;
        }
        scale[m][j] = w[j] * (1.0 - sum) * (1.0 - sum);
        target[m][j] = (f.lsf_q13[j] / 8192.0 - prediction) / (1.0 - sum);
      }
      for (const auto& row1 : tables::kLspStage1CodebookQ13) {
        double best_half[2] = {1e300, 1e300};
        for (const auto& row2 : tables::kLspStage2CodebookQ13) {
          double half[2] = {0.0, 0.0};
          for (int j = 0; j < kLpOrder; ++j) {
            const double e = (row1[j] + row2[j]) / 8192.0 - target[m][j];
            half[j < kLspSplit ? 0 : 1] += scale[m][j] * e * e;
          }
          best_half[0] = std::min(best_half[0], half[0]);
          best_half[1] = std::min(best_half[1], half[1]);
        }
        optimum = std::min(optimum, best_half[0] + best_half[1]);
      }
    }
    const int m = indices[0] >> 7;
    int16_t residual[kLpOrder];
    ReconstructLspResidual(indices[0] & 127, indices[1] >> 5, indices[1] & 31, residual);
    double fixed = 0.0;
    for (int j = 0; j < kLpOrder; ++j) {
      const double e = residual[j] / 8192.0 - target[m][j];
      fixed += scale[m][j] * e * e;
    }
    total_fixed += fixed;
    total_optimum += optimum;
    ++frames;
  }
  const double ratio = total_fixed / total_optimum;
  std::cout << "LSP search: mean weighted error " << total_fixed / frames << " vs exhaustive "
            << total_optimum / frames << " (ratio " << ratio << ")\n";
  EXPECT_GE(ratio, 0.99);
  EXPECT_LT(ratio, 1.3);
}

// A target that one index triple reproduces exactly, with its first-stage row
// also the nearest to the target, is found with its indices and predictor.
TEST(LspQuantizer, FindsAnExactlyRepresentableVector) {
  int tested = 0;
  for (int m = 0; m < kLspPredictors; ++m) {
    for (int i = 0; i < kLspStage1Size; i += 3) {
      const int lower = (i * 5 + 1) % kLspStage2Size;
      const int upper = (i * 11 + 7) % kLspStage2Size;
      int16_t residual[kLpOrder];
      ReconstructLspResidual(i, lower, upper, residual);
      // Skip triples whose first-stage row is not the nearest to the residual.
      int nearest = 0;
      double nearest_distance = 1e300;
      for (int r = 0; r < kLspStage1Size; ++r) {
        double d = 0.0;
        for (int j = 0; j < kLpOrder; ++j) {
          const double e = residual[j] - tables::kLspStage1CodebookQ13[r][j];
          d += e * e;
        }
        if (d < nearest_distance) {
          nearest_distance = d;
          nearest = r;
        }
      }
      if (nearest != i) continue;
      LspPredictorMemory memory;
      ResetLspPredictorMemory(memory);
      int16_t lsf[kLpOrder], lsf_q[kLpOrder], indices[2];
      ComposeLsfFromResidual(memory, m, residual, lsf);
      LspStabilityCounts counts;
      QuantizeLsf(memory, lsf, lsf_q, indices, counts);
      EXPECT_EQ(indices[0], (m << 7) | i) << "m " << m << " row " << i;
      EXPECT_EQ(indices[1], (lower << 5) | upper) << "m " << m << " row " << i;
      ++tested;
    }
  }
  EXPECT_GT(tested, 40);
}

// ---------------------------------------------------------------------------
// Decoder erasures

TEST(LspDecoder, ErasureRepeatsTheLsfsAndResynchronisesAfterFourFrames) {
  const auto& frames = SpeechLikeFrames();
  LspPredictorMemory encoder;
  ResetLspPredictorMemory(encoder);
  std::vector<std::array<int16_t, 2>> stream;
  for (size_t n = 0; n < 60; ++n) {
    int16_t lsp_q[kLpOrder], indices[2];
    LspStabilityCounts counts;
    QuantizeLsp(encoder, frames[n + 100].lsp_q15, lsp_q, indices, counts);
    stream.push_back({indices[0], indices[1]});
  }
  for (size_t erased_frame : {size_t{0}, size_t{10}, size_t{31}}) {
    LspDecoderState clean, hit;
    ResetLspDecoder(clean);
    ResetLspDecoder(hit);
    int16_t previous[kLpOrder];
    LsfToLsp(tables::kLsfInitialMemoryQ13.data(), previous, kLpOrder);
    for (size_t n = 0; n < stream.size(); ++n) {
      int16_t a[kLpOrder], b[kLpOrder];
      LspStabilityCounts counts;
      const int16_t erased = n == erased_frame ? 1 : 0;
      const int16_t switch_before = hit.previous_switch;
      const LspPredictorMemory memory_before = hit.memory;
      DecodeLsp(clean, stream[n].data(), a, 0, counts);
      DecodeLsp(hit, stream[n].data(), b, erased, counts);
      if (erased != 0) {
        for (int j = 0; j < kLpOrder; ++j) EXPECT_EQ(b[j], previous[j]) << "repeated LSP " << j;
        EXPECT_EQ(hit.previous_switch, switch_before);
        // The pushed residual reproduces the repeated LSFs under the old predictor.
        int16_t recomposed[kLpOrder];
        ComposeLsfFromResidual(memory_before, switch_before, hit.memory.residual_history_q13[0],
                               recomposed);
        for (int j = 0; j < kLpOrder; ++j) EXPECT_NEAR(recomposed[j], hit.previous_lsf_q13[j], 2);
      }
      // Once the erased frame's residual has left the four-frame memory,
      // both decoders agree exactly.
      if (n > erased_frame + kLspMaOrder) {
        for (int j = 0; j < kLpOrder; ++j) ASSERT_EQ(a[j], b[j]) << "frame " << n;
      }
      std::copy(b, b + kLpOrder, previous);
    }
  }
}

// ---------------------------------------------------------------------------
// Spectral distortion on the speech-like signal

TEST(LspQuantizer, SpectralDistortionOnASpeechLikeSignal) {
  struct Tally {
    double sum_full = 0.0, sum_band = 0.0;
    int frames = 0, above_2db = 0, above_4db = 0;
    void Add(double full, double band) {
      sum_full += full;
      sum_band += band;
      ++frames;
      above_2db += full > 2.0;
      above_4db += full > 4.0;
    }
    void Print(const char* name) const {
      std::cout << "  " << name << ": " << frames << " frames, mean SD " << sum_full / frames
                << " dB (125..3400 Hz: " << sum_band / frames << " dB), > 2 dB "
                << 100.0 * above_2db / frames << " %, > 4 dB " << 100.0 * above_4db / frames
                << " %\n";
    }
  };
  Tally all, by_kind[3];
  LspPredictorMemory memory;
  ResetLspPredictorMemory(memory);
  for (const AnalysedFrame& f : SpeechLikeFrames()) {
    int16_t lsp_q[kLpOrder], indices[2];
    LspStabilityCounts counts;
    QuantizeLsp(memory, f.lsp_q15, lsp_q, indices, counts);
    const lp_double::LpVector aq = LpOfLspQ15(lsp_q);
    const double full = lp_double::SpectralDistortionDb(f.a, aq);
    const double band = lp_double::SpectralDistortionDb(f.a, aq, 125.0, 3400.0);
    all.Add(full, band);
    by_kind[static_cast<int>(f.kind)].Add(full, band);
  }
  std::cout << "LSP quantiser spectral distortion, 256 points over 0..4 kHz:\n";
  all.Print("all");
  by_kind[0].Print("voiced");
  by_kind[1].Print("fricative");
  by_kind[2].Print("background");
  const double mean = all.sum_full / all.frames;
  const double share_2db = static_cast<double>(all.above_2db) / all.frames;
  ::testing::Test::RecordProperty("sd_mean_db", std::to_string(mean));
  ::testing::Test::RecordProperty("sd_share_above_2db", std::to_string(share_2db));
  EXPECT_LT(mean, 1.5);
  EXPECT_LT(share_2db, 0.10);
}

}  // namespace
}  // namespace g729
