// LSF reconstruction from the quantiser's indices, shared by the encoder and
// the decoder, and the decoder's erasure rule.
//
// The quantised residual is a first-stage codebook row plus the lower and
// upper second-stage rows, pulled apart where neighbours come closer than a
// small gap. The MA prediction adds back the weighted memory of the last four
// residuals: lsf = (1 - sum_k p_k) * r + sum_k p_k * r(-k-1), per LSF. The
// stability rule then orders the LSFs, keeps them 0.0392 rad apart and inside
// [0.005, 3.135] rad. On an erased frame the previous LSFs are repeated and the
// memory is given the residual r = (lsf - sum_k p_k r(-k-1)) / (1 - sum_k p_k)
// that would have produced them under the previous predictor.
#include <algorithm>

#include "fixed_point.h"
#include "lsp_conversion.h"
#include "lsp_quantizer.h"
#include "tables/lsp_tables.h"

namespace g729 {

void ResetLspPredictorMemory(LspPredictorMemory& memory) {
  for (auto& row : memory.residual_history_q13) {
    std::copy(tables::kLsfInitialMemoryQ13.begin(), tables::kLsfInitialMemoryQ13.end(), row);
  }
}

void ComposeLsfFromResidual(const LspPredictorMemory& memory, const LspMaPredictor& predictor_q15,
                            const int16_t* predictor_sum_q15, const int16_t* residual_q13,
                            int16_t* lsf_q13) {
  for (int j = 0; j < kLpOrder; ++j) {
    int32_t acc_q29 = MulQ15To32(residual_q13[j], predictor_sum_q15[j]);
    for (int k = 0; k < kLspMaOrder; ++k) {
      acc_q29 = MacQ15(acc_q29, memory.residual_history_q13[k][j], predictor_q15[k][j]);
    }
    lsf_q13[j] = High16(acc_q29);
  }
}

void ComposeLsfFromResidual(const LspPredictorMemory& memory, int switch_index,
                            const int16_t* residual_q13, int16_t* lsf_q13) {
  ComposeLsfFromResidual(memory, tables::kLspMaPredictorQ15[switch_index],
                         tables::kLspMaPredictorSumQ15[switch_index].data(), residual_q13, lsf_q13);
}

void ExtractResidualFromLsf(const LspPredictorMemory& memory, const LspMaPredictor& predictor_q15,
                            const int16_t* predictor_sum_inv_q12, const int16_t* lsf_q13,
                            int16_t* residual_q13) {
  for (int j = 0; j < kLpOrder; ++j) {
    int32_t acc_q29 = DepositHigh(lsf_q13[j]);
    for (int k = 0; k < kLspMaOrder; ++k) {
      acc_q29 = MsuQ15(acc_q29, memory.residual_history_q13[k][j], predictor_q15[k][j]);
    }
    const int16_t difference_q13 = High16(acc_q29);
    const int32_t scaled_q26 = MulQ15To32(difference_q13, predictor_sum_inv_q12[j]);
    residual_q13[j] = High16(ShiftLeftSat32(scaled_q26, 3));
  }
}

void ExtractResidualFromLsf(const LspPredictorMemory& memory, int switch_index,
                            const int16_t* lsf_q13, int16_t* residual_q13) {
  ExtractResidualFromLsf(memory, tables::kLspMaPredictorQ15[switch_index],
                         tables::kLspMaPredictorSumInvQ12[switch_index].data(), lsf_q13,
                         residual_q13);
}

void PushLspPredictorMemory(LspPredictorMemory& memory, const int16_t* residual_q13) {
  for (int k = kLspMaOrder - 1; k > 0; --k) {
    std::copy(memory.residual_history_q13[k - 1], memory.residual_history_q13[k - 1] + kLpOrder,
              memory.residual_history_q13[k]);
  }
  std::copy(residual_q13, residual_q13 + kLpOrder, memory.residual_history_q13[0]);
}

void RearrangeLsfPairs(int16_t* buf_q13, int16_t gap_q13, int first, int last) {
  for (int j = first; j < last; ++j) {
    const int16_t difference = SubSat16(buf_q13[j - 1], buf_q13[j]);
    const int16_t half = ShiftRight16(AddSat16(difference, gap_q13), 1);
    if (half > 0) {
      buf_q13[j - 1] = SubSat16(buf_q13[j - 1], half);
      buf_q13[j] = AddSat16(buf_q13[j], half);
    }
  }
}

void SumLspCodebookRows(int stage1_index, int lower_index, int upper_index, int16_t* residual_q13) {
  const auto& first = tables::kLspStage1CodebookQ13[stage1_index];
  const auto& lower = tables::kLspStage2CodebookQ13[lower_index];
  const auto& upper = tables::kLspStage2CodebookQ13[upper_index];
  for (int j = 0; j < kLspSplit; ++j) residual_q13[j] = AddSat16(first[j], lower[j]);
  for (int j = kLspSplit; j < kLpOrder; ++j) residual_q13[j] = AddSat16(first[j], upper[j]);
}

void ReconstructLspResidual(int stage1_index, int lower_index, int upper_index,
                            int16_t* residual_q13) {
  SumLspCodebookRows(stage1_index, lower_index, upper_index, residual_q13);
  RearrangeLsfPairs(residual_q13, kLspRearrangeGap1Q13, 1, kLpOrder);
  RearrangeLsfPairs(residual_q13, kLspRearrangeGap2Q13, 1, kLpOrder);
}

void StabilizeLsf(int16_t* lsf_q13, LspStabilityCounts& counts) {
  for (int j = 0; j < kLpOrder - 1; ++j) {
    if (lsf_q13[j + 1] < lsf_q13[j]) std::swap(lsf_q13[j], lsf_q13[j + 1]);
  }
  if (lsf_q13[0] < kLsfLowLimitQ13) {
    lsf_q13[0] = kLsfLowLimitQ13;
    ++counts.low;
  }
  for (int j = 0; j < kLpOrder - 1; ++j) {
    // The distance is taken in 32 bits: neighbours far apart do not saturate.
    const int32_t distance = SubSat32(lsf_q13[j + 1], lsf_q13[j]);
    if (distance < kLsfMinDistanceQ13) lsf_q13[j + 1] = AddSat16(lsf_q13[j], kLsfMinDistanceQ13);
  }
  if (lsf_q13[kLpOrder - 1] > kLsfHighLimitQ13) {
    lsf_q13[kLpOrder - 1] = kLsfHighLimitQ13;
    ++counts.high;
  }
}

void ResetLspDecoder(LspDecoderState& state) {
  ResetLspPredictorMemory(state.memory);
  state.previous_switch = 0;
  std::copy(tables::kLsfInitialMemoryQ13.begin(), tables::kLsfInitialMemoryQ13.end(),
            state.previous_lsf_q13);
}

void DecodeLsf(LspDecoderState& state, const int16_t* indices, int16_t* lsf_q13, int16_t erased,
               LspStabilityCounts& counts) {
  if (erased == 0) {
    const int16_t switch_index = ShiftRight16(indices[0], kLspStage1Bits) & 1;
    const int stage1_index = indices[0] & (kLspStage1Size - 1);
    const int lower_index = ShiftRight16(indices[1], kLspStage2Bits) & (kLspStage2Size - 1);
    const int upper_index = indices[1] & (kLspStage2Size - 1);
    int16_t residual_q13[kLpOrder];
    ReconstructLspResidual(stage1_index, lower_index, upper_index, residual_q13);
    ComposeLsfFromResidual(state.memory, switch_index, residual_q13, lsf_q13);
    PushLspPredictorMemory(state.memory, residual_q13);
    StabilizeLsf(lsf_q13, counts);
    std::copy(lsf_q13, lsf_q13 + kLpOrder, state.previous_lsf_q13);
    state.previous_switch = switch_index;
  } else {
    std::copy(state.previous_lsf_q13, state.previous_lsf_q13 + kLpOrder, lsf_q13);
    int16_t residual_q13[kLpOrder];
    ExtractResidualFromLsf(state.memory, state.previous_switch, state.previous_lsf_q13,
                           residual_q13);
    PushLspPredictorMemory(state.memory, residual_q13);
  }
}

void DecodeLsp(LspDecoderState& state, const int16_t* indices, int16_t* lsp_q15, int16_t erased,
               LspStabilityCounts& counts) {
  int16_t lsf_q13[kLpOrder];
  DecodeLsf(state, indices, lsf_q13, erased, counts);
  LsfToLsp(lsf_q13, lsp_q15, kLpOrder);
}

}  // namespace g729
