// Conjugate-structure vector quantisation of the pitch gain g_p and the
// correction factor gamma of the predicted code gain g0 (g_c = gamma g0).
//
// Each gain pair is the sum of one entry of an 8-entry and one of a 16-entry
// codebook: g_p = GA[i][0] + GB[j][0], gamma = GA[i][1] + GB[j][1]. The pair
// minimises the weighted error of the subframe,
//   E = g_p^2 <y1,y1> - 2 g_p <x,y1> + g_c^2 <y2,y2> - 2 g_c <x,y2>
//       + 2 g_p g_c <y1,y2>,
// with x the target, y1 the filtered adaptive vector and y2 the filtered
// code. Only a preselection is searched: from the unquantised optimum
//   g_p* = (c2 c1 2 - c3 c4) / (c4^2 - 4 c0 c2)
//   g_c* = (c0 c3 2 - c1 c4) / (c4^2 - 4 c0 c2)
// (c0..c4 the five correlation terms of E) the candidates are 4 consecutive
// entries of the first codebook (sorted by gamma) and 8 of the second
// (sorted by g_p), chosen by comparing the optimum, projected on each
// codebook's direction, with the midpoints between entries 4 (resp. 8)
// apart. The correlation terms are aligned on their smallest exponent so that
// E of each candidate is a 32-bit sum of products in one Q format. Under
// taming (risk of filter instability), the optimum pitch gain is clipped and
// candidates whose pitch gain reaches 1.0 are skipped.
#include <algorithm>

#include "fixed_point.h"
#include "gain_quantizer.h"
#include "tables/gain_tables.h"

namespace g729 {
namespace {

constexpr int kStage1Size = 8;
constexpr int kStage2Size = 16;
constexpr int kStage1Candidates = 4;
constexpr int kStage2Candidates = 8;
// Taming: clip of the optimum pitch gain (0.94 in Q9) and bound on the
// pitch gain of a candidate (0.9999 in Q14).
constexpr int16_t kTamingOptimumPitchLimitQ9 = 481;
constexpr int16_t kTamingCandidatePitchLimitQ14 = 16383;
// -1 / (coef[0][0] - coef[1][0]) of the preselection projections, Q19.
constexpr int16_t kPreselectInverseQ19 = -17103;

// A 16-bit mantissa with its Q format: value = mantissa * 2^-exponent.
struct ScaledValue {
  int16_t mantissa;
  int16_t exponent;
};

// a 2^-exp_a - b 2^-exp_b for two 32-bit products: the one with the larger
// exponent is shifted to the other's, both shifted by `headroom` more, and
// the difference normalised to a 16-bit mantissa.
ScaledValue NormalisedDifference(int32_t a, int16_t exp_a, int32_t b, int16_t exp_b, int headroom) {
  int32_t difference;
  int16_t exponent;
  if (exp_a > exp_b) {
    difference = SubSat32(ShiftRight32(a, exp_a - exp_b + headroom), ShiftRight32(b, headroom));
    exponent = static_cast<int16_t>(exp_b - headroom);
  } else {
    difference = SubSat32(ShiftRight32(a, headroom), ShiftRight32(b, exp_b - exp_a + headroom));
    exponent = static_cast<int16_t>(exp_a - headroom);
  }
  const int16_t shift = NormShift32(difference);
  return {High16(ShiftLeftSat32(difference, shift)),
          static_cast<int16_t>(exponent + shift - 16)};
}

// Upper word of 2^-shift * mantissa * 2 inv: a quotient of normalised parts.
int16_t ScaledQuotient(const ScaledValue& numerator, const ScaledValue& inverse, int q_out) {
  const int shift = numerator.exponent + inverse.exponent - (q_out + 16 - 1);
  return High16(ShiftRight32(MulQ15To32(numerator.mantissa, inverse.mantissa), shift));
}

struct Candidates {
  int first;   // first of kStage1Candidates entries of the first codebook
  int second;  // first of kStage2Candidates entries of the second codebook
};

// The preselection. best_pitch_q9 and best_code_q2 are the unquantised
// optimum, g0_q4 the predicted gain. With the coefficients a (Q10), b (Q14),
// c (Q16), e (Q19) of the two projections and k = -1 / (a - c):
//   y = (c (a g_p* - b) g0 - a g_c*) k   compared with thr1[n] g0,
//   x = (g_c* - (a g_p* + e) g0) k      compared with thr2[n] g0;
// the window moves up past each threshold the projection exceeds (for a
// positive g0; the comparisons turn for g0 <= 0).
Candidates PreselectGains(int16_t best_pitch_q9, int16_t best_code_q2, int16_t g0_q4) {
  const auto& coef = tables::kGainPreselectCoef;
  const auto& coef32 = tables::kGainPreselectCoef32;

  const int32_t a_pitch_q20 = MulQ15To32(coef[0][0], best_pitch_q9);
  int32_t acc = AddSat32(a_pitch_q20, ShiftRight32(coef32[1][1], 15));
  int16_t acc_hi = High16(acc);                                     // Q4
  int32_t product = MulQ15To32(acc_hi, g0_q4);                      // Q9
  acc = SubSat32(ShiftLeftSat32(int32_t{best_code_q2}, 7), product);  // Q9
  acc_hi = High16(ShiftLeftSat32(acc, 2));
  const int32_t x_q15 = MulQ15To32(acc_hi, kPreselectInverseQ19);

  acc = SubSat32(a_pitch_q20, ShiftRight32(coef32[0][1], 10));       // Q20
  acc_hi = MulQ15(High16(acc), g0_q4);
  const int32_t term_q10 = MulQ15To32(acc_hi, coef[1][0]);
  product = MulQ15To32(coef[0][0], best_code_q2);                    // Q13
  acc = SubSat32(term_q10, ShiftRight32(product, 3));                // Q10
  acc_hi = High16(ShiftLeftSat32(acc, 2));
  const int32_t y_q16 = MulQ15To32(acc_hi, kPreselectInverseQ19);

  // Thresholds times g0 brought to the projection's format.
  constexpr int kShiftY = (14 + 4 + 1) - 16;
  constexpr int kShiftX = (15 + 4 + 1) - 15;
  const bool positive = g0_q4 > 0;
  auto passes = [positive](int32_t projection, int16_t threshold, int16_t g0, int shift) {
    const int32_t diff = SubSat32(projection, ShiftRight32(MulQ15To32(threshold, g0), shift));
    return positive ? diff > 0 : diff < 0;
  };
  Candidates c{0, 0};
  while (c.first < kStage1Size - kStage1Candidates &&
         passes(y_q16, tables::kGainPreselectThreshold1Q14[c.first], g0_q4, kShiftY)) {
    ++c.first;
  }
  while (c.second < kStage2Size - kStage2Candidates &&
         passes(x_q15, tables::kGainPreselectThreshold2Q15[c.second], g0_q4, kShiftX)) {
    ++c.second;
  }
  return c;
}

// 1 + 2 sum a[n] b[n], as the saturating steps from 1 give it, from the
// plain sum and the sum of the magnitudes of the products: while
// 1 + 2 magnitude fits 32 bits no step saturates.
int32_t CorrelationFromOne(int64_t plain, int64_t magnitude, const int16_t* a, const int16_t* b) {
  if (1 + 2 * magnitude <= kMax32) return static_cast<int32_t>(1 + 2 * plain);
  int32_t acc = 1;
  for (int n = 0; n < kSubframeLength; ++n) acc = MacQ15(acc, a[n], b[n]);
  return acc;
}

// A correlation (Q format `q`) normalised to a rounded 16-bit mantissa.
ScaledValue NormalisedProduct(int32_t acc, int q) {
  const int16_t shift = NormShift32(acc);
  return {RoundToHigh16(ShiftLeftSat32(acc, shift)), static_cast<int16_t>(shift + q - 16)};
}

// Every pair of entries sums to a pitch gain and a halved correction factor
// that fit 16 bits with neither at -32768: the pair's sums then saturate
// nowhere, and neither does any Q15 product of the search's terms.
constexpr bool GainPairsFit16() {
  for (const auto& first : tables::kGainStage1Codebook)
    for (const auto& second : tables::kGainStage2Codebook) {
      const int32_t pitch = int32_t{first[0]} + second[0];
      const int32_t half_gamma = (int32_t{first[1]} + second[1]) >> 1;
      if (pitch <= kMin16 || pitch > kMax16 || half_gamma <= kMin16 || half_gamma > kMax16) return false;
    }
  return true;
}
static_assert(GainPairsFit16());

// The pitch gain (Q14) and the halved correction factor (Q12) of every pair
// (i, j), row i holding the second codebook's entries side by side.
struct PairGains {
  int16_t pitch[kStage1Size][kStage2Size];
  int16_t half_gamma[kStage1Size][kStage2Size];
};

constexpr PairGains MakePairGains() {
  PairGains g{};
  for (int i = 0; i < kStage1Size; ++i)
    for (int j = 0; j < kStage2Size; ++j) {
      const auto& a = tables::kGainStage1Codebook[static_cast<size_t>(i)];
      const auto& b = tables::kGainStage2Codebook[static_cast<size_t>(j)];
      g.pitch[i][j] = static_cast<int16_t>(a[0] + b[0]);
      g.half_gamma[i][j] = static_cast<int16_t>((a[1] + b[1]) >> 1);
    }
  return g;
}

constexpr PairGains kPairGains = MakePairGains();

}  // namespace

BestGainPair SearchGainCandidates(const SplitWords* aligned, int16_t g0_gain, int first, int second, bool taming,
                                  const kernels::KernelSet& kernels) {
  // The error of a pair is the sum of five terms MulDpf16(hi_k, lo_k, t_k),
  // added with saturation. No t is -32768 (GainPairsFit16: |g_c| < 2^15),
  // so each term is exactly 2 (hi t + ((lo t) >> 15)) (lo >= 0), and fits 32
  // bits; the gain-error kernel sums them for the 32 pairs of the window
  // (first codebook's entry major). While every partial sum fits 32 bits
  // the saturating additions give the same sum; a pair where one does not
  // is taken step by step.
  constexpr int kPairs = kStage1Candidates * kStage2Candidates;
  int16_t pitch[kPairs], half_gamma[kPairs], hi[5], lo[5];
  for (int i = 0; i < kStage1Candidates; ++i)
    for (int j = 0; j < kStage2Candidates; ++j) {
      pitch[i * kStage2Candidates + j] = kPairGains.pitch[first + i][second + j];
      half_gamma[i * kStage2Candidates + j] = kPairGains.half_gamma[first + i][second + j];
    }
  for (int k = 0; k < 5; ++k) {
    hi[k] = aligned[k].hi;
    lo[k] = aligned[k].lo;
  }
  int32_t errors[kPairs], saturated[kPairs];
  kernels.gain_errors(pitch, half_gamma, kPairs, g0_gain, hi, lo, errors, saturated);

  BestGainPair best{first, second};
  int32_t smallest_error = kMax32;
  for (int c = 0; c < kPairs; ++c) {
    const int32_t g_pitch = pitch[c];  // Q14
    if (taming && g_pitch >= kTamingCandidatePitchLimitQ14) continue;
    int32_t error = errors[c];
    if (saturated[c] != 0) {
      const int32_t g_code = (int32_t{g0_gain} * half_gamma[c]) >> 15;
      const int32_t terms[5] = {(g_pitch * g_pitch) >> 15, g_pitch, (g_code * g_code) >> 15, g_code,
                                (g_code * g_pitch) >> 15};
      error = 0;
      for (int k = 0; k < 5; ++k)
        error = AddSat32(error, MulDpf16(aligned[k].hi, aligned[k].lo, static_cast<int16_t>(terms[k])));
    }
    if (error < smallest_error) {
      smallest_error = error;
      best = {first + c / kStage2Candidates, second + c % kStage2Candidates};
    }
  }
  return best;
}

void GainCorrelations(const int16_t* x, const int16_t* y1, const int16_t* y2, int16_t* coeff,
                      int16_t* coeff_exp) {
  // y2 from Q12 to Q9 keeps the sums from saturating. The three sums
  // start at 1, which keeps them non-zero, and are taken in one pass.
  // |y2/8| <= 2^12, so 1 + 2 <y2/8,y2/8> <= 1 + 80 2^24 never saturates.
  int16_t y2_q9[kSubframeLength];
  int64_t y2y2_sum = 0, xy2_sum = 0, xy2_magnitude = 0, y1y2_sum = 0, y1y2_magnitude = 0;
  for (int n = 0; n < kSubframeLength; ++n) {
    const int16_t y = ShiftRight16(y2[n], 3);
    y2_q9[n] = y;
    const int32_t yy = int32_t{y} * y, xy = int32_t{x[n]} * y, y1y = int32_t{y1[n]} * y;
    y2y2_sum += yy;
    xy2_sum += xy;
    xy2_magnitude += xy < 0 ? -xy : xy;
    y1y2_sum += y1y;
    y1y2_magnitude += y1y < 0 ? -y1y : y1y;
  }

  const ScaledValue y2y2 = NormalisedProduct(static_cast<int32_t>(1 + 2 * y2y2_sum), 19);
  coeff[2] = y2y2.mantissa;
  coeff_exp[2] = y2y2.exponent;

  const ScaledValue xy2 = NormalisedProduct(CorrelationFromOne(xy2_sum, xy2_magnitude, x, y2_q9), 10);  // -2 <x,y2>
  coeff[3] = NegateSat16(xy2.mantissa);
  coeff_exp[3] = SubSat16(xy2.exponent, 1);

  const ScaledValue y1y2 = NormalisedProduct(CorrelationFromOne(y1y2_sum, y1y2_magnitude, y1, y2_q9), 10);  // 2 <y1,y2>
  coeff[4] = y1y2.mantissa;
  coeff_exp[4] = SubSat16(y1y2.exponent, 1);
}

int16_t QuantizeGains(GainPredictorState& state, const int16_t* code_q13, const int16_t* coeff,
                      const int16_t* coeff_exp, bool taming, int16_t& gain_pitch_q14,
                      int16_t& gain_code_q1, ArithmeticFault& fault, const kernels::KernelSet& kernels) {
  const auto& stage1 = tables::kGainStage1Codebook;
  const auto& stage2 = tables::kGainStage2Codebook;
  const PredictedGain g0 = PredictCodeGain(state, code_q13);

  // Unquantised optimum. Common factor -1 / (4 c0 c2 - c4^2).
  const ScaledValue denominator =
      NormalisedDifference(MulQ15To32(coeff[0], coeff[2]), coeff_exp[0] + coeff_exp[2] + 1 - 2,
                           MulQ15To32(coeff[4], coeff[4]), coeff_exp[4] + coeff_exp[4] + 1, 0);
  const ScaledValue inverse = {NegateSat16(DivQ15(16384, denominator.mantissa, fault)),
                               static_cast<int16_t>(14 + 15 - denominator.exponent)};

  // g_p* = (2 c2 c1 - c3 c4) * inverse, Q9.
  const ScaledValue pitch_numerator =
      NormalisedDifference(MulQ15To32(coeff[2], coeff[1]), coeff_exp[2] + coeff_exp[1],
                           MulQ15To32(coeff[3], coeff[4]), coeff_exp[3] + coeff_exp[4] + 1, 1);
  int16_t best_pitch_q9 = ScaledQuotient(pitch_numerator, inverse, 9);
  if (taming) best_pitch_q9 = std::min(best_pitch_q9, kTamingOptimumPitchLimitQ9);

  // g_c* = (2 c0 c3 - c1 c4) * inverse, Q2.
  const ScaledValue code_numerator =
      NormalisedDifference(MulQ15To32(coeff[0], coeff[3]), coeff_exp[0] + coeff_exp[3],
                           MulQ15To32(coeff[1], coeff[4]), coeff_exp[1] + coeff_exp[4] + 1, 1);
  const int16_t best_code_q2 = ScaledQuotient(code_numerator, inverse, 2);

  // Predicted gain in Q4 for the preselection.
  int16_t g0_q4;
  if (g0.exponent >= 4) {
    g0_q4 = ShiftRight16(g0.gain, g0.exponent - 4);
  } else {
    g0_q4 = High16(ShiftLeftSat32(int32_t{g0.gain}, 4 + 16 - g0.exponent));
  }
  const Candidates c = PreselectGains(best_pitch_q9, best_code_q2, g0_q4);

  // Q formats of the five error terms with g_p in Q14 (g_p^2 Q13) and
  // g_c = g0 gamma in Q(exponent - 3) (g_c^2 Q(2 exponent - 21), g_p g_c
  // Q(exponent - 4)); the terms are aligned on the smallest.
  int16_t term_exp[5] = {
      static_cast<int16_t>(coeff_exp[0] + 13), static_cast<int16_t>(coeff_exp[1] + 14),
      static_cast<int16_t>(coeff_exp[2] + 2 * g0.exponent - 21),
      static_cast<int16_t>(coeff_exp[3] + g0.exponent - 3),
      static_cast<int16_t>(coeff_exp[4] + g0.exponent - 4)};
  const int16_t smallest = *std::min_element(term_exp, term_exp + 5);
  SplitWords aligned[5];
  for (int i = 0; i < 5; ++i) {
    aligned[i] = SplitDpf(ShiftRight32(DepositHigh(coeff[i]), term_exp[i] - smallest));
  }

  const BestGainPair best = SearchGainCandidates(aligned, g0.gain, c.first, c.second, taming, kernels);
  const int best1 = best.first;
  const int best2 = best.second;

  gain_pitch_q14 = AddSat16(stage1[best1][0], stage2[best2][0]);
  const int32_t gamma_q13 = int32_t{stage1[best1][1]} + stage2[best2][1];
  gain_code_q1 = CorrectedCodeGain(g0, gamma_q13);
  UpdateGainPredictor(state, gamma_q13);
  return static_cast<int16_t>(tables::kGainStage1Map[best1] * kStage2Size +
                              tables::kGainStage2Map[best2]);
}

}  // namespace g729
