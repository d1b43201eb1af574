// Decoding of the gains. A good frame's 7-bit index points to one entry of
// each conjugate codebook (through the inverse index maps); the pitch gain is
// the sum of their pitch parts and the code gain the predicted gain times the
// sum of their correction parts, after which the predictor memory shifts in
// the quantised error. An erased subframe repeats attenuated gains,
//   g_p = 0.9 g_p(previous),  g_c = 0.98 g_c(previous),
// and the memory takes the erasure update.
#include "fixed_point.h"
#include "gain_quantizer.h"
#include "tables/gain_tables.h"

namespace g729 {
namespace {

constexpr int kStage2Bits = 4;
constexpr int16_t kStage2Mask = (1 << kStage2Bits) - 1;
constexpr int16_t kErasurePitchFactorQ15 = 29491;  // 0.9
constexpr int16_t kErasureCodeFactorQ15 = 32111;   // 0.98
// Bound of the attenuated pitch gain: the bit-exact decoder compares the Q14
// gain with the word 29491 of the factor, which as a Q14 value is 1.8 (above
// every gain of the codebooks, whose largest is 1.32).
constexpr int16_t kErasurePitchBoundQ14 = 29491;

}  // namespace

void ResetGainDecoder(GainDecoderState& state) {
  ResetGainPredictor(state.predictor);
  state.previous_pitch_q14 = 0;
  state.previous_code_q1 = 0;
}

void DecodeGains(GainDecoderState& state, int16_t index, const int16_t* code_q13, int16_t bad_frame,
                 int16_t& gain_pitch_q14, int16_t& gain_code_q1) {
  if (bad_frame != 0) {
    int16_t pitch = MulQ15(state.previous_pitch_q14, kErasurePitchFactorQ15);
    if (pitch > kErasurePitchBoundQ14) pitch = kErasurePitchBoundQ14;
    gain_pitch_q14 = pitch;
    gain_code_q1 = MulQ15(state.previous_code_q1, kErasureCodeFactorQ15);
    UpdateGainPredictorErasure(state.predictor);
  } else {
    const auto& stage1 = tables::kGainStage1Codebook[tables::kGainStage1InverseMap[index >> kStage2Bits]];
    const auto& stage2 = tables::kGainStage2Codebook[tables::kGainStage2InverseMap[index & kStage2Mask]];
    gain_pitch_q14 = AddSat16(stage1[0], stage2[0]);
    const PredictedGain g0 = PredictCodeGain(state.predictor, code_q13);
    const int32_t gamma_q13 = AddSat32(stage1[1], stage2[1]);
    gain_code_q1 = CorrectedCodeGain(g0, gamma_q13);
    UpdateGainPredictor(state.predictor, gamma_q13);
  }
  state.previous_pitch_q14 = gain_pitch_q14;
  state.previous_code_q1 = gain_code_q1;
}

}  // namespace g729
