// SID quantisers: the LSF search over the noise predictors and the codebook
// subsets, and the energy quantiser (see sid_quantizer.h for the method).
#include "sid_quantizer.h"

#include <algorithm>

#include "fixed_point.h"
#include "tables/dtx_tables.h"
#include "tables/lsp_tables.h"

namespace g729 {
namespace {

constexpr int kHalf = kLpOrder / 2;
constexpr int kStage1Rows = 32;
constexpr int kStage2Rows = 16;
constexpr int kCandidates = 4;              // first-stage candidates kept
constexpr int kPredictors = 2;
constexpr int16_t kNoiseMixFirstQ15 = 19660;   // 0.6: share of the first speech predictor
constexpr int16_t kNoiseMixSecondQ15 = 13107;  // 0.4: share of the second
constexpr int16_t kResidualMinGapQ13 = 10;     // about 0.0012 between residual neighbours

// LSF bounds and spacing applied before the weights are computed.
constexpr int16_t kLsfLowLimitQ13 = 40;
constexpr int16_t kLsfHighLimitQ13 = 25681;
constexpr int16_t kLsfGapQ13 = 321;
// Weights: w_i = 1 + 10 (d_i - 1)^2 where d_i = lsf_{i+1} - lsf_{i-1} < 1,
// else 1; lsf_{-1} = 0.04 pi, lsf_10 = 0.92 pi; w_4 and w_5 times 1.2.
constexpr int16_t kPi004Q13 = 1029;
constexpr int16_t kPi092Q13 = 23677;
constexpr int16_t kOneQ13 = 8192;
constexpr int16_t kOneQ11 = 2048;
constexpr int16_t kTenQ11 = 20480;
constexpr int16_t kMiddleWeightQ14 = 19661;  // 1.2

// Energy quantiser: log2 of the energy in Q10 against its breakpoints.
constexpr int16_t kEnergyFloorLog2Q10 = -2721;   // -8 dB
constexpr int16_t kEnergyCeilLog2Q10 = 22111;    // 65 dB
constexpr int16_t kEnergyKneeLog2Q10 = 4762;     // 14 dB: 4 dB steps below, 2 dB above
constexpr int16_t kLowStepOffsetQ10 = 3401;
constexpr int16_t kLowStepScaleQ15 = 24;
constexpr int16_t kHighStepOffsetQ10 = 340;
constexpr int16_t kHighStepScaleQ15 = 193;
constexpr int16_t kLowestEnergyDb = -12;
constexpr int16_t kHighestEnergyDb = 66;
constexpr int16_t kSidEnergyLevels = 32;

const int16_t* Stage1Row(int m) {
  return tables::kLspStage1CodebookQ13[static_cast<size_t>(tables::kSidLspStage1Subset[static_cast<size_t>(m)])]
      .data();
}

// Second-stage vector of subset row m: its lower half from the lower-part row,
// its upper half from the upper-part row.
int16_t Stage2Value(int m, int i) {
  const int part = i < kHalf ? 0 : 1;
  const int row = tables::kSidLspStage2Subset[static_cast<size_t>(part)][static_cast<size_t>(m)];
  return tables::kLspStage2CodebookQ13[static_cast<size_t>(row)][static_cast<size_t>(i)];
}

// Residual neighbours pushed apart to at least kResidualMinGapQ13:
// k = (buf[j-1] - buf[j] + gap) / 2.
void SpreadResidual(int16_t* buf) {
  for (int j = 1; j < kLpOrder; ++j) {
    int32_t acc = MulQ15To32(buf[j - 1], 16384);
    acc = MsuQ15(acc, buf[j], 16384);
    acc = MacQ15(acc, kResidualMinGapQ13, 16384);
    const int16_t k = High16(acc);
    if (k > 0) {
      buf[j - 1] = SubSat16(buf[j - 1], k);
      buf[j] = AddSat16(buf[j], k);
    }
  }
}

// Spacing of the unquantised LSFs to about 100 Hz and their bounds.
void SpaceLsf(int16_t* lsf) {
  if (lsf[0] < kLsfLowLimitQ13) lsf[0] = kLsfLowLimitQ13;
  for (int i = 0; i < kLpOrder - 1; ++i)
    if (SubSat16(lsf[i + 1], lsf[i]) < 2 * kLsfGapQ13) lsf[i + 1] = AddSat16(lsf[i], 2 * kLsfGapQ13);
  if (lsf[kLpOrder - 1] > kLsfHighLimitQ13) lsf[kLpOrder - 1] = kLsfHighLimitQ13;
  if (lsf[kLpOrder - 1] < lsf[kLpOrder - 2]) lsf[kLpOrder - 2] = SubSat16(lsf[kLpOrder - 1], kLsfGapQ13);
}

// LSF weights (Q11, then normalised so that the largest uses 15 bits).
void LsfWeights(const int16_t* lsf, int16_t* weight) {
  int16_t d[kLpOrder];
  d[0] = SubSat16(lsf[1], static_cast<int16_t>(kPi004Q13 + kOneQ13));
  for (int i = 1; i < kLpOrder - 1; ++i) d[i] = SubSat16(SubSat16(lsf[i + 1], lsf[i - 1]), kOneQ13);
  d[kLpOrder - 1] = SubSat16(static_cast<int16_t>(kPi092Q13 - kOneQ13), lsf[kLpOrder - 2]);
  for (int i = 0; i < kLpOrder; ++i) {
    if (d[i] > 0) {
      weight[i] = kOneQ11;
    } else {
      int16_t t = High16(ShiftLeftSat32(MulQ15To32(d[i], d[i]), 2));  // Q13
      t = High16(ShiftLeftSat32(MulQ15To32(t, kTenQ11), 2));          // Q11
      weight[i] = AddSat16(t, kOneQ11);
    }
  }
  for (int i = 4; i <= 5; ++i)
    weight[i] = High16(ShiftLeftSat32(MulQ15To32(weight[i], kMiddleWeightQ14), 1));
  const int16_t largest = *std::max_element(weight, weight + kLpOrder);
  const int16_t shift = NormShift16(largest);
  for (int i = 0; i < kLpOrder; ++i) weight[i] = ShiftLeftSat16(weight[i], shift);
}

// The residual of lsf under noise predictor p:
// (lsf - sum_k pred[k] memory[k]) / (1 - sum pred), Q13.
void ExtractNoiseResidual(const NoisePredictors& np, const LspPredictorMemory& memory, int p,
                          const int16_t* lsf, int16_t* residual) {
  const auto& inv = tables::kNoiseMaPredictorSumInvQ12[static_cast<size_t>(p)];
  for (int j = 0; j < kLpOrder; ++j) {
    int32_t acc = DepositHigh(lsf[j]);
    for (int k = 0; k < kLspMaOrder; ++k)
      acc = MsuQ15(acc, memory.freq_prev_q13[k][j], np.coefficient_q15[p][k][j]);
    const int16_t t = High16(acc);
    acc = MulQ15To32(t, inv[static_cast<size_t>(j)]);
    residual[j] = High16(ShiftLeftSat32(acc, 3));
  }
}

// Index of the smallest of `count` values (the first one on ties); the
// value found is then taken out of later searches.
int TakeSmallest(int16_t* values, int count) {
  int best = 0;
  int16_t best_value = kMax16;
  for (int i = 0; i < count; ++i) {
    if (values[i] < best_value) {
      best_value = values[i];
      best = i;
    }
  }
  values[best] = kMax16;
  return best;
}

constexpr NoisePredictors kNoisePredictors = [] {
  NoisePredictors np{};
  const auto& fg = tables::kLspMaPredictorQ15;
  for (int k = 0; k < kLspMaOrder; ++k) {
    for (int j = 0; j < kLpOrder; ++j) {
      const int16_t first = fg[0][static_cast<size_t>(k)][static_cast<size_t>(j)];
      const int16_t second = fg[1][static_cast<size_t>(k)][static_cast<size_t>(j)];
      np.coefficient_q15[0][k][j] = first;
      np.coefficient_q15[1][k][j] =
          High16(MacQ15(MulQ15To32(first, kNoiseMixFirstQ15), second, kNoiseMixSecondQ15));
    }
  }
  return np;
}();

}  // namespace

NoisePredictors DeriveNoisePredictors() { return kNoisePredictors; }

void QuantizeSidLsf(const LspPredictorMemory& memory, const int16_t* lsf_in_q13, int16_t* indices,
                    int16_t* residual_q13) {
  int16_t lsf[kLpOrder];
  std::copy(lsf_in_q13, lsf_in_q13 + kLpOrder, lsf);
  SpaceLsf(lsf);
  int16_t weight[kLpOrder];
  LsfWeights(lsf, weight);

  int16_t target[kPredictors][kLpOrder];
  for (int p = 0; p < kPredictors; ++p) ExtractNoiseResidual(kNoisePredictors, memory, p, lsf, target[p]);

  // First stage: squared error of each predictor's residual against each
  // subset row; the four best (predictor, row) pairs go on.
  int16_t error1[kPredictors * kStage1Rows];
  for (int p = 0; p < kPredictors; ++p) {
    for (int m = 0; m < kStage1Rows; ++m) {
      const int16_t* row = Stage1Row(m);
      int32_t acc = 0;
      for (int l = 0; l < kLpOrder; ++l) {
        const int16_t t = SubSat16(target[p][l], row[l]);
        acc = MacQ15(acc, t, t);
      }
      error1[p * kStage1Rows + m] = High16(acc);
    }
  }
  int candidate_predictor[kCandidates];
  int candidate_row[kCandidates];
  int16_t remainder[kCandidates][kLpOrder];
  for (int q = 0; q < kCandidates; ++q) {
    const int best = TakeSmallest(error1, kPredictors * kStage1Rows);
    candidate_predictor[q] = best / kStage1Rows;
    candidate_row[q] = best % kStage1Rows;
    const int16_t* row = Stage1Row(candidate_row[q]);
    for (int l = 0; l < kLpOrder; ++l)
      remainder[q][l] = SubSat16(target[candidate_predictor[q]][l], row[l]);
  }

  // Second stage: weighted error of each candidate's remainder against the
  // second-stage subset, weights w_l (1 - sum p_l)^2.
  int16_t error2[kCandidates * kStage2Rows];
  for (int q = 0; q < kCandidates; ++q) {
    const auto& sum = tables::kNoiseMaPredictorSumQ15[static_cast<size_t>(candidate_predictor[q])];
    for (int m = 0; m < kStage2Rows; ++m) {
      int32_t acc = 0;
      for (int l = 0; l < kLpOrder; ++l) {
        const int16_t s = sum[static_cast<size_t>(l)];
        int16_t w = High16(ShiftLeftSat32(MulQ15To32(s, s), 2));
        w = MulQ15(w, weight[l]);
        const int16_t diff = SubSat16(remainder[q][l], Stage2Value(m, l));
        w = High16(ShiftLeftSat32(MulQ15To32(w, diff), 3));
        acc = MacQ15(acc, w, diff);
      }
      error2[q * kStage2Rows + m] = High16(acc);
    }
  }
  const int best = TakeSmallest(error2, kCandidates * kStage2Rows);
  const int q = best / kStage2Rows;
  indices[0] = static_cast<int16_t>(candidate_predictor[q]);
  indices[1] = static_cast<int16_t>(candidate_row[q]);
  indices[2] = static_cast<int16_t>(best % kStage2Rows);
  DecodeSidResidual(indices, residual_q13);
}

void DecodeSidResidual(const int16_t* indices, int16_t* residual_q13) {
  const int16_t* row = Stage1Row(indices[1]);
  for (int i = 0; i < kLpOrder; ++i) residual_q13[i] = AddSat16(row[i], Stage2Value(indices[2], i));
  SpreadResidual(residual_q13);
}

void ComposeSidLsf(const LspPredictorMemory& memory, int16_t switch_index,
                   const int16_t* residual_q13, int16_t* lsf_q13) {
  const auto& sum = tables::kNoiseMaPredictorSumQ15[static_cast<size_t>(switch_index)];
  for (int j = 0; j < kLpOrder; ++j) {
    int32_t acc = MulQ15To32(residual_q13[j], sum[static_cast<size_t>(j)]);
    for (int k = 0; k < kLspMaOrder; ++k)
      acc = MacQ15(acc, memory.freq_prev_q13[k][j], kNoisePredictors.coefficient_q15[switch_index][k][j]);
    lsf_q13[j] = High16(acc);
  }
}

int16_t QuantizeSidEnergy(const int16_t* energies, const int16_t* shifts, int count,
                          int16_t& energy_db) {
  // x = factor * sum energies[i] * 2^(shift - shifts[i]), the mean energy per
  // sample times 2^shift.
  int32_t x = 0;
  int16_t shift = 0;
  if (count == 0) {
    const int32_t e = ShiftLeftSat32(int32_t{energies[0]}, shifts[0]);
    const SplitWords w = SplitDpf(e);
    x = MulDpf16(w.hi, w.lo, tables::kSidGainFactor[0]);
  } else {
    shift = *std::min_element(shifts, shifts + count);
    shift = AddSat16(shift, static_cast<int16_t>(16 - tables::kSidGainMargin[static_cast<size_t>(count)]));
    for (int i = 0; i < count; ++i)
      x = AddSat32(x, ShiftLeftSat32(int32_t{energies[i]}, SubSat16(shift, shifts[i])));
    const SplitWords w = SplitDpf(x);
    x = MulDpf16(w.hi, w.lo, tables::kSidGainFactor[static_cast<size_t>(count)]);
  }

  // e = 2^10 log2(x 2^-shift); 10 log10 = (10 log10 2) log2.
  const Log2Result l = Log2Q15(x);
  int16_t e = ShiftLeftSat16(SubSat16(l.exponent, shift), 10);
  e = AddSat16(e, MulQ15Round(l.fraction, 1024));
  if (e <= kEnergyFloorLog2Q10) {
    energy_db = kLowestEnergyDb;
    return 0;
  }
  if (e > kEnergyCeilLog2Q10) {
    energy_db = kHighestEnergyDb;
    return kSidEnergyLevels - 1;
  }
  if (e <= kEnergyKneeLog2Q10) {  // 4 dB steps
    int16_t index = MulQ15(AddSat16(e, kLowStepOffsetQ10), kLowStepScaleQ15);
    if (index < 1) index = 1;
    energy_db = SubSat16(ShiftLeftSat16(index, 2), 8);
    return index;
  }
  // 2 dB steps
  int16_t index = SubSat16(ShiftRight16(MulQ15(SubSat16(e, kHighStepOffsetQ10), kHighStepScaleQ15), 2), 1);
  if (index < 6) index = 6;
  energy_db = AddSat16(ShiftLeftSat16(index, 1), 4);
  return index;
}

int16_t SidGainOfIndex(int16_t index) {
  return tables::kSidGainTable[static_cast<size_t>(std::clamp<int16_t>(index, 0, kSidEnergyLevels - 1))];
}

}  // namespace g729
