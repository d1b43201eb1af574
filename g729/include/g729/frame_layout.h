// The layout of the codec's frames, in one place: the named fields of a
// speech frame and of a SID frame, their widths in bits and their offsets,
// and where they stand in the encoder's and the decoder's parameter records.
// The serial frame (one word per bit), the payload frame (8 bits to a byte)
// and the records all follow these tables, so no two of them can disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace g729 {

// Fields of a speech frame, in transmission order.
enum SpeechField : size_t {
  kLspFirstStage,    // predictor switch and first-stage index of the LSP quantiser
  kLspSecondStage,   // the two second-stage indices
  kPitchDelay1,      // first subframe: delay index
  kPitchParity,      // parity bit of the first delay index (in a decoder's record: parity-error flag)
  kPulsePositions1,  // first subframe: algebraic codebook positions
  kPulseSigns1,      //   and signs
  kGains1,           //   gain indices
  kPitchDelay2,      // second subframe: delay index relative to the first
  kPulsePositions2,
  kPulseSigns2,
  kGains2,
  kSpeechFieldCount
};

// Fields of a SID frame, in transmission order; a filler zero bit follows.
enum SidField : size_t {
  kSidLspSwitch,      // noise predictor
  kSidLspFirstStage,  // first-stage subset index
  kSidLspSecondStage, // second-stage subset index
  kSidEnergy,         // quantised noise energy
  kSidFieldCount
};

inline constexpr std::array<int, kSpeechFieldCount> kSpeechFieldWidths = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};
inline constexpr std::array<int, kSidFieldCount> kSidFieldWidths = {1, 5, 4, 5};

// The fields of each subframe of a speech frame.
struct SubframeFields {
  SpeechField pitch_delay;
  SpeechField pulse_positions;
  SpeechField pulse_signs;
  SpeechField gains;
};
inline constexpr std::array<SubframeFields, 2> kSubframeFields = {{
    {kPitchDelay1, kPulsePositions1, kPulseSigns1, kGains1},
    {kPitchDelay2, kPulsePositions2, kPulseSigns2, kGains2},
}};

// Bit offset of field f within its frame.
template <size_t N>
constexpr int FieldOffset(const std::array<int, N>& widths, size_t f) {
  int offset = 0;
  for (size_t i = 0; i < f; ++i) offset += widths[i];
  return offset;
}

inline constexpr int kSpeechParameterBits = FieldOffset(kSpeechFieldWidths, kSpeechFieldCount);  // 80
inline constexpr int kSidParameterBits = FieldOffset(kSidFieldWidths, kSidFieldCount);         // 15
inline constexpr int kSidFillerBits = 1;

// Parameter records. The encoder's: word 0 the frame type, the fields from
// word 1. The decoder's: word 0 the bad-frame flag, word 1 the frame type,
// the fields from word 2.
inline constexpr size_t kEncoderTypeWord = 0;
inline constexpr size_t kEncoderFieldsWord = 1;
inline constexpr size_t kBadFrameWord = 0;
inline constexpr size_t kDecoderTypeWord = 1;
inline constexpr size_t kDecoderFieldsWord = 2;
inline constexpr int kEncoderParameterWords = static_cast<int>(kEncoderFieldsWord + kSpeechFieldCount);  // 12
inline constexpr int kDecoderParameterWords = static_cast<int>(kDecoderFieldsWord + kSpeechFieldCount);  // 13

}  // namespace g729
