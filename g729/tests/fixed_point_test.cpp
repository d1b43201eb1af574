// Each saturating primitive against its definition in exact 64-bit
// arithmetic: every input for the unary 16-bit operations, a cross product of
// edge values and a seeded random sample for the binary ones.
#include "fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace g729 {
namespace {

int64_t Clamp16(int64_t x) { return std::clamp<int64_t>(x, kMin16, kMax16); }
int64_t Clamp32(int64_t x) { return std::clamp<int64_t>(x, kMin32, kMax32); }

std::vector<int16_t> Values16() {
  std::vector<int16_t> v = {kMin16, kMin16 + 1, -16385, -16384, -256, -2, -1, 0, 1, 2, 255,
                            16383, 16384, kMax16 - 1, kMax16};
  std::mt19937 rng(729);
  std::uniform_int_distribution<int> d(kMin16, kMax16);
  for (int i = 0; i < 200; ++i) v.push_back(static_cast<int16_t>(d(rng)));
  return v;
}

std::vector<int32_t> Values32() {
  std::vector<int32_t> v = {kMin32, kMin32 + 1, -0x40000001, -0x40000000, -65536, -32768, -2, -1, 0,
                            1, 2, 32767, 65536, 0x3fffffff, 0x40000000, kMax32 - 1, kMax32};
  std::mt19937 rng(8000);
  std::uniform_int_distribution<int32_t> d(kMin32, kMax32);
  for (int i = 0; i < 200; ++i) v.push_back(d(rng));
  return v;
}

TEST(FixedPoint, UnaryOperationsOnEverySixteenBitValue) {
  for (int x = kMin16; x <= kMax16; ++x) {
    const auto a = static_cast<int16_t>(x);
    EXPECT_EQ(NegateSat16(a), Clamp16(-int64_t{x}));
    EXPECT_EQ(AbsSat16(a), Clamp16(std::llabs(x)));
    // Normalisation: the shifted value lands in [2^14, 2^15) in magnitude.
    const int n = NormShift16(a);
    if (x != 0 && x != -1) {
      const int64_t shifted = int64_t{x} << n;
      EXPECT_TRUE((shifted >= 16384 && shifted <= 32767) || (shifted >= -32768 && shifted < -16384)) << x;
    }
    EXPECT_EQ(DepositHigh(a), int64_t{x} * 65536);
  }
  EXPECT_EQ(NormShift16(0), 0);
  EXPECT_EQ(NormShift16(-1), 15);
}

TEST(FixedPoint, BinarySixteenBitOperations) {
  const auto v = Values16();
  for (int16_t a : v) {
    for (int16_t b : v) {
      EXPECT_EQ(AddSat16(a, b), Clamp16(int64_t{a} + b));
      EXPECT_EQ(SubSat16(a, b), Clamp16(int64_t{a} - b));
      EXPECT_EQ(MulQ15(a, b), Clamp16((int64_t{a} * b) >> 15));
      EXPECT_EQ(MulQ15Round(a, b), Clamp16((int64_t{a} * b + 16384) >> 15));
      EXPECT_EQ(MulQ15To32(a, b), Clamp32(2 * int64_t{a} * b));
    }
  }
}

TEST(FixedPoint, OverflowFlagIsRaisedOnlyBySaturation) {
  bool ov = false;
  EXPECT_EQ(AddSat16(kMax16, 1, ov), kMax16);
  EXPECT_TRUE(ov);
  ov = false;
  EXPECT_EQ(MacQ15(0, kMin16, kMin16, ov), kMax32);
  EXPECT_TRUE(ov);
  ov = false;
  EXPECT_EQ(MacQ15(kMax32 - 10, 1, 1, ov), kMax32 - 8);
  EXPECT_FALSE(ov);
  EXPECT_EQ(ShiftLeftSat32(0x40000000, 1, ov), kMax32);
  EXPECT_TRUE(ov);
  ov = false;
  EXPECT_EQ(RoundToHigh16(kMax32, ov), kMax16);
  EXPECT_TRUE(ov);
}

TEST(FixedPoint, ThirtyTwoBitOperations) {
  const auto v = Values32();
  const auto w = Values16();
  for (int32_t a : v) {
    EXPECT_EQ(NegateSat32(a), Clamp32(-int64_t{a}));
    EXPECT_EQ(AbsSat32(a), Clamp32(std::llabs(int64_t{a})));
    EXPECT_EQ(High16(a), a >> 16);
    EXPECT_EQ(RoundToHigh16(a), Clamp32(int64_t{a} + 32768) >> 16);
    if (a != 0 && a != -1) {
      const int64_t shifted = int64_t{a} << NormShift32(a);
      EXPECT_TRUE((shifted >= 0x40000000 && shifted <= kMax32) ||
                  (shifted >= kMin32 && shifted < -0x40000000)) << a;
    }
    for (int32_t b : v) {
      EXPECT_EQ(AddSat32(a, b), Clamp32(int64_t{a} + b));
      EXPECT_EQ(SubSat32(a, b), Clamp32(int64_t{a} - b));
    }
    for (int16_t x : w) {
      for (int16_t y : {kMin16, int16_t{-3}, int16_t{1}, int16_t{12345}, kMax16}) {
        EXPECT_EQ(MacQ15(a, x, y), Clamp32(int64_t{a} + Clamp32(2 * int64_t{x} * y)));
        EXPECT_EQ(MsuQ15(a, x, y), Clamp32(int64_t{a} - Clamp32(2 * int64_t{x} * y)));
      }
    }
  }
}

TEST(FixedPoint, MacSeriesEqualsTheSequenceOfSaturatingSteps) {
  std::mt19937 rng(160);
  const int16_t edges[] = {kMin16, kMin16 + 1, -1, 0, 1, kMax16 - 1, kMax16};
  for (int trial = 0; trial < 4000; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 60);
    const int amplitude = trial % 4 == 0 ? 32768 : (trial % 4 == 1 ? 4096 : 300);
    std::vector<int16_t> a(static_cast<size_t>(2 * n)), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      if (trial % 7 == 0) {
        a[i] = edges[rng() % 7];
        b[i] = edges[rng() % 7];
      } else {
        a[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * amplitude)) - amplitude);
        b[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * amplitude)) - amplitude);
      }
    }
    const int32_t starts[] = {0, 1, kMax32 - 5, kMin32, static_cast<int32_t>(rng())};
    for (int32_t acc : starts) {
      for (int stride : {1, 2}) {
        int32_t expected = acc;
        for (int i = 0; i < n; ++i) expected = MacQ15(expected, a[static_cast<size_t>(i * stride)], b[static_cast<size_t>(i * stride)]);
        ASSERT_EQ(MacSeriesQ15(acc, a.data(), b.data(), n, stride), expected) << trial;
      }
    }
  }
}

TEST(FixedPoint, ShiftsSaturateAndRound) {
  for (int16_t a : Values16()) {
    for (int n = -20; n <= 20; ++n) {
      if (n >= 0) {
        EXPECT_EQ(ShiftLeftSat16(a, n), Clamp16(int64_t{a} * (int64_t{1} << std::min(n, 20))));
        EXPECT_EQ(ShiftRight16(a, n), int64_t{a} >> std::min(n, 15));
        if (n <= 15) {
          EXPECT_EQ(ShiftRightRound16(a, n), n == 0 ? a : (int64_t{a} + (1 << (n - 1))) >> n);
        }
      } else {
        EXPECT_EQ(ShiftLeftSat16(a, n), int64_t{a} >> std::min(-n, 15));
      }
    }
  }
  for (int32_t a : Values32()) {
    for (int n = 0; n <= 33; ++n) {
      // a * 2^n fits 64 bits for n <= 32; beyond that any non-zero a saturates.
      const int64_t wide = n <= 32 ? int64_t{a} * (int64_t{1} << n) : (a > 0 ? kMax32 + 1LL : a < 0 ? kMin32 - 1LL : 0);
      const int64_t clamped = Clamp32(wide);
      EXPECT_EQ(ShiftLeftSat32(a, n), clamped);
      EXPECT_EQ(ShiftRight32(a, n), int64_t{a} >> std::min(n, 31));
      if (n >= 1 && n <= 31) {
        EXPECT_EQ(ShiftRightRound32(a, n), (int64_t{a} + (int64_t{1} << (n - 1))) >> n);
      }
    }
  }
}

TEST(FixedPoint, DivisionIsTheTruncatedQuotient) {
  ArithmeticFault fault;
  for (int16_t den : {int16_t{1}, int16_t{3}, int16_t{100}, int16_t{16384}, int16_t{32767}}) {
    for (int num = 0; num <= den; num += std::max(1, den / 97)) {
      const int64_t expected = num == den ? kMax16 : (int64_t{num} << 15) / den;
      EXPECT_EQ(DivQ15(static_cast<int16_t>(num), den, fault), expected) << num << "/" << den;
    }
  }
  EXPECT_FALSE(fault.raised);
  EXPECT_EQ(DivQ15(5, 3, fault), 0);
  EXPECT_TRUE(fault.raised);
  EXPECT_FALSE(fault.by_zero);
  EXPECT_EQ(fault.numerator, 5);
  ArithmeticFault zero;
  DivQ15(0, 0, zero);
  EXPECT_TRUE(zero.raised && zero.by_zero);
}

TEST(FixedPoint, DoublePrecisionFormatRoundTripsAndMultiplies) {
  for (int32_t a : Values32()) {
    const SplitWords s = SplitDpf(a);
    EXPECT_GE(s.lo, 0);
    // Splitting drops only the lowest bit.
    EXPECT_EQ(JoinDpf(s.hi, s.lo), a & ~1) << a;
    for (int32_t b : {0x7fffffff, 0x40000000, 12345678, -0x40000000, -1}) {
      const SplitWords t = SplitDpf(b);
      const double exact = static_cast<double>(a) * b / 2147483648.0;
      EXPECT_NEAR(MulDpf(s.hi, s.lo, t.hi, t.lo), exact, 8.0);  // truncated partial products
    }
  }
  ArithmeticFault fault;
  for (int32_t den : {0x40000000, 0x55555555, 0x7fff0000}) {
    const SplitWords d = SplitDpf(den);
    for (int32_t num : {1000, 0x10000000, den / 2, den - 100}) {
      const double exact = static_cast<double>(num) / den * 2147483648.0;
      EXPECT_NEAR(DivDpf(num, d.hi, d.lo, fault), exact, exact * 2e-5 + 16) << num << "/" << den;
    }
  }
  EXPECT_FALSE(fault.raised);
}

TEST(FixedPoint, LogarithmPowerAndInverseSquareRootFollowTheirFunctions) {
  for (int32_t x : Values32()) {
    if (x <= 0) continue;
    const Log2Result l = Log2Q15(x);
    EXPECT_NEAR(l.exponent + l.fraction / 32768.0, std::log2(static_cast<double>(x)), 2e-4) << x;
    const double inv = InvSqrtQ30(x) / 1073741824.0;
    EXPECT_NEAR(inv * std::sqrt(static_cast<double>(x)), 1.0, 5e-4) << x;
  }
  for (int e = 0; e <= 30; e += 3) {
    for (int f = 0; f < 32768; f += 1111) {
      const double exact = std::pow(2.0, e + f / 32768.0);
      EXPECT_NEAR(Pow2Q15(static_cast<int16_t>(e), static_cast<int16_t>(f)), exact, exact * 1e-4 + 1.0);
    }
  }
  EXPECT_EQ(InvSqrtQ30(0), 0x3fffffff);
  EXPECT_EQ(Log2Q15(0).exponent, 0);
}

}  // namespace
}  // namespace g729
