// Saturating 16/32-bit fixed-point arithmetic of the codec.
//
// Every signal-processing stage is written in these operations so that the
// codec is bit exact: a 16-bit word holds a Q15 (or other Qn) fraction, a
// 32-bit word a Q31 accumulator. Each operation saturates to the range of its
// result type instead of wrapping. Operations whose saturation the algorithm
// tests (the synthesis filter of the decoder, the open-loop pitch energy) have
// an overload that also raises an overflow flag; the flag is never cleared by
// an operation, only by its owner.
//
// Names say what the operation does:
//   AddSat16 / SubSat16          16-bit add / subtract, saturated
//   MulQ15                       (a * b) >> 15, saturated
//   MulQ15Round                  (a * b + 2^14) >> 15, saturated
//   MulQ15To32                   2 * a * b as a 32-bit Q31 value, saturated
//   MacQ15 / MsuQ15              acc +/- 2 * a * b, saturated
//   ShiftLeftSat16/32            left shift with saturation (negative n shifts right)
//   ShiftRight16/32              arithmetic right shift (negative n shifts left)
//   ShiftRightRound16/32         right shift with rounding to nearest
//   High16 / Low16               upper / lower 16 bits of a 32-bit word
//   RoundToHigh16                High16(AddSat32(x, 2^15))
//   NormShift16/32               left shift that normalises a non-zero value
//   DivQ15                       a / b for 0 <= a <= b, Q15 result
// and the 32-bit "double precision" format, a value x = hi * 2^16 + lo * 2
// kept as two 16-bit words (hi signed, 0 <= lo < 2^15), with its products,
// and the logarithm, power and inverse square root by table interpolation.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "g729/g729.h"
#include "tables/math_tables.h"

namespace g729 {

inline constexpr int16_t kMax16 = std::numeric_limits<int16_t>::max();
inline constexpr int16_t kMin16 = std::numeric_limits<int16_t>::min();
inline constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
inline constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// ---------------------------------------------------------------------------
// 16-bit operations

constexpr int16_t Saturate16(int32_t x, bool& overflow) {
  if (x > kMax16) {
    overflow = true;
    return kMax16;
  }
  if (x < kMin16) {
    overflow = true;
    return kMin16;
  }
  return static_cast<int16_t>(x);
}

constexpr int16_t Saturate16(int32_t x) {
  bool ignored = false;
  return Saturate16(x, ignored);
}

constexpr int16_t AddSat16(int16_t a, int16_t b, bool& overflow) {
  return Saturate16(int32_t{a} + b, overflow);
}
constexpr int16_t AddSat16(int16_t a, int16_t b) { return Saturate16(int32_t{a} + b); }

constexpr int16_t SubSat16(int16_t a, int16_t b, bool& overflow) {
  return Saturate16(int32_t{a} - b, overflow);
}
constexpr int16_t SubSat16(int16_t a, int16_t b) { return Saturate16(int32_t{a} - b); }

// -a, with -(-32768) = 32767.
constexpr int16_t NegateSat16(int16_t a) { return a == kMin16 ? kMax16 : static_cast<int16_t>(-a); }

// |a|, with |-32768| = 32767.
constexpr int16_t AbsSat16(int16_t a) { return a < 0 ? NegateSat16(a) : a; }

// (a * b) >> 15: the Q15 product; only -1 * -1 saturates.
constexpr int16_t MulQ15(int16_t a, int16_t b) {
  return Saturate16((int32_t{a} * b) >> 15);
}

// (a * b + 2^14) >> 15: the Q15 product rounded to nearest.
constexpr int16_t MulQ15Round(int16_t a, int16_t b) {
  return Saturate16((int32_t{a} * b + 0x4000) >> 15);
}

// Arithmetic right shift; a negative count shifts left with saturation.
constexpr int16_t ShiftRight16(int16_t a, int n);

// Left shift with saturation; a negative count shifts right.
constexpr int16_t ShiftLeftSat16(int16_t a, int n, bool& overflow) {
  if (n < 0) return ShiftRight16(a, -n);
  if (n > 15) n = 15 + 1;  // any non-zero value saturates beyond this
  const int64_t r = int64_t{a} * (int64_t{1} << n);
  if (r > kMax16) {
    overflow = true;
    return kMax16;
  }
  if (r < kMin16) {
    overflow = true;
    return kMin16;
  }
  return static_cast<int16_t>(r);
}
constexpr int16_t ShiftLeftSat16(int16_t a, int n) {
  bool ignored = false;
  return ShiftLeftSat16(a, n, ignored);
}

constexpr int16_t ShiftRight16(int16_t a, int n) {
  if (n < 0) return ShiftLeftSat16(a, -n);
  if (n >= 15) return a < 0 ? int16_t{-1} : int16_t{0};
  return static_cast<int16_t>(a >> n);
}

// Right shift with rounding: (a + 2^(n-1)) >> n for n > 0.
constexpr int16_t ShiftRightRound16(int16_t a, int n) {
  if (n > 15) return 0;
  if (n <= 0) return ShiftRight16(a, n);
  return static_cast<int16_t>((int32_t{a} + (1 << (n - 1))) >> n);
}

// Number of left shifts that bring a non-zero a into [16384, 32767] or
// [-32768, -16384); 0 for a = 0, 15 for a = -1.
constexpr int16_t NormShift16(int16_t a) {
  if (a == 0) return 0;
  if (a == -1) return 15;
  // v in 1..32767: the shifts that bring its top bit to bit 14.
  const auto v = static_cast<uint32_t>(a < 0 ? ~int32_t{a} : int32_t{a});
  return static_cast<int16_t>(std::countl_zero(v) - 17);
}

// ---------------------------------------------------------------------------
// 32-bit operations

constexpr int32_t Saturate32(int64_t x, bool& overflow) {
  if (x > kMax32) {
    overflow = true;
    return kMax32;
  }
  if (x < kMin32) {
    overflow = true;
    return kMin32;
  }
  return static_cast<int32_t>(x);
}

constexpr int32_t AddSat32(int32_t a, int32_t b, bool& overflow) {
  return Saturate32(int64_t{a} + b, overflow);
}
constexpr int32_t AddSat32(int32_t a, int32_t b) {
  bool ignored = false;
  return AddSat32(a, b, ignored);
}

constexpr int32_t SubSat32(int32_t a, int32_t b, bool& overflow) {
  return Saturate32(int64_t{a} - b, overflow);
}
constexpr int32_t SubSat32(int32_t a, int32_t b) {
  bool ignored = false;
  return SubSat32(a, b, ignored);
}

constexpr int32_t NegateSat32(int32_t a) { return a == kMin32 ? kMax32 : -a; }
constexpr int32_t AbsSat32(int32_t a) { return a < 0 ? NegateSat32(a) : a; }

// 2 * a * b: the product of two Q15 values as a Q31 value; -1 * -1 saturates.
constexpr int32_t MulQ15To32(int16_t a, int16_t b, bool& overflow) {
  const int32_t p = int32_t{a} * b;
  if (p == 0x40000000) {
    overflow = true;
    return kMax32;
  }
  return p * 2;
}
constexpr int32_t MulQ15To32(int16_t a, int16_t b) {
  bool ignored = false;
  return MulQ15To32(a, b, ignored);
}

// acc + 2 * a * b, saturated at each of the two steps.
constexpr int32_t MacQ15(int32_t acc, int16_t a, int16_t b, bool& overflow) {
  return AddSat32(acc, MulQ15To32(a, b, overflow), overflow);
}
constexpr int32_t MacQ15(int32_t acc, int16_t a, int16_t b) {
  bool ignored = false;
  return MacQ15(acc, a, b, ignored);
}

// acc - 2 * a * b, saturated at each of the two steps.
constexpr int32_t MsuQ15(int32_t acc, int16_t a, int16_t b, bool& overflow) {
  return SubSat32(acc, MulQ15To32(a, b, overflow), overflow);
}
constexpr int32_t MsuQ15(int32_t acc, int16_t a, int16_t b) {
  bool ignored = false;
  return MsuQ15(acc, a, b, ignored);
}

// acc + sum_{i < n} 2 a[i s] b[i s] (s = stride), exactly as the sequence
// of MacQ15 steps in that order, each saturating. When |acc| + sum |2 a b|
// stays within 32 bits no partial sum can saturate, so the sum is taken in
// 64 bits (a loop the compiler vectorises); otherwise the steps are taken one
// by one.
constexpr int32_t MacSeriesQ15(int32_t acc, const int16_t* a, const int16_t* b, int n, int stride = 1) {
  int64_t sum = 0;
  int64_t magnitude = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t p = int32_t{a[i * stride]} * b[i * stride];
    sum += p;
    magnitude += p < 0 ? -int64_t{p} : int64_t{p};
  }
  const int64_t start = acc < 0 ? -int64_t{acc} : int64_t{acc};
  if (start + 2 * magnitude <= kMax32) return static_cast<int32_t>(acc + 2 * sum);
  for (int i = 0; i < n; ++i) acc = MacQ15(acc, a[i * stride], b[i * stride]);
  return acc;
}

// acc + sum 2 a[i] b[i] over terms known to be non-negative (energies,
// squared distances), acc >= 0: the partial sums only grow, so a sequence of
// saturating MacQ15 steps gives the exact sum capped at kMax32.
constexpr int32_t CapNonNegativeSum(int64_t sum) { return sum > kMax32 ? kMax32 : static_cast<int32_t>(sum); }

constexpr int32_t ShiftRight32(int32_t a, int n);

// Left shift with saturation; a negative count shifts right.
constexpr int32_t ShiftLeftSat32(int32_t a, int n, bool& overflow) {
  if (n < 0) return ShiftRight32(a, -n);
  if (n > 31) n = 32;
  return Saturate32(int64_t{a} * (int64_t{1} << n), overflow);
}
constexpr int32_t ShiftLeftSat32(int32_t a, int n) {
  bool ignored = false;
  return ShiftLeftSat32(a, n, ignored);
}

// Arithmetic right shift; a negative count shifts left with saturation.
constexpr int32_t ShiftRight32(int32_t a, int n) {
  if (n < 0) return ShiftLeftSat32(a, -n);
  if (n >= 31) return a < 0 ? -1 : 0;
  return a >> n;
}

// Right shift with rounding: (a + 2^(n-1)) >> n for n > 0.
constexpr int32_t ShiftRightRound32(int32_t a, int n) {
  if (n > 31) return 0;
  if (n <= 0) return ShiftRight32(a, n);
  return static_cast<int32_t>((int64_t{a} + (int64_t{1} << (n - 1))) >> n);
}

constexpr int16_t High16(int32_t a) { return static_cast<int16_t>(a >> 16); }
constexpr int16_t Low16(int32_t a) { return static_cast<int16_t>(static_cast<uint32_t>(a) & 0xFFFF); }

// a * 2^16: a 16-bit value moved into the upper word.
constexpr int32_t DepositHigh(int16_t a) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) << 16); }

// The upper word of a, rounded: High16(a + 2^15) with saturation.
constexpr int16_t RoundToHigh16(int32_t a, bool& overflow) { return High16(AddSat32(a, 0x8000, overflow)); }
constexpr int16_t RoundToHigh16(int32_t a) { return High16(AddSat32(a, 0x8000)); }

// Number of left shifts that bring a non-zero a into [2^30, 2^31 - 1] or
// [-2^31, -2^30); 0 for a = 0, 31 for a = -1.
constexpr int16_t NormShift32(int32_t a) {
  if (a == 0) return 0;
  if (a == -1) return 31;
  // v in 1..2^31 - 1: the shifts that bring its top bit to bit 30.
  const uint32_t v = a < 0 ? ~static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  return static_cast<int16_t>(std::countl_zero(v) - 1);
}

// ---------------------------------------------------------------------------
// Division

// ArithmeticFault (public header) records a division whose operands are
// outside the domain of DivQ15; the codec keeps the first fault of a frame
// and its owner reports it.

// num / den in Q15 for 0 <= num <= den, den > 0, by 15 steps of restoring
// division (num = den gives 32767). Outside that domain the fault is
// recorded and the result is 0.
constexpr int16_t DivQ15(int16_t num, int16_t den, ArithmeticFault& fault) {
  if (num > den || num < 0 || den < 0) {
    if (!fault.raised) fault = {true, false, num, den};
    return 0;
  }
  if (den == 0) {
    if (!fault.raised) fault = {true, true, num, den};
    return 0;
  }
  if (num == den) return kMax16;
  // 0 <= num < den: the 15 steps of restoring division give the 15 bits of
  // floor(num 2^15 / den), which one integer division gives at once.
  return static_cast<int16_t>((int32_t{num} << 15) / den);
}

// ---------------------------------------------------------------------------
// Double-precision format: x = hi * 2^16 + lo * 2, 0 <= lo < 2^15.

struct SplitWords {
  int16_t hi;
  int16_t lo;
};

// hi = x >> 16 and lo = (x >> 1) - hi 2^15, which is (x >> 1) & 0x7fff: the
// saturating steps of that difference never saturate, so it is taken plainly.
constexpr SplitWords SplitDpf(int32_t x) {
  return {static_cast<int16_t>(x >> 16), static_cast<int16_t>((x >> 1) & 0x7fff)};
}

constexpr int32_t JoinDpf(int16_t hi, int16_t lo) { return MacQ15(DepositHigh(hi), lo, 1); }

// Product of two double-precision values, Q31 x Q31 -> Q31 (the lo x lo term
// is dropped).
constexpr int32_t MulDpf(int16_t hi1, int16_t lo1, int16_t hi2, int16_t lo2) {
  int32_t r = MulQ15To32(hi1, hi2);
  r = MacQ15(r, MulQ15(hi1, lo2), 1);
  r = MacQ15(r, MulQ15(lo1, hi2), 1);
  return r;
}

// Product of a double-precision value and a 16-bit value, Q31 x Q15 -> Q31.
constexpr int32_t MulDpf16(int16_t hi, int16_t lo, int16_t n) {
  int32_t r = MulQ15To32(hi, n);
  return MacQ15(r, MulQ15(lo, n), 1);
}

// num / den for 0 < num < den, den normalised (den_hi >= 2^14), both Q31;
// result Q31. One reciprocal estimate 1/den_hi refined by a Newton step:
// 1/den = approx * (2 - den * approx).
constexpr int32_t DivDpf(int32_t num, int16_t den_hi, int16_t den_lo, ArithmeticFault& fault) {
  const int16_t approx = DivQ15(0x3fff, den_hi, fault);  // 1/den_hi in Q14
  int32_t t = MulDpf16(den_hi, den_lo, approx);         // den * approx
  t = SubSat32(kMax32, t);                               // 2 - den * approx
  SplitWords s = SplitDpf(t);
  t = MulDpf16(s.hi, s.lo, approx);                      // 1/den in Q30
  s = SplitDpf(t);
  const SplitWords n = SplitDpf(num);
  t = MulDpf(n.hi, n.lo, s.hi, s.lo);                    // num/den in Q29
  return ShiftLeftSat32(t, 2);                           // Q31
}

// ---------------------------------------------------------------------------
// Logarithm, power and inverse square root by interpolation in 32-entry
// tables over one octave.

struct Log2Result {
  int16_t exponent;  // integer part, 0..30
  int16_t fraction;  // fractional part, Q15
};

// log2(x) for x > 0 as exponent + fraction; (0, 0) for x <= 0. x is
// normalised, bits 30..25 pick the table entry and bits 24..10 interpolate.
constexpr Log2Result Log2Q15(int32_t x) {
  if (x <= 0) return {0, 0};
  const int16_t shift = NormShift32(x);
  x = ShiftLeftSat32(x, shift);
  const int16_t exponent = static_cast<int16_t>(30 - shift);
  x = ShiftRight32(x, 9);
  const int i = High16(x) - 32;                                  // table index 0..31
  const int16_t a = static_cast<int16_t>(Low16(ShiftRight32(x, 1)) & 0x7fff);  // Q15
  const auto& t = tables::kLog2TableQ15;
  int32_t y = DepositHigh(t[i]);
  const int16_t step = static_cast<int16_t>(t[i] - t[i + 1]);
  y = MsuQ15(y, step, a);
  return {exponent, High16(y)};
}

// 2^(exponent + fraction) as a 32-bit integer, for 0 <= exponent <= 30 and
// fraction in Q15: interpolation in the power table, then a rounding shift.
constexpr int32_t Pow2Q15(int16_t exponent, int16_t fraction) {
  int32_t x = MulQ15To32(fraction, 32);
  const int i = High16(x);                                       // 0..31
  x = ShiftRight32(x, 1);
  const int16_t a = static_cast<int16_t>(Low16(x) & 0x7fff);
  const auto& t = tables::kPow2TableQ14;
  x = DepositHigh(t[i]);
  const int16_t step = static_cast<int16_t>(t[i] - t[i + 1]);
  x = MsuQ15(x, step, a);
  return ShiftRightRound32(x, 30 - exponent);
}

// 1/sqrt(x) for x > 0, result in Q30 (so x = 1 gives 2^30 - small); x <= 0
// gives 0x3fffffff.
constexpr int32_t InvSqrtQ30(int32_t x) {
  if (x <= 0) return 0x3fffffff;
  int16_t shift = NormShift32(x);
  x = ShiftLeftSat32(x, shift);
  int16_t exponent = static_cast<int16_t>(30 - shift);
  if ((exponent & 1) == 0) x = ShiftRight32(x, 1);  // even exponent: x in [0.25, 0.5)
  exponent = static_cast<int16_t>((exponent >> 1) + 1);
  x = ShiftRight32(x, 9);
  const int i = High16(x) - 16;                                  // 0..47
  const int16_t a = static_cast<int16_t>(Low16(ShiftRight32(x, 1)) & 0x7fff);
  const auto& t = tables::kInvSqrtTableQ14;
  int32_t y = DepositHigh(t[i]);
  const int16_t step = static_cast<int16_t>(t[i] - t[i + 1]);
  y = MsuQ15(y, step, a);
  return ShiftRight32(y, exponent);
}

}  // namespace g729
