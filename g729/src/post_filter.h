// Adaptive post-filter of the decoder: a long-term (pitch) post-filter on the
// residual of A(z/0.55), tilt compensation with a first-order filter, the
// short-term filter 1/A(z/0.7), and adaptive gain control that keeps the
// output at the energy of the unfiltered synthesis.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"
#include "kernels/kernels.h"

namespace g729 {

// Residual samples the long-term stage can reach back: the largest delay.
inline constexpr int kPostFilterResidualHistory = kPitchMax;
inline constexpr int kPostFilterResidualBuffer = kPostFilterResidualHistory + kSubframeLength;

struct PostFilterState {
  // Residual r(n) of the synthesis through A(z/0.55): kPitchMax past samples,
  // then the current subframe.
  int16_t residual[kPostFilterResidualBuffer];
  // The same residual divided by 4, for the correlations of the delay search.
  int16_t scaled_residual[kPostFilterResidualBuffer];
  int16_t synthesis_memory[kLpOrder];  // last outputs of 1/A(z/0.7)
  int16_t tilt_memory = 0;             // last input of the tilt filter 1 - g z^-1
  int16_t past_gain_q12 = 4096;        // smoothed gain of the gain control (Q12)
};

void ResetPostFilter(PostFilterState& state);

// Post-filters the 80-sample frame at `frame` in place; frame[-10..-1] are the
// last samples of the previous frame's synthesis. lp holds the two subframes'
// filters (2 x 11, Q12), delays their integer pitch delays. The pitch stage
// runs only when `speech` is set. Afterwards frame[-10..-1] hold the last 10
// unfiltered samples of this frame.
void PostFilterFrame(PostFilterState& state, int16_t* frame, const int16_t* lp_q12,
                     const int16_t* delays, bool speech, ArithmeticFault& fault,
                     const kernels::KernelSet& kernels = kernels::ScalarKernels());

// The delay search of the long-term stage: the delay T in [delay_min,
// delay_max] of the largest correlation R(T) = 2 sum r'(n) r'(n-T) of the
// scaled residual (the first on ties), E(T) = 1 + 2 sum r'(n-T)^2 and
// E0 = 1 + 2 sum r'(n)^2, each as the sequence of saturating MacQ15 steps.
// While twice the energy of every sample the search reads, plus 1, fits 32
// bits, no partial sum can saturate (by Cauchy-Schwarz each is at most that
// energy) and the sums are plain dot products.
struct LongTermCorrelations {
  int delay;
  int32_t correlation;
  int32_t delayed_energy;
  int32_t energy;
};
LongTermCorrelations SearchLongTermDelay(const int16_t* scaled_residual, int delay_min, int delay_max,
                                         const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Long-term stage of one subframe: picks the delay T in [delay_min,
// delay_max] with the largest correlation of the scaled residual, and writes
// out[n] = (r(n) + g * 0.5 * r(n-T)) / (1 + g * 0.5), or r(n) unchanged when
// the prediction gain is below 3 dB. residual and scaled_residual point at
// the subframe's first sample with delay_max past samples readable before it.
void LongTermPostFilter(const int16_t* residual, const int16_t* scaled_residual, int delay_min,
                        int delay_max, int16_t* out, ArithmeticFault& fault,
                        const kernels::KernelSet& kernels = kernels::ScalarKernels());

}  // namespace g729
