// Pitch analysis and the adaptive codebook.
//
// Open loop: once per frame, the delay that maximises the normalised
// correlation of the weighted speech, searched in three ranges (20..39,
// 40..79, 80..143) on the even samples with a preference for delays that are
// submultiples. Closed loop (each subframe): the integer delay near the open
// loop one that maximises the correlation of the backward-filtered target
// with the past excitation, then the fractions -1/3, 0, +1/3 around it. The
// adaptive codebook vector is the past excitation at a fractional delay,
// interpolated with a Hamming-windowed sinc. Delays are coded with 8 bits in
// the first subframe (1/3 resolution up to 84 2/3, integers beyond) and 5 bits
// relative to the first in the second.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"
#include "kernels/kernels.h"

namespace g729 {

// Open-loop delay of the frame; wsp points at the current frame of the
// weighted speech, with kPitchMax past samples before it; length <=
// kFrameLength.
int16_t OpenLoopPitch(const int16_t* wsp, int length,
                      const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Adaptive codebook vector: exc[0..length-1] = past excitation exc[-t0 ...]
// interpolated at delay t0 + frac/3 (frac in -1, 0, 1). exc must have
// kExcitationHistory readable samples before it. For delays shorter than
// length the vector is built recursively from its own start. length <=
// kFrameLength.
void AdaptiveCodebookVector(int16_t* exc, int16_t t0, int16_t frac, int length,
                            const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Closed-loop delay in [t0_min, t0_max] with its fraction; the adaptive
// codebook vector of the chosen delay is left in exc[0..39].
int16_t ClosedLoopPitch(int16_t* exc, const int16_t* target, const int16_t* h, int16_t t0_min,
                        int16_t t0_max, int subframe, int16_t& frac,
                        const kernels::KernelSet& kernels = kernels::ScalarKernels());

// The integer delay of the closed-loop search: the t in [t0_min, t0_max]
// of the largest saturating correlation 2 sum d[n] exc[n-t] (the first on a
// tie); exc has t0_max readable samples before it.
int16_t BestIntegerDelay(const int16_t* d, const int16_t* exc, int16_t t0_min, int16_t t0_max,
                         const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Search range of the first subframe from the open-loop delay.
void FirstSubframeRange(int16_t open_loop, int16_t& t0_min, int16_t& t0_max);

// Delay index of a subframe; after the first subframe, t0_min and t0_max
// become the range of the second.
int16_t EncodePitchDelay(int16_t t0, int16_t frac, int16_t& t0_min, int16_t& t0_max, int subframe);

// Delay and fraction from an index; for the second subframe t0_first is the
// first subframe's integer delay.
void DecodePitchDelay(int16_t index, int subframe, int16_t t0_first, int16_t& t0, int16_t& frac);

// Pitch gain (Q14, 0..1.2) for target x and filtered adaptive vector y,
// <x,y>/<y,y>. correlations receives <y,y> and its exponent, then <x,y> and
// its exponent (each mantissa normalised, sum = mantissa * 2^exponent; for
// <x,y> <= 0 the exponent is -15), for the gain quantiser. A division outside
// DivQ15's domain is recorded in fault.
int16_t PitchGain(const int16_t* x, const int16_t* y, int16_t* correlations, ArithmeticFault& fault,
                  const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Taming: an estimate of the excitation's error energy per delay zone, so
// that the pitch gain can be limited when the long-term filter would build
// up errors.
struct TamingState {
  int32_t exc_err[4];  // Q14, per zone of 40 delays, newest subframe first
};

void ResetTaming(TamingState& state);

// True when the pitch gain must be limited for delay t0 + frac/3.
bool TamingNeeded(const TamingState& state, int16_t t0, int16_t frac);

// Update with the quantised pitch gain (Q14) of the subframe.
void UpdateTaming(TamingState& state, int16_t gain_pitch_q14, int16_t t0);

}  // namespace g729
