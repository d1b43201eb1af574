// The 17-bit algebraic codebook: four signed unit pulses on the tracks
// {0,5,..,35}, {1,6,..,36}, {2,7,..,37} and {3,8,..,38} / {4,9,..,39}
// (13 position bits, 4 sign bits), searched with the depth-first tree of the
// reduced-complexity coder, with the pitch sharpening filter 1/(1 - b z^-T)
// folded into the impulse response.
#pragma once

#include <cstdint>

#include "codec_constants.h"

namespace g729 {

inline constexpr int kCodebookPulses = 4;
inline constexpr int kTrackPositions = 8;  // positions per track (per subtrack for the last)
// Pulse amplitudes in Q13: the Q15 words +32767 / -32768 shifted right by 2.
inline constexpr int16_t kPulsePositiveQ13 = 8191;
inline constexpr int16_t kPulseNegativeQ13 = -8192;

// Searches the codebook for target x with impulse response h (Q12) and delay
// t0, sharpening gain `sharp` (Q14). Writes the code vector (Q13, sharpened),
// its filtered version y (Q12) and the sign index; returns the position index.
int16_t SearchFixedCodebook(const int16_t* x, const int16_t* h, int16_t t0, int16_t sharp_q14,
                            int16_t* code_q13, int16_t* y_q12, int16_t& sign_index);

// Unsharpened code vector (Q13) from its sign and position indices.
void DecodeFixedCodebook(int16_t sign_index, int16_t position_index, int16_t* code_q13);

// code[n] += b * code[n - t0] for n >= t0 (b = sharp in Q14).
void SharpenCode(int16_t* code_q13, int16_t t0, int16_t sharp_q14);

}  // namespace g729
