// Discontinuous transmission at the encoder: autocorrelation history, the
// SID decision, the choice of the SID filter and the coding of inactive
// frames (see dtx_encoder.h).
#include "dtx_encoder.h"

#include <algorithm>

#include "comfort_noise.h"
#include "encoder_state.h"
#include "fixed_point.h"
#include "lp_analysis.h"
#include "lsp_conversion.h"
#include "sid_quantizer.h"

namespace g729 {
namespace {

constexpr int16_t kInitialShift = 40;            // exponent of an empty autocorrelation
constexpr int16_t kChangeThresholdQ15 = 4855;    // filter change against the reference
constexpr int16_t kAverageThresholdQ15 = 3161;   // average filter close to the current one
constexpr int16_t kMinSidSpacing = 3;            // frames between SID frames
constexpr int16_t kEnergyChangeDb = 2;

// sum = sum_i acf_i 2^(shift_min + 14 - shift_i) over `count` vectors, then
// normalised on its first word; value = sum 2^-shift.
void SumAutocorrelations(const int16_t (*acf)[kLpCoefficients], const int16_t* shifts, int count,
                         int16_t* sum, int16_t& shift) {
  int16_t common = *std::min_element(shifts, shifts + count);
  common = AddSat16(common, 14);  // two bits of margin for the sum
  int32_t total[kLpCoefficients] = {};
  for (int i = 0; i < count; ++i) {
    const int16_t s = SubSat16(common, shifts[i]);
    for (int j = 0; j < kLpCoefficients; ++j)
      total[j] = AddSat32(total[j], ShiftLeftSat32(int32_t{acf[i][j]}, s));
  }
  const int16_t norm = NormShift32(total[0]);
  for (int j = 0; j < kLpCoefficients; ++j) sum[j] = High16(ShiftLeftSat32(total[j], norm));
  shift = AddSat16(common, static_cast<int16_t>(norm - 16));
}

// The newest sum of the last two frames goes to the front of the history.
void PushSum(DtxEncoderState& s) {
  for (int i = kDtxSums - 1; i >= 1; --i) {
    std::copy(s.sum_acf[i - 1], s.sum_acf[i - 1] + kLpCoefficients, s.sum_acf[i]);
    s.sum_acf_shift[i] = s.sum_acf_shift[i - 1];
  }
  SumAutocorrelations(s.frame_acf, s.frame_acf_shift, kDtxFramesPerSum, s.sum_acf[0],
                      s.sum_acf_shift[0]);
}

}  // namespace

void ResetDtxEncoder(DtxEncoderState& s) {
  s = DtxEncoderState{};
  std::fill(std::begin(s.frame_acf_shift), std::end(s.frame_acf_shift), kInitialShift);
  std::fill(std::begin(s.sum_acf_shift), std::end(s.sum_acf_shift), kInitialShift);
  std::fill(std::begin(s.energy_shift), std::end(s.energy_shift), kInitialShift);
  s.seed = kComfortNoiseSeedInit;
}

void RecordFrameAutocorrelation(DtxEncoderState& s, const int16_t* r_hi, int16_t exponent,
                                int16_t vad) {
  for (int i = kDtxFramesPerSum - 1; i >= 1; --i) {
    std::copy(s.frame_acf[i - 1], s.frame_acf[i - 1] + kLpCoefficients, s.frame_acf[i]);
    s.frame_acf_shift[i] = s.frame_acf_shift[i - 1];
  }
  // r_hi as a 16-bit value is sum x^2 2^-(16 + exponent) up to the factor 4.
  s.frame_acf_shift[0] = NegateSat16(AddSat16(16, exponent));
  std::copy(r_hi, r_hi + kLpCoefficients, s.frame_acf[0]);
  s.frames_in_sum = AddSat16(s.frames_in_sum, 1);
  if (s.frames_in_sum == kDtxFramesPerSum) {
    s.frames_in_sum = 0;
    if (vad != 0) PushSum(s);
  }
}

void SumRecentAutocorrelations(DtxEncoderState& s, int16_t* acf) {
  for (int i = kDtxEnergies - 1; i >= 1; --i) {
    s.energy[i] = s.energy[i - 1];
    s.energy_shift[i] = s.energy_shift[i - 1];
  }
  SumAutocorrelations(s.frame_acf, s.frame_acf_shift, kDtxFramesPerSum, acf, s.energy_shift[0]);
}

int16_t ChooseInactiveFrameType(DtxEncoderState& s, int16_t previous_vad, const int16_t* acf,
                                int16_t residual_energy, int16_t& energy_index) {
  s.energy[0] = acf[0] == 0 ? int16_t{0} : residual_energy;
  int16_t energy_db = 0;
  int16_t frame_type = kFrameSid;
  if (previous_vad != 0) {
    // First inactive frame: always described.
    s.frames_since_sid = 0;
    s.energy_count = 1;
    energy_index = QuantizeSidEnergy(s.energy, s.energy_shift, s.energy_count, energy_db);
  } else {
    s.energy_count = std::min<int16_t>(AddSat16(s.energy_count, 1), kDtxEnergies);
    energy_index = QuantizeSidEnergy(s.energy, s.energy_shift, s.energy_count, energy_db);
    if (FilterDiffers(s.reference_acf, s.reference_shift, acf, s.energy[0], kChangeThresholdQ15))
      s.noise_changed = true;
    if (SubSat16(AbsSat16(SubSat16(s.previous_energy_db, energy_db)), kEnergyChangeDb) > 0)
      s.noise_changed = true;
    s.frames_since_sid = AddSat16(s.frames_since_sid, 1);
    if (s.frames_since_sid < kMinSidSpacing) {
      frame_type = kFrameUntransmitted;
    } else {
      frame_type = s.noise_changed ? kFrameSid : kFrameUntransmitted;
      s.frames_since_sid = kMinSidSpacing;  // stays at the limit
    }
  }
  if (frame_type == kFrameSid) {
    s.frames_since_sid = 0;
    s.noise_changed = false;
    s.previous_energy_db = energy_db;
    s.sid_gain_q3 = SidGainOfIndex(energy_index);
  }
  return frame_type;
}

bool SumAutocorrelationHistory(const DtxEncoderState& s, int16_t* acf) {
  int16_t shift = 0;
  SumAutocorrelations(s.sum_acf, s.sum_acf_shift, kDtxSums, acf, shift);
  return acf[0] != 0;
}

bool ChooseAverageFilter(DtxEncoderState& s, const int16_t* average_a_q12,
                         const int16_t* current_a_q12, const int16_t* acf) {
  s.reference_shift = CoefficientAutocorrelation(average_a_q12, s.reference_acf);
  if (!FilterDiffers(s.reference_acf, s.reference_shift, acf, s.energy[0], kAverageThresholdQ15))
    return true;
  s.reference_shift = CoefficientAutocorrelation(current_a_q12, s.reference_acf);
  return false;
}

int16_t NextComfortNoiseGain(DtxEncoderState& s, int16_t previous_vad) {
  s.current_gain_q3 = SmoothComfortNoiseGain(s.current_gain_q3, s.sid_gain_q3, previous_vad != 0);
  return s.current_gain_q3;
}

void FinishInactiveFrame(DtxEncoderState& s) {
  if (s.frames_in_sum == 0) PushSum(s);
}

bool FilterDiffers(const int16_t* ra, int16_t ra_shift, const int16_t* acf, int16_t energy,
                   int16_t threshold_q15) {
  // sum_k ra(k) acf(k) with ra(0) acf(0) counted once, the others twice (the
  // products are doubled by the multiply); on overflow the two vectors are
  // scaled down in turn until the sum fits.
  int16_t shift[2] = {0, 0};
  int which = 1;
  int32_t dot = 0;
  for (;;) {
    bool overflow = false;
    dot = ShiftRight32(MulQ15To32(ShiftRight16(ra[0], shift[0]), ShiftRight16(acf[0], shift[1]), overflow), 1);
    for (int i = 1; i <= kLpOrder; ++i)
      dot = MacQ15(dot, ShiftRight16(ra[i], shift[0]), ShiftRight16(acf[i], shift[1]), overflow);
    if (!overflow) break;
    shift[which] = AddSat16(shift[which], 1);
    which = 1 - which;
  }
  // energy (1 + threshold) at the scale of the sum: 9 = 2 * 12 (the Q12
  // coefficients) - 16 + 1.
  int32_t limit = AddSat32(int32_t{MulQ15Round(energy, threshold_q15)}, int32_t{energy});
  limit = ShiftLeftSat32(limit, AddSat16(ra_shift, 9) - AddSat16(shift[0], shift[1]));
  return SubSat32(dot, limit) > 0;
}

int16_t CoefficientAutocorrelation(const int16_t* a_q12, int16_t* ra) {
  int32_t acc = 0;
  for (int j = 0; j <= kLpOrder; ++j) acc = MacQ15(acc, a_q12[j], a_q12[j]);
  const int16_t norm = NormShift32(acc);
  ra[0] = RoundToHigh16(ShiftLeftSat32(acc, norm));
  for (int i = 1; i <= kLpOrder; ++i) {
    acc = 0;
    for (int j = 0; j <= kLpOrder - i; ++j) acc = MacQ15(acc, a_q12[j], a_q12[j + i]);
    ra[i] = RoundToHigh16(ShiftLeftSat32(acc, norm));
  }
  return norm;
}

// ---------------------------------------------------------------------------
// Inactive frames

namespace {

// LP filter of an autocorrelation given as upper words only; `energy`
// receives its residual energy (unchanged when the recursion falls back on
// the previous filter).
void FilterOfAutocorrelation(EncoderState& s, const int16_t* acf, int16_t* a_q12, int16_t& energy) {
  const int16_t zero[kLpCoefficients] = {};
  int16_t rc_q15[kLpOrder];
  LevinsonDurbin(s.levinson, acf, zero, a_q12, rc_q15, energy, s.events.division);
}

void UnitFilter(int16_t* a_q12) {
  std::fill(a_q12, a_q12 + kLpCoefficients, int16_t{0});
  a_q12[0] = kOneQ12;
}

// The SID fields: the filter to describe as LSPs, quantised; its energy index.
void CodeSidFrame(EncoderState& s, const int16_t* acf, const int16_t* current_a_q12,
                  std::span<int16_t, kSidFieldCount> fields) {
  DtxEncoderState& d = s.dtx;
  int16_t history_acf[kLpCoefficients];
  int16_t average_a_q12[kLpCoefficients];
  if (SumAutocorrelationHistory(d, history_acf)) {
    int16_t unused_energy = 0;
    FilterOfAutocorrelation(s, history_acf, average_a_q12, unused_energy);
  } else {
    UnitFilter(average_a_q12);
  }
  const int16_t* sent =
      ChooseAverageFilter(d, average_a_q12, current_a_q12, acf) ? average_a_q12 : current_a_q12;

  int16_t lsp_q15[kLpOrder];
  LpToLsp(sent, lsp_q15, s.lsp_old_quantized_q15, *s.kernels);
  int16_t lsf_q13[kLpOrder];
  LspToLsf(lsp_q15, lsf_q13, kLpOrder);
  int16_t residual_q13[kLpOrder];
  static_assert(kSidLspFirstStage == kSidLspSwitch + 1 && kSidLspSecondStage == kSidLspSwitch + 2);
  QuantizeSidLsf(s.lsp_memory, lsf_q13, &fields[kSidLspSwitch], residual_q13);
  LspStabilityCounts counts;
  FinishSidLsp(s.lsp_memory, fields[kSidLspSwitch], residual_q13, d.lsp_sid_q15, counts);
  s.events.lsp_low_corrections += counts.low;
  s.events.lsp_high_corrections += counts.high;
}

}  // namespace

void CodeInactiveFrame(EncoderState& s, int16_t previous_vad,
                       std::span<int16_t, kEncoderParameterWords> parameters, int16_t* aq_q12) {
  DtxEncoderState& d = s.dtx;
  int16_t acf[kLpCoefficients];
  SumRecentAutocorrelations(d, acf);
  int16_t current_a_q12[kLpCoefficients];
  int16_t residual_energy = d.energy[0];
  if (acf[0] != 0)
    FilterOfAutocorrelation(s, acf, current_a_q12, residual_energy);
  else
    UnitFilter(current_a_q12);

  int16_t energy_index = 0;
  parameters[kEncoderTypeWord] = ChooseInactiveFrameType(d, previous_vad, acf, residual_energy, energy_index);
  if (parameters[kEncoderTypeWord] == kFrameSid) {
    const auto fields = parameters.subspan<kEncoderFieldsWord, kSidFieldCount>();
    CodeSidFrame(s, acf, current_a_q12, fields);
    fields[kSidEnergy] = energy_index;
  }
  InterpolateLsp(s.lsp_old_quantized_q15, d.lsp_sid_q15, aq_q12);
  std::copy(d.lsp_sid_q15, d.lsp_sid_q15 + kLpOrder, s.lsp_old_quantized_q15);
}

void EncoderComfortNoise(EncoderState& s, int16_t previous_vad) {
  DtxEncoderState& d = s.dtx;
  const int16_t gain_q3 = NextComfortNoiseGain(d, previous_vad);
  GenerateComfortNoise(gain_q3, s.exc_buffer + kExcitationHistory, d.seed, &s.taming, *s.kernels);
  FinishInactiveFrame(d);
}

}  // namespace g729
