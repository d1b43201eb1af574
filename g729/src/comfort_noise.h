// Comfort noise, what the encoder and the decoder share of it: the
// excitation of inactive frames, its level's smoothing, and the SID LSPs
// rebuilt from a quantised residual. The encoder's side (SID decision and
// coding) is the DTX encoder's (dtx_encoder.h), the decoder's side
// cng_decoder.h.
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
// the previous frame's in the first subframe. The level follows the SID
// level: set to it on the first inactive frame, smoothed as
// g = 7/8 g + 1/8 g_sid later.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "lsp_quantizer.h"
#include "pitch.h"

namespace g729 {

inline constexpr int16_t kComfortNoiseMaxPulseGain = 5000;
// Seed of the comfort-noise generator, set back on every speech frame.
inline constexpr int16_t kComfortNoiseSeedInit = 11111;

// Fills exc[0..79] (the current frame of an excitation buffer with
// kExcitationHistory past samples before it) with comfort noise of level
// gain_q3. When taming is given, it is updated with each subframe's random
// pitch gain and delay.
void GenerateComfortNoise(int16_t gain_q3, int16_t* exc, int16_t& seed, TamingState* taming,
                          const kernels::KernelSet& kernels = kernels::ScalarKernels());

// Gaussian draw: (sum of 12 generator outputs) >> 7.
int16_t GaussianNoise(int16_t& seed);

// Integer square root of x >= 0 by 14 bisection steps (upper word result).
int16_t SquareRoot(int32_t x);

// The level of the frame's comfort noise (Q3): the SID level on the first
// inactive frame, else 7/8 current + 1/8 SID level.
int16_t SmoothComfortNoiseGain(int16_t current_q3, int16_t sid_q3, bool first_inactive);

// The SID LSPs from a quantised residual and the predictor switch: composed
// with the noise predictor, pushed into the predictor memory, made stable
// and converted (Q15).
void FinishSidLsp(LspPredictorMemory& memory, int16_t switch_index, const int16_t* residual_q13,
                  int16_t* lsp_q15, LspStabilityCounts& counts);

}  // namespace g729
