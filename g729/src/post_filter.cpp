// Adaptive post-filter, run on each 40-sample subframe of the decoded frame.
//
// With the subframe's LP filter A(z), the synthesis s(n) is filtered by
// A(z/0.55) to the residual r(n); the long-term stage (speech frames only)
// turns r(n) into p(n); the tilt filter 1 - g z^-1 with
//   g = 0.8 * rh(1) / rh(0) when rh(1) > 0, else 0,
// where rh is the autocorrelation of the first 22 samples of the impulse
// response of A(z/0.55) / A(z/0.7), compensates the spectral tilt; the
// short-term filter 1/A(z/0.7) gives sf(n). The gain control then scales
// sf(n) towards the energy of s(n):
//   G = sqrt(sum s^2 / sum sf^2),  g(n) = 0.9 g(n-1) + 0.1 G,
//   out(n) = g(n) sf(n),
// with g in Q12 carried from subframe to subframe.
#include "post_filter.h"

#include <algorithm>

#include "fixed_point.h"
#include "lp_filter.h"

namespace g729 {
namespace {

inline constexpr int16_t kNumeratorGammaQ15 = 18022;    // gamma_n = 0.55
inline constexpr int16_t kDenominatorGammaQ15 = 22938;  // gamma_d = 0.70
inline constexpr int16_t kTiltFactorQ15 = 26214;        // 0.8
inline constexpr int16_t kGainSmoothingQ15 = 29491;     // 0.9, weight of the past gain
inline constexpr int16_t kGainUpdateQ15 = kMax16 - kGainSmoothingQ15;  // 0.1
inline constexpr int16_t kInitialGainQ12 = 4096;        // 1.0
inline constexpr int kTiltResponseLength = 22;          // samples of the impulse response
inline constexpr int kSearchHalfWidth = 3;              // delays T-3 .. T+3

// Tilt factor g (Q15) from the impulse response of A(z/0.55) / A(z/0.7).
int16_t TiltFactor(const int16_t* numerator_q12, const int16_t* denominator_q12,
                   ArithmeticFault& fault, const kernels::KernelSet& kernels) {
  int16_t response[kTiltResponseLength] = {};
  std::copy(numerator_q12, numerator_q12 + kLpCoefficients, response);
  int16_t zero_memory[kLpOrder] = {};
  SynthesisFilter(denominator_q12, response, response, kTiltResponseLength, zero_memory, false, kernels);

  // Energy sum 2 h^2 as a 64-bit sum capped at 2^31 - 1 (non-negative terms:
  // the saturating steps give the same). Each partial sum of the neighbour
  // correlation sum 2 h[i] h[i+1] is at most sum (h[i]^2 + h[i+1]^2) <=
  // sum 2 h^2 in magnitude (2 |a b| <= a^2 + b^2), so while that energy fits
  // 32 bits the correlation is a plain sum; else it takes saturating steps.
  int64_t wide_energy = 0;
  for (int i = 0; i < kTiltResponseLength; ++i) wide_energy += 2 * (int64_t{response[i]} * response[i]);
  const int16_t r0 = High16(CapNonNegativeSum(wide_energy));
  int32_t acc = 0;
  if (wide_energy <= kMax32) {
    for (int i = 0; i < kTiltResponseLength - 1; ++i) acc += 2 * (int32_t{response[i]} * response[i + 1]);
  } else {
    for (int i = 0; i < kTiltResponseLength - 1; ++i) acc = MacQ15(acc, response[i], response[i + 1]);
  }
  const int16_t r1 = High16(acc);
  if (r1 <= 0) return 0;
  return DivQ15(MulQ15(r1, kTiltFactorQ15), r0, fault);
}

// x(n) -= g x(n-1) over the subframe, x(-1) from the memory, in place.
void CompensateTilt(int16_t* x, int16_t factor_q15, int16_t& memory) {
  const int16_t last = x[kSubframeLength - 1];
  for (int n = kSubframeLength - 1; n > 0; --n) x[n] = SubSat16(x[n], MulQ15(factor_q15, x[n - 1]));
  x[0] = SubSat16(x[0], MulQ15(factor_q15, memory));
  memory = last;
}

// Energy of the subframe, sum (x/4)^2, accumulated as 2 (x/4)^2: a 64-bit
// sum of the non-negative terms capped at 2^31 - 1, which the saturating
// steps give (40 full-scale terms of 2^27 reach it).
int32_t ScaledEnergy(const int16_t* x) {
  int64_t energy = 0;
  for (int n = 0; n < kSubframeLength; ++n) {
    const int32_t v = x[n] >> 2;
    energy += 2 * (v * v);
  }
  return CapNonNegativeSum(energy);
}

// Scales the filtered subframe towards the energy of the unfiltered one.
void ControlGain(const int16_t* unfiltered, int16_t* filtered, int16_t& past_gain_q12,
                 ArithmeticFault& fault) {
  int32_t energy = ScaledEnergy(filtered);
  if (energy == 0) {
    past_gain_q12 = 0;
    return;
  }
  // Filtered energy normalised one bit below full scale, so that it stays
  // below the normalised unfiltered energy in the division.
  int16_t exponent = static_cast<int16_t>(NormShift32(energy) - 1);
  const int16_t filtered_energy = RoundToHigh16(ShiftLeftSat32(energy, exponent));

  int16_t update_q12 = 0;  // 0.1 G
  energy = ScaledEnergy(unfiltered);
  if (energy != 0) {
    const int16_t shift = NormShift32(energy);
    const int16_t unfiltered_energy = RoundToHigh16(ShiftLeftSat32(energy, shift));
    exponent = static_cast<int16_t>(exponent - shift);
    // ratio = sum sf^2 / sum s^2 in Q22, then G = 1/sqrt(ratio) in Q12.
    int32_t ratio = DivQ15(filtered_energy, unfiltered_energy, fault);
    ratio = ShiftLeftSat32(ratio, 7);
    ratio = ShiftRight32(ratio, exponent);
    const int16_t gain_q12 = RoundToHigh16(ShiftLeftSat32(InvSqrtQ30(ratio), 9));
    update_q12 = MulQ15(gain_q12, kGainUpdateQ15);
  }

  int16_t gain_q12 = past_gain_q12;
  for (int n = 0; n < kSubframeLength; ++n) {
    gain_q12 = AddSat16(MulQ15(gain_q12, kGainSmoothingQ15), update_q12);
    filtered[n] = High16(ShiftLeftSat32(MulQ15To32(filtered[n], gain_q12), 3));
  }
  past_gain_q12 = gain_q12;
}

}  // namespace

void ResetPostFilter(PostFilterState& state) {
  std::fill(std::begin(state.residual), std::end(state.residual), int16_t{0});
  std::fill(std::begin(state.scaled_residual), std::end(state.scaled_residual), int16_t{0});
  std::fill(std::begin(state.synthesis_memory), std::end(state.synthesis_memory), int16_t{0});
  state.tilt_memory = 0;
  state.past_gain_q12 = kInitialGainQ12;
}

void PostFilterFrame(PostFilterState& state, int16_t* frame, const int16_t* lp_q12,
                     const int16_t* delays, bool speech, ArithmeticFault& fault,
                     const kernels::KernelSet& kernels) {
  int16_t filtered[kFrameLength];
  int16_t* residual = state.residual + kPostFilterResidualHistory;
  int16_t* scaled_residual = state.scaled_residual + kPostFilterResidualHistory;

  for (int sub = 0; sub < kSubframes; ++sub) {
    const int16_t* a_q12 = lp_q12 + sub * kLpCoefficients;
    const int16_t* synthesis = frame + sub * kSubframeLength;
    int16_t* out = filtered + sub * kSubframeLength;

    int16_t numerator_q12[kLpCoefficients];
    int16_t denominator_q12[kLpCoefficients];
    WeightCoefficients(a_q12, kNumeratorGammaQ15, numerator_q12);
    WeightCoefficients(a_q12, kDenominatorGammaQ15, denominator_q12);

    ResidualFilter(numerator_q12, synthesis, residual, kSubframeLength, kernels);
    for (int n = 0; n < kSubframeLength; ++n) scaled_residual[n] = ShiftRight16(residual[n], 2);

    if (speech) {
      // Search range T-3 .. T+3, moved down to end at kPitchMax.
      int delay_min = delays[sub] - kSearchHalfWidth;
      int delay_max = delay_min + 2 * kSearchHalfWidth;
      if (delay_max > kPitchMax) {
        delay_max = kPitchMax;
        delay_min = delay_max - 2 * kSearchHalfWidth;
      }
      LongTermPostFilter(residual, scaled_residual, delay_min, delay_max, out, fault, kernels);
    } else {
      std::copy(residual, residual + kSubframeLength, out);
    }

    CompensateTilt(out, TiltFactor(numerator_q12, denominator_q12, fault, kernels), state.tilt_memory);
    SynthesisFilter(denominator_q12, out, out, kSubframeLength, state.synthesis_memory, true, kernels);
    ControlGain(synthesis, out, state.past_gain_q12, fault);

    // Shift the residual history by one subframe.
    std::copy(residual + kSubframeLength - kPostFilterResidualHistory, residual + kSubframeLength,
              state.residual);
    std::copy(scaled_residual + kSubframeLength - kPostFilterResidualHistory,
              scaled_residual + kSubframeLength, state.scaled_residual);
  }

  std::copy(frame + kFrameLength - kLpOrder, frame + kFrameLength, frame - kLpOrder);
  std::copy(filtered, filtered + kFrameLength, frame);
}

}  // namespace g729
