// Serial bitstream frames: one 16-bit word per bit (0x0081 for a 1, 0x007F
// for a 0), after a sync word and a size word. The field layout of each frame
// type is the table of field widths (g729/frame_layout.h); packing and
// unpacking both read one bit map built from it, so they cannot disagree.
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

// Each bit word of a frame laid out in a table: the field it belongs to and
// its shift within the field (most significant bit first), so that packing
// and unpacking are one straight pass over the bits.
template <size_t Fields, size_t Bits>
struct BitMap {
  uint8_t field[Bits];
  uint8_t shift[Bits];
};

template <size_t Bits, size_t N>
constexpr BitMap<N, Bits> MakeBitMap(const std::array<int, N>& widths) {
  BitMap<N, Bits> map{};
  size_t bit = 0;
  for (size_t f = 0; f < N; ++f)
    for (int i = widths[f] - 1; i >= 0; --i, ++bit) {
      map.field[bit] = static_cast<uint8_t>(f);
      map.shift[bit] = static_cast<uint8_t>(i);
    }
  return map;
}

constexpr auto kSpeechBitMap = MakeBitMap<kSpeechParameterBits>(kSpeechFieldWidths);
constexpr auto kSidBitMap = MakeBitMap<kSidParameterBits>(kSidFieldWidths);

// The bit words are kBitZero + 2 bit (0x007F for a 0, 0x0081 for a 1).
static_assert(kBitOne - kBitZero == 2);

template <size_t N, size_t Bits>
void PackFields(const BitMap<N, Bits>& map, const int16_t* values, int16_t* bits) {
  for (size_t b = 0; b < Bits; ++b)
    bits[b] = static_cast<int16_t>(kBitZero + 2 * ((values[map.field[b]] >> map.shift[b]) & 1));
}

// Any word but kBitOne counts as a 0.
template <size_t N, size_t Bits>
void UnpackFields(const BitMap<N, Bits>& map, const int16_t* bits, int16_t* values) {
  int value[N] = {};
  for (size_t b = 0; b < Bits; ++b) value[map.field[b]] |= (bits[b] == kBitOne ? 1 : 0) << map.shift[b];
  for (size_t f = 0; f < N; ++f) values[f] = static_cast<int16_t>(value[f]);
}

}  // namespace

Status PackFrame(std::span<const int16_t, kEncoderParameterWords> parameters,
               std::span<int16_t, kSerialFrameWords> serial) {
  serial[0] = kSerialSync;
  const int16_t* fields = &parameters[kEncoderFieldsWord];
  int16_t* bits = &serial[2];
  switch (parameters[kEncoderTypeWord]) {
    case kFrameUntransmitted:
      serial[1] = 0;
      return Status::kOk;
    case kFrameSpeech:
      serial[1] = kSpeechFrameBits;
      PackFields(kSpeechBitMap, fields, bits);
      return Status::kOk;
    case kFrameSid:
      serial[1] = kSidFrameBits;
      PackFields(kSidBitMap, fields, bits);
      bits[kSidParameterBits] = kBitZero;  // filler bit
      return Status::kOk;
    default:
      return Status::kUnknownFrameType;
  }
}

void UnpackFrame(std::span<const int16_t> bits, std::span<int16_t, kDecoderParameterWords> parameters) {
  const int16_t size = bits.empty() ? int16_t{0} : bits[0];
  int16_t* fields = &parameters[kDecoderFieldsWord];
  if (size == kSpeechFrameBits && bits.size() >= 1u + kSpeechFrameBits) {
    parameters[kDecoderTypeWord] = kFrameSpeech;
    UnpackFields(kSpeechBitMap, &bits[1], fields);
  } else if (size == kSidFrameBits && bits.size() >= 1u + kSidFrameBits) {
    parameters[kDecoderTypeWord] = kFrameSid;
    UnpackFields(kSidBitMap, &bits[1], fields);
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
