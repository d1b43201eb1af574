#include "wave/wave_file_pair.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

using namespace test_files;
using WaveFilePairTest = ScratchDirectory;

char program[] = "tool";
char input[] = "in.wav";
char* arguments[] = {program, input, nullptr};

int32_t Open(int16_t vad, std::string& printed) {
  ::testing::internal::CaptureStdout();
  const int32_t result = OpenWaveFilePair(arguments, vad);
  printed = ::testing::internal::GetCapturedStdout();
  return result;
}

TEST_F(WaveFilePairTest, OutputCarriesTheInputFormatAndGetsItsSizesWhenFinished) {
  // A format that is not the codec's passes through unexamined; a chunk
  // between the format and the data chunk is passed over.
  const std::string format = PcmFormat(2, 16000, 8);
  WriteFile("in.wav", Riff("WAVE", Chunk("fmt ", format) + Chunk("fact", "1234") + Chunk("data", "ABCDEFG")));
  WriteFile("tool_-1_in.wav", std::string(5000, 'x'));  // an existing output is replaced
  for (int frames : {0, 2}) {
    SCOPED_TRACE(frames);
    std::string printed;
    ASSERT_EQ(Open(-1, printed), 0);
    EXPECT_EQ(printed, "");
    char first[3] = {};
    ASSERT_EQ(mmioRead(WaveFilePair.inputFile, first, 3), 3);  // the input stands at its samples
    EXPECT_EQ(std::string(first, 3), "ABC");
    const std::string frame(160, 's');
    for (int k = 0; k < frames; ++k) ASSERT_EQ(mmioWrite(WaveFilePair.outputFile, frame.data(), 160), 160);
    EXPECT_EQ(CloseWaveFilePair(), 0);
    EXPECT_EQ(WaveFilePair.inputChunk.cksize, 7u);

    const auto n = static_cast<uint32_t>(160 * frames);
    std::string expected = "RIFF" + Le32(36 + n) + "WAVE" + "fmt " + Le32(16) + format + "data" + Le32(n);
    for (int k = 0; k < frames; ++k) expected += frame;
    EXPECT_EQ(ReadFile("tool_-1_in.wav"), expected);
  }
}

TEST_F(WaveFilePairTest, FormatChunksOfOtherSizesGiveExactlySixteenBytes) {
  const std::string format = PcmFormat();
  struct Case {
    std::string chunk;
    std::string copied;
  };
  const Case cases[] = {
      {format + "\x02\x00xy", format},                           // longer: the rest is passed over
      {format.substr(0, 14), format.substr(0, 14) + std::string(2, '\0')},  // shorter: zeros
  };
  for (const Case& c : cases) {
    WriteFile("in.wav", Riff("WAVE", Chunk("fmt ", c.chunk) + Chunk("data", "DATA")));
    std::string printed;
    ASSERT_EQ(Open(1, printed), 0);
    char first[4] = {};
    EXPECT_EQ(mmioRead(WaveFilePair.inputFile, first, 4), 4);
    EXPECT_EQ(std::string(first, 4), "DATA");
    EXPECT_EQ(CloseWaveFilePair(), 0);
    EXPECT_EQ(ReadFile("tool_1_in.wav").substr(20, 16), c.copied);
  }
}

TEST_F(WaveFilePairTest, InputsThatAreNotWaveFilesAreRefusedBeforeAnyOutputExists) {
  const std::string fmt = Chunk("fmt ", PcmFormat());
  const std::string data = Chunk("data", "samples!");
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not RIFF", "plain text, not a wave file at all"},
      {"another form", Riff("AVI ", fmt + data)},
      {"no format chunk", Riff("WAVE", data)},
      {"no data chunk", Riff("WAVE", fmt)},
      {"data before the format", Riff("WAVE", data + fmt)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteFile("in.wav", bytes);
    std::string printed;
    EXPECT_EQ(Open(1, printed), 1);
    EXPECT_EQ(printed, "invalid Input File\r\n");
    EXPECT_FALSE(std::filesystem::exists("tool_1_in.wav"));
    EXPECT_EQ(WaveFilePair.inputFile, nullptr);
  }
  std::filesystem::remove("in.wav");
  std::string printed;
  EXPECT_EQ(Open(1, printed), 1);
  EXPECT_EQ(printed, "invalid Input File\r\n");
}

TEST_F(WaveFilePairTest, AnOutputThatCannotBeCreatedOrIsTheInputIsRefused) {
  const std::string wave = WaveFile("abcd");
  WriteFile("in.wav", wave);
  std::string printed;
  char deepProgram[] = "missing/tool";
  char* deep[] = {deepProgram, input, nullptr};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(OpenWaveFilePair(deep, 1), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "invalid Output File\r\n");

  std::filesystem::create_symlink("in.wav", "tool_1_in.wav");
  EXPECT_EQ(Open(1, printed), 1);
  EXPECT_EQ(printed, "invalid Output File\r\n");
  EXPECT_EQ(ReadFile("in.wav"), wave);
}

TEST(OutputFileName, JoinsProgramVadAndInputUnchanged) {
  EXPECT_EQ(OutputFileName("bin/tool.exe", -1, "in/speech.wav"), "bin/tool.exe_-1_in/speech.wav");
  const std::string longInput(300, 'n');
  EXPECT_EQ(OutputFileName("tool", 32767, longInput.c_str()), "tool_32767_" + longInput);
}

}  // namespace
