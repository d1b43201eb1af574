// Payload frames (RTP payload type 18): the bit layout of hand-made records,
// the payload splitter, and over whole recordings with the detector on, that
// a payload frame carries exactly what the serial frame of the same record
// carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "g729/steps.h"
#include "wav_fixture.h"

namespace {

using namespace g729;

std::vector<uint8_t> Packed(const EncoderParameters& record) {
  PayloadFrame payload{};
  const std::optional<size_t> size = PackPayload(record, payload);
  EXPECT_TRUE(size.has_value());
  return {payload.begin(), payload.begin() + static_cast<long>(size.value_or(0))};
}

DecoderParameters Unpacked(std::span<const uint8_t> payload) {
  DecoderParameters record{};
  EXPECT_EQ(UnpackPayload(payload, record), Status::kOk);
  return record;
}

// The decoder's record of a serial frame as a receiver reads it: bad-frame
// flag 0, the fields, the parity test of the first delay.
DecoderParameters ReadSerial(const SerialFrame& serial) {
  DecoderParameters record{};
  UnpackFrame(std::span<const int16_t>(serial).subspan(1), record);
  if (record[1] == kFrameSpeech) record[5] = TestPitchParity(record[4], record[5]);
  return record;
}

TEST(PayloadLayoutTest, SpeechFrameFieldsGoMostSignificantBitFirstFromTheTopBitOfByteZero) {
  // Every field has its top and bottom bits set (widths 8 10 8 1 13 4 7 5 13 4 7):
  // 10000001 1000000001 10000001 1 1000000000001 1001 1000001 10001 1000000000001 1001 1000001
  const EncoderParameters record = {kFrameSpeech, 129, 513, 129, 1, 4097, 9, 65, 17, 4097, 9, 65};
  const std::vector<uint8_t> expected = {0x81, 0x80, 0x60, 0x70, 0x01, 0x98, 0x31, 0x80, 0x0C, 0xC1};
  EXPECT_EQ(Packed(record), expected);

  const DecoderParameters back = Unpacked(expected);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], kFrameSpeech);
  for (int f = 1; f <= 11; ++f) {
    if (f != 4) {
      EXPECT_EQ(back[f + 1], record[f]) << "field " << f;
    }
  }
  EXPECT_EQ(back[5], TestPitchParity(record[3], record[4]));
}

TEST(PayloadLayoutTest, SidFrameIsFifteenBitsThenAZeroBit) {
  // 1 10001 1001 10001, then the filler 0.
  const EncoderParameters record = {kFrameSid, 1, 17, 9, 17, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> expected = {0xC6, 0x62};
  EXPECT_EQ(Packed(record), expected);

  // The filler bit carries nothing: set or clear, the record is the same.
  for (const std::vector<uint8_t>& bytes : {expected, std::vector<uint8_t>{0xC6, 0x63}}) {
    const DecoderParameters back = Unpacked(bytes);
    EXPECT_EQ(back[1], kFrameSid);
    EXPECT_EQ(std::vector<int16_t>(back.begin() + 2, back.begin() + 6), std::vector<int16_t>({1, 17, 9, 17}));
  }
}

TEST(PayloadLayoutTest, UntransmittedUnknownAndWrongSizedFrames) {
  EXPECT_TRUE(Packed(EncoderParameters{kFrameUntransmitted}).empty());
  EXPECT_EQ(Unpacked({})[1], kFrameUntransmitted);

  PayloadFrame payload{};
  EXPECT_FALSE(PackPayload(EncoderParameters{3}, payload).has_value());

  // A wrong size leaves the record as it was.
  DecoderParameters record{};
  record.fill(7);
  for (const size_t size : {1, 3, 9, 11}) {
    const std::vector<uint8_t> bytes(size, 0xFF);
    EXPECT_EQ(UnpackPayload(bytes, record), Status::kBadPayloadSize) << size;
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](int16_t w) { return w == 7; }));
  }
}

TEST(PayloadSplitTest, TenByteSpeechFramesThenAtMostOneTwoByteSidFrame) {
  struct Case {
    size_t bytes;
    bool valid;
    size_t speech_frames;
    bool sid;
  };
  const Case cases[] = {
      {0, true, 0, false},    {2, true, 0, true},     {10, true, 1, false},  {12, true, 1, true},
      {20, true, 2, false},   {22, true, 2, true},    {1000, true, 100, false}, {1002, true, 100, true},
      {1, false, 0, false},   {3, false, 0, false},   {4, false, 0, false},  {9, false, 0, false},
      {11, false, 0, false},  {13, false, 0, false},  {14, false, 0, false}, {21, false, 0, false},
      {24, false, 0, false},  {1001, false, 0, false},
  };
  for (const Case& c : cases) {
    const std::optional<PayloadLayout> layout = SplitPayload(c.bytes);
    ASSERT_EQ(layout.has_value(), c.valid) << c.bytes;
    if (!c.valid) continue;
    EXPECT_EQ(layout->speech_frames, c.speech_frames) << c.bytes;
    EXPECT_EQ(layout->sid, c.sid) << c.bytes;
  }
}

TEST(PayloadSplitTest, FrameTypeOfASingleFrame) {
  EXPECT_EQ(PayloadFrameType(10), kFrameSpeech);
  EXPECT_EQ(PayloadFrameType(2), kFrameSid);
  EXPECT_EQ(PayloadFrameType(0), kFrameUntransmitted);
  for (const size_t size : {1, 3, 9, 11, 12, 20}) EXPECT_FALSE(PayloadFrameType(size).has_value()) << size;
}

class RecordingPayloadTest : public ::testing::TestWithParam<std::string> {};

// Every frame of the recording, detector on: the payload face's frame is the
// payload packing of the encoder's record; unpacking it gives the record the
// serial frame gives; and payload and serial frame convert into each other.
TEST_P(RecordingPayloadTest, PayloadFramesCarryWhatSerialFramesCarry) {
  std::vector<int16_t> samples = g729::testing::ReadWavSamples(GetParam());
  ASSERT_GT(samples.size(), 1000u);
  samples.resize((samples.size() + kFrameSamples - 1) / kFrameSamples * kFrameSamples, 0);

  Encoder by_record(true);
  Encoder by_payload(true);
  int types[3] = {0, 0, 0};
  for (size_t start = 0; start < samples.size(); start += kFrameSamples) {
    const std::span<const int16_t, kFrameSamples> pcm(samples.data() + start, kFrameSamples);
    const auto frame = static_cast<long>(start / kFrameSamples);
    EncoderParameters record{};
    steps::EncodeRecord(by_record, pcm, record);
    ASSERT_GE(record[0], 0);
    ASSERT_LE(record[0], 2);
    ++types[record[0]];

    PayloadFrame face{};
    const size_t face_size = by_payload.Encode(pcm, face);
    const std::vector<uint8_t> payload = Packed(record);
    ASSERT_EQ(std::vector<uint8_t>(face.begin(), face.begin() + static_cast<long>(face_size)), payload)
        << "frame " << frame;

    SerialFrame serial{};
    ASSERT_TRUE(PackFrame(record, serial));
    ASSERT_EQ(Unpacked(payload), ReadSerial(serial)) << "frame " << frame;

    SerialFrame from_payload{};
    ASSERT_EQ(PayloadToSerial(payload, from_payload), Status::kOk);
    const auto words = static_cast<long>(2 + serial[1]);
    ASSERT_TRUE(std::equal(serial.begin(), serial.begin() + words, from_payload.begin())) << "frame " << frame;
    PayloadFrame back{};
    ASSERT_EQ(SerialToPayload(std::span<const int16_t>(serial).subspan(1), back), payload.size());
    ASSERT_TRUE(std::equal(payload.begin(), payload.end(), back.begin())) << "frame " << frame;
  }
  // The recording exercises all three frame types.
  EXPECT_GT(types[kFrameSpeech], 0);
  EXPECT_GT(types[kFrameSid], 0);
  EXPECT_GT(types[kFrameUntransmitted], 0);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingPayloadTest,
                         ::testing::Values(std::string(G729_SAMPLE_WAV), g729::testing::FixturePath("pauses.wav")),
                         [](const ::testing::TestParamInfo<std::string>& recording) {
                           return recording.index == 0 ? std::string("Speech") : std::string("Pauses");
                         });

}  // namespace
