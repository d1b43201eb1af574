// LSP quantiser: switched fourth-order MA prediction of the LSFs, a 7-bit
// first-stage codebook and two 5-bit second-stage split codebooks (lower and
// upper five LSFs), searched with a weighted distance, and the rules that keep
// the quantised LSFs ordered and spaced. Field 1 of a speech frame carries
// the predictor switch (bit 7) and the first-stage index; field 2 the two
// second-stage indices (5 + 5 bits).
//
// The decoder runs the same reconstruction; its erasure rule repeats the
// previous frame's LSFs and moves the predictor memory on with them.
#pragma once

#include <array>
#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"
#include "kernels/kernels.h"

namespace g729 {

inline constexpr int kLspMaOrder = 4;        // frames of MA prediction memory
inline constexpr int kLspPredictors = 2;     // switched MA predictors
inline constexpr int kLspStage1Size = 128;   // rows of the first-stage codebook (7 bits)
inline constexpr int kLspStage2Size = 32;    // rows of each second-stage half (5 bits)
inline constexpr int kLspSplit = 5;          // LSFs 0..4 form the lower half, 5..9 the upper
inline constexpr int kLspStage1Bits = 7;
inline constexpr int kLspStage2Bits = 5;

// Minimum distances (Q13 radians) of the rearrangement between the codebook
// stages, and the stability rule's bounds.
inline constexpr int16_t kLspRearrangeGap1Q13 = 10;   // 0.0012
inline constexpr int16_t kLspRearrangeGap2Q13 = 5;    // 0.0006
inline constexpr int16_t kLsfMinDistanceQ13 = 321;    // 0.0392, between neighbours
inline constexpr int16_t kLsfLowLimitQ13 = 40;        // 0.005 rad, lowest LSF
inline constexpr int16_t kLsfHighLimitQ13 = 25681;    // 3.135 rad, highest LSF

// One MA predictor: kLspMaOrder rows of kLpOrder coefficients, Q15.
using LspMaPredictor = std::array<std::array<int16_t, kLpOrder>, kLspMaOrder>;

// Memory of the MA predictor: the quantised residual LSF vectors of the last
// four frames (Q13), newest first.
struct LspPredictorMemory {
  int16_t residual_history_q13[kLspMaOrder][kLpOrder];
};

void ResetLspPredictorMemory(LspPredictorMemory& memory);

// Corrections made by the stability rule (lowest below its bound, highest
// above its bound), counted for the owner to report.
struct LspStabilityCounts {
  int low = 0;
  int high = 0;
};

// Quantises the LSPs (Q15): quantised LSPs and field indices [0], [1].
// Converts to LSFs, runs QuantizeLsf and converts back.
void QuantizeLsp(LspPredictorMemory& memory, const int16_t* lsp_q15, int16_t* lsp_quantized_q15,
                 int16_t* indices, LspStabilityCounts& counts,
                 const kernels::KernelSet& kernels = kernels::ScalarKernels());

// The quantiser in the LSF domain (Q13 radians): quantised LSFs, indices
// [0] = (switch << 7) | first-stage index, [1] = (lower << 5) | upper; the
// memory moves on by the chosen residual.
void QuantizeLsf(LspPredictorMemory& memory, const int16_t* lsf_q13, int16_t* lsf_quantized_q13,
                 int16_t* indices, LspStabilityCounts& counts,
                 const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Weights of the weighted distance (normalised so that the largest has its
// top bit at bit 14): w_i = 1 when d_i = lsf[i+1] - lsf[i-1] - 1 > 0, else
// 10 d_i^2 + 1, with lsf[-1] = 0.04 pi and lsf[10] = 0.92 pi; w_4 and w_5
// times 1.2.
void ComputeLsfWeights(const int16_t* lsf_q13, int16_t* weights);

struct LspDecoderState {
  LspPredictorMemory memory;
  int16_t previous_switch = 0;         // MA predictor of the last good frame
  int16_t previous_lsf_q13[kLpOrder];  // quantised LSFs of the last frame
};

void ResetLspDecoder(LspDecoderState& state);

// Decodes fields 1 and 2 (indices[0], [1]) into LSPs (Q15); when `erased` is
// not 0, repeats the previous LSFs instead and updates the predictor memory
// as if they had been received.
void DecodeLsp(LspDecoderState& state, const int16_t* indices, int16_t* lsp_q15, int16_t erased,
               LspStabilityCounts& counts);

// The LSF-domain part of DecodeLsp (Q13 radians).
void DecodeLsf(LspDecoderState& state, const int16_t* indices, int16_t* lsf_q13, int16_t erased,
               LspStabilityCounts& counts);

// Building blocks shared with the SID quantiser of the comfort-noise coder.

// lsf = (1 - sum pred) * residual + sum pred[k] * memory[k], Q13, for an
// explicit predictor (Q15) and its 1 - sum (Q15).
void ComposeLsfFromResidual(const LspPredictorMemory& memory, const LspMaPredictor& predictor_q15,
                            const int16_t* predictor_sum_q15, const int16_t* residual_q13,
                            int16_t* lsf_q13);

// The same for predictor `switch_index` of the speech quantiser.
void ComposeLsfFromResidual(const LspPredictorMemory& memory, int switch_index,
                            const int16_t* residual_q13, int16_t* lsf_q13);

// residual = (lsf - sum pred[k] * memory[k]) / (1 - sum pred), Q13, for an
// explicit predictor (Q15) and the inverse of its 1 - sum (Q12).
void ExtractResidualFromLsf(const LspPredictorMemory& memory, const LspMaPredictor& predictor_q15,
                            const int16_t* predictor_sum_inv_q12, const int16_t* lsf_q13,
                            int16_t* residual_q13);

// The same for predictor `switch_index` of the speech quantiser.
void ExtractResidualFromLsf(const LspPredictorMemory& memory, int switch_index,
                            const int16_t* lsf_q13, int16_t* residual_q13);

// Pushes a residual into the memory (oldest frame dropped).
void PushLspPredictorMemory(LspPredictorMemory& memory, const int16_t* residual_q13);

// The rearrangement between codebook stages: for each neighbour pair
// (j - 1, j), first <= j < last, closer than gap (or reversed), both move
// apart by half of (buf[j-1] - buf[j] + gap), Q13.
void RearrangeLsfPairs(int16_t* buf_q13, int16_t gap_q13, int first, int last);

// First-stage row plus the lower (elements 0..4) and upper (5..9) rows of
// the second-stage codebook, without rearrangement, Q13.
void SumLspCodebookRows(int stage1_index, int lower_index, int upper_index, int16_t* residual_q13);

// The quantised residual of an index triple: SumLspCodebookRows, then the
// rearrangement over all ten with the first gap and again with the second.
void ReconstructLspResidual(int stage1_index, int lower_index, int upper_index,
                            int16_t* residual_q13);

// One ordering pass (a neighbour pair out of order is swapped), the lower
// bound of the lowest LSF, the minimum distance between neighbours (each
// raised to its lower neighbour plus the distance), then the upper bound of
// the highest LSF; corrections of the two bounds are counted.
void StabilizeLsf(int16_t* lsf_q13, LspStabilityCounts& counts);

}  // namespace g729
