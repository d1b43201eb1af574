// Inactive frames at the decoder: a SID frame sets the noise's LSPs and
// level; an untransmitted frame keeps those of the last SID frame (or, when
// the SID frame after speech is missing, the level of the last speech
// frame's excitation); the level is smoothed towards the SID level as at the
// encoder, and the comfort noise built from the same seed (comfort_noise.h).
// An erased frame is concealed as speech after speech, and as an
// untransmitted frame after an inactive one.
#pragma once

#include <cstdint>
#include <span>

#include "codec_constants.h"
#include "g729/steps.h"

namespace g729 {

struct CngDecoderState {
  int16_t lsp_sid_q15[kLpOrder];  // LSPs of the last SID frame
  int16_t sid_gain_q3;            // level of the last SID frame
  int16_t current_gain_q3;        // smoothed level
  int16_t seed;                   // comfort-noise generator
  int16_t previous_frame_type;    // type decoded for the last frame
  // Energy of the last good speech frame's excitation, sum e^2 = saved
  // 2^shift, for a first SID frame that did not arrive.
  int16_t saved_energy;
  int16_t saved_energy_shift;
};

void ResetCngDecoder(CngDecoderState& state);

// The frame type to decode by: the record's type, or for an erased frame
// (bad-frame flag set) speech after speech (with the parity flagged) and
// untransmitted otherwise. Writes the type back into the record.
int16_t FrameTypeToDecode(const CngDecoderState& state, std::span<int16_t, kDecoderParameterWords> parameters);

struct DecoderState;

// An inactive frame (SID or untransmitted): the comfort noise in the current
// frame of the excitation buffer and the two LP filters (2 x 11, Q12).
void DecodeInactiveFrame(DecoderState& state, std::span<const int16_t, kDecoderParameterWords> parameters,
                         int16_t* a_q12);

// After a speech frame: its excitation energy (when it was good), the seed
// set back, and the frame type remembered. exc points at the frame's 80
// excitation samples.
void RecordSpeechFrame(CngDecoderState& state, const int16_t* exc, int16_t bad_frame);

}  // namespace g729
