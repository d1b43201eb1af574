#include "lp_filter.h"

#include <algorithm>
#include <cstdlib>

#include "fixed_point.h"

namespace g729 {
namespace {

// RoundToHigh16(ShiftLeftSat32(2 sum, 3)) of a plain Q12 x Q0 sum: the
// rounded upper word of 16 sum, saturated, is floor((16 sum + 2^15) / 2^16)
// = (sum + 2^11) >> 12, clamped to 16 bits.
int16_t RoundedQ12(int32_t sum) {
  return static_cast<int16_t>(std::clamp((sum + 2048) >> 12, int32_t{kMin16}, int32_t{kMax16}));
}

}  // namespace

bool SynthesisFilter(const int16_t* a_q12, const int16_t* x, int16_t* y, int length,
                     int16_t* mem, bool update_memory, const kernels::KernelSet& kernels) {
  // Outputs are built in a local buffer behind a copy of the memory, so x and
  // y may alias and the recursion reads y[n-j] from one place.
  int16_t buffer[kLpOrder + kMaxFilterBlock];
  std::copy(mem, mem + kLpOrder, buffer);
  int16_t* out = buffer + kLpOrder;
  bool overflow = false;
  // Every partial sum of a sample is bounded by |a[0]| max|x| + sum |a[j]|
  // 32768, outputs being 16-bit words. When twice that fits 32 bits the sums
  // cannot saturate and are taken in plain arithmetic, in any order. With
  // max|x| <= 32768 in its place the bound needs no look at the input; only
  // when that does not settle it is the input's largest magnitude taken.
  int64_t coefficient_sum = 0;
  for (int j = 1; j <= kLpOrder; ++j) coefficient_sum += std::abs(int32_t{a_q12[j]});
  const int64_t gain = std::abs(int32_t{a_q12[0]});
  bool exact = 2 * 32768 * (coefficient_sum + gain) <= kMax32;
  if (!exact) {
    int32_t largest_input = 0;
    for (int n = 0; n < length; ++n) largest_input = std::max(largest_input, std::abs(int32_t{x[n]}));
    exact = 2 * (32768 * coefficient_sum + gain * largest_input) <= kMax32;
  }
  if (exact) {
    // With acc = 2 sum: ShiftLeftSat32(acc, 3) and RoundToHigh16 give
    // clamp((sum + 2^11) >> 12), and one of them saturates exactly when
    // sum >= 2^27 - 2^11 (16 sum + 2^15 leaves 32 bits) or sum < -2^27.
    // While neither happens the clamp does nothing, so the recursion is
    // first run without it (the kernel, in wrapping arithmetic: until the
    // first sum falls outside, every output is a 16-bit word and the bound
    // keeps each sum exact; after it the values no longer matter). If some
    // sum falls outside, the block is run again with the clamp.
    overflow = kernels.synthesis_recursion(a_q12, x, out, length);
    if (overflow) {
      for (int n = 0; n < length; ++n) {
        int32_t sum = int32_t{x[n]} * a_q12[0];
        for (int j = kLpOrder; j >= 1; --j) sum -= int32_t{a_q12[j]} * out[n - j];
        out[n] = RoundedQ12(sum);
      }
    }
  } else {
    for (int n = 0; n < length; ++n) {
      int32_t acc = MulQ15To32(x[n], a_q12[0], overflow);
      for (int j = 1; j <= kLpOrder; ++j) acc = MsuQ15(acc, a_q12[j], out[n - j], overflow);
      acc = ShiftLeftSat32(acc, 3, overflow);
      out[n] = RoundToHigh16(acc, overflow);
    }
  }
  std::copy(out, out + length, y);
  // The memory follows from the buffer, which holds the old memory ahead of
  // the outputs: a block shorter than the filter keeps its older words.
  if (update_memory) std::copy(out + length - kLpOrder, out + length, mem);
  return overflow;
}

namespace {

// Largest magnitude of x[0..length-1], as a 32-bit value: from the largest
// and the smallest word (16-bit maxima and minima, which vectorise).
int32_t LargestMagnitude(const int16_t* x, int length) {
  int16_t highest = 0;
  int16_t lowest = 0;
  for (int n = 0; n < length; ++n) {
    highest = std::max(highest, x[n]);
    lowest = std::min(lowest, x[n]);
  }
  return std::max(int32_t{highest}, -int32_t{lowest});
}

}  // namespace

void ResidualFilter(const int16_t* a_q12, const int16_t* x, int16_t* y, int length,
                    const kernels::KernelSet& kernels) {
  // sum |a[j]| max|x| bounds every partial sum; while twice that fits 32
  // bits the sums cannot saturate and are taken in plain arithmetic: then
  // y = RoundToHigh16(ShiftLeftSat32(2 sum, 3)) = clamp((sum + 2^11) >> 12).
  int32_t coefficient_sum = 0;
  for (int j = 0; j <= kLpOrder; ++j) coefficient_sum += std::abs(int32_t{a_q12[j]});
  const bool exact =
      2 * int64_t{coefficient_sum} * LargestMagnitude(x - kLpOrder, length + kLpOrder) <= kMax32;
  if (exact) {
    int32_t sums[kMaxFilterBlock];
    kernels.fir(a_q12, kLpCoefficients, x, length, sums);
    for (int n = 0; n < length; ++n) y[n] = RoundedQ12(sums[n]);
    return;
  }
  for (int n = 0; n < length; ++n) {
    int32_t acc = MulQ15To32(x[n], a_q12[0]);
    for (int j = 1; j <= kLpOrder; ++j) acc = MacQ15(acc, a_q12[j], x[n - j]);
    acc = ShiftLeftSat32(acc, 3);
    y[n] = RoundToHigh16(acc);
  }
}

void WeightCoefficients(const int16_t* a_q12, int16_t gamma_q15, int16_t* ap_q12) {
  ap_q12[0] = a_q12[0];
  int16_t factor = gamma_q15;  // gamma^i in Q15
  for (int i = 1; i < kLpOrder; ++i) {
    ap_q12[i] = RoundToHigh16(MulQ15To32(a_q12[i], factor));
    factor = RoundToHigh16(MulQ15To32(factor, gamma_q15));
  }
  ap_q12[kLpOrder] = RoundToHigh16(MulQ15To32(a_q12[kLpOrder], factor));
}

void BackwardFilterTarget(const int16_t* h_q12, const int16_t* x, int16_t* d,
                          const kernels::KernelSet& kernels) {
  // 2 max|x| sum|h| bounds every partial sum; when it fits 32 bits the sums
  // are taken in plain arithmetic, else as saturating series. In plain
  // arithmetic d[n] = sum_m h[m] x[n+m] is the FIR filter h run over x
  // reversed (xr[k] = x[39-k], zero before it), at k = 39 - n.
  int64_t h_sum = 0;
  for (int n = 0; n < kSubframeLength; ++n) h_sum += std::abs(int32_t{h_q12[n]});
  const bool exact = 2 * h_sum * LargestMagnitude(x, kSubframeLength) <= kMax32;
  int32_t sums[kSubframeLength];
  if (exact) {
    int16_t reversed[2 * kSubframeLength] = {};
    for (int k = 0; k < kSubframeLength; ++k) reversed[kSubframeLength + k] = x[kSubframeLength - 1 - k];
    int32_t filtered[kSubframeLength];
    // Output k reads xr[k - j] for j <= k only, the other taps falling on
    // the zeros before xr: each block of outputs takes just the taps it
    // reaches (the same sums, with less work).
    constexpr int kBlocks[][2] = {{0, 16}, {16, 32}, {32, 40}};  // first output, end of the block
    for (const auto& [first, end] : kBlocks)
      kernels.fir(h_q12, end, reversed + kSubframeLength + first, end - first, filtered + first);
    for (int n = 0; n < kSubframeLength; ++n) sums[n] = 2 * filtered[kSubframeLength - 1 - n];
  } else {
    for (int n = 0; n < kSubframeLength; ++n) sums[n] = MacSeriesQ15(0, x + n, h_q12, kSubframeLength - n);
  }
  // The largest AbsSat32(sums[n]), from the largest and the smallest sum
  // (no branch on each sign): AbsSat32 grows with the magnitude.
  int32_t highest = 0;
  int32_t lowest = 0;
  for (int n = 0; n < kSubframeLength; ++n) {
    highest = std::max(highest, sums[n]);
    lowest = std::min(lowest, sums[n]);
  }
  const int32_t largest = std::max(highest, AbsSat32(lowest));
  // Right shift that leaves the largest magnitude on 13 bits: 18 - norm, with
  // the normalisation capped at 16.
  const int shift = 18 - std::min<int>(NormShift32(largest), 16);
  for (int n = 0; n < kSubframeLength; ++n) d[n] = Low16(ShiftRight32(sums[n], shift));
}

}  // namespace g729
