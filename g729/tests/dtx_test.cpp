// Discontinuous transmission at the encoder and the SID quantisers: the noise
// predictors against their stored sums, the SID LSF quantiser's round trip
// and accuracy against an exhaustive search, the SID energy quantiser
// against the levels it codes, the filter-change test at its thresholds, and
// the SID decision rules over a run of inactive frames; the comfort noise's
// level against the SID level it is built for, encoder and decoder
// generators in step, and through the codec: the decoder's synthesis equal to
// the encoder's own over speech, SID and untransmitted frames, the erasure
// rule for inactive stretches, and the same frames after a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "codec_constants.h"
#include "comfort_noise.h"
#include "dtx_encoder.h"
#include "fixed_point.h"
#include "g729/steps.h"
#include "pitch.h"
#include "sid_quantizer.h"
#include "tables/dtx_tables.h"
#include "tables/lsp_tables.h"
#include "test_signals.h"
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

// First-stage distance of a target (Q13) against a SID subset row: the high
// word of sum 2 (t - c)^2, in plain 64-bit arithmetic.
int64_t Stage1Distance(const int16_t* target, int m) {
  const auto& row = tables::kLspStage1CodebookQ13[tables::kSidLspStage1Subset[static_cast<size_t>(m)]];
  int64_t sum = 0;
  for (int j = 0; j < kLpOrder; ++j) {
    const int64_t d = target[j] - row[static_cast<size_t>(j)];
    sum += 2 * d * d;
  }
  return sum >> 16;
}

TEST(SidQuantizer, FirstStageDistancesAreScaledByTheirPredictorsFactor) {
  // An envelope near the codebook from the initial memory, all first-stage
  // distances far from saturation: on plain distances a candidate of the
  // second predictor wins; scaled by 8644 (predictor 0) and 16572
  // (predictor 1) in Q15, one of the first predictor's does, and the frame's
  // indices become (0, 3, 11) instead of (1, 12, 13).
  const int16_t lsf[kLpOrder] = {2683, 4597, 6437, 8406, 11702, 13556, 15927, 17832, 20929, 22836};
  const int64_t factor_q15[2] = {8644, 16572};
  const LspPredictorMemory memory = InitialMemory();
  const NoisePredictors np = DeriveNoisePredictors();
  struct Candidate {
    int64_t plain, scaled;
    int p, m;
  };
  std::vector<Candidate> candidates;
  for (int p = 0; p < 2; ++p) {
    int16_t target[kLpOrder];
    ExtractResidualFromLsf(memory, np[static_cast<size_t>(p)], tables::kNoiseMaPredictorSumInvQ12[static_cast<size_t>(p)].data(),
                           lsf, target);
    for (int m = 0; m < 32; ++m) {
      const int64_t d = Stage1Distance(target, m);
      candidates.push_back({d, d * factor_q15[p] >> 15, p, m});
    }
  }
  const auto by = [](auto key) { return [key](const Candidate& a, const Candidate& b) { return key(a) < key(b); }; };
  const auto plain = by([](const Candidate& c) { return c.plain; });
  const Candidate plain_best = *std::min_element(candidates.begin(), candidates.end(), plain);
  ASSERT_LT(std::max_element(candidates.begin(), candidates.end(), plain)->plain, 32767);  // none saturates
  std::stable_sort(candidates.begin(), candidates.end(), by([](const Candidate& c) { return c.scaled; }));
  EXPECT_EQ(plain_best.p, 1);
  EXPECT_EQ(candidates[0].p, 0);

  int16_t indices[kSidLsfIndices];
  int16_t residual[kLpOrder];
  QuantizeSidLsf(memory, lsf, indices, residual);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], 3);
  EXPECT_EQ(indices[2], 11);
  // The chosen pair is one of the four best scaled distances.
  const bool among_best = std::any_of(candidates.begin(), candidates.begin() + 4, [&](const Candidate& c) {
    return c.p == indices[0] && c.m == indices[1];
  });
  EXPECT_TRUE(among_best);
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
  // (6 dB up at frame 1, 6 dB more from frame 2 on).
  std::vector<int16_t> quick(12, -16);
  quick[0] = -20;
  quick[1] = -18;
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


// Excitation buffer with history, run over `frames` frames of comfort noise
// at one level; returns the mean energy per sample of the last half.
double ComfortNoiseEnergy(int16_t gain_q3, int frames, int16_t seed, TamingState* taming,
                          std::vector<int16_t>* all = nullptr) {
  int16_t buffer[kExcitationHistory + kFrameLength] = {};
  double energy = 0;
  int counted = 0;
  for (int f = 0; f < frames; ++f) {
    int16_t* exc = buffer + kExcitationHistory;
    GenerateComfortNoise(gain_q3, exc, seed, taming);
    if (all != nullptr) all->insert(all->end(), exc, exc + kFrameLength);
    if (f >= frames / 2) {
      for (int i = 0; i < kFrameLength; ++i) energy += double(exc[i]) * exc[i];
      counted += kFrameLength;
    }
    std::copy(buffer + kFrameLength, buffer + kFrameLength + kExcitationHistory, buffer);
  }
  return energy / counted;
}

TEST(ComfortNoise, ExcitationLevelIsTheSidLevel) {
  // From 8 dB up (below it, samples of rms 1 or 2 quantise the level coarsely).
  for (int16_t index : {int16_t{5}, int16_t{10}, int16_t{15}, int16_t{22}, int16_t{28}}) {
    const int16_t gain_q3 = SidGainOfIndex(index);
    const double target = std::pow(gain_q3 / 8.0, 2);
    const double energy = ComfortNoiseEnergy(gain_q3, 40, kComfortNoiseSeedInit, nullptr);
    EXPECT_NEAR(10 * std::log10(energy / target), 0.0, 1.0) << gain_q3;
  }
  std::vector<int16_t> silent;
  ComfortNoiseEnergy(0, 4, kComfortNoiseSeedInit, nullptr, &silent);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t v) { return v == 0; }));
}

TEST(ComfortNoise, EncoderAndDecoderGeneratorsAgree) {
  TamingState taming;
  ResetTaming(taming);
  std::vector<int16_t> at_encoder, at_decoder, again;
  ComfortNoiseEnergy(800, 12, kComfortNoiseSeedInit, &taming, &at_encoder);
  ComfortNoiseEnergy(800, 12, kComfortNoiseSeedInit, nullptr, &at_decoder);
  ComfortNoiseEnergy(800, 12, 1234, nullptr, &again);
  EXPECT_EQ(at_encoder, at_decoder);
  EXPECT_NE(at_decoder, again);
}

TEST(ComfortNoise, SquareRootAndGaussianDraws) {
  for (int32_t x : {0, 1, 4, 1000, 65536, 1 << 20, 123456789, kMax32}) {
    const int16_t r = SquareRoot(x);
    // r is the largest value on the 2^1 grid with 2 r^2 <= x.
    EXPECT_LE(2.0 * r * r, static_cast<double>(x)) << x;
    EXPECT_GT(2.0 * (r + 2) * (r + 2), static_cast<double>(x)) << x;
  }
  int16_t seed = kComfortNoiseSeedInit;
  double sum = 0, square = 0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    const double g = GaussianNoise(seed);
    sum += g;
    square += g * g;
  }
  // Sum of 12 uniform draws over +-2^15, over 2^7: standard deviation
  // 2^15 / sqrt(3) * sqrt(12) / 2^7 = 512.
  EXPECT_NEAR(sum / n, 0.0, 30.0);
  EXPECT_NEAR(std::sqrt(square / n), 512.0, 25.0);
}

// Speech-like sound between pauses of low-level noise, through encoder and
// decoder frame by frame.
struct ChainFrames {
  std::vector<int16_t> types;
  std::vector<int16_t> decoded_types;
  int mismatches = 0;
};

std::vector<int16_t> SpeechAndNoise() {
  std::vector<int16_t> x = testing::SpeechLike(1.5, 3);
  for (int part = 0; part < 2; ++part) {
    const std::vector<int16_t> noise = testing::WhiteNoise(2.0, 60.0, 11 + part);
    x.insert(x.end(), noise.begin(), noise.end());
    const std::vector<int16_t> speech = testing::SpeechLike(1.0, 5 + part);
    x.insert(x.end(), speech.begin(), speech.end());
  }
  return x;
}

// Erased frames: those listed get the bad-frame flag at the decoder.
ChainFrames RunCodec(Encoder& encoder, Decoder& decoder, const std::vector<int16_t>& x,
                     const std::vector<int>& erased = {}) {
  ChainFrames r;
  encoder.SetVad(true);
  steps::EnableReconstruction(encoder, true);
  EncoderParameters ep{};
  for (size_t start = 0, k = 0; start + kFrameSamples <= x.size(); start += kFrameSamples, ++k) {
    steps::EncodeRecord(encoder, std::span<const int16_t, kFrameSamples>(x.data() + start, kFrameSamples), ep);
    DecoderParameters dp{};
    std::copy(ep.begin(), ep.end(), dp.begin() + 1);
    dp[0] = std::find(erased.begin(), erased.end(), static_cast<int>(k)) != erased.end() ? 1 : 0;
    if (dp[1] == kFrameSpeech) dp[5] = TestPitchParity(dp[4], dp[5]);
    std::array<int16_t, kFrameSamples> synthesis{};
    std::array<int16_t, kLpCoefficientWords> lp{};
    std::array<int16_t, 2> delays{};
    int16_t type = -1;
    steps::DecodeFrame(decoder, dp, synthesis, lp, delays, type);
    r.types.push_back(ep[0]);
    r.decoded_types.push_back(type);
    const auto rec = steps::Reconstruction(encoder);
    if (!std::equal(synthesis.begin(), synthesis.end(), rec.begin())) ++r.mismatches;
  }
  return r;
}

TEST(ComfortNoise, DecoderFollowsTheEncoderThroughEveryFrameType) {
  const std::vector<int16_t> x = SpeechAndNoise();
  Encoder encoder;
  Decoder decoder;
  const ChainFrames r = RunCodec(encoder, decoder, x);
  int counts[3] = {0, 0, 0};
  for (int16_t t : r.types) ++counts[t];
  EXPECT_GT(counts[kFrameSpeech], 0);
  EXPECT_GT(counts[kFrameSid], 0);
  EXPECT_GT(counts[kFrameUntransmitted], 0);
  EXPECT_EQ(r.decoded_types, r.types);
  EXPECT_EQ(r.mismatches, 0);

  // The same frames after a reset of both.
  encoder.Reset();
  decoder.Reset();
  const ChainFrames again = RunCodec(encoder, decoder, x);
  EXPECT_EQ(again.types, r.types);
  EXPECT_EQ(again.mismatches, 0);
}

TEST(ComfortNoise, ErasedFramesFollowThePreviousFrameType) {
  const std::vector<int16_t> x = SpeechAndNoise();
  Encoder encoder;
  Decoder decoder;
  const ChainFrames clean = RunCodec(encoder, decoder, x);
  // One erased frame after speech and one inside an inactive stretch.
  int after_speech = -1, inside = -1;
  for (size_t k = 1; k < clean.types.size(); ++k) {
    if (after_speech < 0 && clean.types[k - 1] == kFrameSpeech && clean.types[k] == kFrameSpeech && k > 20)
      after_speech = static_cast<int>(k);
    if (inside < 0 && clean.types[k - 1] == kFrameUntransmitted && clean.types[k] == kFrameUntransmitted)
      inside = static_cast<int>(k);
  }
  ASSERT_GE(after_speech, 0);
  ASSERT_GE(inside, 0);
  encoder.Reset();
  decoder.Reset();
  const ChainFrames speech_lost = RunCodec(encoder, decoder, x, {after_speech});
  EXPECT_EQ(speech_lost.decoded_types[static_cast<size_t>(after_speech)], kFrameSpeech);
  // An erased frame inside an inactive stretch is decoded as the
  // untransmitted frame it was: the decoder stays in step.
  encoder.Reset();
  decoder.Reset();
  const ChainFrames noise_lost = RunCodec(encoder, decoder, x, {inside});
  EXPECT_EQ(noise_lost.decoded_types[static_cast<size_t>(inside)], kFrameUntransmitted);
  EXPECT_EQ(noise_lost.mismatches, 0);
}

}  // namespace
}  // namespace g729
