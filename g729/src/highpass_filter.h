// Second-order high-pass filters at the codec's input and output.
//
// Input (encoder pre-processing): a 140 Hz high-pass whose numerator is
// halved, so the filter also scales the signal by 1/2 against overload in the
// encoder. Output (decoder post-processing): a 100 Hz high-pass whose
// numerator is doubled, restoring the level. Both run the direct-form
// recursion
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]
// with the coefficients in Q12 (input) or Q13 (output) and the past outputs
// y kept in double precision (hi, lo words) so that the poles close to the
// unit circle keep their accuracy.
#pragma once

#include <array>
#include <cstdint>

#include "fixed_point.h"

namespace g729 {

struct HighpassState {
  int16_t y1_hi = 0, y1_lo = 0;  // y[n-1], double precision
  int16_t y2_hi = 0, y2_lo = 0;  // y[n-2]
  int16_t x1 = 0, x2 = 0;        // x[n-1], x[n-2]
};

inline void ResetHighpass(HighpassState& state) { state = HighpassState{}; }

// 140 Hz high-pass and scaling by 1/2, in place (coefficients Q12).
void PreprocessInput(HighpassState& state, int16_t* signal, int length);

// 100 Hz high-pass and scaling by 2, in place (coefficients Q13).
void PostprocessOutput(HighpassState& state, int16_t* signal, int length);

// One step of the recursion shared by both filters: the sum
//   a1 y[n-1] + a2 y[n-2] + b0 x + b1 x[n-1] + b2 x[n-2]
// accumulated in that order (coefficients in Q(15 - q_shift)), brought to
// Q31 (a Q15 sample in the upper word) by the left shift `q_shift`; the state
// moves on by one sample with y[n] taken from that value. Returns y[n].
inline int32_t HighpassStep(HighpassState& state, int16_t x, const std::array<int16_t, 3>& num,
                            const std::array<int16_t, 3>& den, int q_shift) {
  int32_t acc = MulDpf16(state.y1_hi, state.y1_lo, den[1]);
  acc = AddSat32(acc, MulDpf16(state.y2_hi, state.y2_lo, den[2]));
  acc = MacQ15(acc, x, num[0]);
  acc = MacQ15(acc, state.x1, num[1]);
  acc = MacQ15(acc, state.x2, num[2]);
  acc = ShiftLeftSat32(acc, q_shift);
  state.x2 = state.x1;
  state.x1 = x;
  state.y2_hi = state.y1_hi;
  state.y2_lo = state.y1_lo;
  const SplitWords y = SplitDpf(acc);
  state.y1_hi = y.hi;
  state.y1_lo = y.lo;
  return acc;
}

}  // namespace g729
