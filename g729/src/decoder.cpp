// The frame decoder: LSP decoding and interpolation, then for each subframe
// the adaptive and fixed codebook vectors, their gains, the excitation and the
// synthesis filter; erased frames and a lost first delay are concealed by
// repeating the last delay and attenuating the gains.
#include <algorithm>

#include "comfort_noise.h"
#include "decoder_state.h"
#include "fixed_codebook.h"
#include "fixed_point.h"
#include "lp_filter.h"
#include "lsp_conversion.h"
#include "pitch.h"
#include "random_generator.h"
#include "tables/bitstream_tables.h"
#include "tables/lsp_tables.h"

namespace g729 {
namespace {

constexpr int kFieldsOffset = 2;  // decoder record: bad-frame flag, frame type, fields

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
  if (SynthesisFilter(a_q12, exc, out, kSubframeLength, s.synthesis_memory, false)) {
    ++s.events.synthesis_overflows;
    for (int16_t& e : s.exc_buffer) e = ShiftRight16(e, 2);
    SynthesisFilter(a_q12, exc, out, kSubframeLength, s.synthesis_memory, true);
  } else {
    std::copy(out + kSubframeLength - kLpOrder, out + kSubframeLength, s.synthesis_memory);
  }
}

// Moves the excitation buffer on by one frame.
void ShiftExcitation(DecoderState& s) {
  std::copy(s.exc_buffer + kFrameLength, s.exc_buffer + kFrameLength + kExcitationHistory,
            s.exc_buffer);
}

void DecodeSpeechFrame(DecoderState& s, int16_t* parameters, int16_t* synthesis, int16_t* a_q12,
                       int16_t* delays, int16_t lsf_erasure) {
  const int16_t bad_frame = parameters[0];
  int16_t* field = &parameters[kFieldsOffset];

  int16_t lsp_new[kLpOrder];
  LspStabilityCounts counts;
  DecodeLsp(s.lsp, field, lsp_new, AddSat16(bad_frame, lsf_erasure), counts);
  s.events.lsp_low_corrections += counts.low;
  s.events.lsp_high_corrections += counts.high;
  field += 2;
  InterpolateLsp(s.lsp_old_q15, lsp_new, a_q12);
  std::copy(lsp_new, lsp_new + kLpOrder, s.lsp_old_q15);

  int16_t t0_first = s.old_t0;
  for (int k = 0; k < kSubframes; ++k) {
    const int offset = k * kSubframeLength;
    int16_t* exc = s.exc_buffer + kExcitationHistory + offset;
    const int16_t pitch_index = *field++;
    bool delay_lost = bad_frame != 0;
    if (k == 0) {
      const int16_t parity_error = *field++;
      delay_lost = AddSat16(bad_frame, parity_error) != 0;
    }
    int16_t frac = 0;
    const int16_t t0 = SubframeDelay(s, pitch_index, k, delay_lost, t0_first, frac);
    if (k == 0) t0_first = t0;
    delays[k] = t0;
    AdaptiveCodebookVector(exc, t0, frac, kSubframeLength, *s.kernels);

    if (bad_frame != 0) {  // random positions (13 bits) and signs (4 bits)
      field[0] = static_cast<int16_t>(NextRandom(s.seed) & 0x1fff);
      field[1] = static_cast<int16_t>(NextRandom(s.seed) & 0x000f);
    }
    int16_t code_q13[kSubframeLength];
    DecodeFixedCodebook(field[1], field[0], code_q13);
    field += 2;
    SharpenCode(code_q13, t0, s.sharp_q14);

    int16_t gain_pitch_q14 = 0;
    int16_t gain_code_q1 = 0;
    DecodeGains(s.gains, *field++, code_q13, bad_frame, gain_pitch_q14, gain_code_q1);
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
void DecodeNoiseFrame(DecoderState& s, const int16_t* parameters, int16_t* synthesis,
                      int16_t* a_q12, int16_t* delays) {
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
void MaskFields(const std::array<int16_t, N>& widths, int16_t* fields) {
  for (size_t f = 0; f < N; ++f) fields[f] = static_cast<int16_t>(fields[f] & ((1 << widths[f]) - 1));
}

void KeepFieldsInRange(std::span<int16_t, kDecoderParameterWords> parameters) {
  if (parameters[1] == kFrameSpeech) MaskFields(tables::kSpeechFieldBits, &parameters[kFieldsOffset]);
  if (parameters[1] == kFrameSid) MaskFields(tables::kSidFieldBits, &parameters[kFieldsOffset]);
}

}  // namespace

Decoder::Decoder() : state_(std::make_unique<DecoderState>()) {
  state_->kernels = &kernels::SelectKernels();
  Reset();
}
Decoder::~Decoder() = default;

void Decoder::Reset() {
  ResetCore();
  ResetPostFilter();
  ResetOutputFilter();
  ResetNoise();
}

void Decoder::ResetCore() {
  DecoderState& s = *state_;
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

void Decoder::ResetPostFilter() { g729::ResetPostFilter(state_->post_filter); }
void Decoder::ResetOutputFilter() { ResetHighpass(state_->output_filter); }
void Decoder::ResetNoise() { ResetCngDecoder(state_->cng); }

void Decoder::DecodeFrame(std::span<int16_t, kDecoderParameterWords> parameters,
                          std::span<int16_t, kFrameSamples> synthesis,
                          std::span<int16_t, kLpCoefficientWords> lp_coefficients,
                          std::span<int16_t, 2> pitch_delays, int16_t& frame_type,
                          int16_t lsf_erasure) {
  DecoderState& s = *state_;
  KeepFieldsInRange(parameters);
  frame_type = FrameTypeToDecode(s, parameters.data());
  if (frame_type != kFrameSpeech) {
    DecodeNoiseFrame(s, parameters.data(), synthesis.data(), lp_coefficients.data(),
                     pitch_delays.data());
    return;
  }
  DecodeSpeechFrame(s, parameters.data(), synthesis.data(), lp_coefficients.data(),
                    pitch_delays.data(), lsf_erasure);
  // The frame's excitation now ends the buffer's history.
  RecordSpeechFrame(s.cng, s.exc_buffer + kExcitationHistory - kFrameLength, parameters[0]);
}

void Decoder::PostFilter(int16_t* frame, std::span<const int16_t, kLpCoefficientWords> lp_coefficients,
                         std::span<const int16_t, 2> pitch_delays, int16_t frame_type) {
  PostFilterFrame(state_->post_filter, frame, lp_coefficients.data(), pitch_delays.data(),
                  frame_type == kFrameSpeech, state_->events.division, *state_->kernels);
}

void Decoder::FilterOutput(std::span<int16_t> samples) {
  PostprocessOutput(state_->output_filter, samples.data(), static_cast<int>(samples.size()));
}

void Decoder::Decode(std::span<const int16_t, kEncoderParameterWords> encoded,
                     std::span<int16_t, kFrameSamples> pcm) {
  DecoderParameters parameters{};
  parameters[0] = 0;
  std::copy(encoded.begin(), encoded.end(), parameters.begin() + 1);
  if (parameters[1] == kFrameSpeech) parameters[5] = TestPitchParity(parameters[4], parameters[5]);
  DecodeRecord(parameters, pcm);
}

void Decoder::DecodeRecord(std::span<int16_t, kDecoderParameterWords> parameters,
                           std::span<int16_t, kFrameSamples> pcm) {
  int16_t* frame = state_->frame_buffer + kPostFilterHistoryWords;
  std::span<int16_t, kFrameSamples> synthesis(frame, kFrameSamples);
  std::array<int16_t, kLpCoefficientWords> lp{};
  std::array<int16_t, 2> delays{};
  int16_t frame_type = 0;
  DecodeFrame(parameters, synthesis, lp, delays, frame_type);
  PostFilter(frame, lp, delays, frame_type);
  FilterOutput(synthesis);
  std::copy(synthesis.begin(), synthesis.end(), pcm.begin());
}

CodecEvents Decoder::TakeEvents() {
  CodecEvents e = state_->events;
  state_->events = CodecEvents{};
  return e;
}

}  // namespace g729
