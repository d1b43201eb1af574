// Pre-processing of the encoder's input: a second-order 140 Hz high-pass that
// also halves the signal,
//   H(z) = 0.5 (0.9273 - 1.8545 z^-1 + 0.9273 z^-2) / (1 - 1.9060 z^-1 + 0.9114 z^-2),
// with the halved numerator and the denominator in Q12. The Q27 sum is shifted
// by 3 to Q31 and the output sample is its rounded upper word.
#include <algorithm>

#include "highpass_filter.h"
#include "tables/filter_tables.h"

namespace g729 {

namespace {
constexpr int kQ12ToQ15Shift = 3;
static_assert(HighpassPlainBoundsFit(tables::kInputHighpassNumQ12, tables::kInputHighpassDenQ12, kQ12ToQ15Shift));
}  // namespace

void PreprocessInput(HighpassState& state, int16_t* signal, int length) {
  // RoundToHigh16 of a 32-bit value: its upper word after adding 2^15, capped.
  const auto finish = [](int32_t y) {
    return static_cast<int16_t>(std::min(int64_t{y} + 0x8000, int64_t{kMax32}) >> 16);
  };
  HighpassFilter(state, signal, length, tables::kInputHighpassNumQ12, tables::kInputHighpassDenQ12, kQ12ToQ15Shift,
                 finish);
}

}  // namespace g729
