// Second-order high-pass filters at the codec's input and output.
//
// Input (encoder pre-processing): a 140 Hz high-pass whose numerator is
// halved, so the filter also scales the signal by 1/2 against overload in the
// encoder. Output (decoder post-processing): a 100 Hz high-pass whose
// numerator is doubled, restoring the level. Both are direct form II
// transposed in the recursion y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2]
// + a1 y[n-1] + a2 y[n-2], with y kept in double precision (hi, lo words).
#pragma once

#include <cstdint>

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

}  // namespace g729
