// LP analysis: autocorrelation of the windowed speech, lag windowing and the
// Levinson-Durbin recursion.
//
// The 240-sample buffer (past, current and look-ahead speech) is multiplied by
// the asymmetric window (half Hamming, then a quarter cosine) and its
// autocorrelation r[k] = sum y[n] y[n+k] is taken in 32 bits, normalised by
// r[0]. The lag window w(k) = exp(-0.5 (2 pi 60 k / 8000)^2) widens the
// formants by 60 Hz; dividing it by 1.0001 gives r[0] a white-noise floor of
// -40 dB relative to the other lags. The recursion solves the normal
// equations for A(z) = 1 + sum a_i z^-i in Q27 double precision:
//   k_i = -(r[i] + sum_{j<i} a_j r[i-j]) / alpha,
//   a_j += k_i a_{i-j},  a_i = k_i,  alpha *= 1 - k_i^2,
// with alpha kept normalised with its own exponent.
#include "lp_analysis.h"

#include <algorithm>
#include <utility>

#include "fixed_point.h"
#include "tables/lp_analysis_tables.h"

namespace g729 {

namespace {

constexpr int16_t kUnstableReflectionQ15 = 32750;  // |k| above 0.9995 counts as unstable
constexpr int kQ31ToQ27Shift = 4;

// 1 - k^2 for k in double precision, as a double-precision value.
SplitWords OneMinusSquare(int16_t k_hi, int16_t k_lo) {
  const int32_t square = AbsSat32(MulDpf(k_hi, k_lo, k_hi, k_lo));  // may come out < 0 by rounding
  return SplitDpf(SubSat32(kMax32, square));
}

// |num| / den with the sign of -num; den normalised double precision.
int32_t NegatedQuotient(int32_t num, int16_t den_hi, int16_t den_lo, ArithmeticFault& fault) {
  const int32_t q = DivDpf(AbsSat32(num), den_hi, den_lo, fault);
  return num > 0 ? NegateSat32(q) : q;
}

}  // namespace

void Autocorrelation(const int16_t* x, int order, int16_t* r_hi, int16_t* r_lo,
                     int16_t& exponent, const kernels::KernelSet& kernels) {
  int16_t y[kAnalysisWindowLength];
  for (int n = 0; n < kAnalysisWindowLength; ++n)
    y[n] = MulQ15Round(x[n], tables::kAnalysisWindowQ15[n]);

  // Energy, started at 1 so that silence still normalises; each overflow
  // divides the windowed signal by 4 (the energy by 16).
  exponent = 1;
  int32_t energy = 0;
  for (;;) {
    // Non-negative terms: the saturating sum overflows exactly when the
    // 64-bit sum leaves the 32-bit range.
    const int64_t wide = 1 + 2 * kernels.energy(y, kAnalysisWindowLength);
    energy = CapNonNegativeSum(wide);
    if (wide <= kMax32) break;
    for (int16_t& v : y) v = ShiftRight16(v, 2);
    exponent = AddSat16(exponent, 4);
  }

  const int16_t norm = NormShift32(energy);
  exponent = SubSat16(exponent, norm);
  SplitWords r = SplitDpf(ShiftLeftSat32(energy, norm));
  r_hi[0] = r.hi;
  r_lo[0] = r.lo;
  // Now 2 sum y^2 < 2^31, and by Cauchy-Schwarz sum |y[n] y[n+k]| <= sum y^2:
  // no partial sum of a lag can saturate, each is twice the plain sum.
  int32_t lags[kVadAnalysisOrder + 1];
  kernels.autocorrelate(y, kAnalysisWindowLength, order, lags);
  for (int k = 1; k <= order; ++k) {
    const int32_t sum = 2 * lags[k];
    r = SplitDpf(ShiftLeftSat32(sum, norm));
    r_hi[k] = r.hi;
    r_lo[k] = r.lo;
  }
}

void ApplyLagWindow(int order, int16_t* r_hi, int16_t* r_lo) {
  constexpr int kTableEntries = static_cast<int>(tables::kLagWindowHighQ31.size());
  for (int k = 1; k <= order; ++k) {
    const bool in_table = k <= kTableEntries;
    const int16_t w_hi = in_table ? tables::kLagWindowHighQ31[k - 1] : kLagWindowExtraHighQ31[k - 1 - kTableEntries];
    const int16_t w_lo = in_table ? tables::kLagWindowLowQ31[k - 1] : kLagWindowExtraLowQ31[k - 1 - kTableEntries];
    const SplitWords r = SplitDpf(MulDpf(r_hi[k], r_lo[k], w_hi, w_lo));
    r_hi[k] = r.hi;
    r_lo[k] = r.lo;
  }
}

void ResetLevinson(LevinsonState& state) {
  std::fill(std::begin(state.old_a_q12), std::end(state.old_a_q12), int16_t{0});
  state.old_a_q12[0] = kOneQ12;
  state.old_rc_q15[0] = 0;
  state.old_rc_q15[1] = 0;
}

void LevinsonDurbin(LevinsonState& state, const int16_t* r_hi, const int16_t* r_lo,
                    int16_t* a_q12, int16_t* rc_q15, ArithmeticFault& fault) {
  int16_t unused_error_energy = 0;
  LevinsonDurbin(state, r_hi, r_lo, a_q12, rc_q15, unused_error_energy, fault);
}

void LevinsonDurbin(LevinsonState& state, const int16_t* r_hi, const int16_t* r_lo,
                    int16_t* a_q12, int16_t* rc_q15, int16_t& error_energy,
                    ArithmeticFault& fault) {
  // a[1..i] of the current order (Q27 double precision) and of the next,
  // in two buffers that change roles after each order.
  int16_t buffers[2][2][kLpCoefficients];
  int16_t* a_hi = buffers[0][0];
  int16_t* a_lo = buffers[0][1];
  int16_t* next_hi = buffers[1][0];
  int16_t* next_lo = buffers[1][1];

  // Order 1: k = -r[1] / r[0], a[1] = k, alpha = r[0] (1 - k^2).
  int32_t k = NegatedQuotient(JoinDpf(r_hi[1], r_lo[1]), r_hi[0], r_lo[0], fault);
  SplitWords k_split = SplitDpf(k);
  rc_q15[0] = RoundToHigh16(k);
  SplitWords a1 = SplitDpf(ShiftRight32(k, kQ31ToQ27Shift));
  a_hi[1] = a1.hi;
  a_lo[1] = a1.lo;
  SplitWords gain = OneMinusSquare(k_split.hi, k_split.lo);
  int32_t alpha = MulDpf(r_hi[0], r_lo[0], gain.hi, gain.lo);
  int16_t alpha_exponent = NormShift32(alpha);
  SplitWords alpha_split = SplitDpf(ShiftLeftSat32(alpha, alpha_exponent));

  for (int i = 2; i <= kLpOrder; ++i) {
    // r[i] + sum_{j=1}^{i-1} r[j] a[i-j]; the Q27 sum goes to Q31.
    int32_t sum = 0;
    for (int j = 1; j < i; ++j) sum = AddSat32(sum, MulDpf(r_hi[j], r_lo[j], a_hi[i - j], a_lo[i - j]));
    sum = ShiftLeftSat32(sum, kQ31ToQ27Shift);
    sum = AddSat32(sum, JoinDpf(r_hi[i], r_lo[i]));

    // k = -sum / alpha, denormalised by alpha's exponent.
    k = NegatedQuotient(sum, alpha_split.hi, alpha_split.lo, fault);
    k = ShiftLeftSat32(k, alpha_exponent);
    k_split = SplitDpf(k);
    rc_q15[i - 1] = RoundToHigh16(k);

    if (AbsSat16(k_split.hi) > kUnstableReflectionQ15) {
      std::copy(std::begin(state.old_a_q12), std::end(state.old_a_q12), a_q12);
      rc_q15[0] = state.old_rc_q15[0];
      rc_q15[1] = state.old_rc_q15[1];
      std::fill(rc_q15 + i, rc_q15 + kLpOrder, int16_t{0});
      return;
    }

    // a'[j] = a[j] + k a[i-j], j = 1..i-1; a'[i] = k (Q27).
    for (int j = 1; j < i; ++j) {
      const int32_t t = AddSat32(MulDpf(k_split.hi, k_split.lo, a_hi[i - j], a_lo[i - j]),
                                 JoinDpf(a_hi[j], a_lo[j]));
      const SplitWords s = SplitDpf(t);
      next_hi[j] = s.hi;
      next_lo[j] = s.lo;
    }
    const SplitWords last = SplitDpf(ShiftRight32(k, kQ31ToQ27Shift));
    next_hi[i] = last.hi;
    next_lo[i] = last.lo;

    // alpha *= 1 - k^2, renormalised.
    gain = OneMinusSquare(k_split.hi, k_split.lo);
    alpha = MulDpf(alpha_split.hi, alpha_split.lo, gain.hi, gain.lo);
    const int16_t norm = NormShift32(alpha);
    alpha_split = SplitDpf(ShiftLeftSat32(alpha, norm));
    alpha_exponent = AddSat16(alpha_exponent, norm);

    std::swap(a_hi, next_hi);
    std::swap(a_lo, next_lo);
  }
  // Residual energy at the scale of r: alpha's upper word, denormalised.
  error_energy = ShiftRight16(alpha_split.hi, alpha_exponent);

  // Q27 to Q12 with rounding.
  a_q12[0] = kOneQ12;
  for (int i = 1; i <= kLpOrder; ++i)
    a_q12[i] = RoundToHigh16(ShiftLeftSat32(JoinDpf(a_hi[i], a_lo[i]), 1));
  std::copy(a_q12, a_q12 + kLpCoefficients, state.old_a_q12);
  state.old_rc_q15[0] = rc_q15[0];
  state.old_rc_q15[1] = rc_q15[1];
}

}  // namespace g729
