// Comfort noise: the excitation of inactive frames, and the coding and
// decoding of those frames around it.
//
// Excitation: for each 40-sample subframe, random parameters as a speech
// coder would send them (a pitch delay 40..103 with a fraction, a pitch gain
// below 0.5, four pulse positions on the algebraic codebook's tracks with
// their signs) drawn from the codec's generator, plus 40 Gaussian samples
// (each the sum of 12 uniform draws). The Gaussian part is scaled to half
// the target rms level g, the adaptive-codebook vector of the random delay
// added with the random gain, and the gain x of the four pulses solved from
// 4 x^2 + 2 b x + c = 0 so that the subframe energy becomes 40 g^2 (b the
// signed sum of the samples at the pulse positions, c the energy so far
// minus the target); without a real root the adaptive part is dropped and
// the target lowered to 40 g^2 (1 - 0.5^2) * 4 for the Gaussian part alone.
// The root of smaller magnitude is taken, limited to +-5000.
//
// Encoder and decoder both run it, from the same seed (set back on every
// speech frame), so their excitation buffers stay equal; the encoder also
// feeds the random pitch gains and delays to its taming estimate.
//
// SID frames and untransmitted frames set the LP filter: the quantised SID
// LSPs (the last SID frame's for an untransmitted frame), interpolated with
// the previous frame's in the first subframe.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "lsp_quantizer.h"
#include "pitch.h"

namespace g729 {

inline constexpr int16_t kComfortNoiseMaxPulseGain = 5000;

// Fills exc[0..79] (the current frame of an excitation buffer with
// kExcitationHistory past samples before it) with comfort noise of level
// gain_q3. When taming is given, it is updated with each subframe's random
// pitch gain and delay.
void GenerateComfortNoise(int16_t gain_q3, int16_t* exc, int16_t& seed, TamingState* taming);

// Gaussian draw: (sum of 12 generator outputs) >> 7.
int16_t GaussianNoise(int16_t& seed);

// Integer square root of x >= 0 by 14 bisection steps (upper word result).
int16_t SquareRoot(int32_t x);

// The SID LSPs from a quantised residual and the predictor switch: composed
// with the noise predictor, pushed into the predictor memory, made stable
// and converted (Q15).
void FinishSidLsp(LspPredictorMemory& memory, int16_t switch_index, const int16_t* residual_q13,
                  int16_t* lsp_q15, LspStabilityCounts& counts);

// ---------------------------------------------------------------------------
// Encoder side (inactive frames of EncodeFrame).

struct EncoderState;

// SID decision and SID parameters: parameters[0] receives kFrameSid or
// kFrameUntransmitted, a SID frame's fields go to parameters[1..4]; the
// frame's two LP filters (2 x 11, Q12, from the SID LSPs) go to aq_q12, and
// the quantised LSP memory moves on. Must run before the comfort noise.
void CodeInactiveFrame(EncoderState& state, int16_t previous_vad, int16_t* parameters,
                       int16_t* aq_q12);

// The frame's comfort noise into the encoder's excitation buffer, at the
// level that CodeInactiveFrame set.
void EncoderComfortNoise(EncoderState& state, int16_t previous_vad);

// ---------------------------------------------------------------------------
// Decoder side (cng_decoder.cpp).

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

struct DecoderState;

// The frame type to decode by: word 1 of the record, or for an erased frame
// (word 0 set) speech after speech (with the parity flagged) and
// untransmitted otherwise. Writes the type back into word 1.
int16_t FrameTypeToDecode(DecoderState& state, int16_t* parameters);

// An inactive frame (SID or untransmitted, record words 1..5): the comfort
// noise in the current frame of the excitation buffer and the two LP filters
// (2 x 11, Q12).
void DecodeInactiveFrame(DecoderState& state, const int16_t* parameters, int16_t* a_q12);

// After a speech frame: its excitation energy (when it was good), the seed
// set back, and the frame type remembered. exc points at the frame's 80
// excitation samples.
void RecordSpeechFrame(CngDecoderState& state, const int16_t* exc, int16_t bad_frame);

}  // namespace g729
