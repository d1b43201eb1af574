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

#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"

namespace g729 {

inline constexpr int kLspMaOrder = 4;  // frames of MA prediction memory

// Memory of the MA predictor: the quantised residual LSF vectors of the last
// four frames (Q13), newest first.
struct LspPredictorMemory {
  int16_t freq_prev_q13[kLspMaOrder][kLpOrder];
};

void ResetLspPredictorMemory(LspPredictorMemory& memory);

// Corrections made by the stability rule (lowest below its bound, highest
// above its bound), counted for the owner to report.
struct LspStabilityCounts {
  int low = 0;
  int high = 0;
};

// Quantises the LSPs (Q15): quantised LSPs and field indices [0], [1].
void QuantizeLsp(LspPredictorMemory& memory, const int16_t* lsp_q15, int16_t* lsp_quantized_q15,
                 int16_t* indices, LspStabilityCounts& counts);

struct LspDecoderState {
  LspPredictorMemory memory;
  int16_t previous_switch = 0;       // MA predictor of the last good frame
  int16_t previous_lsf_q13[kLpOrder];  // quantised LSFs of the last frame
};

void ResetLspDecoder(LspDecoderState& state);

// Decodes fields 1 and 2 (indices[0], [1]) into LSPs (Q15); when `erased` is
// not 0, repeats the previous LSFs instead and updates the predictor memory
// as if they had been received.
void DecodeLsp(LspDecoderState& state, const int16_t* indices, int16_t* lsp_q15, int16_t erased,
               LspStabilityCounts& counts);

// Building blocks shared with the SID quantiser of the comfort-noise coder.

// lsf = (1 - sum pred) * residual + sum pred[k] * memory[k] for predictor
// `switch_index`, Q13.
void ComposeLsfFromResidual(const LspPredictorMemory& memory, int switch_index,
                            const int16_t* residual_q13, int16_t* lsf_q13);

// The residual that would give lsf under predictor `switch_index`, Q13.
void ExtractResidualFromLsf(const LspPredictorMemory& memory, int switch_index,
                            const int16_t* lsf_q13, int16_t* residual_q13);

// Pushes a residual into the memory (oldest frame dropped).
void PushLspPredictorMemory(LspPredictorMemory& memory, const int16_t* residual_q13);

// Ordering and minimum distance between neighbours, then the bounds of the
// lowest and highest LSF.
void StabilizeLsf(int16_t* lsf_q13, LspStabilityCounts& counts);

}  // namespace g729
