// Long-term (pitch) stage of the post-filter.
//
// On the residual r(n) of the synthesis through A(z/0.55), the integer delay T
// that maximises the correlation R(k) = sum r'(n) r'(n-k) of the scaled
// residual r' = r/4 is searched over the given range. With the energies
// E(T) = sum r'(n-T)^2 and E0 = sum r'(n)^2, the stage is switched off when
// the prediction gain is below 3 dB, that is R(T)^2 < E(T) E0 / 2. Otherwise
// g = min(R(T)/E(T), 1) and the output is
//   p(n) = (r(n) + 0.5 g r(n-T)) / (1 + 0.5 g),
// computed as g0 r(n) + gain r(n-T) with gain = 0.5 R / (0.5 R + E) and
// g0 = 1 - gain (or 2/3 and 1/3 when g is clipped to 1).
#include "fixed_point.h"
#include "kernels/kernels.h"
#include "post_filter.h"

namespace g729 {
namespace {

inline constexpr int16_t kPitchWeightQ15 = 16384;       // gamma_p = 0.5
inline constexpr int16_t kInputWeightClippedQ15 = 21845;  // 1 / (1 + gamma_p)
inline constexpr int16_t kDelayedWeightClippedQ15 = 10923;  // gamma_p / (1 + gamma_p)

// sum x[n] y[n] over the subframe, accumulated as 2 x y from `start` (0 or
// 1). When `exact` (twice the energy of every sample the search reads, plus
// 1, fits 32 bits) no partial sum can saturate: by Cauchy-Schwarz each
// partial sum of |x y| is at most that energy. The sum is then a plain dot
// product.
int32_t Correlate(const int16_t* x, const int16_t* y, int32_t start, bool exact,
                  const kernels::KernelSet& kernels) {
  if (exact) return start + 2 * kernels.dot_product(x, y, kSubframeLength);
  int32_t acc = start;
  for (int n = 0; n < kSubframeLength; ++n) acc = MacQ15(acc, x[n], y[n]);
  return acc;
}

}  // namespace

LongTermCorrelations SearchLongTermDelay(const int16_t* scaled_residual, int delay_min, int delay_max,
                                         const kernels::KernelSet& kernels) {
  int64_t window_energy = 1;
  for (int n = -delay_max; n < kSubframeLength; ++n)
    window_energy += 2 * (int64_t{scaled_residual[n]} * scaled_residual[n]);
  const bool exact = window_energy <= kMax32;

  // Delay search: the first delay of the range wins ties. When exact, the
  // correlations of the range come from one call of the multi-lag kernel
  // (same domain: each |x y| sum is bounded by the window energy).
  constexpr int kMaxLags = 64;  // the kernel's limit; the ranges are 7 wide
  const int count = delay_max - delay_min + 1;
  int32_t lags[kMaxLags];
  const bool by_lags = exact && count <= kMaxLags;
  if (by_lags) kernels.correlate_lags(scaled_residual, scaled_residual - delay_min, kSubframeLength, count, lags);
  LongTermCorrelations c{delay_min, kMin32, 0, 0};
  for (int k = delay_min; k <= delay_max; ++k) {
    const int32_t correlation = by_lags ? 2 * lags[k - delay_min]
                                        : Correlate(scaled_residual, scaled_residual - k, 0, exact, kernels);
    if (SubSat32(correlation, c.correlation) > 0) {
      c.correlation = correlation;
      c.delay = k;
    }
  }
  const int16_t* delayed = scaled_residual - c.delay;
  c.delayed_energy = Correlate(delayed, delayed, 1, exact, kernels);
  c.energy = Correlate(scaled_residual, scaled_residual, 1, exact, kernels);
  return c;
}

void LongTermPostFilter(const int16_t* residual, const int16_t* scaled_residual, int delay_min,
                        int delay_max, int16_t* out, ArithmeticFault& fault,
                        const kernels::KernelSet& kernels) {
  const LongTermCorrelations c = SearchLongTermDelay(scaled_residual, delay_min, delay_max, kernels);
  const int delay = c.delay;
  int32_t best_correlation = c.correlation;
  const int32_t delayed_energy = c.delayed_energy;
  const int32_t energy = c.energy;
  if (best_correlation < 0) best_correlation = 0;

  // The three values on 16 bits with one common normalisation.
  int32_t largest = best_correlation;
  if (delayed_energy > largest) largest = delayed_energy;
  if (energy > largest) largest = energy;
  const int16_t shift = NormShift32(largest);
  int16_t correlation_16 = RoundToHigh16(ShiftLeftSat32(best_correlation, shift));
  int16_t delayed_energy_16 = RoundToHigh16(ShiftLeftSat32(delayed_energy, shift));
  const int16_t energy_16 = RoundToHigh16(ShiftLeftSat32(energy, shift));

  // Prediction gain below 3 dB: R^2 - E(T) E0 / 2 < 0.
  int32_t test = MulQ15To32(correlation_16, correlation_16);
  test = SubSat32(test, ShiftRight32(MulQ15To32(delayed_energy_16, energy_16), 1));
  if (test < 0) {
    for (int n = 0; n < kSubframeLength; ++n) out[n] = residual[n];
    return;
  }

  int16_t input_weight_q15;
  int16_t delayed_weight_q15;
  if (correlation_16 > delayed_energy_16) {
    // Pitch gain above 1: clipped to 1.
    input_weight_q15 = kInputWeightClippedQ15;
    delayed_weight_q15 = kDelayedWeightClippedQ15;
  } else {
    correlation_16 = ShiftRight16(MulQ15(correlation_16, kPitchWeightQ15), 1);  // 0.5 R, Q14
    delayed_energy_16 = ShiftRight16(delayed_energy_16, 1);                      // E, Q14
    const int16_t sum = AddSat16(correlation_16, delayed_energy_16);
    if (sum > 0) {
      delayed_weight_q15 = DivQ15(correlation_16, sum, fault);  // 0.5 R / (0.5 R + E)
      input_weight_q15 = SubSat16(kMax16, delayed_weight_q15);
    } else {
      input_weight_q15 = kMax16;
      delayed_weight_q15 = 0;
    }
  }

  for (int n = 0; n < kSubframeLength; ++n) {
    out[n] = AddSat16(MulQ15(input_weight_q15, residual[n]),
                      MulQ15(delayed_weight_q15, residual[n - delay]));
  }
}

}  // namespace g729
