// The frame coder: LP analysis and LSP quantisation once per frame, then for
// each of the two subframes the closed-loop pitch search, the algebraic
// codebook search and the gain quantisation, with the memory updates that keep
// the encoder's filters in step with a decoder's.
#include <algorithm>

#include "comfort_noise.h"
#include "dtx_encoder.h"
#include "encoder_state.h"
#include "fixed_codebook.h"
#include "fixed_point.h"
#include "g729/steps.h"
#include "lp_filter.h"
#include "lsp_conversion.h"
#include "steps_access.h"
#include "tables/lsp_tables.h"
#include "vad.h"

namespace g729 {
namespace {

constexpr int16_t kWeightingGammaQ15 = 24576;  // 0.75: W(z) = A(z) / A(z/0.75)
constexpr int16_t kWspTiltQ15 = 22938;         // 0.7: tilt of the open-loop weighting

// The two subframes' filters of the quantised LSPs, and their weighted
// versions.
struct FrameFilters {
  int16_t aq_q12[kSubframes * kLpCoefficients];
  int16_t ap_q12[kSubframes * kLpCoefficients];
};

void CopyWords(const int16_t* from, int16_t* to, int count) { std::copy(from, from + count, to); }

// The frame's LP analysis up to the unquantised LSPs. The autocorrelation
// runs to lag 12 for the voice-activity detector (lags 0..10 are those of
// the order-10 analysis); the DTX keeps lags 0..10 before the lag window.
struct LpAnalysis {
  int16_t r_hi[kVadAnalysisOrder + 1];
  int16_t r_lo[kVadAnalysisOrder + 1];
  int16_t r_hi_unwindowed[kLpCoefficients];
  int16_t exponent = 0;
  int16_t rc_q15[kLpOrder];
  int16_t lsp_q15[kLpOrder];
};

void AnalyseLp(EncoderState& s, LpAnalysis& lp) {
  Autocorrelation(s.speech, kVadAnalysisOrder, lp.r_hi, lp.r_lo, lp.exponent, *s.kernels);
  CopyWords(lp.r_hi, lp.r_hi_unwindowed, kLpCoefficients);
  ApplyLagWindow(kVadAnalysisOrder, lp.r_hi, lp.r_lo);
  int16_t a_q12[kLpCoefficients];
  LevinsonDurbin(s.levinson, lp.r_hi, lp.r_lo, a_q12, lp.rc_q15, s.events.division);
  LpToLsp(a_q12, lp.lsp_q15, s.lsp_old_q15, *s.kernels);
}

// The fields of a speech frame in the encoder's record.
using SpeechFields = std::span<int16_t, kSpeechFieldCount>;

// LSP quantisation (the two LSP fields) and interpolation.
void AnalyseFrame(EncoderState& s, const int16_t* lsp_new, SpeechFields fields, FrameFilters& filters) {
  static_assert(kLspSecondStage == kLspFirstStage + 1);
  int16_t lsp_new_quantized[kLpOrder];
  LspStabilityCounts counts;
  QuantizeLsp(s.lsp_memory, lsp_new, lsp_new_quantized, &fields[kLspFirstStage], counts, *s.kernels);
  s.events.lsp_low_corrections += counts.low;
  s.events.lsp_high_corrections += counts.high;

  InterpolateLsp(s.lsp_old_quantized_q15, lsp_new_quantized, filters.aq_q12);
  for (int k = 0; k < kSubframes; ++k)
    WeightCoefficients(&filters.aq_q12[k * kLpCoefficients], kWeightingGammaQ15,
                       &filters.ap_q12[k * kLpCoefficients]);
  CopyWords(lsp_new, s.lsp_old_q15, kLpOrder);
  CopyWords(lsp_new_quantized, s.lsp_old_quantized_q15, kLpOrder);
}

// LP residual of the frame into the current excitation, and the weighted
// speech through 1/(A(z/0.75) (1 - 0.7 z^-1)) for the open-loop pitch.
void WeightSpeech(EncoderState& s, const FrameFilters& filters) {
  int16_t* exc = s.exc_buffer + kExcitationHistory;
  int16_t* wsp = s.wsp_buffer + kPitchMax;
  const int16_t* speech = s.speech + kSpeechOffset;
  for (int k = 0; k < kSubframes; ++k) {
    const int offset = k * kSubframeLength;
    ResidualFilter(&filters.aq_q12[k * kLpCoefficients], speech + offset, exc + offset,
                   kSubframeLength, *s.kernels);
  }
  for (int k = 0; k < kSubframes; ++k) {
    const int16_t* ap = &filters.ap_q12[k * kLpCoefficients];
    int16_t tilted[kLpCoefficients];
    tilted[0] = kOneQ12;
    for (int i = 1; i <= kLpOrder; ++i) tilted[i] = SubSat16(ap[i], MulQ15(ap[i - 1], kWspTiltQ15));
    const int offset = k * kSubframeLength;
    SynthesisFilter(tilted, exc + offset, wsp + offset, kSubframeLength, s.wsp_memory, true);
  }
}

// One subframe: pitch, codebook, gains, excitation and filter memories,
// and the subframe's fields.
void CodeSubframe(EncoderState& s, int subframe, const int16_t* aq_q12, const int16_t* ap_q12,
                  int16_t& t0_min, int16_t& t0_max, SpeechFields fields) {
  const SubframeFields& names = kSubframeFields[static_cast<size_t>(subframe)];
  const int offset = subframe * kSubframeLength;
  int16_t* exc = s.exc_buffer + kExcitationHistory + offset;

  // Impulse response of the weighted synthesis filter 1/A(z/0.75).
  int16_t h_q12[kSubframeLength] = {};
  h_q12[0] = kOneQ12;
  int16_t zero_memory[kLpOrder] = {};
  SynthesisFilter(ap_q12, h_q12, h_q12, kSubframeLength, zero_memory, false);

  // Target of the pitch search: the weighted residual less the zero-input
  // response, which the error memory carries.
  int16_t target[kSubframeLength];
  SynthesisFilter(ap_q12, exc, target, kSubframeLength, s.target_memory, false);

  int16_t frac = 0;
  const int16_t t0 = ClosedLoopPitch(exc, target, h_q12, t0_min, t0_max, subframe, frac, *s.kernels);
  const int16_t pitch_index = EncodePitchDelay(t0, frac, t0_min, t0_max, subframe);
  fields[names.pitch_delay] = pitch_index;
  if (subframe == 0) fields[kPitchParity] = PitchParity(pitch_index);

  // Filtered adaptive vector, pitch gain, and the target of the codebook.
  int16_t y1[kSubframeLength];
  std::fill(zero_memory, zero_memory + kLpOrder, int16_t{0});
  SynthesisFilter(ap_q12, exc, y1, kSubframeLength, zero_memory, false);
  int16_t pitch_correlations[4];
  int16_t gain_pitch = PitchGain(target, y1, pitch_correlations, s.events.division, *s.kernels);
  const bool taming = TamingNeeded(s.taming, t0, frac);
  if (taming && gain_pitch > kPitchGainClipQ14) gain_pitch = kPitchGainClipQ14;
  int16_t target2[kSubframeLength];
  for (int i = 0; i < kSubframeLength; ++i) {
    const int32_t p = ShiftLeftSat32(MulQ15To32(y1[i], gain_pitch), 1);  // gain Q14
    target2[i] = SubSat16(target[i], High16(p));
  }

  int16_t code_q13[kSubframeLength];
  int16_t y2_q12[kSubframeLength];
  int16_t sign_index = 0;
  const int16_t position_index =
      SearchFixedCodebook(target2, h_q12, t0, s.sharp_q14, code_q13, y2_q12, sign_index, *s.kernels);
  fields[names.pulse_positions] = position_index;
  fields[names.pulse_signs] = sign_index;

  // Correlations for the gain search: <y1,y1>, -2<x,y1>, <y2,y2>, -2<x,y2>,
  // 2<y1,y2>, each a mantissa with an exponent.
  int16_t coeff[5];
  int16_t coeff_exp[5];
  coeff[0] = pitch_correlations[0];
  coeff_exp[0] = NegateSat16(pitch_correlations[1]);
  coeff[1] = NegateSat16(pitch_correlations[2]);
  coeff_exp[1] = NegateSat16(AddSat16(pitch_correlations[3], 1));
  GainCorrelations(target, y1, y2_q12, coeff, coeff_exp);
  int16_t gain_code_q1 = 0;
  fields[names.gains] = QuantizeGains(s.gains, code_q13, coeff, coeff_exp, taming, gain_pitch,
                                        gain_code_q1, s.events.division, *s.kernels);

  s.sharp_q14 = std::clamp(gain_pitch, kSharpMinQ14, kSharpMaxQ14);

  // Total excitation: exc = gp * v + gc * c (v Q0, gp Q14, c Q13, gc Q1).
  for (int i = 0; i < kSubframeLength; ++i) {
    int32_t acc = MulQ15To32(exc[i], gain_pitch);
    acc = MacQ15(acc, code_q13[i], gain_code_q1);
    exc[i] = RoundToHigh16(ShiftLeftSat32(acc, 1));
  }
  UpdateTaming(s.taming, gain_pitch, t0);

  // Error memory of the weighted synthesis: target - gp y1 - gc y2 over the
  // subframe's last 10 samples.
  for (int i = kSubframeLength - kLpOrder, j = 0; i < kSubframeLength; ++i, ++j) {
    const int16_t pitch_part = High16(ShiftLeftSat32(MulQ15To32(y1[i], gain_pitch), 1));
    const int16_t code_part = High16(ShiftLeftSat32(MulQ15To32(y2_q12[i], gain_code_q1), 2));
    s.target_memory[j] = SubSat16(target[i], AddSat16(pitch_part, code_part));
  }

  if (s.reconstruct)
    SynthesisFilter(aq_q12, exc, s.reconstruction + offset, kSubframeLength,
                    s.reconstruction_memory, true);
}

// Moves the speech, weighted speech and excitation buffers on by one frame.
void ShiftBuffers(EncoderState& s) {
  std::copy(s.speech + kFrameLength, s.speech + kSpeechBufferLength, s.speech);
  std::copy(s.wsp_buffer + kFrameLength, s.wsp_buffer + kFrameLength + kPitchMax, s.wsp_buffer);
  std::copy(s.exc_buffer + kFrameLength, s.exc_buffer + kFrameLength + kExcitationHistory,
            s.exc_buffer);
}

void EncodeSpeechFrame(EncoderState& s, const LpAnalysis& lp, std::span<int16_t, kEncoderParameterWords> parameters) {
  parameters[kEncoderTypeWord] = kFrameSpeech;
  const SpeechFields fields = parameters.subspan<kEncoderFieldsWord, kSpeechFieldCount>();
  FrameFilters filters;
  AnalyseFrame(s, lp.lsp_q15, fields, filters);
  WeightSpeech(s, filters);

  const int16_t open_loop = OpenLoopPitch(s.wsp_buffer + kPitchMax, kFrameLength, *s.kernels);
  int16_t t0_min = 0;
  int16_t t0_max = 0;
  FirstSubframeRange(open_loop, t0_min, t0_max);
  for (int k = 0; k < kSubframes; ++k)
    CodeSubframe(s, k, &filters.aq_q12[k * kLpCoefficients], &filters.ap_q12[k * kLpCoefficients], t0_min,
                 t0_max, fields);
  ShiftBuffers(s);
}

// An inactive frame: SID or nothing, the comfort noise as the excitation
// (as the decoder builds it), and the weighted-speech and error memories
// carried on through the comfort-noise filters.
void EncodeNoiseFrame(EncoderState& s, std::span<int16_t, kEncoderParameterWords> parameters) {
  const int16_t previous_vad = s.vad.previous_decision;
  FrameFilters filters;
  CodeInactiveFrame(s, previous_vad, parameters, filters.aq_q12);
  for (int k = 0; k < kSubframes; ++k)
    WeightCoefficients(&filters.aq_q12[k * kLpCoefficients], kWeightingGammaQ15,
                       &filters.ap_q12[k * kLpCoefficients]);
  WeightSpeech(s, filters);  // leaves the LP residual in the excitation buffer
  int16_t* exc = s.exc_buffer + kExcitationHistory;
  int16_t residual[kFrameLength];
  CopyWords(exc, residual, kFrameLength);
  EncoderComfortNoise(s, previous_vad);
  for (int k = 0; k < kSubframes; ++k) {
    const int offset = k * kSubframeLength;
    int16_t error[kSubframeLength];  // residual - excitation through 1/A(z/0.75)
    for (int i = 0; i < kSubframeLength; ++i) error[i] = SubSat16(residual[offset + i], exc[offset + i]);
    SynthesisFilter(&filters.ap_q12[k * kLpCoefficients], error, error, kSubframeLength,
                    s.target_memory, true);
    if (s.reconstruct)
      SynthesisFilter(&filters.aq_q12[k * kLpCoefficients], exc + offset, s.reconstruction + offset,
                      kSubframeLength, s.reconstruction_memory, true);
  }
  s.sharp_q14 = kSharpMinQ14;
  ShiftBuffers(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoder object and its steps

namespace steps {

void ResetInputFilter(Encoder& encoder) { ResetHighpass(Access::State(encoder).input_filter); }

void ResetCore(Encoder& encoder) {
  EncoderState& s = Access::State(encoder);
  std::fill(std::begin(s.speech), std::end(s.speech), int16_t{0});
  std::fill(std::begin(s.wsp_buffer), std::end(s.wsp_buffer), int16_t{0});
  std::fill(std::begin(s.exc_buffer), std::end(s.exc_buffer), int16_t{0});
  ResetLevinson(s.levinson);
  CopyWords(tables::kLspInitialQ15.data(), s.lsp_old_q15, kLpOrder);
  CopyWords(tables::kLspInitialQ15.data(), s.lsp_old_quantized_q15, kLpOrder);
  ResetLspPredictorMemory(s.lsp_memory);
  std::fill(std::begin(s.wsp_memory), std::end(s.wsp_memory), int16_t{0});
  std::fill(std::begin(s.target_memory), std::end(s.target_memory), int16_t{0});
  s.sharp_q14 = kSharpMinQ14;
  ResetGainPredictor(s.gains);
  ResetTaming(s.taming);
  std::fill(std::begin(s.reconstruction_memory), std::end(s.reconstruction_memory), int16_t{0});
  std::fill(std::begin(s.reconstruction), std::end(s.reconstruction), int16_t{0});
  s.frame_counter = 0;
  s.events = CodecEvents{};
  ResetVad(s.vad);
}

void ResetNoise(Encoder& encoder) { ResetDtxEncoder(Access::State(encoder).dtx); }

std::span<int16_t, kFrameSamples> InputFrame(Encoder& encoder) {
  return std::span<int16_t, kFrameSamples>(Access::State(encoder).speech + kNewSpeechOffset, kFrameSamples);
}

void FilterInput(Encoder& encoder, std::span<int16_t> samples) {
  PreprocessInput(Access::State(encoder).input_filter, samples.data(), static_cast<int>(samples.size()));
}

void EncodeFrame(Encoder& encoder, std::span<int16_t, kEncoderParameterWords> parameters,
                 int16_t frame_number, int16_t vad_flag) {
  EncoderState& s = Access::State(encoder);
  LpAnalysis lp;
  AnalyseLp(s, lp);
  int16_t vad = kVoiceActive;
  if (vad_flag == 1) {
    int16_t lsf_q15[kLpOrder];
    LspToNormalizedLsf(lp.lsp_q15, lsf_q15, kLpOrder);
    vad = DetectVoiceActivity(s.vad, lp.rc_q15[1], lsf_q15, lp.r_hi, lp.r_lo, lp.exponent,
                              s.speech, frame_number);
    RecordFrameAutocorrelation(s.dtx, lp.r_hi_unwindowed, lp.exponent, vad);
  }
  if (vad == kVoiceInactive) {
    EncodeNoiseFrame(s, parameters);
  } else {
    s.dtx.seed = kComfortNoiseSeedInit;
    EncodeSpeechFrame(s, lp, parameters);
  }
  RecordVoiceDecision(s.vad, vad);
}

void EncodeRecord(Encoder& encoder, std::span<const int16_t, kFrameSamples> pcm,
                  std::span<int16_t, kEncoderParameterWords> parameters) {
  auto frame = InputFrame(encoder);
  std::copy(pcm.begin(), pcm.end(), frame.begin());
  FilterInput(encoder, frame);
  int16_t& counter = Access::State(encoder).frame_counter;
  counter = counter == kMax16 ? int16_t{256} : static_cast<int16_t>(counter + 1);
  EncodeFrame(encoder, parameters, counter, encoder.Vad() ? int16_t{1} : int16_t{0});
}

void EnableReconstruction(Encoder& encoder, bool enabled) { Access::State(encoder).reconstruct = enabled; }

std::span<const int16_t, kFrameSamples> Reconstruction(const Encoder& encoder) {
  return std::span<const int16_t, kFrameSamples>(Access::State(encoder).reconstruction, kFrameSamples);
}

}  // namespace steps

Encoder::Encoder(bool vad) : state_(std::make_unique<EncoderState>()), vad_(vad) {
  state_->kernels = &kernels::SelectKernels();
  Reset();
}
Encoder::~Encoder() = default;

void Encoder::Reset() {
  steps::ResetInputFilter(*this);
  steps::ResetCore(*this);
  steps::ResetNoise(*this);
}

size_t Encoder::Encode(std::span<const int16_t, kFrameSamples> pcm, std::span<uint8_t, kMaxPayloadBytes> payload) {
  EncoderParameters parameters{};
  steps::EncodeRecord(*this, pcm, parameters);
  return PackPayload(parameters, payload).value_or(0);
}

CodecEvents Encoder::TakeEvents() {
  CodecEvents e = state_->events;
  state_->events = CodecEvents{};
  return e;
}

}  // namespace g729
