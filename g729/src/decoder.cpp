// The frame decoder: LSP decoding and interpolation, then for each subframe
// the adaptive and fixed codebook vectors, their gains, the excitation and the
// synthesis filter; erased frames and a lost first delay are concealed by
// repeating the last delay and attenuating the gains.
#include <algorithm>

#include "cng_decoder.h"
#include "decoder_state.h"
#include "fixed_codebook.h"
#include "fixed_point.h"
#include "g729/steps.h"
#include "lp_filter.h"
#include "lsp_conversion.h"
#include "pitch.h"
#include "random_generator.h"
#include "steps_access.h"
#include "tables/lsp_tables.h"

namespace g729 {
namespace {

// Delay of a subframe, or the repeated delay when it cannot be trusted.
int16_t SubframeDelay(DecoderState& s, int16_t index, int subframe, bool lost, int16_t t0_first,
                      int16_t& frac) {
  int16_t t0 = 0;
  if (!lost) {
    DecodePitchDelay(index, subframe, t0_first, t0, frac);
    s.old_t0 = t0;
  } else {
    t0 = s.old_t0;
    frac = 0;
    s.old_t0 = std::min<int16_t>(static_cast<int16_t>(s.old_t0 + 1), kPitchMax);
  }
  return t0;
}

// Synthesis of one subframe; when the filter overflows, the whole excitation
// buffer is scaled down by 4 and the subframe filtered again.
void Synthesize(DecoderState& s, const int16_t* a_q12, const int16_t* exc, int16_t* out) {
  if (SynthesisFilter(a_q12, exc, out, kSubframeLength, s.synthesis_memory, false, *s.kernels)) {
    ++s.events.synthesis_overflows;
    for (int16_t& e : s.exc_buffer) e = ShiftRight16(e, 2);
    SynthesisFilter(a_q12, exc, out, kSubframeLength, s.synthesis_memory, true, *s.kernels);
  } else {
    std::copy(out + kSubframeLength - kLpOrder, out + kSubframeLength, s.synthesis_memory);
  }
}

// Moves the excitation buffer on by one frame.
void ShiftExcitation(DecoderState& s) {
  std::copy(s.exc_buffer + kFrameLength, s.exc_buffer + kFrameLength + kExcitationHistory,
            s.exc_buffer);
}

void DecodeSpeechFrame(DecoderState& s, std::span<int16_t, kDecoderParameterWords> parameters, int16_t* synthesis,
                       int16_t* a_q12, int16_t* delays, int16_t lsf_erasure) {
  const int16_t bad_frame = parameters[kBadFrameWord];
  const auto fields = parameters.subspan<kDecoderFieldsWord, kSpeechFieldCount>();

  static_assert(kLspSecondStage == kLspFirstStage + 1);
  int16_t lsp_new[kLpOrder];
  LspStabilityCounts counts;
  DecodeLsp(s.lsp, &fields[kLspFirstStage], lsp_new, AddSat16(bad_frame, lsf_erasure), counts);
  s.events.lsp_low_corrections += counts.low;
  s.events.lsp_high_corrections += counts.high;
  InterpolateLsp(s.lsp_old_q15, lsp_new, a_q12);
  std::copy(lsp_new, lsp_new + kLpOrder, s.lsp_old_q15);

  int16_t t0_first = s.old_t0;
  for (int k = 0; k < kSubframes; ++k) {
    const SubframeFields& names = kSubframeFields[static_cast<size_t>(k)];
    const int offset = k * kSubframeLength;
    int16_t* exc = s.exc_buffer + kExcitationHistory + offset;
    bool delay_lost = bad_frame != 0;
    if (k == 0) delay_lost = AddSat16(bad_frame, fields[kPitchParity]) != 0;
    int16_t frac = 0;
    const int16_t t0 = SubframeDelay(s, fields[names.pitch_delay], k, delay_lost, t0_first, frac);
    if (k == 0) t0_first = t0;
    delays[k] = t0;
    AdaptiveCodebookVector(exc, t0, frac, kSubframeLength, *s.kernels);

    if (bad_frame != 0) {  // random positions (13 bits) and signs (4 bits)
      fields[names.pulse_positions] = static_cast<int16_t>(NextRandom(s.seed) & 0x1fff);
      fields[names.pulse_signs] = static_cast<int16_t>(NextRandom(s.seed) & 0x000f);
    }
    int16_t code_q13[kSubframeLength];
    DecodeFixedCodebook(fields[names.pulse_signs], fields[names.pulse_positions], code_q13);
    SharpenCode(code_q13, t0, s.sharp_q14);

    int16_t gain_pitch_q14 = 0;
    int16_t gain_code_q1 = 0;
    DecodeGains(s.gains, fields[names.gains], code_q13, bad_frame, gain_pitch_q14, gain_code_q1);
    s.sharp_q14 = std::clamp(gain_pitch_q14, kSharpMinQ14, kSharpMaxQ14);

    for (int i = 0; i < kSubframeLength; ++i) {
      int32_t acc = MulQ15To32(exc[i], gain_pitch_q14);
      acc = MacQ15(acc, code_q13[i], gain_code_q1);
      exc[i] = RoundToHigh16(ShiftLeftSat32(acc, 1));
    }
    Synthesize(s, &a_q12[k * kLpCoefficients], exc, synthesis + offset);
  }
  ShiftExcitation(s);
}

// An inactive frame: comfort noise through the SID filters.
void DecodeNoiseFrame(DecoderState& s, std::span<const int16_t, kDecoderParameterWords> parameters,
                      int16_t* synthesis, int16_t* a_q12, int16_t* delays) {
  DecodeInactiveFrame(s, parameters, a_q12);
  for (int k = 0; k < kSubframes; ++k) {
    const int offset = k * kSubframeLength;
    Synthesize(s, &a_q12[k * kLpCoefficients], s.exc_buffer + kExcitationHistory + offset,
               synthesis + offset);
    delays[k] = s.old_t0;
  }
  s.sharp_q14 = kSharpMinQ14;
  ShiftExcitation(s);
}

// A record made by hand rather than read from a serial frame may hold field
// values wider than their fields; only the low bits of each field count, as
// on the serial frame, so that no table is indexed out of its range.
template <size_t N>
void MaskFields(const std::array<int, N>& widths, std::span<int16_t> fields) {
  for (size_t f = 0; f < N; ++f) fields[f] = static_cast<int16_t>(fields[f] & ((1 << widths[f]) - 1));
}

void KeepFieldsInRange(std::span<int16_t, kDecoderParameterWords> parameters) {
  const auto fields = parameters.subspan(kDecoderFieldsWord);
  if (parameters[kDecoderTypeWord] == kFrameSpeech) MaskFields(kSpeechFieldWidths, fields);
  if (parameters[kDecoderTypeWord] == kFrameSid) MaskFields(kSidFieldWidths, fields);
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoder object and its steps

namespace steps {

void ResetCore(Decoder& decoder) {
  DecoderState& s = Access::State(decoder);
  std::fill(std::begin(s.exc_buffer), std::end(s.exc_buffer), int16_t{0});
  std::fill(std::begin(s.synthesis_memory), std::end(s.synthesis_memory), int16_t{0});
  s.sharp_q14 = kSharpMinQ14;
  s.old_t0 = kInitialPitchDelay;
  std::copy(tables::kLspInitialQ15.begin(), tables::kLspInitialQ15.end(), s.lsp_old_q15);
  ResetLspDecoder(s.lsp);
  ResetGainDecoder(s.gains);
  s.seed = kConcealmentSeedInit;
  std::fill(std::begin(s.frame_buffer), std::end(s.frame_buffer), int16_t{0});
  s.events = CodecEvents{};
}

void ResetPostFilter(Decoder& decoder) { g729::ResetPostFilter(Access::State(decoder).post_filter); }
void ResetOutputFilter(Decoder& decoder) { ResetHighpass(Access::State(decoder).output_filter); }
void ResetNoise(Decoder& decoder) { ResetCngDecoder(Access::State(decoder).cng); }

void DecodeFrame(Decoder& decoder, std::span<int16_t, kDecoderParameterWords> parameters,
                 std::span<int16_t, kFrameSamples> synthesis,
                 std::span<int16_t, kLpCoefficientWords> lp_coefficients, std::span<int16_t, 2> pitch_delays,
                 int16_t& frame_type, int16_t lsf_erasure) {
  DecoderState& s = Access::State(decoder);
  KeepFieldsInRange(parameters);
  frame_type = FrameTypeToDecode(s.cng, parameters);
  if (frame_type != kFrameSpeech) {
    DecodeNoiseFrame(s, parameters, synthesis.data(), lp_coefficients.data(), pitch_delays.data());
    return;
  }
  DecodeSpeechFrame(s, parameters, synthesis.data(), lp_coefficients.data(), pitch_delays.data(), lsf_erasure);
  // The frame's excitation now ends the buffer's history.
  RecordSpeechFrame(s.cng, s.exc_buffer + kExcitationHistory - kFrameLength, parameters[kBadFrameWord]);
}

void PostFilter(Decoder& decoder, int16_t* frame, std::span<const int16_t, kLpCoefficientWords> lp_coefficients,
                std::span<const int16_t, 2> pitch_delays, int16_t frame_type) {
  DecoderState& s = Access::State(decoder);
  PostFilterFrame(s.post_filter, frame, lp_coefficients.data(), pitch_delays.data(), frame_type == kFrameSpeech,
                  s.events.division, *s.kernels);
}

void FilterOutput(Decoder& decoder, std::span<int16_t> samples) {
  PostprocessOutput(Access::State(decoder).output_filter, samples.data(), static_cast<int>(samples.size()));
}

void DecodeRecord(Decoder& decoder, std::span<int16_t, kDecoderParameterWords> parameters,
                  std::span<int16_t, kFrameSamples> pcm) {
  int16_t* frame = Access::State(decoder).frame_buffer + kPostFilterHistoryWords;
  std::span<int16_t, kFrameSamples> synthesis(frame, kFrameSamples);
  std::array<int16_t, kLpCoefficientWords> lp{};
  std::array<int16_t, 2> delays{};
  int16_t frame_type = 0;
  DecodeFrame(decoder, parameters, synthesis, lp, delays, frame_type);
  PostFilter(decoder, frame, lp, delays, frame_type);
  FilterOutput(decoder, synthesis);
  std::copy(synthesis.begin(), synthesis.end(), pcm.begin());
}

void DecodeEncoderRecord(Decoder& decoder, std::span<const int16_t, kEncoderParameterWords> encoded,
                         std::span<int16_t, kFrameSamples> pcm) {
  static_assert(kDecoderTypeWord == kBadFrameWord + 1 && kEncoderTypeWord == 0);
  DecoderParameters parameters{};
  parameters[kBadFrameWord] = 0;
  std::copy(encoded.begin(), encoded.end(), parameters.begin() + kDecoderTypeWord);
  FlagParityError(parameters);
  DecodeRecord(decoder, parameters, pcm);
}

}  // namespace steps

Decoder::Decoder() : state_(std::make_unique<DecoderState>()) {
  state_->kernels = &kernels::SelectKernels();
  Reset();
}
Decoder::~Decoder() = default;

void Decoder::Reset() {
  steps::ResetCore(*this);
  steps::ResetPostFilter(*this);
  steps::ResetOutputFilter(*this);
  steps::ResetNoise(*this);
}

Status Decoder::Decode(std::span<const uint8_t> payload, std::span<int16_t, kFrameSamples> pcm) {
  DecoderParameters parameters{};
  const Status status = UnpackPayload(payload, parameters);
  if (status != Status::kOk) {
    DecodeLost(pcm);
    return status;
  }
  steps::DecodeRecord(*this, parameters, pcm);
  return Status::kOk;
}

void Decoder::DecodeLost(std::span<int16_t, kFrameSamples> pcm) {
  DecoderParameters parameters{};
  parameters[kBadFrameWord] = 1;
  steps::DecodeRecord(*this, parameters, pcm);
}

CodecEvents Decoder::TakeEvents() {
  CodecEvents e = state_->events;
  state_->events = CodecEvents{};
  return e;
}

}  // namespace g729
