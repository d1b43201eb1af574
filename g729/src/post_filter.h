// Adaptive post-filter of the decoder: a long-term (pitch) post-filter on the
// residual of A(z/0.55), the short-term filter 1/A(z/0.7), tilt compensation
// with a first-order filter, and adaptive gain control that keeps the output
// at the energy of the unfiltered synthesis.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"

namespace g729 {

struct PostFilterState {
  int16_t residual_history[kPitchMax + kSubframeLength];  // residual of the last subframes
  int16_t synthesis_memory[kLpOrder];                     // memory of 1/A(z/0.7)
  int16_t tilt_memory = 0;                                // last input of the tilt filter
  int16_t past_gain_q12 = 4096;                           // gain control, smoothed (Q12)
};

void ResetPostFilter(PostFilterState& state);

// Post-filters the 80-sample frame at `frame` in place; frame[-10..-1] are the
// last samples of the previous frame's synthesis. lp holds the two subframes'
// filters (2 x 11, Q12), delays their integer pitch delays. The pitch stage
// runs only when `speech` is set. Afterwards frame[-10..-1] hold the last 10
// unfiltered samples of this frame.
void PostFilterFrame(PostFilterState& state, int16_t* frame, const int16_t* lp_q12,
                     const int16_t* delays, bool speech, ArithmeticFault& fault);

}  // namespace g729
