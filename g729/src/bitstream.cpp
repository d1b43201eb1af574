// Serial bitstream frames: one 16-bit word per bit (0x0081 for a 1, 0x007F
// for a 0), after a sync word and a size word. The field layout of each frame
// type is the table of field widths (g729/frame_layout.h); packing and
// unpacking both walk it, so they cannot disagree.
#include <algorithm>
#include <span>

#include "g729/steps.h"
#include "tables/bitstream_tables.h"

namespace g729 {

// The layout's widths are the imported ones, and its frames fill the serial
// frame's size words.
static_assert(std::equal(kSpeechFieldWidths.begin(), kSpeechFieldWidths.end(), tables::kSpeechFieldBits.begin(),
                         tables::kSpeechFieldBits.end()));
static_assert(std::equal(kSidFieldWidths.begin(), kSidFieldWidths.end(), tables::kSidFieldBits.begin(),
                         tables::kSidFieldBits.end()));
static_assert(kSpeechParameterBits == kSpeechFrameBits);
static_assert(kSidParameterBits + kSidFillerBits == kSidFrameBits);

namespace {

// Writes `value`'s low `width` bits, most significant first, from bits[0] on.
void PutField(int16_t value, int width, int16_t* bits) {
  for (int i = 0; i < width; ++i) {
    const int bit = (value >> (width - 1 - i)) & 1;
    bits[i] = bit ? kBitOne : kBitZero;
  }
}

// Reads a field of `width` bit words; any word but kBitOne counts as a 0.
int16_t GetField(const int16_t* bits, int width) {
  int value = 0;
  for (int i = 0; i < width; ++i) value = (value << 1) | (bits[i] == kBitOne ? 1 : 0);
  return static_cast<int16_t>(value);
}

template <size_t N>
void PackFields(const std::array<int, N>& widths, const int16_t* values, int16_t* bits) {
  for (size_t f = 0; f < N; ++f) {
    PutField(values[f], widths[f], bits);
    bits += widths[f];
  }
}

template <size_t N>
void UnpackFields(const std::array<int, N>& widths, const int16_t* bits, int16_t* values) {
  for (size_t f = 0; f < N; ++f) {
    values[f] = GetField(bits, widths[f]);
    bits += widths[f];
  }
}

}  // namespace

bool PackFrame(std::span<const int16_t, kEncoderParameterWords> parameters,
               std::span<int16_t, kSerialFrameWords> serial) {
  serial[0] = kSerialSync;
  const int16_t* fields = &parameters[kEncoderFieldsWord];
  int16_t* bits = &serial[2];
  switch (parameters[kEncoderTypeWord]) {
    case kFrameUntransmitted:
      serial[1] = 0;
      return true;
    case kFrameSpeech:
      serial[1] = kSpeechFrameBits;
      PackFields(kSpeechFieldWidths, fields, bits);
      return true;
    case kFrameSid:
      serial[1] = kSidFrameBits;
      PackFields(kSidFieldWidths, fields, bits);
      bits[kSidParameterBits] = kBitZero;  // filler bit
      return true;
    default:
      return false;
  }
}

void UnpackFrame(std::span<const int16_t> bits, std::span<int16_t, kDecoderParameterWords> parameters) {
  const int16_t size = bits.empty() ? int16_t{0} : bits[0];
  int16_t* fields = &parameters[kDecoderFieldsWord];
  if (size == kSpeechFrameBits && bits.size() >= 1u + kSpeechFrameBits) {
    parameters[kDecoderTypeWord] = kFrameSpeech;
    UnpackFields(kSpeechFieldWidths, &bits[1], fields);
  } else if (size == kSidFrameBits && bits.size() >= 1u + kSidFrameBits) {
    parameters[kDecoderTypeWord] = kFrameSid;
    UnpackFields(kSidFieldWidths, &bits[1], fields);
  } else {
    parameters[kDecoderTypeWord] = kFrameUntransmitted;
  }
}

int16_t PitchParity(int16_t pitch_index) {
  int ones = 0;
  for (int b = 2; b <= 7; ++b) ones += (pitch_index >> b) & 1;
  return static_cast<int16_t>((1 + ones) & 1);
}

int16_t TestPitchParity(int16_t pitch_index, int16_t parity_bit) {
  return static_cast<int16_t>((PitchParity(pitch_index) + parity_bit) & 1);
}

void FlagParityError(std::span<int16_t, kDecoderParameterWords> parameters) {
  if (parameters[kDecoderTypeWord] != kFrameSpeech) return;
  int16_t& parity = parameters[kDecoderFieldsWord + kPitchParity];
  parity = TestPitchParity(parameters[kDecoderFieldsWord + kPitchDelay1], parity);
}

}  // namespace g729
