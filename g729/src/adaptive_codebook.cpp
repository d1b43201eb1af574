// The adaptive codebook: the fractional-delay vector, the closed-loop delay
// search, the coding of the delays and the pitch gain.
//
// Vector: v[n] = sum_{i=0..9} u[n-t-i] b30[p+3i] + u[n-t+1+i] b30[3-p+3i]
// for the delay t0 + f/3 written as t - p/3 with p in 0..2 (t0 - 1/3 is
// t = t0, p = 1; t0 + 1/3 is t = t0 + 1, p = 2), b30 the interpolation
// filter in thirds of a sample, u the past excitation; it is built in place,
// so a delay shorter than the subframe repeats the vector's own start.
// Closed loop: with d = H^T x the backward-filtered target, the integer delay
// of t0_min..t0_max maximising sum d[n] u[n-t] is kept, then the vectors at
// t0 - 1/3 and t0 + 1/3 are compared with the one at t0 by sum d[n] v[n]
// (no fraction in the first subframe beyond 84).
// Delay index: first subframe 3 t0 - 58 + f up to 85, t0 + 112 beyond (8
// bits); second subframe 3 (t0 - t0_min) + 2 + f (5 bits) with
// t0_min..t0_min+9 around the first subframe's delay.
// Pitch gain: g = <x,y> / <y,y>, bounded to 0..1.2.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "fixed_point.h"
#include "lp_filter.h"
#include "pitch.h"
#include "tables/pitch_tables.h"

namespace g729 {
namespace {

constexpr int16_t kFirstRangeHalfWidth = 3;        // first subframe: open loop -3..+3
constexpr int16_t kSecondRangeBelow = 5;           // second subframe: t0-5..t0+4
constexpr int16_t kSecondRangeWidth = 9;
constexpr int16_t kMaxFractionalFirst = 84;        // no fraction searched beyond (first subframe)
constexpr int16_t kMaxFractionalCoded = 85;        // 1/3-resolution indices up to this delay
constexpr int16_t kFractionalIndexOffset = 58;     // index = 3 t0 - 58 + f
constexpr int16_t kIntegerIndexOffset = 112;       // index = t0 + 112
constexpr int16_t kFirstIntegerIndex = 197;        // 3 * 85 - 58: first index of integer delays
constexpr int16_t kRelativeIndexOffset = 2;        // index = 3 (t0 - t0_min) + 2 + f
constexpr int16_t kThirdQ15 = 10923;               // 1/3
constexpr int16_t kDelayBeforeIndexZero = 19;      // t0 = (index + 2) / 3 + 19
constexpr int16_t kPitchGainMaxQ14 = 19661;        // 1.2
constexpr int kGainScaleShift = 2;
constexpr int kMaxVectorLength = kFrameLength;  // longest vector built at once                 // y / 4 when <x,y> or <y,y> overflows

// Most delays one closed-loop search takes in one kernel call (the
// kernel's limit; the search ranges are at most 10 wide).
constexpr int kMaxDelayRange = 64;

int32_t DotProduct(const int16_t* a, const int16_t* b, int length) {
  return MacSeriesQ15(0, a, b, length);
}

// A correlation of the pitch gain, normalised: 2 * sum a[n] b[n] (from the
// initial value acc) * 2^shift = mantissa * 2^16. When the sum overflows it
// is taken again over a_scaled, b_scaled (the vectors with y / 4) and the
// shift lowered by scaled_shift to undo the scaling.
struct NormalisedSum {
  int16_t mantissa;
  int16_t shift;
};

NormalisedSum NormalisedCorrelation(int32_t acc, const int16_t* a, const int16_t* b,
                                    const int16_t* a_scaled, const int16_t* b_scaled,
                                    int16_t scaled_shift, int64_t bound, const kernels::KernelSet& kernels) {
  // When |acc| + 2 sum |a b| fits 32 bits no step can saturate and the sum
  // is plain: the caller's bound (at least sum |a b|) decides it without a
  // pass of its own, and the dot-product kernel (whose domain the bound
  // covers) takes it. Otherwise the magnitude is summed, and where even that
  // does not fit the steps run one by one and report whether one did.
  const int64_t start = acc < 0 ? -int64_t{acc} : int64_t{acc};
  if (start + 2 * bound <= kMax32) {
    const auto sum = static_cast<int32_t>(acc + 2 * kernels.dot_product(a, b, kSubframeLength));
    const int16_t shift = NormShift32(sum);
    return {RoundToHigh16(ShiftLeftSat32(sum, shift)), shift};
  }
  int64_t magnitude = start;
  int64_t plain = acc;
  for (int n = 0; n < kSubframeLength; ++n) {
    const int32_t p = int32_t{a[n]} * b[n];
    plain += 2 * int64_t{p};
    magnitude += 2 * int64_t{std::abs(p)};
  }
  bool overflow = false;
  int32_t sum = acc;
  if (magnitude <= kMax32) {
    sum = static_cast<int32_t>(plain);
  } else {
    for (int n = 0; n < kSubframeLength; ++n) sum = MacQ15(sum, a[n], b[n], overflow);
  }
  int16_t correction = 0;
  if (overflow) {
    sum = acc;
    for (int n = 0; n < kSubframeLength; ++n) sum = MacQ15(sum, a_scaled[n], b_scaled[n]);
    correction = scaled_shift;
  }
  const int16_t shift = NormShift32(sum);
  return {RoundToHigh16(ShiftLeftSat32(sum, shift)), SubSat16(shift, correction)};
}

}  // namespace

namespace {

// The interpolation filter of each phase p (0..2) as the 20 taps of a plain
// filter over x0[n-9..n+10] (forward), the same taps reversed (c[j] over
// x0[n + 10 - j], the FIR kernel's order), and the sum of their magnitudes.
struct PhaseTaps {
  int16_t forward[2 * kInterpolationLength];
  int16_t reversed[2 * kInterpolationLength];
  int32_t magnitude;
};

constexpr std::array<PhaseTaps, kInterpolationResolution> MakePhaseTaps() {
  std::array<PhaseTaps, kInterpolationResolution> all{};
  const auto& b30 = tables::kInterpFilterQ15;
  for (int phase = 0; phase < kInterpolationResolution; ++phase) {
    PhaseTaps& t = all[static_cast<size_t>(phase)];
    const int other_phase = kInterpolationResolution - phase;
    for (int i = 0; i < kInterpolationLength; ++i) {
      t.forward[kInterpolationLength - 1 - i] = b30[static_cast<size_t>(phase + kInterpolationResolution * i)];
      t.forward[kInterpolationLength + i] = b30[static_cast<size_t>(other_phase + kInterpolationResolution * i)];
    }
    t.magnitude = 0;
    for (int j = 0; j < 2 * kInterpolationLength; ++j) {
      t.reversed[j] = t.forward[2 * kInterpolationLength - 1 - j];
      t.magnitude += t.forward[j] < 0 ? -t.forward[j] : t.forward[j];
    }
  }
  return all;
}

constexpr std::array<PhaseTaps, kInterpolationResolution> kPhaseTaps = MakePhaseTaps();

// RoundToHigh16(2 s) for 0 <= |2 s| <= 2^31 - 1: (s + 2^14) >> 15, which
// only the rounding can take past 32767 (as the saturating addition does).
inline int16_t RoundDoubled(int32_t s) { return static_cast<int16_t>(std::min((s + 0x4000) >> 15, int32_t{kMax16})); }

}  // namespace

void AdaptiveCodebookVector(int16_t* exc, int16_t t0, int16_t frac, int length,
                            const kernels::KernelSet& kernels) {
  const int16_t* x0 = exc - t0;
  int16_t phase = NegateSat16(frac);  // p: distance of u[n - t] from the point, in thirds
  if (phase < 0) {
    phase = AddSat16(phase, kInterpolationResolution);
    --x0;
  }
  const auto& b30 = tables::kInterpFilterQ15;
  const int16_t other_phase = SubSat16(kInterpolationResolution, phase);

  // Fast path: while 2 max|x| sum|taps| fits 32 bits no partial sum can
  // saturate, and the interpolation is a plain 20-tap filter over
  // x0[n-9..n+10] with taps c[j] in that order. The maximum runs over the
  // words the vector reads as they stand, and over the samples it writes (a
  // short delay reads its own output); a sample whose bound does not fit is
  // taken as saturating steps instead.
  constexpr int kTaps = 2 * kInterpolationLength;
  const PhaseTaps& phase_taps = kPhaseTaps[static_cast<size_t>(phase)];
  const int16_t* taps = phase_taps.forward;
  const int32_t tap_sum = phase_taps.magnitude;
  int32_t largest = 0;
  for (const int16_t* x = x0 - (kInterpolationLength - 1); x < x0 + length + kInterpolationLength; ++x)
    largest = std::max(largest, *x < 0 ? -int32_t{*x} : int32_t{*x});
  // Samples n of [start, start + run) read x0[n + 10] at most, which lies
  // before exc[start] while run <= (exc - x0) - 10: such a run is one FIR
  // filter over samples already final (the old ones, or the vector's own
  // earlier runs): c[j] = taps[19 - j] over x0[n + 10 - j]. A delay long
  // enough takes the whole vector in one run. Each 2 sum is at most
  // 2^31 - 1 while the bound holds, and only the rounding can saturate; the
  // maximum takes in each run's output before the next.
  const auto reach = static_cast<int>(exc - x0) - kInterpolationLength;
  int start = 0;
  if (length <= kMaxVectorLength && reach > 0) {
    int32_t sums[kMaxVectorLength];
    while (start < length && 2 * int64_t{largest} * tap_sum <= kMax32) {
      const int run = std::min(reach, length - start);
      kernels.fir(phase_taps.reversed, kTaps, x0 + kInterpolationLength + start, run, sums);
      for (int n = 0; n < run; ++n) exc[start + n] = RoundDoubled(sums[n]);
      if (start + run < length)
        for (int n = 0; n < run; ++n)
          largest = std::max(largest, exc[start + n] < 0 ? -int32_t{exc[start + n]} : int32_t{exc[start + n]});
      start += run;
    }
  }
  for (int n = start; n < length; ++n) {
    const int16_t* before = x0 + n;     // samples at and before the point
    const int16_t* after = x0 + n + 1;  // samples after it
    int32_t acc = 0;
    if (2 * int64_t{largest} * tap_sum <= kMax32) {
      const int16_t* x = x0 + n - (kInterpolationLength - 1);
      for (int j = 0; j < kTaps; ++j) acc += int32_t{x[j]} * taps[j];
      acc *= 2;
    } else {
      for (int i = 0, k = 0; i < kInterpolationLength; ++i, k += kInterpolationResolution) {
        acc = MacQ15(acc, before[-i], b30[phase + k]);
        acc = MacQ15(acc, after[i], b30[other_phase + k]);
      }
    }
    exc[n] = RoundToHigh16(acc);
    largest = std::max(largest, exc[n] < 0 ? -int32_t{exc[n]} : int32_t{exc[n]});
  }
}

int16_t BestIntegerDelay(const int16_t* d, const int16_t* exc, int16_t t0_min, int16_t t0_max,
                         const kernels::KernelSet& kernels) {
  // Every partial sum of a correlation is bounded by sum |d| max|exc| over
  // the past samples the delays reach; when twice that fits 32 bits no
  // saturating step can saturate, and the delays are taken in one call of
  // the multi-lag kernel (lag m is delay t0_min + m).
  const int count = t0_max - t0_min + 1;
  int32_t correlations[kMaxDelayRange];
  int64_t d_sum = 0;
  for (int n = 0; n < kSubframeLength; ++n) d_sum += std::abs(int32_t{d[n]});
  int32_t largest = 0;
  for (int n = -t0_max; n < kSubframeLength - t0_min; ++n) largest = std::max(largest, std::abs(int32_t{exc[n]}));
  const bool exact = count <= kMaxDelayRange && 2 * d_sum * largest <= kMax32;
  if (exact) {
    kernels.correlate_lags(d, exc - t0_min, kSubframeLength, count, correlations);
    for (int m = 0; m < count; ++m) correlations[m] *= 2;
  }
  int32_t best = kMin32;
  int16_t t0 = t0_min;
  for (int16_t t = t0_min; t <= t0_max; ++t) {
    const int32_t corr = exact ? correlations[t - t0_min] : DotProduct(d, exc - t, kSubframeLength);
    if (corr > best) {
      best = corr;
      t0 = t;
    }
  }
  return t0;
}

int16_t ClosedLoopPitch(int16_t* exc, const int16_t* target, const int16_t* h, int16_t t0_min,
                        int16_t t0_max, int subframe, int16_t& frac, const kernels::KernelSet& kernels) {
  int16_t d[kSubframeLength];
  BackwardFilterTarget(h, target, d, kernels);

  // Integer delay: the largest correlation of d with the past excitation
  // (the first delay on a tie).
  const int16_t t0 = BestIntegerDelay(d, exc, t0_min, t0_max, kernels);

  AdaptiveCodebookVector(exc, t0, 0, kSubframeLength, kernels);
  int32_t best = DotProduct(d, exc, kSubframeLength);
  frac = 0;
  if (subframe == 0 && t0 > kMaxFractionalFirst) return t0;

  // Fractions -1/3 then +1/3; kept holds the best vector so far.
  int16_t kept[kSubframeLength];
  std::copy(exc, exc + kSubframeLength, kept);
  AdaptiveCodebookVector(exc, t0, -1, kSubframeLength, kernels);
  int32_t corr = DotProduct(d, exc, kSubframeLength);
  if (corr > best) {
    best = corr;
    frac = -1;
    std::copy(exc, exc + kSubframeLength, kept);
  }
  AdaptiveCodebookVector(exc, t0, 1, kSubframeLength, kernels);
  corr = DotProduct(d, exc, kSubframeLength);
  if (corr > best)
    frac = 1;
  else
    std::copy(kept, kept + kSubframeLength, exc);
  return t0;
}

void FirstSubframeRange(int16_t open_loop, int16_t& t0_min, int16_t& t0_max) {
  t0_min = std::max<int16_t>(SubSat16(open_loop, kFirstRangeHalfWidth), kPitchMin);
  t0_max = AddSat16(t0_min, 2 * kFirstRangeHalfWidth);
  if (t0_max > kPitchMax) {
    t0_max = kPitchMax;
    t0_min = SubSat16(t0_max, 2 * kFirstRangeHalfWidth);
  }
}

namespace {

// Range t0-5..t0+4 of the second subframe, shifted to stay within 20..143.
void SecondSubframeRange(int16_t t0_first, int16_t& t0_min, int16_t& t0_max) {
  t0_min = std::max<int16_t>(SubSat16(t0_first, kSecondRangeBelow), kPitchMin);
  t0_max = AddSat16(t0_min, kSecondRangeWidth);
  if (t0_max > kPitchMax) {
    t0_max = kPitchMax;
    t0_min = SubSat16(t0_max, kSecondRangeWidth);
  }
}

}  // namespace

int16_t EncodePitchDelay(int16_t t0, int16_t frac, int16_t& t0_min, int16_t& t0_max, int subframe) {
  if (subframe == 0) {
    int16_t index = 0;
    if (t0 <= kMaxFractionalCoded) {
      const int16_t thrice = AddSat16(AddSat16(t0, t0), t0);
      index = AddSat16(SubSat16(thrice, kFractionalIndexOffset), frac);
    } else {
      index = AddSat16(t0, kIntegerIndexOffset);
    }
    SecondSubframeRange(t0, t0_min, t0_max);
    return index;
  }
  int16_t i = SubSat16(t0, t0_min);
  i = AddSat16(AddSat16(i, i), i);
  return AddSat16(AddSat16(i, kRelativeIndexOffset), frac);
}

void DecodePitchDelay(int16_t index, int subframe, int16_t t0_first, int16_t& t0, int16_t& frac) {
  if (subframe == 0) {
    if (index < kFirstIntegerIndex) {
      // t0 = (index + 2) / 3 + 19, frac = index - 3 t0 + 58
      t0 = AddSat16(MulQ15(AddSat16(index, 2), kThirdQ15), kDelayBeforeIndexZero);
      const int16_t thrice = AddSat16(AddSat16(t0, t0), t0);
      frac = AddSat16(SubSat16(index, thrice), kFractionalIndexOffset);
    } else {
      t0 = SubSat16(index, kIntegerIndexOffset);
      frac = 0;
    }
    return;
  }
  int16_t t0_min = 0;
  int16_t t0_max = 0;
  SecondSubframeRange(t0_first, t0_min, t0_max);
  // i = (index + 2) / 3 - 1, t0 = t0_min + i, frac = index - 2 - 3 i
  int16_t i = SubSat16(MulQ15(AddSat16(index, 2), kThirdQ15), 1);
  t0 = AddSat16(i, t0_min);
  i = AddSat16(AddSat16(i, i), i);
  frac = SubSat16(SubSat16(index, kRelativeIndexOffset), i);
}

int16_t PitchGain(const int16_t* x, const int16_t* y, int16_t* correlations,
                  ArithmeticFault& fault, const kernels::KernelSet& kernels) {
  int16_t scaled_y[kSubframeLength];
  int32_t largest_x = 0, largest_y = 0;
  int64_t y_sum = 0;
  for (int n = 0; n < kSubframeLength; ++n) {
    scaled_y[n] = ShiftRight16(y[n], kGainScaleShift);
    const int32_t ay = std::abs(int32_t{y[n]});
    largest_x = std::max(largest_x, std::abs(int32_t{x[n]}));
    largest_y = std::max(largest_y, ay);
    y_sum += ay;
  }

  // <y,y>, starting at 1 against an all-zero y; on overflow with y/4 (the
  // energy 2^4 smaller). <x,y>; on overflow with y/4. sum |a y| is at most
  // max|a| sum |y|.
  const NormalisedSum energy =
      NormalisedCorrelation(1, y, y, scaled_y, scaled_y, 2 * kGainScaleShift, largest_y * y_sum, kernels);
  const NormalisedSum cross =
      NormalisedCorrelation(0, x, y, x, scaled_y, kGainScaleShift, largest_x * y_sum, kernels);
  const int16_t yy = energy.mantissa;
  const int16_t exp_yy = energy.shift;
  const int16_t xy = cross.mantissa;
  const int16_t exp_xy = cross.shift;

  // Each normalised sum is 2 * sum_n a[n] b[n] * 2^shift = mantissa * 2^16,
  // so sum_n a[n] b[n] = mantissa * 2^(15 - shift): the exponent word.
  constexpr int16_t kExponentBase = 15;
  correlations[0] = yy;
  correlations[1] = SubSat16(kExponentBase, exp_yy);
  correlations[2] = xy;
  correlations[3] = SubSat16(kExponentBase, exp_xy);

  if (xy <= 0) {
    correlations[3] = -kExponentBase;  // <x,y> taken as 0 by the gain quantiser
    return 0;
  }

  // gain = (xy/2) / yy in Q15, then shifted by the exponent difference to
  // Q14 (saturating beyond 2), bounded to 1.2.
  int16_t gain = DivQ15(ShiftRight16(xy, 1), yy, fault);
  gain = ShiftRight16(gain, SubSat16(exp_xy, exp_yy));
  return std::min(gain, kPitchGainMaxQ14);
}

}  // namespace g729
