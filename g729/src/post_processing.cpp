// Post-processing of the decoder's output: a second-order 100 Hz high-pass
// that also doubles the signal,
//   H(z) = 2 (0.9398 - 1.8796 z^-1 + 0.9398 z^-2) / (1 - 1.9331 z^-1 + 0.9359 z^-2),
// with the numerator (without the 2) and the denominator in Q13. The Q29 sum
// is shifted by 2 to Q31, which is the filter's state; the output sample is
// the rounded upper word of twice that value, with saturation.
#include <algorithm>

#include "highpass_filter.h"
#include "tables/filter_tables.h"

namespace g729 {

namespace {
constexpr int kQ13ToQ15Shift = 2;
static_assert(HighpassPlainBoundsFit(tables::kOutputHighpassNumQ13, tables::kOutputHighpassDenQ13, kQ13ToQ15Shift));
}  // namespace

void PostprocessOutput(HighpassState& state, int16_t* signal, int length) {
  // RoundToHigh16(ShiftLeftSat32(y, 1)): 2 y capped, plus 2^15 capped, upper word.
  const auto finish = [](int32_t y) {
    const int64_t doubled = std::clamp(2 * int64_t{y}, int64_t{kMin32}, int64_t{kMax32});
    return static_cast<int16_t>(std::min(doubled + 0x8000, int64_t{kMax32}) >> 16);
  };
  HighpassFilter(state, signal, length, tables::kOutputHighpassNumQ13, tables::kOutputHighpassDenQ13,
                 kQ13ToQ15Shift, finish);
}

}  // namespace g729
