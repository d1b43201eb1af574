// Inactive frames at the decoder: a SID frame sets the noise's LSPs and
// level; an untransmitted frame keeps those of the last SID frame (or, when
// the SID frame after speech is missing, the level of the last speech
// frame's excitation); the level is smoothed towards the SID level as at the
// encoder, and the comfort noise built from the same seed. An erased frame is
// concealed as speech after speech, and as an untransmitted frame after an
// inactive one.
#include <algorithm>

#include "comfort_noise.h"
#include "decoder_state.h"
#include "dtx_encoder.h"
#include "fixed_point.h"
#include "lsp_conversion.h"
#include "sid_quantizer.h"

namespace g729 {
namespace {

// The decoder's SID LSPs before any SID frame: cos(k pi / 11), k = 1..10,
// equally spaced frequencies (Q15).
constexpr int16_t kInitialSidLspQ15[kLpOrder] = {31441, 27566, 21458, 13612, 4663,
                                                 -4663, -13612, -21458, -27566, -31441};

constexpr int kParityWord = 5;      // decoder record: parity-error flag of a speech frame
constexpr int kSidFieldsWord = 2;   // decoder record: switch, stage 1, stage 2, energy
constexpr int kSidEnergyWord = 5;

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

int16_t FrameTypeToDecode(DecoderState& s, int16_t* parameters) {
  if (parameters[0] != 0) {
    if (s.cng.previous_frame_type == kFrameSpeech) {
      parameters[1] = kFrameSpeech;
      parameters[kParityWord] = 1;
    } else {
      parameters[1] = kFrameUntransmitted;
    }
  }
  return parameters[1] == kFrameSpeech || parameters[1] == kFrameSid ? parameters[1]
                                                                      : kFrameUntransmitted;
}

void DecodeInactiveFrame(DecoderState& s, const int16_t* parameters, int16_t* a_q12) {
  CngDecoderState& c = s.cng;
  const bool after_speech = c.previous_frame_type == kFrameSpeech;
  const int16_t frame_type = parameters[1] == kFrameSid ? kFrameSid : kFrameUntransmitted;
  if (frame_type == kFrameSid) {
    const int16_t* fields = &parameters[kSidFieldsWord];
    c.sid_gain_q3 = SidGainOfIndex(parameters[kSidEnergyWord]);
    int16_t residual_q13[kLpOrder];
    DecodeSidResidual(fields, residual_q13);
    LspStabilityCounts counts;
    FinishSidLsp(s.lsp.memory, fields[0], residual_q13, c.lsp_sid_q15, counts);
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
  GenerateComfortNoise(c.current_gain_q3, s.exc_buffer + kExcitationHistory, c.seed, nullptr);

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
