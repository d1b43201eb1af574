// The commands' behaviour besides exactness: failures (one line naming the
// file, status 1, no output, an existing output kept), many files at once,
// damaged and lost frames, channel loss, info, help.
#include <nlohmann/json.hpp>

#include "g729/g729.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;

std::string Le16(uint16_t w) { return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)}; }

// A serial frame of `size` bit words (all ones) with the given sync word.
std::string SerialFrame(uint16_t sync, uint16_t size, uint16_t bit = 0x0081) {
  std::string frame = Le16(sync) + Le16(size);
  for (int i = 0; i < size; ++i) frame += Le16(bit);
  return frame;
}

// The serial frames of the tool's encoding of a short signal.
std::string EncodedBit(const std::string& name = "x.bit") {
  WriteWav("x.wav", SpeechLike(20 * 80));
  EXPECT_EQ(RunTool({"encode", "x.wav", name}).status, 0);
  return ReadBytes(name);
}

struct ErrorCase {
  const char* label;
  std::vector<std::string> args;
  void (*make)();          // the files the case starts from
  const char* file;        // named on the error line
  const char* problem;     // part of the error line
};

void MakeNothing() {}
void MakeEmpty() { WriteBytes("in.bit", ""); }
void MakeGarbage() { WriteBytes("in.dat", "this is no audio and no bitstream"); }
void MakeEmptyWav() { WriteWav("in.wav", {}); }
void MakeWav() { WriteWav("in.wav", SpeechLike(800)); }
void MakeBadSize() { WriteBytes("in.bit", SerialFrame(0x6B21, 80) + SerialFrame(0x6B21, 23) + SerialFrame(0x6B21, 80)); }
void MakeBadSync() { WriteBytes("in.bit", SerialFrame(0x6B21, 80) + SerialFrame(0x1234, 80)); }
void MakeTruncatedBit() { WriteBytes("in.bit", SerialFrame(0x6B21, 80) + SerialFrame(0x6B21, 80).substr(0, 100)); }
void MakePartialPayload() { WriteBytes("in.g729", std::string(25, '\x55')); }

class CommandFailure : public ScratchTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CommandFailure, OneLineNamingTheFileStatusOneAndNoOutput) {
  const ErrorCase& c = GetParam();
  c.make();
  const std::vector<std::string> before = Listing();
  const Outcome run = RunTool(c.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), before);  // no output, no temporary file
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFailure,
    ::testing::Values(
        ErrorCase{"MissingInput", {"decode", "none.bit", "out.wav"}, MakeNothing, "none.bit", "No such file"},
        ErrorCase{"EmptyFile", {"decode", "in.bit", "out.wav"}, MakeEmpty, "in.bit", "is empty"},
        ErrorCase{"UnknownFormat", {"decode", "in.dat", "out.wav"}, MakeGarbage, "in.dat", "unrecognised format"},
        ErrorCase{"EmptyAudio", {"encode", "in.wav", "out.bit"}, MakeEmptyWav, "in.wav", "holds no audio"},
        ErrorCase{"EmptyAudioTranscoded", {"transcode", "in.wav", "out.wav"}, MakeEmptyWav, "in.wav", "holds no audio"},
        ErrorCase{"BadSizeWord", {"decode", "in.bit", "out.wav"}, MakeBadSize, "in.bit",
                  "damaged at frame 2 (byte offset 164): size word 23"},
        ErrorCase{"BadSyncWord", {"decode", "in.bit", "out.wav"}, MakeBadSync, "in.bit",
                  "damaged at frame 2 (byte offset 164): sync word 0x1234"},
        ErrorCase{"TruncatedBit", {"info", "in.bit"}, MakeTruncatedBit, "in.bit", "damaged at frame 2 (byte offset 164)"},
        ErrorCase{"PartialPayloadFrame", {"decode", "in.g729", "out.wav"}, MakePartialPayload, "in.g729",
                  "frame 3 (byte offset 20) has 5 of 10 bytes"},
        ErrorCase{"VadToPayloadFile", {"encode", "--vad", "in.wav", "out.g729"}, MakeWav, "out.g729",
                  "use a format that can: .bit"},
        ErrorCase{"OutputIsInput", {"transcode", "in.wav", "./in.wav"}, MakeWav, "in.wav", "is an input"},
        ErrorCase{"OutputIsInputInDirectory", {"transcode", "-o", ".", "in.wav"}, MakeWav, "in.wav", "is an input"},
        ErrorCase{"SoundToDecode", {"decode", "in.wav", "out.wav"}, MakeWav, "in.wav", "not a bitstream"},
        ErrorCase{"BitstreamToEncode", {"encode", "in.bit", "out.bit"}, MakeBadSize, "in.bit", "not a sound file"},
        ErrorCase{"UnknownOutputExtension", {"encode", "in.wav", "out.mp3"}, MakeWav, "out.mp3", "unknown bitstream extension"},
        ErrorCase{"OneFileWithoutDirectory", {"decode", "in.bit"}, MakeBadSize, "IN OUT", "-o DIR"},
        ErrorCase{"LossOutOfRange", {"transcode", "--loss", "120", "in.wav", "out.wav"}, MakeWav, "--loss", "120"},
        ErrorCase{"BurstTooShort", {"transcode", "--loss", "80", "--burst", "2", "in.wav", "out.wav"}, MakeWav, "--burst",
                  "too short"},
        ErrorCase{"UnknownFormatName", {"decode", "--format", "mp3", "in.bit", "out.wav"}, MakeBadSize, "--format", "mp3"},
        ErrorCase{"ReportMissingInput", {"report", "none.wav"}, MakeNothing, "none.wav", "No such file"},
        ErrorCase{"ReportOfABitstream", {"report", "in.bit", "-o", "out.html"}, MakeBadSize, "in.bit", "not a sound file"},
        ErrorCase{"ReportOfEmptyAudio", {"report", "in.wav"}, MakeEmptyWav, "in.wav", "holds no audio"},
        ErrorCase{"ReportOverItsInput", {"report", "in.wav", "-o", "./in.wav"}, MakeWav, "in.wav", "is an input"},
        ErrorCase{"ReportLossOutOfRange", {"report", "--loss", "120", "in.wav"}, MakeWav, "--loss", "120"}),
    [](const auto& test) { return std::string(test.param.label); });

class Outputs : public ScratchTest {};

TEST_F(Outputs, FailureKeepsAnExistingOutputAndLeavesNoTemporaryFile) {
  EncodedBit("good.bit");
  ASSERT_EQ(RunTool({"decode", "good.bit", "out.wav"}).status, 0);
  const std::string kept = ReadBytes("out.wav");
  // Damage past the first frames: the decoder has begun writing when it meets it.
  WriteBytes("bad.bit", ReadBytes("good.bit").substr(0, 164 * 10) + SerialFrame(0x6B21, 7));
  const std::vector<std::string> before = Listing();
  EXPECT_EQ(RunTool({"decode", "bad.bit", "out.wav"}).status, 1);
  EXPECT_EQ(ReadBytes("out.wav"), kept);
  EXPECT_EQ(Listing(), before);
}

TEST_F(Outputs, ManyFilesGoIntoTheDirectoryAndABadOneDoesNotStopTheOthers) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (size_t i = 0; i < names.size(); ++i) WriteWav(names[i] + ".wav", SpeechLike(800 + 37 * i, static_cast<unsigned>(i)));
  WriteBytes("broken.wav", "RIFF....WAVEfmt ");
  std::vector<std::string> args = {"encode", "-o", "out", "--jobs", "3", "broken.wav"};
  for (const std::string& n : names) args.push_back(n + ".wav");
  const Outcome batch = RunTool(args);
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err.find("broken.wav"), 6u) << batch.err;  // "g729: broken.wav: ..."
  EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 1);
  std::vector<std::string> expected;
  for (const std::string& n : names) {
    expected.push_back(n + ".bit");
    ASSERT_EQ(RunTool({"encode", n + ".wav", n + "_single.bit"}).status, 0);
    EXPECT_EQ(ReadBytes("out/" + n + ".bit"), ReadBytes(n + "_single.bit")) << n;
  }
  EXPECT_EQ(Listing("out"), expected);

  // decode and transcode name their outputs .wav; two inputs of one name are refused once.
  std::filesystem::create_directory("sub");
  WriteWav("sub/a.wav", SpeechLike(400));
  const Outcome heard = RunTool({"transcode", "-o", "heard", "a.wav", "sub/a.wav", "b.wav"});
  EXPECT_EQ(heard.status, 1);
  EXPECT_NE(heard.err.find("sub/a.wav: has the same output name as a.wav"), std::string::npos) << heard.err;
  EXPECT_EQ(Listing("heard"), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(ReadSamples("heard/a.wav").size(), 800u);
  EXPECT_EQ(RunTool({"decode", "-o", "decoded", "out/a.bit", "out/b.bit"}).status, 0);
  EXPECT_EQ(Listing("decoded"), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST_F(Outputs, ProgressLineOnlyOnATerminal) {
  WriteWav("a.wav", SpeechLike(800));
  WriteWav("b.wav", SpeechLike(800));
  EXPECT_EQ(RunTool({"encode", "-o", "out", "a.wav", "b.wav"}, false).err, "");
  const Outcome shown = RunTool({"encode", "-o", "out2", "a.wav", "b.wav"}, true);
  EXPECT_NE(shown.err.find("2/2 files"), std::string::npos) << shown.err;
}

class Bitstreams : public ScratchTest {};

// Decodes frames as the receiver must: payload frames decoded, lost ones concealed.
std::vector<int16_t> Receive(const std::vector<std::optional<std::string>>& frames) {
  g729::Decoder decoder;
  std::vector<int16_t> out;
  for (const auto& frame : frames) {
    g729::PcmFrame pcm{};
    if (frame) {
      decoder.Decode(std::span(reinterpret_cast<const uint8_t*>(frame->data()), frame->size()), pcm);
    } else {
      decoder.DecodeLost(pcm);
    }
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  return out;
}

TEST_F(Bitstreams, LostFramesAndSkippedDamageAreConcealedAndCounted) {
  const std::string bit = EncodedBit();
  ASSERT_EQ(RunTool({"encode", "x.wav", "x.g729"}).status, 0);
  const std::string payload = ReadBytes("x.g729");
  auto speech = [&](size_t i) { return std::optional<std::string>(payload.substr(10 * i, 10)); };
  auto serial = [&](size_t i) { return bit.substr(164 * i, 164); };

  std::string lost_bit = serial(1);
  lost_bit[40] = lost_bit[41] = 0;  // one bit word of 0
  std::string lost_sync = serial(3);
  lost_sync[0] = 0x20;  // sync word 0x6B20
  // Frames 0..7 with frame 1 and 3 marked lost, frame 5 with a bad size word,
  // then two bytes of noise before frame 6.
  std::string bad_size = serial(5);
  bad_size[2] = 81;
  const std::string file = serial(0) + lost_bit + serial(2) + lost_sync + serial(4) + bad_size + "\x13\x37" +
                           serial(6) + serial(7);
  WriteBytes("damaged.bit", file);

  EXPECT_EQ(RunTool({"decode", "damaged.bit", "out.wav"}).status, 1);
  const Outcome run = RunTool({"decode", "--resync", "damaged.bit", "out.wav"});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("damaged in 1 place(s): skipped to the next frame, 2 frame(s) concealed"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("2 frame(s) marked lost"), std::string::npos) << run.err;
  // 166 bytes skipped: two frames' worth, concealed.
  EXPECT_TRUE(ReadSamples("out.wav") ==
              Receive({speech(0), std::nullopt, speech(2), std::nullopt, speech(4), std::nullopt, std::nullopt,
                       speech(6), speech(7)}));

  const Outcome info = RunTool({"info", "--json", "--resync", "damaged.bit"});
  const auto json = nlohmann::json::parse(info.out);
  EXPECT_EQ(json["frames"]["lost"], 4);
  EXPECT_EQ(json["frames"]["speech"], 5);
  EXPECT_EQ(json["damaged_regions"], 1);

  // A partial last payload frame, with --resync, is one lost frame.
  WriteBytes("cut.g729", payload.substr(0, 35));
  ASSERT_EQ(RunTool({"decode", "--resync", "cut.g729", "cut.wav"}).status, 0);
  EXPECT_TRUE(ReadSamples("cut.wav") == Receive({speech(0), speech(1), speech(2), std::nullopt}));
}

TEST_F(Bitstreams, FormatFromContentThenExtensionAndOverride) {
  const std::string bit = EncodedBit();
  ASSERT_EQ(RunTool({"encode", "x.wav", "x.g729"}).status, 0);
  WriteBytes("bit_named.dat", bit);
  WriteBytes("raw.dat", ReadBytes("x.g729"));
  ASSERT_EQ(RunTool({"decode", "x.bit", "a.wav"}).status, 0);
  ASSERT_EQ(RunTool({"decode", "bit_named.dat", "b.wav"}).status, 0);   // the sync word tells
  EXPECT_EQ(RunTool({"decode", "raw.dat", "c.wav"}).status, 1);         // no signature, no known extension
  ASSERT_EQ(RunTool({"decode", "--format", "g729", "raw.dat", "c.wav"}).status, 0);
  EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav"));
  EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("c.wav"));
  ASSERT_EQ(RunTool({"encode", "--format", "g729", "x.wav", "y.bin"}).status, 0);
  EXPECT_EQ(ReadBytes("y.bin"), ReadBytes("x.g729"));
}

class Transcode : public ScratchTest {};

TEST_F(Transcode, ChannelLossRepeatsWithItsSeedAndIsReported) {
  WriteWav("x.wav", SpeechLike(300 * 80 + 17));
  const Outcome clean = RunTool({"transcode", "x.wav", "clean.wav"});
  const Outcome first = RunTool({"transcode", "--loss", "10", "--burst", "3", "x.wav", "a.wav"});
  const Outcome again = RunTool({"transcode", "--loss", "10", "--burst", "3", "x.wav", "b.wav"});
  const Outcome other = RunTool({"transcode", "--loss", "10", "--burst", "3", "--seed", "9", "x.wav", "c.wav"});
  ASSERT_EQ(first.status, 0);
  EXPECT_NE(first.err.find(" of 301 sent frames lost, concealed"), std::string::npos) << first.err;
  EXPECT_EQ(first.err, again.err);
  EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav"));
  EXPECT_NE(ReadBytes("a.wav"), ReadBytes("c.wav"));
  EXPECT_NE(ReadBytes("a.wav"), ReadBytes("clean.wav"));
  EXPECT_EQ(ReadSamples("a.wav").size(), 300u * 80 + 17);
  EXPECT_EQ(clean.err, "");
  const Outcome all = RunTool({"transcode", "--loss", "100", "x.wav", "d.wav"});
  EXPECT_NE(all.err.find("301 of 301 sent frames lost"), std::string::npos) << all.err;
}

class Info : public ScratchTest {};

TEST_F(Info, BitstreamAndAudioKeys) {
  WriteWav("x.wav", SpeechLike(100 * 80));
  std::vector<int16_t> with_silence = SpeechLike(100 * 80);
  with_silence.resize(300 * 80, 0);
  WriteWav("pauses.wav", with_silence);
  ASSERT_EQ(RunTool({"encode", "--vad", "pauses.wav", "pauses.bit"}).status, 0);
  ASSERT_EQ(RunTool({"encode", "x.wav", "x.g729"}).status, 0);

  const Outcome run = RunTool({"info", "--json", "pauses.bit", "x.g729", "x.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::vector<nlohmann::json> objects;
  while (std::getline(lines, line)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3u);

  const auto& vad = objects[0];
  EXPECT_EQ(vad["kind"], "bitstream");
  EXPECT_EQ(vad["format"], "bit");
  const auto& f = vad["frames"];
  EXPECT_EQ(f["total"], 300);
  EXPECT_EQ(f["speech"].get<int>() + f["sid"].get<int>() + f["untransmitted"].get<int>() + f["lost"].get<int>(), 300);
  EXPECT_GT(f["untransmitted"].get<int>(), 100);
  EXPECT_GT(f["sid"].get<int>(), 0);
  EXPECT_DOUBLE_EQ(vad["duration_seconds"].get<double>(), 3.0);
  EXPECT_DOUBLE_EQ(vad["bit_rate_bps"].get<double>(), (f["speech"].get<double>() * 80 + f["sid"].get<double>() * 16) / 3.0);
  EXPECT_DOUBLE_EQ(vad["speech_share"].get<double>(), f["speech"].get<double>() / 300);

  EXPECT_EQ(objects[1]["format"], "g729");
  EXPECT_EQ(objects[1]["frames"]["speech"], 100);
  EXPECT_DOUBLE_EQ(objects[1]["bit_rate_bps"].get<double>(), 8000.0);

  const auto& audio = objects[2];
  EXPECT_EQ(audio["kind"], "audio");
  EXPECT_EQ(audio["sample_rate"], 8000);
  EXPECT_EQ(audio["channels"], 1);
  EXPECT_EQ(audio["sample_format"], "Signed 16 bit PCM");
  EXPECT_EQ(audio["frames"], 8000);
  EXPECT_DOUBLE_EQ(audio["duration_seconds"].get<double>(), 1.0);

  const Outcome text = RunTool({"info", "pauses.bit"});
  EXPECT_NE(text.out.find("duration:       3.00 s"), std::string::npos) << text.out;
}

TEST(Help, EveryCommandListsItsOptionsWithAnExample) {
  const Outcome top = RunTool({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* command : {"encode", "decode", "transcode", "info", "report"}) {
    EXPECT_NE(top.out.find(command), std::string::npos);
    const Outcome help = RunTool({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:\n  g729 " + std::string(command)), std::string::npos) << help.out;
  }
  EXPECT_NE(RunTool({"transcode", "--help"}).out.find("--burst"), std::string::npos);
  EXPECT_EQ(RunTool({}).status, 1);
  EXPECT_EQ(RunTool({"play", "x"}).status, 1);
}

}  // namespace
