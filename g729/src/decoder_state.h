// The decoder's state: one record per decoder object, built from the state of
// each stage. Nothing here is allocated per frame.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "cng_decoder.h"
#include "g729/steps.h"
#include "gain_quantizer.h"
#include "highpass_filter.h"
#include "kernels/kernels.h"
#include "lsp_quantizer.h"
#include "post_filter.h"

namespace g729 {

inline constexpr int16_t kConcealmentSeedInit = 21845;
inline constexpr int16_t kInitialPitchDelay = 60;

struct DecoderState {
  const kernels::KernelSet* kernels;  // chosen once, when the decoder is created
  int16_t exc_buffer[kExcitationHistory + kFrameLength];  // past and current excitation
  int16_t synthesis_memory[kLpOrder];                     // memory of 1/A(z)
  int16_t sharp_q14;
  int16_t old_t0;                 // delay to repeat when a delay is lost
  int16_t lsp_old_q15[kLpOrder];  // LSPs of the last frame
  LspDecoderState lsp;
  GainDecoderState gains;
  int16_t seed;                   // random codebook indices of erased frames

  CngDecoderState cng;            // inactive frames

  PostFilterState post_filter;
  HighpassState output_filter;

  // History words for Decode(), which keeps its own synthesis buffer.
  int16_t frame_buffer[kPostFilterHistoryWords + kFrameLength];
  CodecEvents events;
};

}  // namespace g729
