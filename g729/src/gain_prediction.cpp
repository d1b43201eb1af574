// MA prediction of the fixed-codebook gain in the log domain.
//
// With E_code = 10 log10(<c,c> / 40) the energy of the code vector (c in Q13)
// and the memory of the quantised prediction errors U(m-i) = 20 log10(gamma)
// of the last four subframes (gamma = correction factor of the codebooks),
// the predicted energy is
//   E_pred = 30 dB + sum_{i=1..4} b_i U(m-i) - E_code
// and the predicted gain g0 = 10^(E_pred / 20). In fixed point
//   30 - 10 log10(<c,c>_Q27 / 40 / 2^27) = 127.298 - 3.0103 log2(<c,c>)
// (Q14), then g0 = 2^(0.166 E_pred) by the power table, the integer part of
// the exponent becoming the Q format of the mantissa. After quantisation the
// memory shifts in U = 20 log10(gamma) = 6.0206 log2(gamma); for an erased
// subframe it shifts in the mean of the four values minus 4 dB, floored at
// -14 dB, the value the memory starts from.
#include <algorithm>

#include "fixed_point.h"
#include "gain_quantizer.h"
#include "tables/gain_tables.h"

namespace g729 {
namespace {

constexpr int16_t kInitialErrorQ10 = -14336;            // -14 dB
constexpr int16_t kMinusTenLog10TwoQ13 = -24660;        // -3.0103 = -10 log10(2)
// 127.298 in Q14 as the product 2 * 32588 * 32 of a multiply-accumulate.
constexpr int16_t kMeanEnergyOffsetFactor = 32588;
constexpr int16_t kMeanEnergyOffsetScale = 32;
constexpr int16_t kLog2TenOver20Q15 = 5439;             // 0.166 = log2(10) / 20
constexpr int16_t kTwentyLog10TwoQ12 = 24660;           // 6.0206 = 20 log10(2)
constexpr int16_t kErasureAttenuationQ10 = 4096;        // 4 dB
constexpr int16_t kPredictedGainExponent = 14;          // Q of the mantissa before the exponent

}  // namespace

void ResetGainPredictor(GainPredictorState& state) {
  std::fill(std::begin(state.past_error_q10), std::end(state.past_error_q10), kInitialErrorQ10);
}

PredictedGain PredictCodeGain(const GainPredictorState& state, const int16_t* code_q13) {
  // <c,c> in Q27: non-negative saturating steps, so the plain sum capped.
  int64_t wide_energy = 0;
  for (int n = 0; n < kSubframeLength; ++n) wide_energy += int32_t{code_q13[n]} * code_q13[n];
  const int32_t energy = CapNonNegativeSum(2 * wide_energy);

  // 127.298 - 3.0103 log2(energy), Q14.
  const Log2Result log_energy = Log2Q15(energy);
  int32_t acc = MulDpf16(log_energy.exponent, log_energy.fraction, kMinusTenLog10TwoQ13);
  acc = MacQ15(acc, kMeanEnergyOffsetFactor, kMeanEnergyOffsetScale);

  // + sum b_i U(m-i): Q14 -> Q24, then Q13 x Q10 products.
  acc = ShiftLeftSat32(acc, 10);
  for (int i = 0; i < kGainPredictorOrder; ++i) {
    acc = MacQ15(acc, tables::kGainMaPredictorQ13[i], state.past_error_q10[i]);
  }
  const int16_t energy_q8 = High16(acc);

  // g0 = 2^(0.166 E_pred): exponent in Q16 split into integer and fraction.
  acc = ShiftRight32(MulQ15To32(energy_q8, kLog2TenOver20Q15), 8);
  const SplitWords power = SplitDpf(acc);
  const int16_t gain = Low16(Pow2Q15(kPredictedGainExponent, power.lo));
  return {gain, SubSat16(kPredictedGainExponent, power.hi)};
}

int16_t CorrectedCodeGain(const PredictedGain& predicted, int32_t correction_q13) {
  const int16_t correction_q12 = Low16(ShiftRight32(correction_q13, 1));
  // Q(exponent + 12 + 1) -> Q17, whose upper word is Q1.
  const int32_t acc = MulQ15To32(correction_q12, predicted.gain);
  return High16(ShiftLeftSat32(acc, 17 - 13 - predicted.exponent));
}

void UpdateGainPredictor(GainPredictorState& state, int32_t correction_q13) {
  std::copy_backward(state.past_error_q10, state.past_error_q10 + kGainPredictorOrder - 1,
                     state.past_error_q10 + kGainPredictorOrder);
  const Log2Result log_gamma = Log2Q15(correction_q13);
  const int32_t log_q16 = JoinDpf(SubSat16(log_gamma.exponent, 13), log_gamma.fraction);
  const int16_t log_q13 = High16(ShiftLeftSat32(log_q16, 13));
  state.past_error_q10[0] = MulQ15(log_q13, kTwentyLog10TwoQ12);
}

void UpdateGainPredictorErasure(GainPredictorState& state) {
  int32_t sum = 0;
  for (int16_t e : state.past_error_q10) sum = AddSat32(sum, e);
  int16_t mean = SubSat16(Low16(ShiftRight32(sum, 2)), kErasureAttenuationQ10);
  mean = std::max(mean, kInitialErrorQ10);
  std::copy_backward(state.past_error_q10, state.past_error_q10 + kGainPredictorOrder - 1,
                     state.past_error_q10 + kGainPredictorOrder);
  state.past_error_q10[0] = mean;
}

}  // namespace g729
