// Gains: the fixed-codebook gain is predicted from the energies of the last
// four subframes' innovations (MA prediction in the log domain), and the pair
// (pitch gain, correction factor of the prediction) is vector-quantised with
// two conjugate-structure codebooks of 3 and 4 bits, searched after a
// preselection of each codebook's nearest entries.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "fixed_point.h"
#include "kernels/kernels.h"
#include "g729/g729.h"

namespace g729 {

inline constexpr int kGainPredictorOrder = 4;

// Quantised prediction errors of the last four subframes, 20 log10 in Q10.
struct GainPredictorState {
  int16_t past_error_q10[kGainPredictorOrder];  // newest first
};

void ResetGainPredictor(GainPredictorState& state);

// Predicted code gain g0 = 10^((E_pred - E_code + 30 dB) / 20) for the code
// vector (Q13), as a mantissa and its Q format: g0 = gain * 2^-exponent.
struct PredictedGain {
  int16_t gain;
  int16_t exponent;
};
PredictedGain PredictCodeGain(const GainPredictorState& state, const int16_t* code_q13);

// Code gain (Q1) from the predicted gain and the sum of the two correction
// parts (Q13) of the codebooks.
int16_t CorrectedCodeGain(const PredictedGain& predicted, int32_t correction_q13);

// Shifts in 20 log10 of the sum of the two correction parts (Q13).
void UpdateGainPredictor(GainPredictorState& state, int32_t correction_q13);

// Shifts in the mean of the memory minus 4 dB, at least -14 dB.
void UpdateGainPredictorErasure(GainPredictorState& state);

// Correlations of target x, filtered adaptive vector y1 and filtered code y2
// that the gain search needs beyond the pitch correlations: <y2,y2>,
// -2<x,y2>, 2<y1,y2> into coeff[2..4] / coeff_exp[2..4].
void GainCorrelations(const int16_t* x, const int16_t* y1, const int16_t* y2, int16_t* coeff,
                      int16_t* coeff_exp);

// Quantises the gains for code vector `code` (Q13); coeff/coeff_exp hold the
// five correlations in the layout above. Returns the 7-bit index (3 bits
// first codebook, 4 bits second codebook) and the quantised pitch gain (Q14)
// and code gain (Q1). With `taming` set (risk of an unstable pitch loop),
// the unquantised optimum pitch gain is clipped at 0.94 before the
// preselection and no pair with a pitch gain of 1.0 or more is chosen.
int16_t QuantizeGains(GainPredictorState& state, const int16_t* code_q13, const int16_t* coeff,
                      const int16_t* coeff_exp, bool taming, int16_t& gain_pitch_q14,
                      int16_t& gain_code_q1, ArithmeticFault& fault,
                      const kernels::KernelSet& kernels = kernels::ScalarKernels());

// The search of QuantizeGains over the preselected entries first..first+3
// of the first codebook and second..second+7 of the second: the pair (i, j)
// of the smallest error sum_k MulDpf16(aligned[k], t_k), added with
// saturation, with t = (g_p^2, g_p, g_c^2, g_c, g_c g_p) for g_p =
// GA[i][0] + GB[j][0] (Q14) and g_c = g0_gain gamma (gamma = (GA[i][1] +
// GB[j][1]) / 2, Q12); the first such pair on a tie. Under taming, pairs
// with g_p >= 0.9999 are skipped.
struct BestGainPair {
  int first;
  int second;
};
BestGainPair SearchGainCandidates(const SplitWords* aligned, int16_t g0_gain, int first, int second, bool taming,
                                  const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Decodes a gain index; for a bad frame the gains are attenuated from the
// previous ones and the predictor memory is updated as for an erasure.
struct GainDecoderState {
  GainPredictorState predictor;
  int16_t previous_pitch_q14 = 0;
  int16_t previous_code_q1 = 0;
};

void ResetGainDecoder(GainDecoderState& state);

void DecodeGains(GainDecoderState& state, int16_t index, const int16_t* code_q13, int16_t bad_frame,
                 int16_t& gain_pitch_q14, int16_t& gain_code_q1);

}  // namespace g729
