// The executable as a user runs it: spawned in a scratch directory with a
// chosen invocation name; its standard output and error, exit status and the
// files it leaves are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "test_files.h"

namespace {

using namespace test_files;

struct Outcome {
  int status = -1;  // exit status, or -signal
  std::string out;
  std::string err;
};

class CliTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    std::filesystem::create_directory("run");
  }

  // Runs the executable in run/ with argv[0] = invokedAs.
  Outcome Tool(const std::string& invokedAs, const std::vector<std::string>& args) {
    std::vector<std::string> words = {invokedAs};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string outPath = (dir_ / "stdout").string(), errPath = (dir_ / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir((dir_ / "run").c_str()) != 0) _exit(99);
      execv(G729AB_EXECUTABLE, argv.data());
      _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
  }

  static std::filesystem::path At(const std::string& name) { return std::filesystem::path("run") / name; }
  static std::string Data(const std::string& wave) { return wave.substr(44); }
};

constexpr size_t kFrameBytes = 160;

TEST_F(CliTest, WithoutArgumentsPrintsTheUsageLineWithTheInvocationName) {
  const Outcome run = Tool("some/dir/tool.exe", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "some/dir/tool.exe file_name [vad]\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_empty("run"));
}

TEST_F(CliTest, OutputIsNamedFromInvocationVadValueAndInput) {
  std::filesystem::create_directory("run/bin");
  const std::string samples = SpeechLikeBytes(500);  // 1000 bytes: six frames and one of 40 bytes
  WriteFile(At("in.wav"), WaveFile(samples));
  struct Case {
    std::string invokedAs;
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {"tool", {"in.wav"}, "tool_1_in.wav"},
      {"tool", {"in.wav", "0"}, "tool_0_in.wav"},
      {"tool", {"in.wav", "-1"}, "tool_-1_in.wav"},
      {"tool", {"in.wav", "65537"}, "tool_1_in.wav"},
      {"tool", {"in.wav", "word"}, "tool_0_in.wav"},
      {"tool", {"in.wav", "123456789012345678901234567890"}, "tool_2770_in.wav"},
      {"tool", {"in.wav", "0", "extra"}, "tool_1_in.wav"},
      {"tool.exe", {"in.wav"}, "tool.exe_1_in.wav"},
      {"bin/tool", {"in.wav", "2"}, "bin/tool_2_in.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::filesystem::remove(At(c.output));
    const Outcome run = Tool(c.invokedAs, c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::string out = ReadFile(At(c.output));
    ExpectFinishedHeader(out);
    EXPECT_EQ(out.size(), 44 + 7 * kFrameBytes);
    EXPECT_EQ(out.substr(20, 16), PcmFormat());
  }
}

TEST_F(CliTest, SpeechSampleIsTranscodedWithAndWithoutDiscontinuousTransmission) {
  const std::string input = ReadFile(G729AB_SAMPLE);
  WriteFile(At("speech.wav"), input);
  const uint32_t dataBytes = ReadLe32(input, 40);
  const size_t frames = (dataBytes + kFrameBytes - 1) / kFrameBytes;
  std::string outputs[2];
  for (int vad : {0, 1}) {
    const Outcome run = Tool("g729ab", {"speech.wav", std::to_string(vad)});
    EXPECT_EQ(run.status, 0) << run.out;
    outputs[vad] = ReadFile(At("g729ab_" + std::to_string(vad) + "_speech.wav"));
    ExpectFinishedHeader(outputs[vad]);
    EXPECT_EQ(outputs[vad].size(), 44 + frames * kFrameBytes);
  }
  // Comfort noise stands in for the pauses only with VAD on.
  EXPECT_FALSE(SameBytes(outputs[0], outputs[1]));
  // A second run gives the same bytes.
  ASSERT_EQ(Tool("g729ab", {"speech.wav", "1"}).status, 0);
  EXPECT_TRUE(SameBytes(ReadFile(At("g729ab_1_speech.wav")), outputs[1]));

  // The decoded speech follows the input, 40 samples (the encoder's
  // look-ahead) later: strongly correlated, of similar energy.
  double cross = 0, inEnergy = 0, outEnergy = 0;
  const size_t samples = dataBytes / 2;
  auto sample = [](const std::string& bytes, size_t offset) {
    return static_cast<double>(static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) |
                                                    static_cast<uint8_t>(bytes[offset + 1]) << 8));
  };
  for (size_t n = 0; n + 40 < samples; ++n) {
    const double x = sample(input, 44 + 2 * n), y = sample(outputs[0], 44 + 2 * (n + 40));
    cross += x * y;
    inEnergy += x * x;
    outEnergy += y * y;
  }
  EXPECT_GT(cross / std::sqrt(inEnergy * outEnergy), 0.5);
  EXPECT_GT(outEnergy / inEnergy, 0.25);
  EXPECT_LT(outEnergy / inEnergy, 4.0);
}

TEST_F(CliTest, OnlyTheDataChunkIsTranscodedAndAShortLastFrameEndsInSilence) {
  const std::string samples = SpeechLikeBytes(500);
  WriteFile(At("plain.wav"), WaveFile(samples));
  ASSERT_EQ(Tool("tool", {"plain.wav"}).status, 0);
  const std::string plain = Data(ReadFile(At("tool_1_plain.wav")));
  ASSERT_EQ(plain.size(), 7 * kFrameBytes);

  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      // The last 40-byte frame is padded with zeros, as if they had been sent.
      {"zeros sent", WaveFile(samples + std::string(120, '\0'))},
      {"list chunk after the data", WaveFile(samples, Chunk("LIST", "INFOISFT" + Le32(4) + "test"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(At("in.wav"), c.file);
    const Outcome run = Tool("tool", {"in.wav"});
    EXPECT_EQ(run.status, 0);
    const std::string out = ReadFile(At("tool_1_in.wav"));
    ExpectFinishedHeader(out);
    EXPECT_TRUE(SameBytes(Data(out), plain));
  }

  // An odd-sized data chunk and its pad byte: the pad byte is no sample.
  WriteFile(At("odd.wav"), WaveFile(samples.substr(0, 999)));
  EXPECT_EQ(Tool("tool", {"odd.wav"}).status, 0);
  EXPECT_EQ(ReadFile(At("tool_1_odd.wav")).size(), 44 + 7 * kFrameBytes);

  // An empty data chunk: a finished 44-byte output.
  WriteFile(At("empty.wav"), WaveFile(""));
  EXPECT_EQ(Tool("tool", {"empty.wav"}).status, 0);
  EXPECT_EQ(ReadFile(At("tool_1_empty.wav")), "RIFF" + Le32(36) + "WAVEfmt " + Le32(16) + PcmFormat() + "data" + Le32(0));
}

TEST_F(CliTest, AFullScaleSquareWaveRunsToTheEnd) {
  std::string samples;
  for (int n = 0; n < 1600; ++n) samples += Le16((n / 40) % 2 ? 0x8000 : 0x7fff);
  WriteFile(At("loud.wav"), WaveFile(samples));
  for (const char* vad : {"0", "1"}) {
    const Outcome run = Tool("tool", {"loud.wav", vad});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectFinishedHeader(ReadFile(At(std::string("tool_") + vad + "_loud.wav")));
  }
}

TEST_F(CliTest, AFileThatEndsBeforeItsDataChunkFailsWithTheFramesItHeld) {
  const std::string samples = SpeechLikeBytes(400);  // 800 bytes of a declared 1600
  WriteFile(At("cut.wav"), Riff("WAVE", Chunk("fmt ", PcmFormat()) + Chunk("data", samples, 1600)));
  const Outcome run = Tool("tool", {"cut.wav"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string out = ReadFile(At("tool_1_cut.wav"));
  ExpectFinishedHeader(out);
  EXPECT_EQ(out.size(), 44 + 5 * kFrameBytes);
}

TEST_F(CliTest, FilesThatCannotBeUsedAreReportedWithStatusOne) {
  WriteFile(At("in.wav"), WaveFile(SpeechLikeBytes(4000)));
  WriteFile(At("text.wav"), "not a wave file");
  std::filesystem::create_directory("run/in");
  std::filesystem::copy_file(At("in.wav"), At("in/speech.wav"));
  std::filesystem::create_symlink("/dev/full", At("full_1_in.wav"));
  std::filesystem::create_symlink("in.wav", At("self_1_in.wav"));
  const std::string input = ReadFile(At("in.wav"));
  struct Case {
    std::string invokedAs, input, message, output;
  };
  const Case cases[] = {
      {"tool", "missing.wav", "invalid Input File\r\n", "tool_1_missing.wav"},
      {"tool", "text.wav", "invalid Input File\r\n", "tool_1_text.wav"},
      {"tool", "in", "invalid Input File\r\n", "tool_1_in"},  // a directory
      {"tool", "in/speech.wav", "invalid Output File\r\n", "tool_1_in"},  // no such directory
      {"full", "in.wav", "invalid Output File\r\n", ""},   // writes fail on a full device
      {"self", "in.wav", "invalid Output File\r\n", ""},   // the output would be the input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invokedAs + " " + c.input);
    const Outcome run = Tool(c.invokedAs, {c.input});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(run.err, "");
    if (!c.output.empty()) {
      EXPECT_FALSE(std::filesystem::exists(At(c.output)));
    }
  }
  EXPECT_TRUE(SameBytes(ReadFile(At("in.wav")), input));
}

TEST_F(CliTest, NamesOfAnyLengthAreKeptWholeUntilTheFileSystemRefusesThem) {
  const std::string wave = WaveFile(SpeechLikeBytes(160));
  const std::string longDir(200, 'd');
  const std::string longName = std::string(200, 'n') + ".wav";
  std::filesystem::create_directory(At(longDir));
  WriteFile(At(longName), wave);
  // 200 + 1 + 4 + 3 + 204 characters, each path part within the usual 255.
  Outcome run = Tool(longDir + "/tool", {longName});
  EXPECT_EQ(run.status, 0) << run.out;
  ExpectFinishedHeader(ReadFile(At(longDir + "/tool_1_" + longName)));

  const std::string longest = std::string(250, 'n') + ".wav";
  WriteFile(At(longest), wave);
  run = Tool("tool", {longest});  // "tool_1_" makes the file's own name too long
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "invalid Output File\r\n");
}

}  // namespace
