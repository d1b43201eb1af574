// SID quantisers: the LSF search over the noise predictors and the codebook
// subsets, and the energy quantiser (see sid_quantizer.h for the method).
#include "sid_quantizer.h"

#include <algorithm>

#include "fixed_point.h"
#include "tables/dtx_tables.h"
#include "tables/lsp_tables.h"

namespace g729 {
namespace {

constexpr int kStage1Rows = 32;
constexpr int kStage2Rows = 16;
constexpr int kCandidates = 4;              // first-stage candidates kept
constexpr int16_t kNoiseMixFirstQ15 = 19660;   // 0.6: share of the first speech predictor
constexpr int16_t kNoiseMixSecondQ15 = 13107;  // 0.4: share of the second
// First-stage distance factor of each noise predictor (Q15, about 0.264 and
// 0.506): a candidate's distance is scaled by its predictor's factor before
// the candidates of both predictors are ranked together.
constexpr std::array<int16_t, kLspPredictors> kStage1DistanceFactorQ15 = {8644, 16572};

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

int Stage1Row(int m) { return tables::kSidLspStage1Subset[static_cast<size_t>(m)]; }

int Stage2Row(int part, int m) {
  return tables::kSidLspStage2Subset[static_cast<size_t>(part)][static_cast<size_t>(m)];
}

// Second-stage value i of subset row m: the lower half from the lower-part
// row, the upper half from the upper-part row.
int16_t Stage2Value(int m, int i) {
  const int row = Stage2Row(i < kLspSplit ? 0 : 1, m);
  return tables::kLspStage2CodebookQ13[static_cast<size_t>(row)][static_cast<size_t>(i)];
}

// Spacing of the unquantised LSFs to about 100 Hz (twice the stability
// rule's distance) and their bounds.
void SpaceLsf(int16_t* lsf) {
  constexpr int16_t kWideGapQ13 = 2 * kLsfMinDistanceQ13;
  if (lsf[0] < kLsfLowLimitQ13) lsf[0] = kLsfLowLimitQ13;
  for (int i = 0; i < kLpOrder - 1; ++i)
    if (SubSat16(lsf[i + 1], lsf[i]) < kWideGapQ13) lsf[i + 1] = AddSat16(lsf[i], kWideGapQ13);
  if (lsf[kLpOrder - 1] > kLsfHighLimitQ13) lsf[kLpOrder - 1] = kLsfHighLimitQ13;
  if (lsf[kLpOrder - 1] < lsf[kLpOrder - 2])
    lsf[kLpOrder - 2] = SubSat16(lsf[kLpOrder - 1], kLsfMinDistanceQ13);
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
  for (size_t k = 0; k < kLspMaOrder; ++k) {
    for (size_t j = 0; j < kLpOrder; ++j) {
      np[0][k][j] = fg[0][k][j];
      np[1][k][j] = High16(MacQ15(MulQ15To32(fg[0][k][j], kNoiseMixFirstQ15), fg[1][k][j],
                                  kNoiseMixSecondQ15));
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
  ComputeLsfWeights(lsf, weight);

  int16_t target[kLspPredictors][kLpOrder];
  for (int p = 0; p < kLspPredictors; ++p)
    ExtractResidualFromLsf(memory, kNoisePredictors[static_cast<size_t>(p)],
                           tables::kNoiseMaPredictorSumInvQ12[static_cast<size_t>(p)].data(), lsf,
                           target[p]);

  // First stage: squared error of each predictor's residual against each
  // subset row (the high word of the sum), times the predictor's distance
  // factor; the four best (predictor, row) pairs go on.
  int16_t error1[kLspPredictors * kStage1Rows];
  for (int p = 0; p < kLspPredictors; ++p) {
    for (int m = 0; m < kStage1Rows; ++m) {
      const auto& row = tables::kLspStage1CodebookQ13[static_cast<size_t>(Stage1Row(m))];
      int32_t acc = 0;
      for (int l = 0; l < kLpOrder; ++l) {
        const int16_t t = SubSat16(target[p][l], row[static_cast<size_t>(l)]);
        acc = MacQ15(acc, t, t);
      }
      error1[p * kStage1Rows + m] = MulQ15(High16(acc), kStage1DistanceFactorQ15[static_cast<size_t>(p)]);
    }
  }
  int candidate_predictor[kCandidates];
  int candidate_row[kCandidates];
  int16_t remainder[kCandidates][kLpOrder];
  for (int q = 0; q < kCandidates; ++q) {
    const int best = TakeSmallest(error1, kLspPredictors * kStage1Rows);
    candidate_predictor[q] = best / kStage1Rows;
    candidate_row[q] = best % kStage1Rows;
    const auto& row = tables::kLspStage1CodebookQ13[static_cast<size_t>(Stage1Row(candidate_row[q]))];
    for (int l = 0; l < kLpOrder; ++l)
      remainder[q][l] = SubSat16(target[candidate_predictor[q]][l], row[static_cast<size_t>(l)]);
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
  SumLspCodebookRows(Stage1Row(indices[1]), Stage2Row(0, indices[2]), Stage2Row(1, indices[2]),
                     residual_q13);
  RearrangeLsfPairs(residual_q13, kLspRearrangeGap1Q13, 1, kLpOrder);
}

void ComposeSidLsf(const LspPredictorMemory& memory, int16_t switch_index,
                   const int16_t* residual_q13, int16_t* lsf_q13) {
  const auto p = static_cast<size_t>(switch_index);
  ComposeLsfFromResidual(memory, kNoisePredictors[p], tables::kNoiseMaPredictorSumQ15[p].data(),
                         residual_q13, lsf_q13);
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
