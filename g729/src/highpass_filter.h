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

#include <algorithm>
#include <array>
#include <cstdlib>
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

// HighpassStep over a block in plain arithmetic. Each step is the sum of
// five terms: MulDpf16(hi, lo, a) = 2 hi a + 2 ((lo a) >> 15) for the past
// outputs (lo >= 0 and no coefficient is -32768: nothing inside saturates)
// and 2 x b for the inputs. While the sum of their magnitudes fits 32 bits no
// partial sum can saturate, and only the final left shift can, as a clamp.
// The run keeps the largest such magnitude; when it does not fit, the state
// and the samples are restored and the block is left to the saturating
// steps (returns false). `finish` turns each Q31 value into the output word.
//
// Whatever the samples, |hi| <= 2^15 and |(lo a) >> 15| <= |a|, so with
// every input sample (the two held in the state among them) of magnitude at
// most X the sum of magnitudes is at most
//   2 X (|b0| + |b1| + |b2|) + 2^16 (|a1| + |a2|) + 2 (|a1| + |a2|)
// (HighpassBound; X = 2^15 covers any samples). Where that fits 32 bits for
// X = 2^15 (the input filter's coefficients) no block can fail and nothing
// is tracked; otherwise (the output filter) a block whose inputs stay within
// HighpassInputLimit tracks nothing either, and only louder blocks are
// tracked (and may fall back).
constexpr int64_t HighpassBound(const std::array<int16_t, 3>& num, const std::array<int16_t, 3>& den,
                                int64_t largest_input = 32768) {
  const auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
  const int64_t poles = magnitude(den[1]) + magnitude(den[2]);
  return 2 * largest_input * (magnitude(num[0]) + magnitude(num[1]) + magnitude(num[2])) +
         (int64_t{1} << 16) * poles + 2 * poles;
}

// Largest input magnitude X for which HighpassBound fits 32 bits (at most
// 2^15; negative when even silence does not fit).
constexpr int64_t HighpassInputLimit(const std::array<int16_t, 3>& num, const std::array<int16_t, 3>& den) {
  const int64_t zeros = HighpassBound(num, den, 1) - HighpassBound(num, den, 0);  // 2 sum |b|
  const int64_t room = kMax32 - HighpassBound(num, den, 0);
  if (room < 0) return -1;
  return zeros == 0 ? 32768 : std::min<int64_t>(32768, room / zeros);
}

template <typename Finish>
bool HighpassBlock(HighpassState& state, int16_t* signal, int length, const std::array<int16_t, 3>& num,
                   const std::array<int16_t, 3>& den, int q_shift, Finish finish) {
  const int64_t b0 = num[0], b1 = num[1], b2 = num[2], a1 = den[1], a2 = den[2];
  int64_t y1_hi = state.y1_hi, y1_lo = state.y1_lo, y2_hi = state.y2_hi, y2_lo = state.y2_lo;
  int64_t x1 = state.x1, x2 = state.x2;
  const auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
  if (length > kFrameLength) return false;
  bool always_fits = HighpassBound(num, den) <= kMax32;
  if (!always_fits) {
    int32_t largest_input = std::max(std::abs(int32_t{state.x1}), std::abs(int32_t{state.x2}));
    for (int n = 0; n < length; ++n) largest_input = std::max(largest_input, std::abs(int32_t{signal[n]}));
    always_fits = largest_input <= HighpassInputLimit(num, den);
  }
  int64_t largest = 0;
  int16_t original[kFrameLength];
  if (!always_fits)
    for (int n = 0; n < length; ++n) original[n] = signal[n];
  for (int n = 0; n < length; ++n) {
    const int64_t x = signal[n];
    const int64_t p1 = 2 * y1_hi * a1 + 2 * ((y1_lo * a1) >> 15);
    const int64_t p2 = 2 * y2_hi * a2 + 2 * ((y2_lo * a2) >> 15);
    const int64_t q0 = 2 * x * b0, q1 = 2 * x1 * b1, q2 = 2 * x2 * b2;
    if (!always_fits)
      largest = std::max(largest, magnitude(p1) + magnitude(p2) + magnitude(q0) + magnitude(q1) + magnitude(q2));
    const int64_t shifted = (p1 + p2 + q0 + q1 + q2) * (int64_t{1} << q_shift);
    const auto acc = static_cast<int32_t>(std::clamp(shifted, int64_t{kMin32}, int64_t{kMax32}));
    x2 = x1;
    x1 = x;
    y2_hi = y1_hi;
    y2_lo = y1_lo;
    y1_hi = acc >> 16;
    y1_lo = (acc >> 1) & 0x7fff;
    signal[n] = finish(acc);
  }
  if (largest > kMax32) {
    for (int n = 0; n < length; ++n) signal[n] = original[n];
    return false;
  }
  state = {static_cast<int16_t>(y1_hi), static_cast<int16_t>(y1_lo), static_cast<int16_t>(y2_hi),
           static_cast<int16_t>(y2_lo), static_cast<int16_t>(x1), static_cast<int16_t>(x2)};
  return true;
}

}  // namespace g729
