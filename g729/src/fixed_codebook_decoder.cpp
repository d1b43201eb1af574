// Decoding of the 17-bit algebraic code: the 13-bit position index holds,
// from the least significant bit, the position numbers of the pulses on
// track 0 (3 bits), track 1 (3 bits), track 2 (3 bits), then one bit that
// selects the subtrack 3 or 4 of the last pulse and its position number
// (3 bits); pulse k sits at 5 * number + track. Bit k of the 4-bit sign
// index is 1 for a positive pulse k. Pulses are +1 (8191) or -1 (-8192) in
// Q13. The pitch sharpening c[n] += b c[n - T] is applied recursively in
// place, so a delay below 20 repeats the pulses more than once.
#include <algorithm>

#include "fixed_codebook.h"
#include "fixed_point.h"

namespace g729 {

void DecodeFixedCodebook(int16_t sign_index, int16_t position_index, int16_t* code_q13) {
  int positions[kCodebookPulses];
  int index = position_index;
  for (int track = 0; track < 3; ++track) {
    positions[track] = 5 * (index & 7) + track;
    index >>= 3;
  }
  const int subtrack = index & 1;
  index >>= 1;
  positions[3] = 5 * (index & 7) + 3 + subtrack;

  std::fill(code_q13, code_q13 + kSubframeLength, int16_t{0});
  for (int k = 0; k < kCodebookPulses; ++k) {
    code_q13[positions[k]] = ((sign_index >> k) & 1) != 0 ? kPulsePositiveQ13 : kPulseNegativeQ13;
  }
}

void SharpenCode(int16_t* code_q13, int16_t t0, int16_t sharp_q14) {
  if (t0 >= kSubframeLength) return;
  const int16_t sharp_q15 = ShiftLeftSat16(sharp_q14, 1);
  for (int n = t0; n < kSubframeLength; ++n) {
    code_q13[n] = AddSat16(code_q13[n], MulQ15(code_q13[n - t0], sharp_q15));
  }
}

}  // namespace g729
