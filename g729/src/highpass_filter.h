// Second-order high-pass filters at the codec's input and output.
//
// Input (encoder pre-processing): a 140 Hz high-pass whose numerator is
// halved, so the filter also scales the signal by 1/2 against overload in the
// encoder. Output (decoder post-processing): a 100 Hz high-pass whose
// numerator is doubled, restoring the level. Both run the direct-form
// recursion
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]
// with the coefficients in Q12 (input) or Q13 (output) and the past outputs
// y kept in double precision (hi, lo words) so that the poles close to the
// unit circle keep their accuracy.
#pragma once

#include <array>
#include <cstdint>

#include "codec_constants.h"
#include "fixed_point.h"

namespace g729 {

struct HighpassState {
  int16_t y1_hi = 0, y1_lo = 0;  // y[n-1], double precision
  int16_t y2_hi = 0, y2_lo = 0;  // y[n-2]
  int16_t x1 = 0, x2 = 0;        // x[n-1], x[n-2]
};

inline void ResetHighpass(HighpassState& state) { state = HighpassState{}; }

// 140 Hz high-pass and scaling by 1/2, in place (coefficients Q12).
void PreprocessInput(HighpassState& state, int16_t* signal, int length);

// 100 Hz high-pass and scaling by 2, in place (coefficients Q13).
void PostprocessOutput(HighpassState& state, int16_t* signal, int length);

// One step of the recursion shared by both filters: the sum
//   a1 y[n-1] + a2 y[n-2] + b0 x + b1 x[n-1] + b2 x[n-2]
// accumulated in that order (coefficients in Q(15 - q_shift)), brought to
// Q31 (a Q15 sample in the upper word) by the left shift `q_shift`; the state
// moves on by one sample with y[n] taken from that value. Returns y[n].
inline int32_t HighpassStep(HighpassState& state, int16_t x, const std::array<int16_t, 3>& num,
                            const std::array<int16_t, 3>& den, int q_shift) {
  int32_t acc = MulDpf16(state.y1_hi, state.y1_lo, den[1]);
  acc = AddSat32(acc, MulDpf16(state.y2_hi, state.y2_lo, den[2]));
  acc = MacQ15(acc, x, num[0]);
  acc = MacQ15(acc, state.x1, num[1]);
  acc = MacQ15(acc, state.x2, num[2]);
  acc = ShiftLeftSat32(acc, q_shift);
  state.x2 = state.x1;
  state.x1 = x;
  state.y2_hi = state.y1_hi;
  state.y2_lo = state.y1_lo;
  const SplitWords y = SplitDpf(acc);
  state.y1_hi = y.hi;
  state.y1_lo = y.lo;
  return acc;
}

// The recursion in plain arithmetic. With z = acc >> 1 = hi 2^15 + lo (a
// past output without its last bit), MulDpf16(hi, lo, a) = 2 hi a +
// 2 ((lo a) >> 15) = 2 ((z a) >> 15), since hi 2^15 a is a multiple of 2^15
// (lo >= 0 and no coefficient is -32768: nothing inside it saturates). The
// step's sum is then 2 R with
//   R = ((z1 a1) >> 15) + ((z2 a2) >> 15) + b0 x + b1 x[n-1] + b2 x[n-2]
// and y[n] = 2 R 2^q_shift, and the recursion's dependency chain is one
// product, a shift and two additions.
//
// Exactness: |z| <= 2^30, so each pole term 2 ((z a) >> 15) is at most
// 2^16 |a| and each input term 2 x b at most 2^16 |b|. The saturating steps
// add p1, p2, q0, q1, q2 in that order, then shift left: the first three
// partial sums stay within 2^16 (|a1| + |a2| + |b0|); when the shifted value
// fits 32 bits, |2 R| <= 2^(31 - q_shift), so the fourth partial sum 2 R - q2
// stays within 2^(31 - q_shift) + 2^16 |b2|. Where both fit 32 bits
// (HighpassPlainBoundsFit, checked at compile time for both filters), a step
// whose shifted value fits saturates nowhere and equals the plain one; a step
// whose shifted value does not fit is left to HighpassStep.
constexpr bool HighpassPlainBoundsFit(const std::array<int16_t, 3>& num, const std::array<int16_t, 3>& den,
                                      int q_shift) {
  const auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
  const int64_t first_three = (int64_t{1} << 16) * (magnitude(den[1]) + magnitude(den[2]) + magnitude(num[0]));
  const int64_t fourth = (int64_t{1} << (31 - q_shift)) + (int64_t{1} << 16) * magnitude(num[2]);
  return num[0] != -32768 && num[1] != -32768 && num[2] != -32768 && den[1] != -32768 && den[2] != -32768 &&
         first_three <= kMax32 && fourth <= kMax32;
}

// Runs the plain recursion from signal[0] until a step's shifted value would
// not fit 32 bits (or the end); returns the number of samples filtered, the
// state moved on by as many. `finish` turns each Q31 value into the output
// word.
template <typename Finish>
int HighpassPlainRun(HighpassState& state, int16_t* signal, int length, const std::array<int16_t, 3>& num,
                     const std::array<int16_t, 3>& den, int q_shift, Finish finish) {
  const int32_t b0 = num[0], b1 = num[1], b2 = num[2];
  const int64_t a1 = den[1], a2 = den[2];
  int64_t z1 = int64_t{state.y1_hi} * 32768 + state.y1_lo;
  int64_t z2 = int64_t{state.y2_hi} * 32768 + state.y2_lo;
  int32_t x1 = state.x1, x2 = state.x2;
  // R 2^(q_shift + 1) fits 32 bits for R in [lowest, highest].
  const int64_t lowest = int64_t{kMin32} >> (q_shift + 1);
  const int64_t highest = int64_t{kMax32} >> (q_shift + 1);
  int n = 0;
  for (; n < length; ++n) {
    const int32_t x = signal[n];
    const int64_t r = ((z1 * a1) >> 15) + ((z2 * a2) >> 15) + (b0 * x + b1 * x1 + b2 * x2);
    if (r < lowest || r > highest) break;
    x2 = x1;
    x1 = x;
    z2 = z1;
    z1 = r * (int64_t{1} << q_shift);
    signal[n] = finish(static_cast<int32_t>(2 * z1));
  }
  state = {static_cast<int16_t>(z1 >> 15), static_cast<int16_t>(z1 & 0x7fff), static_cast<int16_t>(z2 >> 15),
           static_cast<int16_t>(z2 & 0x7fff), static_cast<int16_t>(x1), static_cast<int16_t>(x2)};
  return n;
}

// The filter over a block: plain runs, and a saturating step for each
// sample whose shifted value does not fit. `finish` is the output word of a
// step's value, as for HighpassPlainRun.
template <typename Finish>
void HighpassFilter(HighpassState& state, int16_t* signal, int length, const std::array<int16_t, 3>& num,
                    const std::array<int16_t, 3>& den, int q_shift, Finish finish) {
  for (int n = 0; n < length; ++n) {
    n += HighpassPlainRun(state, signal + n, length - n, num, den, q_shift, finish);
    if (n == length) break;
    signal[n] = finish(HighpassStep(state, signal[n], num, den, q_shift));
  }
}

}  // namespace g729
