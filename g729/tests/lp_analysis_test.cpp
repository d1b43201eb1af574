// LP analysis against double-precision models: the analysis and lag windows
// recomputed from their formulas, the autocorrelation against exact sums, the
// lag window against a double product, and the Levinson-Durbin recursion
// against a double recursion on the same autocorrelation, with its fallback
// to the previous filter on an unstable input.
#include "lp_analysis.h"

#include <gtest/gtest.h>

#include "test_signals.h"

#include <cmath>
#include <random>
#include <vector>

#include "fixed_point.h"
#include "tables/lp_analysis_tables.h"

namespace g729 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQ31 = 2147483648.0;

double Joined(int16_t hi, int16_t lo) { return static_cast<double>(JoinDpf(hi, lo)); }

// An autoregressive signal of 240 samples: white noise through the all-pole
// filter with the given pole pairs (radius, angle), at about `level` RMS.
std::vector<int16_t> AutoregressiveSignal(const std::vector<std::pair<double, double>>& poles, double level,
                                          unsigned seed) {
  const std::vector<double> a = testing::PolynomialOfPoles(poles);  // denominator polynomial
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> y(240 + 400, 0.0);  // 400 samples of settling
  for (size_t n = 0; n < y.size(); ++n) {
    double v = noise(rng);
    for (size_t j = 1; j < a.size() && j <= n; ++j) v -= a[j] * y[n - j];
    y[n] = v;
  }
  double energy = 0;
  for (size_t n = 400; n < y.size(); ++n) energy += y[n] * y[n];
  const double scale = level / std::sqrt(energy / 240);
  std::vector<int16_t> x(240);
  for (int n = 0; n < 240; ++n) x[n] = static_cast<int16_t>(std::clamp(std::lround(y[n + 400] * scale), -32768L, 32767L));
  return x;
}

const std::vector<std::vector<std::pair<double, double>>> kPoleSets = {
    {{0.95, 0.3}, {0.9, 1.2}, {0.85, 2.2}},                           // three formants
    {{0.98, 0.15}, {0.97, 0.6}, {0.9, 1.5}, {0.8, 2.4}, {0.7, 2.9}},  // sharp low formants
    {{0.6, 1.0}},                                                     // nearly white
    {{0.995, 0.05}},                                                  // strong low-pass
};

TEST(LpAnalysisTables, AnalysisWindowIsHalfHammingThenQuarterCosine) {
  const auto& w = tables::kAnalysisWindowQ15;
  for (int n = 0; n < 240; ++n) {
    const double v = n < 200 ? 0.54 - 0.46 * std::cos(2 * kPi * n / 399) : std::cos(2 * kPi * (n - 200) / 159);
    EXPECT_EQ(w[n], std::lround(32767 * v)) << n;
  }
}

TEST(LpAnalysisTables, LagWindowFromItsFormula) {
  // w(k) = exp(-0.5 (2 pi 60 k / 8000)^2) / 1.0001, computed in double,
  // rounded to single precision, scaled to Q31 (exact: a float of this
  // magnitude is a multiple of 128 there) and split into hi * 2^16 + lo * 2.
  // The one rule gives the ten entries of the order-10 analysis and the two
  // the detector adds.
  for (int k = 1; k <= kVadAnalysisOrder; ++k) {
    const auto w = static_cast<float>(std::exp(-0.5 * std::pow(2 * kPi * 60 * k / 8000, 2)) / 1.0001);
    const auto q31 = static_cast<int32_t>(static_cast<double>(w) * kQ31);
    const int32_t expected_hi = q31 >> 16;
    const int32_t expected_lo = (q31 - expected_hi * 65536) >> 1;
    const bool in_table = k <= 10;
    const int16_t hi = in_table ? tables::kLagWindowHighQ31[k - 1] : kLagWindowExtraHighQ31[k - 11];
    const int16_t lo = in_table ? tables::kLagWindowLowQ31[k - 1] : kLagWindowExtraLowQ31[k - 11];
    EXPECT_EQ(hi, expected_hi) << k;
    EXPECT_EQ(lo, expected_lo) << k;
  }
}

// Exact windowed samples, as the fixed-point windowing rounds them.
std::vector<int64_t> Windowed(const std::vector<int16_t>& x) {
  std::vector<int64_t> y(240);
  for (int n = 0; n < 240; ++n) y[n] = (int64_t{x[n]} * tables::kAnalysisWindowQ15[n] + 0x4000) >> 15;
  return y;
}

TEST(Autocorrelation, MatchesExactSumsAndGivesTheEnergyExponent) {
  for (double level : {30.0, 600.0, 1800.0}) {
    const std::vector<int16_t> x = AutoregressiveSignal(kPoleSets[0], level, 7);
    int16_t r_hi[kVadAnalysisOrder + 1], r_lo[kVadAnalysisOrder + 1];
    int16_t exponent = 0;
    Autocorrelation(x.data(), kVadAnalysisOrder, r_hi, r_lo, exponent);

    const std::vector<int64_t> y = Windowed(x);
    int64_t energy = 1;
    for (int64_t v : y) energy += 2 * v * v;
    ASSERT_LT(energy, int64_t{1} << 31) << "level chosen to stay below overflow";
    const int norm = NormShift32(static_cast<int32_t>(energy));
    EXPECT_EQ(exponent, 1 - norm);
    EXPECT_GE(r_hi[0], 16384);
    for (int k = 0; k <= kVadAnalysisOrder; ++k) {
      int64_t sum = k == 0 ? energy : 0;
      for (int n = 0; k > 0 && n < 240 - k; ++n) sum += 2 * y[n] * y[n + k];
      EXPECT_NEAR(Joined(r_hi[k], r_lo[k]), static_cast<double>(sum << norm), 1.0) << level << " " << k;
    }
    // The frame energy from r[0] and the exponent.
    EXPECT_NEAR(Joined(r_hi[0], r_lo[0]) * std::exp2(exponent - 1), static_cast<double>(energy), 1.0);
  }
}

TEST(Autocorrelation, ScalesALoudSignalDownUntilTheEnergyFits) {
  // Full-scale square waves overflow the energy once or twice (divisions by 4).
  for (int16_t amplitude : {int16_t{12000}, int16_t{32767}}) {
    std::vector<int16_t> x(240);
    for (int n = 0; n < 240; ++n) x[n] = (n / 10) % 2 ? static_cast<int16_t>(-amplitude) : amplitude;
    int16_t r_hi[kLpCoefficients], r_lo[kLpCoefficients];
    int16_t exponent = 0;
    Autocorrelation(x.data(), kLpOrder, r_hi, r_lo, exponent);

    const std::vector<int64_t> y = Windowed(x);
    double energy = 0;
    for (int64_t v : y) energy += 2.0 * v * v;
    ASSERT_GT(energy, kQ31);
    EXPECT_GE(r_hi[0], 16384);
    EXPECT_GE(exponent, 4);  // at least one division by 4 and normalisation below 3
    EXPECT_NEAR(Joined(r_hi[0], r_lo[0]) * std::exp2(exponent - 1) / energy, 1.0, 1e-3) << amplitude;
    for (int k = 1; k <= kLpOrder; ++k) {
      double sum = 0;
      for (int n = 0; n < 240 - k; ++n) sum += 2.0 * y[n] * y[n + k];
      EXPECT_NEAR(Joined(r_hi[k], r_lo[k]) / Joined(r_hi[0], r_lo[0]), sum / energy, 2e-3) << amplitude << " " << k;
    }
  }
}

TEST(Autocorrelation, SilenceNormalisesTheStartValue) {
  const std::vector<int16_t> x(240, 0);
  int16_t r_hi[kLpCoefficients], r_lo[kLpCoefficients];
  int16_t exponent = 0;
  Autocorrelation(x.data(), kLpOrder, r_hi, r_lo, exponent);
  EXPECT_EQ(r_hi[0], 16384);
  EXPECT_EQ(r_lo[0], 0);
  EXPECT_EQ(exponent, -29);
  for (int k = 1; k <= kLpOrder; ++k) EXPECT_EQ(JoinDpf(r_hi[k], r_lo[k]), 0);
}

TEST(LagWindow, MultipliesEachLagByItsWindowValue) {
  std::mt19937 rng(60);
  std::uniform_int_distribution<int32_t> value(-kMax32, kMax32);
  for (int trial = 0; trial < 50; ++trial) {
    int16_t r_hi[kVadAnalysisOrder + 1], r_lo[kVadAnalysisOrder + 1];
    double expected[kVadAnalysisOrder + 1];
    for (int k = 0; k <= kVadAnalysisOrder; ++k) {
      const SplitWords s = SplitDpf(value(rng));
      r_hi[k] = s.hi;
      r_lo[k] = s.lo;
      const double w = k == 0 ? kQ31 : std::exp(-0.5 * std::pow(2 * kPi * 60 * k / 8000, 2)) / 1.0001 * kQ31;
      expected[k] = Joined(s.hi, s.lo) * w / kQ31;
    }
    ApplyLagWindow(kVadAnalysisOrder, r_hi, r_lo);
    EXPECT_EQ(Joined(r_hi[0], r_lo[0]), expected[0]);
    for (int k = 1; k <= kVadAnalysisOrder; ++k) EXPECT_NEAR(Joined(r_hi[k], r_lo[k]), expected[k], 64.0) << k;
  }
}

// Levinson-Durbin in double precision on the same autocorrelation.
void DoubleLevinson(const double* r, double* a, double* rc) {
  double alpha = r[0];
  a[0] = 1;
  for (int i = 1; i <= kLpOrder; ++i) {
    double sum = r[i];
    for (int j = 1; j < i; ++j) sum += a[j] * r[i - j];
    const double k = -sum / alpha;
    rc[i - 1] = k;
    double next[kLpCoefficients];
    for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
    next[i] = k;
    for (int j = 1; j <= i; ++j) a[j] = next[j];
    alpha *= 1 - k * k;
  }
}

struct Analysis {
  int16_t r_hi[kLpCoefficients], r_lo[kLpCoefficients];
};

Analysis Analyse(const std::vector<int16_t>& x) {
  Analysis s;
  int16_t exponent = 0;
  Autocorrelation(x.data(), kLpOrder, s.r_hi, s.r_lo, exponent);
  ApplyLagWindow(kLpOrder, s.r_hi, s.r_lo);
  return s;
}

TEST(LevinsonDurbin, MatchesADoubleRecursion) {
  LevinsonState state;
  ResetLevinson(state);
  unsigned seed = 1;
  for (const auto& poles : kPoleSets) {
    for (double level : {100.0, 3000.0}) {
      const Analysis s = Analyse(AutoregressiveSignal(poles, level, seed++));
      int16_t a_q12[kLpCoefficients], rc_q15[kLpOrder];
      ArithmeticFault fault;
      LevinsonDurbin(state, s.r_hi, s.r_lo, a_q12, rc_q15, fault);
      EXPECT_FALSE(fault.raised);

      double r[kLpCoefficients], a[kLpCoefficients], rc[kLpOrder];
      for (int k = 0; k <= kLpOrder; ++k) r[k] = Joined(s.r_hi[k], s.r_lo[k]);
      DoubleLevinson(r, a, rc);
      EXPECT_EQ(a_q12[0], 4096);
      for (int i = 1; i <= kLpOrder; ++i) EXPECT_NEAR(a_q12[i], a[i] * 4096, 1.5) << seed << " " << i;
      for (int i = 0; i < kLpOrder; ++i) EXPECT_NEAR(rc_q15[i], rc[i] * 32768, 4.0) << seed << " " << i;
      // The stable filter is the one kept for the fallback.
      EXPECT_TRUE(std::equal(a_q12, a_q12 + kLpCoefficients, state.old_a_q12));
      EXPECT_EQ(state.old_rc_q15[1], rc_q15[1]);
    }
  }
}

TEST(LevinsonDurbin, UnstableInputKeepsThePreviousFilter) {
  // r = 1, 0.99, 0.5, ...: k1 = -0.99 and then |k2| far above 1.
  Analysis unstable;
  const double values[kLpCoefficients] = {0.9, 0.891, 0.45, 0.2, 0.1, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k <= kLpOrder; ++k) {
    const SplitWords s = SplitDpf(static_cast<int32_t>(values[k] * kQ31));
    unstable.r_hi[k] = s.hi;
    unstable.r_lo[k] = s.lo;
  }
  LevinsonState state;
  ResetLevinson(state);
  int16_t a_q12[kLpCoefficients], rc_q15[kLpOrder];
  ArithmeticFault fault;

  // After a reset the previous filter is A(z) = 1.
  LevinsonDurbin(state, unstable.r_hi, unstable.r_lo, a_q12, rc_q15, fault);
  EXPECT_EQ(a_q12[0], 4096);
  for (int i = 1; i <= kLpOrder; ++i) EXPECT_EQ(a_q12[i], 0);
  EXPECT_EQ(rc_q15[0], 0);
  EXPECT_EQ(rc_q15[1], 0);

  // After a stable frame, its filter and first two reflection coefficients.
  const Analysis stable = Analyse(AutoregressiveSignal(kPoleSets[0], 2000, 3));
  int16_t stable_a[kLpCoefficients], stable_rc[kLpOrder];
  LevinsonDurbin(state, stable.r_hi, stable.r_lo, stable_a, stable_rc, fault);
  for (int frame = 0; frame < 2; ++frame) {  // the fallback does not replace the kept filter
    LevinsonDurbin(state, unstable.r_hi, unstable.r_lo, a_q12, rc_q15, fault);
    EXPECT_TRUE(std::equal(a_q12, a_q12 + kLpCoefficients, stable_a));
    EXPECT_EQ(rc_q15[0], stable_rc[0]);
    EXPECT_EQ(rc_q15[1], stable_rc[1]);
    for (int i = 2; i < kLpOrder; ++i) EXPECT_EQ(rc_q15[i], 0);
  }
  EXPECT_FALSE(fault.raised);
}

}  // namespace
}  // namespace g729
