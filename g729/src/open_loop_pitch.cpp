// Open-loop pitch delay of a frame, the reduced-complexity search.
//
// The weighted speech sw[n] of the frame (n = 0..79, with 143 past samples)
// is first scaled by 1/8 when its even-sample energy overflows 32 bits, or by
// 8 when that energy is below 2^20, so that the correlations keep their
// precision. The decimated correlation
//   R(k) = sum_{n = 0, 2, 4, ..., 78} sw[n] sw[n-k]
// is maximised in three sections of delays: 20..39 and 40..79 at every delay,
// 80..143 at the even delays followed by the two odd neighbours of the best.
// Each section's maximum is normalised, R'(k) = R(k) / sqrt(sum sw[n-k]^2),
// with the energy on the same even samples. Submultiples are favoured:
//   |2 t2 - t3| < 5 or |3 t2 - t3| < 7:  R'(t2) += R'(t3) / 4 (each test),
//   |2 t1 - t2| < 5 or |3 t1 - t2| < 7:  R'(t1) += R'(t2) / 5 (each test),
// and the section with the largest R' (the lower delay on a tie) wins.
#include <algorithm>
#include <cstdlib>

#include "fixed_point.h"
#include "kernels/kernels.h"
#include "pitch.h"

namespace g729 {
namespace {

constexpr int32_t kLowEnergy = int32_t{1} << 20;  // below: scale the signal up by 8
constexpr int kSignalScaleShift = 3;              // scaling by 8 up or down
constexpr int16_t kFifthQ15 = 6554;               // 0.2: weight of the next section's maximum
constexpr int kSecondSectionStart = 40;           // sections: 20..39, 40..79, 80..143
constexpr int kThirdSectionStart = 80;

// The frame's samples s[n], n = -143..length-1, split by parity so that
// every decimated product runs over contiguous words:
// even[i + kHalfHistory] = s[2i], odd[i + kHalfHistory + 1] = s[2i + 1].
constexpr int kHalfHistory = (kPitchMax + 1) / 2;  // 72 even (and 72 odd) past samples
struct SplitSignal {
  int16_t even[kHalfHistory + kFrameLength / 2];
  int16_t odd[kHalfHistory + 1 + kFrameLength / 2];

  // s[2i], i = 0..terms-1: the frame's even samples.
  const int16_t* Frame() const { return even + kHalfHistory; }
  // s[2i - delay], i = 0..terms-1: the samples `delay` before them.
  const int16_t* Past(int delay) const {
    return (delay & 1) == 0 ? even + kHalfHistory - delay / 2 : odd + kHalfHistory + 1 - (delay + 1) / 2;
  }
};

// Decimated correlations R(k) = sum_{n even} s[n] s[n-k], n = 0..length-1.
// When `exact` (2 sum_{n even} |s[n]| max|s| fits 32 bits) no partial sum
// can saturate: R(k) is then one dot product of the frame's even samples
// with the buffer's even samples (k even) or odd samples (k odd), each kept
// contiguous; otherwise the saturating steps are taken one by one, over the
// same words in the same order.
class EvenCorrelator {
 public:
  EvenCorrelator(const SplitSignal& s, int length, bool exact, const kernels::KernelSet& kernels)
      : s_(s), terms_((length + 1) / 2), exact_(exact), kernels_(kernels) {}

  int32_t operator()(int delay) const {
    if (!exact_) return MacSeriesQ15(0, s_.Frame(), s_.Past(delay), terms_);
    return 2 * kernels_.dot_product(s_.Frame(), s_.Past(delay), terms_);
  }

  // R(k) for k = first, first + step, ..., last into out[(k - first) / step]
  // (step 1 or 2). When exact, the delays of one parity are consecutive
  // offsets into one of the contiguous copies, so each parity is one call of
  // the multi-lag kernel (its domain is the dot product's).
  void Fill(int first, int last, int step, int32_t* out) const {
    if (!exact_) {
      for (int k = first; k <= last; k += step) out[(k - first) / step] = (*this)(k);
      return;
    }
    int32_t lags[kFrameLength];
    const int parities = step == 1 ? 2 : 1;
    for (int parity_start = first; parity_start < first + parities && parity_start <= last; ++parity_start) {
      const int count = (last - parity_start) / 2 + 1;
      kernels_.correlate_lags(s_.Frame(), s_.Past(parity_start), terms_, count, lags);
      for (int m = 0; m < count; ++m) out[(parity_start + 2 * m - first) / step] = 2 * lags[m];
    }
  }

 private:
  const SplitSignal& s_;
  int terms_;
  bool exact_;
  const kernels::KernelSet& kernels_;
};

// Delay of the largest decimated correlation over first..last (step apart),
// the earlier delay on a tie; max_corr receives its value.
int16_t BestDelay(const EvenCorrelator& correlate, int first, int last, int step, int32_t& max_corr) {
  int32_t correlations[kPitchMax];
  correlate.Fill(first, last, step, correlations);
  max_corr = kMin32;
  int16_t best = static_cast<int16_t>(first);
  for (int k = first; k <= last; k += step) {
    const int32_t corr = correlations[(k - first) / step];
    if (corr > max_corr) {
      max_corr = corr;
      best = static_cast<int16_t>(k);
    }
  }
  return best;
}

// R(delay) / sqrt(energy of s[n-delay] on the even n) as a 16-bit value: the
// energy starts at 1 against a division by zero, its inverse square root is
// Q30 and the product of the two 32-bit words keeps its low word.
int16_t NormalisedCorrelation(const SplitSignal& s, int16_t delay, int32_t corr, int length) {
  // Every term 2 x^2 is non-negative, so the saturating sum from 1 is the
  // 64-bit sum capped at 2^31 - 1.
  const int16_t* past = s.Past(delay);
  int64_t wide_energy = 0;
  for (int i = 0; i < (length + 1) / 2; ++i) wide_energy += int32_t{past[i]} * past[i];
  wide_energy = 1 + 2 * wide_energy;
  const int32_t energy = CapNonNegativeSum(wide_energy);
  const SplitWords inv_sqrt = SplitDpf(InvSqrtQ30(energy));
  const SplitWords c = SplitDpf(corr);
  return Low16(MulDpf(c.hi, c.lo, inv_sqrt.hi, inv_sqrt.lo));
}

// Adds weight * larger_max to max when the delay `multiple` is close to 2 or
// 3 times `delay` (|2 delay - multiple| < 5, |3 delay - multiple| < 7).
int16_t FavourSubmultiple(int16_t max, int16_t delay, int16_t multiple, int16_t weighted_max) {
  constexpr int16_t kDoubleTolerance = 5;
  constexpr int16_t kTripleTolerance = 7;
  int16_t diff = SubSat16(ShiftLeftSat16(delay, 1), multiple);
  if (SubSat16(AbsSat16(diff), kDoubleTolerance) < 0) max = AddSat16(max, weighted_max);
  diff = AddSat16(diff, delay);
  if (SubSat16(AbsSat16(diff), kTripleTolerance) < 0) max = AddSat16(max, weighted_max);
  return max;
}

}  // namespace

int16_t OpenLoopPitch(const int16_t* wsp, int length, const kernels::KernelSet& kernels) {
  SplitSignal s;
  s.even[0] = 0;
  s.odd[0] = 0;
  const int even_end = kHalfHistory + (length + 1) / 2;  // s.even[1..even_end) in use
  const int odd_end = kHalfHistory + 1 + length / 2;     // s.odd[1..odd_end) in use
  for (int i = 1; i < even_end; ++i) s.even[i] = wsp[2 * (i - kHalfHistory)];
  for (int i = 1; i < odd_end; ++i) s.odd[i] = wsp[2 * (i - kHalfHistory - 1) + 1];

  // Overflow test on the energy of the samples n = -143, -141, ..., the odd
  // ones. Non-negative terms: the saturating sum overflows exactly when the
  // 64-bit sum leaves the 32-bit range.
  int64_t wide_energy = 0;
  for (int i = 1; i < odd_end; ++i) wide_energy += int32_t{s.odd[i]} * s.odd[i];
  wide_energy *= 2;
  const bool overflow = wide_energy > kMax32;
  const int32_t energy = CapNonNegativeSum(wide_energy);

  if (overflow || SubSat32(energy, kLowEnergy) < 0) {
    const auto scale = [overflow](int16_t x) {
      return overflow ? ShiftRight16(x, kSignalScaleShift) : ShiftLeftSat16(x, kSignalScaleShift);
    };
    for (int i = 1; i < even_end; ++i) s.even[i] = scale(s.even[i]);
    for (int i = 1; i < odd_end; ++i) s.odd[i] = scale(s.odd[i]);
  }

  int32_t largest = 0;
  for (int i = 1; i < even_end; ++i) largest = std::max(largest, std::abs(int32_t{s.even[i]}));
  for (int i = 1; i < odd_end; ++i) largest = std::max(largest, std::abs(int32_t{s.odd[i]}));
  int64_t frame_sum = 0;
  for (int i = kHalfHistory; i < even_end; ++i) frame_sum += std::abs(int32_t{s.even[i]});
  const bool exact = 2 * frame_sum * largest <= kMax32;
  const EvenCorrelator correlate(s, length, exact, kernels);

  // First section, 20..39.
  int32_t corr = 0;
  int16_t t1 = BestDelay(correlate, kPitchMin, kSecondSectionStart - 1, 1, corr);
  int16_t max1 = NormalisedCorrelation(s, t1, corr, length);

  // Second section, 40..79.
  const int16_t t2 = BestDelay(correlate, kSecondSectionStart, kThirdSectionStart - 1, 1, corr);
  int16_t max2 = NormalisedCorrelation(s, t2, corr, length);

  // Third section, the even delays 80..142, then the odd delays next to the
  // best one: t3 + 1 first, then t3 - 1.
  int16_t t3 = BestDelay(correlate, kThirdSectionStart, kPitchMax - 1, 2, corr);
  const int16_t even_best = t3;
  for (const int delta : {1, -1}) {
    const int16_t delay = static_cast<int16_t>(even_best + delta);
    const int32_t c = correlate(delay);
    if (c > corr) {
      corr = c;
      t3 = delay;
    }
  }
  const int16_t max3 = NormalisedCorrelation(s, t3, corr, length);

  // Favour the submultiples, then keep the largest of the three maxima.
  max2 = FavourSubmultiple(max2, t2, t3, ShiftRight16(max3, 2));
  max1 = FavourSubmultiple(max1, t1, t2, MulQ15(max2, kFifthQ15));
  if (max1 < max2) {
    max1 = max2;
    t1 = t2;
  }
  if (max1 < max3) t1 = t3;
  return t1;
}

}  // namespace g729
