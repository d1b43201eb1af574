#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <unistd.h>

#include "codec/codec.h"
#include "transcode/transcode.h"

namespace {

constexpr int16_t kUntouched = 77;  // what the decoder's record held before

g729::SerialFrame Packed(const g729::EncoderParameters& parameters) {
  g729::SerialFrame serial;
  serial.fill(-5);  // words the frame does not use keep what they held
  PackFrame(parameters, serial);
  return serial;
}

g729::DecoderParameters Read(const g729::SerialFrame& serial) {
  g729::DecoderParameters decoded;
  decoded.fill(kUntouched);
  ReadSerialFrame(decoded, serial);
  return decoded;
}

// Speech fields 1..11; field 3 = 0b10110101 and its parity bit set to match.
const g729::EncoderParameters kSpeech = {FRAME_TYPE_SPEECH, 165, 700, 181, 1, 5000, 9, 100, 17, 8191, 3, 64};
const g729::EncoderParameters kSid = {FRAME_TYPE_SID, 1, 21, 9, 30};
const g729::EncoderParameters kUntransmitted = {FRAME_TYPE_UNTRANSMITTED};

TEST(ReadSerialFrame, ErasureSyncAndParityCases) {
  struct Case {
    const char* name;
    const g729::EncoderParameters& sent;
    std::function<void(g729::SerialFrame&)> damage;
    int16_t badFrame;
    int16_t frameType;
    int16_t word5;  // for speech: the parity-error flag
  };
  const auto none = [](g729::SerialFrame&) {};
  const Case cases[] = {
      {"speech intact", kSpeech, none, 0, FRAME_TYPE_SPEECH, 0},
      {"speech, wrong sync is not looked at", kSpeech, [](auto& s) { s[0] = 0; }, 0, FRAME_TYPE_SPEECH, 0},
      {"speech, a lost bit in field 1", kSpeech, [](auto& s) { s[2] = 0; }, 1, FRAME_TYPE_SPEECH, 0},
      {"speech, the last bit word lost", kSpeech, [](auto& s) { s[81] = 0; }, 1, FRAME_TYPE_SPEECH, 0},
      {"speech, an odd bit word reads as 0 and is no loss", kSpeech, [](auto& s) { s[28] = 5; }, 0,
       FRAME_TYPE_SPEECH, 1},
      {"speech, a lost bit in field 3 still gets the parity test", kSpeech, [](auto& s) { s[20] = 0; }, 1,
       FRAME_TYPE_SPEECH, 1},
      {"speech, parity bit flipped", kSpeech, [](auto& s) { s[28] = BIT_ZERO_WORD; }, 0, FRAME_TYPE_SPEECH, 1},
      {"SID intact", kSid, none, 0, FRAME_TYPE_SID, 30},
      {"SID, lost filler bit", kSid, [](auto& s) { s[17] = 0; }, 1, FRAME_TYPE_SID, 30},
      {"untransmitted", kUntransmitted, none, 0, FRAME_TYPE_UNTRANSMITTED, kUntouched},
      {"untransmitted, wrong sync", kUntransmitted, [](auto& s) { s[0] = 1; }, 1, FRAME_TYPE_UNTRANSMITTED,
       kUntouched},
      {"size 5, a 0 among its bit words", kSpeech, [](auto& s) { s[1] = 5, s[6] = 0; }, 1,
       FRAME_TYPE_UNTRANSMITTED, kUntouched},
      {"size 5, a 0 beyond its bit words", kSpeech, [](auto& s) { s[1] = 5, s[7] = 0; }, 0,
       FRAME_TYPE_UNTRANSMITTED, kUntouched},
      {"negative size looks at no word", kSpeech, [](auto& s) { s[0] = 0, s[1] = -3, s[2] = 0; }, 0,
       FRAME_TYPE_UNTRANSMITTED, kUntouched},
      {"size beyond the frame's room", kSpeech, [](auto& s) { s[1] = 200; }, 1, FRAME_TYPE_UNTRANSMITTED,
       kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g729::SerialFrame serial = Packed(c.sent);
    c.damage(serial);
    const g729::DecoderParameters decoded = Read(serial);
    EXPECT_EQ(decoded[0], c.badFrame);
    EXPECT_EQ(decoded[1], c.frameType);
    EXPECT_EQ(decoded[5], c.word5);
    // Fields the frame type does not carry keep what they held.
    const int carried = c.frameType == FRAME_TYPE_SPEECH ? 11 : c.frameType == FRAME_TYPE_SID ? 4 : 0;
    for (int w = 2 + carried; w < g729::kDecoderParameterWords; ++w) EXPECT_EQ(decoded[w], kUntouched) << w;
  }
}

TEST(ReadSerialFrame, PackedFramesComeBackAsTheLowBitsOfEachField) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> word(INT16_MIN, INT16_MAX);
  for (int trial = 0; trial < 200; ++trial) {
    const bool speech = trial % 2 == 0;
    g729::EncoderParameters sent{};
    sent[0] = speech ? FRAME_TYPE_SPEECH : FRAME_TYPE_SID;
    for (int w = 1; w < g729::kEncoderParameterWords; ++w) sent[w] = static_cast<int16_t>(word(random));
    if (speech) sent[4] = g729::PitchParity(sent[3]);

    const g729::SerialFrame serial = Packed(sent);
    EXPECT_EQ(serial[0], SERIAL_SYNC);
    EXPECT_EQ(serial[1], speech ? 80 : 16);
    const int used = serial[1] + 2;
    for (int w = 2; w < used; ++w) EXPECT_TRUE(serial[w] == BIT_ONE_WORD || serial[w] == BIT_ZERO_WORD);
    for (int w = used; w < SERIAL_WORDS; ++w) EXPECT_EQ(serial[w], -5);

    const g729::DecoderParameters decoded = Read(serial);
    EXPECT_EQ(decoded[0], 0);
    EXPECT_EQ(decoded[1], sent[0]);
    const auto widths = speech ? std::span<const int>(SPEECH_FIELD_WIDTHS) : std::span<const int>(SID_FIELD_WIDTHS);
    for (size_t f = 0; f < widths.size(); ++f) {
      const int expected = (speech && f == 3) ? 0 : sent[f + 1] & ((1 << widths[f]) - 1);
      EXPECT_EQ(decoded[f + 2], expected) << "field " << f + 1;
    }
  }
}

TEST(PackFrame, FieldsGoMostSignificantBitFirst) {
  const g729::SerialFrame serial = Packed(kSpeech);  // field 1 = 165 = 0b10100101
  const int16_t one = BIT_ONE_WORD, zero = BIT_ZERO_WORD;
  const std::array<int16_t, 8> expected = {one, zero, one, zero, zero, one, zero, one};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), serial.begin() + 2));
  EXPECT_EQ(Packed(kSid)[17], BIT_ZERO_WORD);
  EXPECT_EQ(Packed(kUntransmitted)[1], 0);
}

TEST(PackFrame, AnUnknownFrameTypeEndsTheProcess) {
  const g729::EncoderParameters unknown = {3};
  g729::SerialFrame serial{};
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output; let the check see it
        PackFrame(unknown, serial);
      },
      ::testing::ExitedWithCode(255), "^Unrecognized frame type\n$");
}

TEST(TestPitchParity, CoversBitsSevenToTwoOnly) {
  struct Case {
    int16_t index, parityBit, error;
  };
  const Case cases[] = {{0, 1, 0}, {0, 0, 1}, {4, 0, 0}, {3, 1, 0}, {255, 1, 0}, {128, 0, 0}, {252, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TestPitchParity(c.index, c.parityBit), c.error) << c.index << " " << c.parityBit;
  }
}

TEST(CodecEvents, StabilityCorrectionsArePrintedAndDivisionFaultsEndTheRun) {
  g729::CodecEvents events;
  events.lsp_low_corrections = 2;
  events.lsp_high_corrections = 1;
  ::testing::internal::CaptureStdout();
  ReportCodecEvents(events);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "lsp_stability warning Low \nlsp_stability warning Low \nlsp_stability warning High \n");

  g729::CodecEvents fault;
  fault.division = {true, false, 9, 4};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportCodecEvents(fault);
      },
      ::testing::ExitedWithCode(1), "^Division Error var1=9  var2=4\n$");
  fault.division = {true, true, 3, 0};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportCodecEvents(fault);
      },
      ::testing::ExitedWithCode(1), "^Division by 0, Fatal error \n$");
}

TEST(ParseVadValue, ReadsLikeAtoiAndKeepsTheLowSixteenBits) {
  const std::pair<const char*, int16_t> cases[] = {
      {"1", 1},          {"0", 0},          {"2", 2},           {"-1", -1},
      {"abc", 0},        {"", 0},           {" \t+1x", 1},      {"65536", 0},
      {"65537", 1},      {"32768", -32768}, {"-65535", 1},      {"2147483647", -1},
      {"-2147483648", 0}, {"4294967297", 1}, {"99999999999999999999999", -1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseVadValue(text), value) << '"' << text << '"';
}

}  // namespace
