// Discontinuous transmission at the encoder and the SID quantisers: the noise
// predictors against their stored sums, the SID LSF quantiser's round trip
// and accuracy against an exhaustive search, the SID energy quantiser
// against the levels it codes, the filter-change test at its thresholds, and
// the SID decision rules over a run of inactive frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dtx_encoder.h"
#include "fixed_point.h"
#include "g729/g729.h"
#include "sid_quantizer.h"
#include "tables/dtx_tables.h"
#include "tables/lsp_tables.h"
#include "vad.h"

namespace g729 {
namespace {

TEST(SidQuantizer, NoisePredictorsMatchTheirStoredSums) {
  const NoisePredictors np = DeriveNoisePredictors();
  for (int p = 0; p < 2; ++p) {
    for (int j = 0; j < kLpOrder; ++j) {
      double sum = 0;
      for (int k = 0; k < kLspMaOrder; ++k) sum += np[static_cast<size_t>(p)][static_cast<size_t>(k)][static_cast<size_t>(j)];
      const double stored = tables::kNoiseMaPredictorSumQ15[static_cast<size_t>(p)][static_cast<size_t>(j)];
      // The stored sums come from the real-valued predictors; the derived
      // coefficients are each truncated once.
      EXPECT_NEAR(32768 - sum, stored, 6) << p << " " << j;
      const double inverse = tables::kNoiseMaPredictorSumInvQ12[static_cast<size_t>(p)][static_cast<size_t>(j)];
      EXPECT_NEAR(stored / 32768 * inverse / 4096, 1.0, 2e-3) << p << " " << j;
    }
  }
  // The first noise predictor is the speech quantiser's first predictor.
  for (int k = 0; k < kLspMaOrder; ++k)
    for (int j = 0; j < kLpOrder; ++j)
      EXPECT_EQ(np[0][static_cast<size_t>(k)][static_cast<size_t>(j)], tables::kLspMaPredictorQ15[0][static_cast<size_t>(k)][static_cast<size_t>(j)]);
}

LspPredictorMemory InitialMemory() {
  LspPredictorMemory m{};
  ResetLspPredictorMemory(m);
  return m;
}

// Squared LSF error (Q13 units) of the best (switch, row, row) combination
// over all 2 x 32 x 16, composed in double.
double ExhaustiveBestError(const LspPredictorMemory& memory, const int16_t* lsf) {
  const NoisePredictors np = DeriveNoisePredictors();
  double best = 1e30;
  for (int p = 0; p < 2; ++p) {
    for (int m1 = 0; m1 < 32; ++m1) {
      for (int m2 = 0; m2 < 16; ++m2) {
        const int16_t indices[3] = {static_cast<int16_t>(p), static_cast<int16_t>(m1), static_cast<int16_t>(m2)};
        int16_t residual[kLpOrder];
        DecodeSidResidual(indices, residual);
        double e = 0;
        for (int j = 0; j < kLpOrder; ++j) {
          double v = residual[j] * tables::kNoiseMaPredictorSumQ15[static_cast<size_t>(p)][static_cast<size_t>(j)] / 32768.0;
          for (int k = 0; k < kLspMaOrder; ++k) v += memory.residual_history_q13[k][j] * np[static_cast<size_t>(p)][static_cast<size_t>(k)][static_cast<size_t>(j)] / 32768.0;
          e += (v - lsf[j]) * (v - lsf[j]);
        }
        best = std::min(best, e);
      }
    }
  }
  return best;
}

TEST(SidQuantizer, LsfRoundTripAndAccuracy) {
  // Equally spaced, tilted towards low frequencies, and a clustered
  // envelope (Q13 radians).
  const int16_t inputs[][kLpOrder] = {
      {2339, 4679, 7018, 9358, 11698, 14037, 16377, 18717, 21056, 23396},
      {1200, 2300, 3600, 5200, 7100, 9300, 11800, 14600, 17800, 21400},
      {1800, 2600, 5400, 6100, 9800, 12500, 13400, 17300, 20600, 22800},
  };
  LspPredictorMemory memory = InitialMemory();
  for (const auto& lsf : inputs) {
    int16_t indices[kSidLsfIndices];
    int16_t residual[kLpOrder];
    QuantizeSidLsf(memory, lsf, indices, residual);
    ASSERT_GE(indices[0], 0);
    ASSERT_LE(indices[0], 1);
    ASSERT_GE(indices[1], 0);
    ASSERT_LT(indices[1], 32);
    ASSERT_GE(indices[2], 0);
    ASSERT_LT(indices[2], 16);

    // The decoder rebuilds the same residual and the same LSFs.
    int16_t decoded[kLpOrder];
    DecodeSidResidual(indices, decoded);
    EXPECT_TRUE(std::equal(decoded, decoded + kLpOrder, residual));
    int16_t at_encoder[kLpOrder], at_decoder[kLpOrder];
    ComposeSidLsf(memory, indices[0], residual, at_encoder);
    ComposeSidLsf(memory, indices[0], decoded, at_decoder);
    EXPECT_TRUE(std::equal(at_encoder, at_encoder + kLpOrder, at_decoder));

    // Close to what the best combination reaches.
    double error = 0;
    for (int j = 0; j < kLpOrder; ++j) error += (at_encoder[j] - lsf[j]) * double(at_encoder[j] - lsf[j]);
    const double best = ExhaustiveBestError(memory, lsf);
    EXPECT_LE(error, 2 * best + 1e4) << error << " vs " << best;

    // Next frame from a memory that has moved on.
    PushLspPredictorMemory(memory, residual);
  }
}

// Energy whose value energy * 2^-shift is `level` (a positive real).
void EnergyOfLevel(double level, int16_t& energy, int16_t& shift) {
  shift = 0;
  while (level * std::ldexp(1.0, shift) < 16384 && shift < 60) ++shift;
  while (level * std::ldexp(1.0, shift) >= 32768) --shift;
  energy = static_cast<int16_t>(std::lround(level * std::ldexp(1.0, shift)));
}

TEST(SidQuantizer, EnergyQuantiserCodesTheMeanLevel) {
  // One frame: value / 1260 is the energy per sample (10 log10 in dB).
  int16_t previous_index = 0;
  for (double db = -20; db <= 75; db += 0.5) {
    int16_t energy, shift;
    EnergyOfLevel(std::pow(10.0, db / 10) * 1260.3, energy, shift);
    int16_t energy_db = 0;
    const int16_t index = QuantizeSidEnergy(&energy, &shift, 1, energy_db);
    ASSERT_GE(index, previous_index) << db;
    previous_index = index;
    const double expected = std::clamp(db, -12.0, 66.0);
    // 4 dB steps up to 14 dB (the lowest step reaching down to -8 dB), 2 dB
    // steps above.
    EXPECT_NEAR(energy_db, expected, db < -6 ? 4.1 : db <= 14.5 ? 2.1 : 1.1) << db;
    // The level the decoder takes for the index is the quantised energy.
    EXPECT_NEAR(20 * std::log10(SidGainOfIndex(index) / 8.0), energy_db, 1.0) << db;

    // Two equal frames give the same index; so does one frame's excitation
    // energy at the decoder's scale (80 samples).
    const int16_t energies[2] = {energy, energy};
    const int16_t shifts[2] = {shift, shift};
    int16_t db2 = 0;
    EXPECT_EQ(QuantizeSidEnergy(energies, shifts, 2, db2), index) << db;
  }
  // The decoder's excitation energy: e 2^shift / 80 per sample, here 40 dB.
  const int16_t excitation_energy = 781;
  const int16_t excitation_shift = 10;
  int16_t db0 = 0;
  QuantizeSidEnergy(&excitation_energy, &excitation_shift, 0, db0);
  EXPECT_NEAR(db0, 40, 1.6);
}

// White and first-order autocorrelations (r(k) = r0 rho^k) with filters.
struct FilterCase {
  double rho;           // autocorrelation of the frame
  double predictor;     // a1 of the reference filter 1 + a1 z^-1
  double energy_ratio;  // energy given / residual energy of the optimal filter
  int16_t threshold_q15;
  bool expected;
};

TEST(DtxEncoder, FilterChangeTestAtItsThresholds) {
  const FilterCase cases[] = {
      {0.0, 0.0, 1.0, 4855, false},   // same filter, same energy
      {0.0, 0.0, 0.85, 4855, true},   // residual 1/0.85 = 1.18 above: changed
      {0.0, 0.0, 0.90, 3161, true},   // 1.11 above the tighter threshold
      {0.0, 0.0, 0.95, 3161, false},  // 1.05: within it
      {0.9, -0.9, 1.0, 4855, false},  // the optimal first-order filter
      {0.9, 0.0, 1.0, 4855, true},    // a flat reference for a coloured frame
  };
  for (const FilterCase& c : cases) {
    int16_t acf[kLpCoefficients];
    for (int k = 0; k < kLpCoefficients; ++k) acf[k] = static_cast<int16_t>(std::lround(16000 * std::pow(c.rho, k)));
    int16_t a_q12[kLpCoefficients] = {4096};
    a_q12[1] = static_cast<int16_t>(std::lround(c.predictor * 4096));
    int16_t ra[kLpCoefficients];
    const int16_t shift = CoefficientAutocorrelation(a_q12, ra);
    const double optimal = 16000 * (1 - c.rho * c.rho);
    const int16_t energy = static_cast<int16_t>(std::lround(optimal * c.energy_ratio));
    EXPECT_EQ(FilterDiffers(ra, shift, acf, energy, c.threshold_q15), c.expected)
        << c.rho << " " << c.predictor << " " << c.energy_ratio;
  }
}

// One inactive frame through the DTX rules, with a flat spectrum at a level
// set by the autocorrelation's exponent (each step of 1 is 3 dB).
int16_t InactiveFrame(DtxEncoderState& d, int16_t previous_vad, int16_t exponent) {
  int16_t r_hi[kLpCoefficients] = {16000};
  RecordFrameAutocorrelation(d, r_hi, exponent, kVoiceInactive);
  int16_t acf[kLpCoefficients];
  SumRecentAutocorrelations(d, acf);
  int16_t index = 0;
  const int16_t type = ChooseInactiveFrameType(d, previous_vad, acf, acf[0], index);
  if (type == kFrameSid) {
    int16_t history[kLpCoefficients];
    SumAutocorrelationHistory(d, history);
    const int16_t unit[kLpCoefficients] = {4096};
    ChooseAverageFilter(d, unit, unit, acf);
  }
  NextComfortNoiseGain(d, previous_vad);
  FinishInactiveFrame(d);
  return type;
}

std::vector<int16_t> RunInactiveStretch(DtxEncoderState& d, const std::vector<int16_t>& exponents) {
  std::vector<int16_t> types;
  int16_t previous_vad = kVoiceActive;
  for (int16_t e : exponents) {
    types.push_back(InactiveFrame(d, previous_vad, e));
    previous_vad = kVoiceInactive;
  }
  return types;
}

TEST(DtxEncoder, SidFramesFollowTheTransmissionRules) {
  // Ten frames at one level, ten 12 dB louder, ten at that level.
  std::vector<int16_t> exponents(30, -20);
  for (int k = 10; k < 30; ++k) exponents[static_cast<size_t>(k)] = -16;
  DtxEncoderState d;
  ResetDtxEncoder(d);
  const std::vector<int16_t> types = RunInactiveStretch(d, exponents);

  EXPECT_EQ(types[0], kFrameSid);  // the first inactive frame
  for (int k = 1; k < 10; ++k) EXPECT_EQ(types[static_cast<size_t>(k)], kFrameUntransmitted) << k;
  EXPECT_EQ(types[10], kFrameSid);  // the level change, 3 or more frames after the last SID
  int last_sid = -100;
  for (int k = 0; k < 30; ++k) {
    if (types[static_cast<size_t>(k)] != kFrameSid) continue;
    if (last_sid >= 0) {
      EXPECT_GE(k - last_sid, 3) << k;
    }
    last_sid = k;
  }
  for (int k = 16; k < 30; ++k) EXPECT_EQ(types[static_cast<size_t>(k)], kFrameUntransmitted) << k;

  // A change right after a SID frame waits for the minimum spacing.
  std::vector<int16_t> quick(12, -20);
  for (int k = 1; k < 12; ++k) quick[static_cast<size_t>(k)] = static_cast<int16_t>(-20 + 2 * (k >= 1) + 2 * (k >= 2));
  ResetDtxEncoder(d);
  const std::vector<int16_t> q = RunInactiveStretch(d, quick);
  EXPECT_EQ(q[0], kFrameSid);
  EXPECT_EQ(q[1], kFrameUntransmitted);
  EXPECT_EQ(q[2], kFrameUntransmitted);
  EXPECT_EQ(q[3], kFrameSid);

  // The same frame types after a reset.
  ResetDtxEncoder(d);
  EXPECT_EQ(RunInactiveStretch(d, exponents), types);
}

}  // namespace
}  // namespace g729
