// The 17-bit algebraic codebook: four signed unit pulses on the tracks
// {0,5,..,35}, {1,6,..,36}, {2,7,..,37} and {3,8,..,38} / {4,9,..,39}
// (13 position bits, 4 sign bits), searched with the depth-first tree of the
// reduced-complexity coder, with the pitch sharpening filter 1/(1 - b z^-T)
// folded into the impulse response.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec_constants.h"
#include "kernels/kernels.h"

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
                            int16_t* code_q13, int16_t* y_q12, int16_t& sign_index,
                            const kernels::KernelSet& kernels = kernels::ScalarKernels());

// The search's energy terms in closed form, each equal to its sequence of
// saturating steps (Q15 products of the correlations phi with 1/4, 1/2, 1/8
// and 1/16, each step saturated, then rounded to the upper word):
//   PairEnergy       RoundToHigh16(phi_aa/4 + phi_ab/2 + phi_bb/4)  (in Q31 terms)
//   PartialEnergy    RoundToHigh16(phi_ad/4 + phi_bd/4 + phi_dd/8)
//   QuadrupleEnergy  RoundToHigh16(alp_pair/4 + phi_ac/8 + phi_bc/8 + phi_cc/16
//                                  + phi_cd/8 + partial/2), base = QuadrupleBase(...)
inline int16_t PairEnergy(int16_t phi_aa, int16_t phi_ab, int16_t phi_bb) {
  // The steps add 2^14 phi_aa, 2^15 phi_ab and 2^14 phi_bb: the first two
  // stay below 2^29 + 2^30 in magnitude, so only the last can saturate, and
  // one saturation is the clamp of the exact sum 2^14 s. Rounding to the
  // upper word (saturating too) is then floor((2^14 s + 2^15) / 2^16),
  // clamped.
  const int32_t s = int32_t{phi_aa} + 2 * int32_t{phi_ab} + phi_bb;
  return static_cast<int16_t>(std::clamp((s + 2) >> 2, int32_t{-32768}, int32_t{32767}));
}

inline int16_t PartialEnergy(int16_t phi_ad, int16_t phi_bd, int16_t phi_dd) {
  // 2^14 phi_ad + 2^14 phi_bd + 2^13 phi_dd + 2^15 stays below 2^31 in
  // magnitude: nothing saturates.
  return static_cast<int16_t>((2 * int32_t{phi_ad} + 2 * int32_t{phi_bd} + phi_dd + 4) >> 3);
}

inline int32_t QuadrupleBase(int16_t alp_pair, int16_t phi_ac, int16_t phi_bc, int16_t phi_cc) {
  return 4 * int32_t{alp_pair} + 2 * int32_t{phi_ac} + 2 * int32_t{phi_bc} + phi_cc;
}

inline int16_t QuadrupleEnergy(int32_t base, int16_t phi_cd, int16_t partial) {
  // The steps add 2^14 alp_pair, 2^13 phi_ac, 2^13 phi_bc, 2^12 phi_cc,
  // 2^13 phi_cd and 2^15 partial: every partial sum before the last stays
  // below 2^29 + 2^29 + 2^28 + 2^27 < 2^31, so only the last can saturate;
  // with the rounding to the upper word that is floor((2^12 s + 2^15) /
  // 2^16) = floor((s + 8) / 16), clamped.
  const int32_t s = base + 2 * int32_t{phi_cd} + 8 * int32_t{partial};
  return static_cast<int16_t>(std::clamp((s + 8) >> 4, int32_t{-32768}, int32_t{32767}));
}


// Unsharpened code vector (Q13) from its sign and position indices.
void DecodeFixedCodebook(int16_t sign_index, int16_t position_index, int16_t* code_q13);

// code[n] += b * code[n - t0] for n >= t0 (b = sharp in Q14).
void SharpenCode(int16_t* code_q13, int16_t t0, int16_t sharp_q14);

}  // namespace g729
