// Inactive frames at the decoder (see cng_decoder.h).
#include <algorithm>

#include "cng_decoder.h"
#include "comfort_noise.h"
#include "decoder_state.h"
#include "fixed_point.h"
#include "lsp_conversion.h"
#include "sid_quantizer.h"

namespace g729 {
namespace {

// The decoder's SID LSPs before any SID frame: cos(k pi / 11), k = 1..10,
// equally spaced frequencies (Q15).
constexpr int16_t kInitialSidLspQ15[kLpOrder] = {31441, 27566, 21458, 13612, 4663,
                                                 -4663, -13612, -21458, -27566, -31441};

}  // namespace

void ResetCngDecoder(CngDecoderState& c) {
  std::copy(std::begin(kInitialSidLspQ15), std::end(kInitialSidLspQ15), c.lsp_sid_q15);
  c.sid_gain_q3 = SidGainOfIndex(0);
  c.current_gain_q3 = 0;
  c.seed = kComfortNoiseSeedInit;
  c.previous_frame_type = kFrameSpeech;
  c.saved_energy = 0;
  c.saved_energy_shift = 0;
}

int16_t FrameTypeToDecode(const CngDecoderState& c, std::span<int16_t, kDecoderParameterWords> parameters) {
  int16_t& type = parameters[kDecoderTypeWord];
  if (parameters[kBadFrameWord] != 0) {
    if (c.previous_frame_type == kFrameSpeech) {
      type = kFrameSpeech;
      parameters[kDecoderFieldsWord + kPitchParity] = 1;
    } else {
      type = kFrameUntransmitted;
    }
  }
  return type == kFrameSpeech || type == kFrameSid ? type : kFrameUntransmitted;
}

void DecodeInactiveFrame(DecoderState& s, std::span<const int16_t, kDecoderParameterWords> parameters,
                         int16_t* a_q12) {
  CngDecoderState& c = s.cng;
  const bool after_speech = c.previous_frame_type == kFrameSpeech;
  const int16_t frame_type = parameters[kDecoderTypeWord] == kFrameSid ? kFrameSid : kFrameUntransmitted;
  if (frame_type == kFrameSid) {
    const auto fields = parameters.subspan<kDecoderFieldsWord, kSidFieldCount>();
    c.sid_gain_q3 = SidGainOfIndex(fields[kSidEnergy]);
    int16_t residual_q13[kLpOrder];
    DecodeSidResidual(&fields[kSidLspSwitch], residual_q13);
    LspStabilityCounts counts;
    FinishSidLsp(s.lsp.memory, fields[kSidLspSwitch], residual_q13, c.lsp_sid_q15, counts);
    s.events.lsp_low_corrections += counts.low;
    s.events.lsp_high_corrections += counts.high;
  } else if (after_speech) {
    // The SID frame after speech is missing: the level of the last speech
    // frame's excitation, quantised as a SID energy.
    int16_t energy_db = 0;
    const int16_t index = QuantizeSidEnergy(&c.saved_energy, &c.saved_energy_shift, 0, energy_db);
    c.sid_gain_q3 = SidGainOfIndex(index);
  }
  c.current_gain_q3 = SmoothComfortNoiseGain(c.current_gain_q3, c.sid_gain_q3, after_speech);
  GenerateComfortNoise(c.current_gain_q3, s.exc_buffer + kExcitationHistory, c.seed, nullptr, *s.kernels);

  InterpolateLsp(s.lsp_old_q15, c.lsp_sid_q15, a_q12);
  std::copy(c.lsp_sid_q15, c.lsp_sid_q15 + kLpOrder, s.lsp_old_q15);
  c.previous_frame_type = frame_type;
}

void RecordSpeechFrame(CngDecoderState& c, const int16_t* exc, int16_t bad_frame) {
  if (bad_frame == 0) {
    int32_t energy = 0;
    for (int i = 0; i < kFrameLength; ++i) energy = MacQ15(energy, exc[i], exc[i]);
    const int16_t norm = NormShift32(energy);
    c.saved_energy = RoundToHigh16(ShiftLeftSat32(energy, norm));
    c.saved_energy_shift = static_cast<int16_t>(16 - norm);
  }
  c.seed = kComfortNoiseSeedInit;
  c.previous_frame_type = kFrameSpeech;
}

}  // namespace g729
