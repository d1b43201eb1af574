// The frame layout as the packers follow it: each field of a speech or SID
// record, set to all ones alone, lights exactly the bits from its offset on,
// in the serial frame and in the payload frame; and a record read back has
// the field where the layout names it.
#include <gtest/gtest.h>

#include <span>

#include "g729/steps.h"

namespace g729 {
namespace {

template <size_t N>
void CheckFields(int16_t frame_type, const std::array<int, N>& widths, size_t payload_bytes) {
  for (size_t f = 0; f < N; ++f) {
    SCOPED_TRACE(testing::Message() << "type " << frame_type << " field " << f);
    EncoderParameters record{};
    record[kEncoderTypeWord] = frame_type;
    record[kEncoderFieldsWord + f] = static_cast<int16_t>((1 << widths[f]) - 1);
    const int begin = FieldOffset(widths, f);
    const int end = begin + widths[f];

    SerialFrame serial{};
    ASSERT_TRUE(PackFrame(record, serial));
    PayloadFrame payload{};
    ASSERT_EQ(PackPayload(record, payload), payload_bytes);
    for (int bit = 0; bit < static_cast<int>(payload_bytes * 8); ++bit) {
      const bool one = bit >= begin && bit < end;
      EXPECT_EQ(serial[2 + bit], one ? kBitOne : kBitZero) << bit;
      EXPECT_EQ((payload[bit / 8] >> (7 - bit % 8)) & 1, one ? 1 : 0) << bit;
    }

    DecoderParameters back{};
    ASSERT_EQ(UnpackPayload(std::span<const uint8_t>(payload.data(), payload_bytes), back), Status::kOk);
    for (size_t g = 0; g < N; ++g) {
      // The parity bit comes back as the parity-error flag of an all-zero delay.
      if (frame_type == kFrameSpeech && g == kPitchParity) continue;
      EXPECT_EQ(back[kDecoderFieldsWord + g], g == f ? record[kEncoderFieldsWord + f] : 0) << g;
    }
  }
}

TEST(FrameLayout, EachFieldStandsAtItsOffsetInSerialAndPayloadFrames) {
  EXPECT_EQ(kSpeechParameterBits, 80);
  EXPECT_EQ(kSidParameterBits + kSidFillerBits, 16);
  CheckFields(kFrameSpeech, kSpeechFieldWidths, kSpeechPayloadBytes);
  CheckFields(kFrameSid, kSidFieldWidths, kSidPayloadBytes);
}

}  // namespace
}  // namespace g729
