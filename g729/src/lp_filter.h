// Direct-form LP filters shared by the encoder, the decoder and the
// post-filter: the synthesis filter 1/A(z), the analysis (residual) filter
// A(z), and the bandwidth expansion A(z/gamma).
//
// A(z) = 1 + a[1] z^-1 + ... + a[10] z^-10 with a[] in Q12 (a[0] = 4096).
// Both filters accumulate in Q13 (2 * Q12 * Q0), shift left by 3 to Q16 and
// round to the upper word, saturating at each step.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "kernels/kernels.h"

namespace g729 {

// The longest block either filter is run on.
inline constexpr int kMaxFilterBlock = kFrameLength;
static_assert(kMaxFilterBlock <= kernels::kMaxSynthesisBlock);

// y[n] = x[n] - sum_{j=1..10} a[j] y[n-j], for n = 0..length-1, with the
// previous outputs y[-10..-1] taken from mem[0..9]. x and y may be the same
// array. When update_memory is set, mem receives the last 10 outputs.
// Returns true when an operation of the filter saturated (the decoder then
// scales its excitation down and filters again).
bool SynthesisFilter(const int16_t* a_q12, const int16_t* x, int16_t* y, int length,
                     int16_t* mem, bool update_memory,
                     const kernels::KernelSet& kernels = kernels::ScalarKernels());

// y[n] = sum_{j=0..10} a[j] x[n-j], n = 0..length-1; x[-10..-1] must be
// readable (the caller's buffer holds the past input before x).
void ResidualFilter(const int16_t* a_q12, const int16_t* x, int16_t* y, int length,
                    const kernels::KernelSet& kernels = kernels::ScalarKernels());

// ap[i] = a[i] * gamma^i, i = 0..10, gamma in Q15, each power rounded.
void WeightCoefficients(const int16_t* a_q12, int16_t gamma_q15, int16_t* ap_q12);

// Backward-filtered target of a subframe: d[n] = sum_{i=n..39} x[i] h[i-n],
// the correlation of the target x with the impulse response h (Q12). The
// 32-bit sums are scaled by one common shift so that the largest fits 13 bits
// (and never shifted left by more than 2).
void BackwardFilterTarget(const int16_t* h_q12, const int16_t* x, int16_t* d,
                          const kernels::KernelSet& kernels = kernels::ScalarKernels());

}  // namespace g729
