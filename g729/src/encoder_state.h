// The encoder's state: one record per encoder object, built from the state of
// each stage. Nothing here is allocated per frame.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "dtx_encoder.h"
#include "g729/g729.h"
#include "gain_quantizer.h"
#include "highpass_filter.h"
#include "kernels/kernels.h"
#include "lp_analysis.h"
#include "lsp_quantizer.h"
#include "pitch.h"
#include "vad.h"

namespace g729 {

// Positions in the speech buffer: the analysis window covers all of it; the
// frame being coded starts 40 samples (the look-ahead) before the newest.
inline constexpr int kNewSpeechOffset = kSpeechBufferLength - kFrameLength;  // 160
inline constexpr int kSpeechOffset = kNewSpeechOffset - kLookahead;         // 120

struct EncoderState {
  const kernels::KernelSet* kernels;  // chosen once, when the encoder is created
  HighpassState input_filter;

  int16_t speech[kSpeechBufferLength];            // pre-processed speech
  int16_t wsp_buffer[kPitchMax + kFrameLength];   // weighted speech, for the open-loop pitch
  int16_t exc_buffer[kExcitationHistory + kFrameLength];  // past and current excitation

  LevinsonState levinson;
  int16_t lsp_old_q15[kLpOrder];            // unquantised LSPs of the last frame
  int16_t lsp_old_quantized_q15[kLpOrder];  // quantised LSPs of the last frame
  LspPredictorMemory lsp_memory;

  int16_t wsp_memory[kLpOrder];     // memory of the filter that makes the weighted speech
  int16_t target_memory[kLpOrder];  // error memory of the weighted synthesis filter
  int16_t sharp_q14;                // pitch sharpening gain (last quantised pitch gain)
  GainPredictorState gains;
  TamingState taming;

  // The encoder's own synthesis, a diagnostic.
  bool reconstruct = false;
  int16_t reconstruction_memory[kLpOrder];
  int16_t reconstruction[kFrameLength];

  // Voice-activity detection and discontinuous transmission.
  VadState vad;
  DtxEncoderState dtx;

  int16_t frame_counter;  // frames coded through Encoder::Encode
  CodecEvents events;
};

}  // namespace g729
