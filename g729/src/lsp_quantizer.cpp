// The encoder's search of the LSP quantiser.
//
// For each of the two MA predictors the target residual is
// t = (lsf - sum_k p_k r(-k-1)) / (1 - sum_k p_k). The first-stage row c1 is
// the one nearest to t in plain squared distance; the lower second-stage row
// then minimises sum_{j<5} w_j (t_j - c1_j - c2_j)^2, the lower half is
// rearranged with the first gap, the upper row minimises the same sum over
// j >= 5, the upper half and then all ten are rearranged. The predictor whose
// candidate gives the smaller total sum_j w_j ((q_j - t_j)(1 - sum_k p_kj))^2
// (the error measured on the LSFs) is chosen; the LSFs of its indices are
// composed, the memory moves on by their residual and the stability rule is
// applied, exactly as the decoder does.
//
// The weights favour LSFs close to their neighbours (formant peaks):
// w_j = 1 when d_j = lsf[j+1] - lsf[j-1] - 1 > 0, else 10 d_j^2 + 1, with
// lsf[-1] = 0.04 pi and lsf[10] = 0.92 pi, w_4 and w_5 times 1.2, all
// normalised by a common shift.
#include <array>

#include "fixed_point.h"
#include "kernels/kernels.h"
#include "lsp_conversion.h"
#include "lsp_quantizer.h"
#include "tables/lsp_tables.h"

namespace g729 {
namespace {

constexpr int16_t kOneQ13 = 8192;
constexpr int16_t kLowEdgeQ13 = 1029;       // 0.04 pi, the LSF below the lowest
constexpr int16_t kHighEdgeQ13 = 23677;     // 0.92 pi, the LSF above the highest
constexpr int16_t kLowEdgePlusOneQ13 = kLowEdgeQ13 + kOneQ13;
constexpr int16_t kHighEdgeMinusOneQ13 = kHighEdgeQ13 - kOneQ13;
constexpr int16_t kOneQ11 = 2048;
constexpr int16_t kWeightSlopeQ11 = 20480;  // 10.0
constexpr int16_t kMiddleBoostQ14 = 19661;  // 1.2, for w_4 and w_5

// The codebooks stored by columns, as the nearest-row kernel reads them:
// element j of row i at [rows * j + i].
template <size_t Rows>
constexpr std::array<int16_t, Rows * kLpOrder> ByColumns(const std::array<std::array<int16_t, kLpOrder>, Rows>& t) {
  std::array<int16_t, Rows * kLpOrder> columns{};
  for (size_t i = 0; i < Rows; ++i)
    for (size_t j = 0; j < kLpOrder; ++j) columns[Rows * j + i] = t[i][j];
  return columns;
}
constexpr auto kStage1Columns = ByColumns(tables::kLspStage1CodebookQ13);
constexpr auto kStage2Columns = ByColumns(tables::kLspStage2CodebookQ13);

// Index of the first-stage row nearest to the target in squared distance:
// the squares are never negative, so the saturating sum is the capped exact
// sum, and the smallest strictly wins (the first on ties).
int SearchFirstStage(const int16_t* target_q13, const kernels::KernelSet& kernels) {
  return kernels.nearest_row(target_q13, nullptr, kStage1Columns.data(), kLspStage1Size, 0, kLpOrder);
}

// Index of the second-stage row that minimises the weighted distance to the
// first-stage error over elements [first, last); the terms (w e) e with
// w > 0 are never negative either.
int SearchSecondStage(const int16_t* target_q13, int stage1_index, const int16_t* weights,
                      int first, int last, const kernels::KernelSet& kernels) {
  const auto& row1 = tables::kLspStage1CodebookQ13[stage1_index];
  int16_t error_q13[kLpOrder] = {};
  for (int j = first; j < last; ++j) error_q13[j] = SubSat16(target_q13[j], row1[j]);
  return kernels.nearest_row(error_q13, weights, kStage2Columns.data(), kLspStage2Size, first, last);
}

// Weighted squared error of the candidate on the LSFs: the residual error
// scaled by 1 - sum of the predictor.
int32_t TotalDistortion(const int16_t* weights, const int16_t* candidate_q13,
                        const int16_t* target_q13, const int16_t* predictor_sum_q15) {
  int32_t total = 0;
  for (int j = 0; j < kLpOrder; ++j) {
    const int16_t e = MulQ15(SubSat16(candidate_q13[j], target_q13[j]), predictor_sum_q15[j]);
    const int16_t weighted = High16(ShiftLeftSat32(MulQ15To32(weights[j], e), 4));
    total = MacQ15(total, weighted, e);
  }
  return total;
}

struct PredictorCandidate {
  int stage1_index;
  int lower_index;
  int upper_index;
  int32_t distortion;
};

PredictorCandidate SearchPredictor(const LspPredictorMemory& memory, int switch_index,
                                   const int16_t* lsf_q13, const int16_t* weights,
                                   const kernels::KernelSet& kernels) {
  int16_t target_q13[kLpOrder];
  ExtractResidualFromLsf(memory, switch_index, lsf_q13, target_q13);

  PredictorCandidate c{};
  c.stage1_index = SearchFirstStage(target_q13, kernels);
  c.lower_index = SearchSecondStage(target_q13, c.stage1_index, weights, 0, kLspSplit, kernels);
  c.upper_index = SearchSecondStage(target_q13, c.stage1_index, weights, kLspSplit, kLpOrder, kernels);

  int16_t candidate_q13[kLpOrder];
  SumLspCodebookRows(c.stage1_index, c.lower_index, c.upper_index, candidate_q13);
  RearrangeLsfPairs(candidate_q13, kLspRearrangeGap1Q13, 1, kLspSplit);
  RearrangeLsfPairs(candidate_q13, kLspRearrangeGap1Q13, kLspSplit, kLpOrder);
  RearrangeLsfPairs(candidate_q13, kLspRearrangeGap2Q13, 1, kLpOrder);
  c.distortion = TotalDistortion(weights, candidate_q13, target_q13,
                                 tables::kLspMaPredictorSumQ15[switch_index].data());
  return c;
}

}  // namespace

void ComputeLsfWeights(const int16_t* lsf_q13, int16_t* weights) {
  int16_t spacing_q13[kLpOrder];
  spacing_q13[0] = SubSat16(lsf_q13[1], kLowEdgePlusOneQ13);
  for (int i = 1; i < kLpOrder - 1; ++i) {
    spacing_q13[i] = SubSat16(SubSat16(lsf_q13[i + 1], lsf_q13[i - 1]), kOneQ13);
  }
  spacing_q13[kLpOrder - 1] = SubSat16(kHighEdgeMinusOneQ13, lsf_q13[kLpOrder - 2]);

  for (int i = 0; i < kLpOrder; ++i) {
    if (spacing_q13[i] > 0) {
      weights[i] = kOneQ11;
    } else {
      const int16_t square_q13 =
          High16(ShiftLeftSat32(MulQ15To32(spacing_q13[i], spacing_q13[i]), 2));
      const int16_t scaled_q11 = High16(ShiftLeftSat32(MulQ15To32(square_q13, kWeightSlopeQ11), 2));
      weights[i] = AddSat16(scaled_q11, kOneQ11);
    }
  }
  for (int i = kLspSplit - 1; i <= kLspSplit; ++i) {
    weights[i] = High16(ShiftLeftSat32(MulQ15To32(weights[i], kMiddleBoostQ14), 1));
  }

  int16_t largest = 0;
  for (int i = 0; i < kLpOrder; ++i) {
    if (weights[i] > largest) largest = weights[i];
  }
  const int16_t shift = NormShift16(largest);
  for (int i = 0; i < kLpOrder; ++i) weights[i] = ShiftLeftSat16(weights[i], shift);
}

void QuantizeLsf(LspPredictorMemory& memory, const int16_t* lsf_q13, int16_t* lsf_quantized_q13,
                 int16_t* indices, LspStabilityCounts& counts, const kernels::KernelSet& kernels) {
  int16_t weights[kLpOrder];
  ComputeLsfWeights(lsf_q13, weights);

  PredictorCandidate candidates[kLspPredictors];
  for (int m = 0; m < kLspPredictors; ++m) {
    candidates[m] = SearchPredictor(memory, m, lsf_q13, weights, kernels);
  }
  const int switch_index = SubSat32(candidates[1].distortion, candidates[0].distortion) < 0 ? 1 : 0;
  const PredictorCandidate& chosen = candidates[switch_index];
  indices[0] = static_cast<int16_t>((switch_index << kLspStage1Bits) | chosen.stage1_index);
  indices[1] = static_cast<int16_t>((chosen.lower_index << kLspStage2Bits) | chosen.upper_index);

  int16_t residual_q13[kLpOrder];
  ReconstructLspResidual(chosen.stage1_index, chosen.lower_index, chosen.upper_index, residual_q13);
  ComposeLsfFromResidual(memory, switch_index, residual_q13, lsf_quantized_q13);
  PushLspPredictorMemory(memory, residual_q13);
  StabilizeLsf(lsf_quantized_q13, counts);
}

void QuantizeLsp(LspPredictorMemory& memory, const int16_t* lsp_q15, int16_t* lsp_quantized_q15,
                 int16_t* indices, LspStabilityCounts& counts, const kernels::KernelSet& kernels) {
  int16_t lsf_q13[kLpOrder];
  LspToLsf(lsp_q15, lsf_q13, kLpOrder);
  int16_t lsf_quantized_q13[kLpOrder];
  QuantizeLsf(memory, lsf_q13, lsf_quantized_q13, indices, counts, kernels);
  LsfToLsp(lsf_quantized_q13, lsp_quantized_q15, kLpOrder);
}

}  // namespace g729
