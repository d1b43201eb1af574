// The capture commands as a user runs them: encode to .pcap, streams, and
// decode of one stream, of a named one, or of every one into a directory;
// a capture decodes to exactly what the same frames give through .bit.
#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace {

using tool_test::ReadBytes;
using tool_test::ReadSamples;
using tool_test::RunTool;
using tool_test::ScratchTest;
using tool_test::WriteBytes;

class CaptureCommands : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    tool_test::WriteWav("in.wav", tool_test::SpeechLike(8000 * 3));
  }
};

TEST_F(CaptureCommands, EncodedCaptureDecodesAsTheBitstreamDoes) {
  for (const char* vad : {"--vad", ""}) {
    SCOPED_TRACE(vad);
    std::vector<std::string> to_pcap = {"encode", "in.wav", "call.pcap", "--seed", "3"};
    std::vector<std::string> to_bit = {"encode", "in.wav", "call.bit"};
    if (*vad) {
      to_pcap.push_back(vad);
      to_bit.push_back(vad);
    }
    ASSERT_EQ(RunTool(to_pcap).status, 0);
    ASSERT_EQ(RunTool(to_bit).status, 0);
    ASSERT_EQ(RunTool({"decode", "call.pcap", "from_pcap.wav"}).status, 0);
    ASSERT_EQ(RunTool({"decode", "call.bit", "from_bit.wav"}).status, 0);
    std::vector<int16_t> from_bit = ReadSamples("from_bit.wav");
    const std::vector<int16_t> from_pcap = ReadSamples("from_pcap.wav");
    // The capture ends with the last frame sent: trailing untransmitted frames carry no packet.
    ASSERT_LE(from_pcap.size(), from_bit.size());
    from_bit.resize(from_pcap.size());
    EXPECT_EQ(from_pcap, from_bit);

    const auto listing = RunTool({"streams", "--json", "call.pcap"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const auto json = nlohmann::json::parse(listing.out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["codec"], "G.729");
    EXPECT_EQ(json[0]["lost"], 0);
    EXPECT_EQ(json[0]["speech_frames"].get<uint64_t>() + json[0]["sid_frames"].get<uint64_t>() +
                  json[0]["untransmitted_frames"].get<uint64_t>(),
              from_pcap.size() / 80);
  }
}

// Two streams in one capture: the records of a second file after the first's.
TEST_F(CaptureCommands, SeveralStreamsNeedAChoiceOrADirectory) {
  ASSERT_EQ(RunTool({"encode", "in.wav", "one.pcap", "--seed", "1"}).status, 0);
  ASSERT_EQ(RunTool({"encode", "--vad", "in.wav", "two.pcap", "--seed", "2", "--ptime", "30"}).status, 0);
  WriteBytes("both.pcap", ReadBytes("one.pcap") + ReadBytes("two.pcap").substr(24));
  ASSERT_EQ(RunTool({"decode", "one.pcap", "one.wav"}).status, 0);
  ASSERT_EQ(RunTool({"decode", "two.pcap", "two.wav"}).status, 0);

  const auto table = RunTool({"streams", "both.pcap"});
  ASSERT_EQ(table.status, 0);
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 3);
  const auto json = nlohmann::json::parse(RunTool({"streams", "--json", "both.pcap"}).out);
  ASSERT_EQ(json.size(), 2u);
  char second[16];
  std::snprintf(second, sizeof second, "0x%08x", json[1]["ssrc"].get<uint32_t>());

  const auto ambiguous = RunTool({"decode", "both.pcap", "out.wav"});
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_NE(ambiguous.err.find("both.pcap: several G.729 streams, name one with --ssrc (streams found: "),
            std::string::npos)
      << ambiguous.err;
  EXPECT_NE(ambiguous.err.find(second), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("out.wav"));

  ASSERT_EQ(RunTool({"decode", "both.pcap", "out.wav", "--ssrc", second}).status, 0);
  EXPECT_EQ(ReadSamples("out.wav"), ReadSamples("two.wav"));

  const auto all = RunTool({"decode", "-o", "split", "both.pcap"});
  ASSERT_EQ(all.status, 0) << all.err;
  char first[16];
  std::snprintf(first, sizeof first, "%08x", json[0]["ssrc"].get<uint32_t>());
  EXPECT_EQ(ReadSamples("split/both-" + std::string(first) + ".wav"), ReadSamples("one.wav"));
  EXPECT_EQ(ReadSamples("split/both-" + std::string(second + 2) + ".wav"), ReadSamples("two.wav"));
  EXPECT_EQ(Listing("split").size(), 2u);
}

TEST_F(CaptureCommands, PayloadTypeAndErrors) {
  ASSERT_EQ(RunTool({"encode", "in.wav", "dyn.pcap", "--pt", "97"}).status, 0);
  const auto plain = RunTool({"decode", "dyn.pcap", "dyn.wav"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("dyn.pcap: no G.729 stream (streams found: 0x"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find(" PT 97)"), std::string::npos) << plain.err;
  EXPECT_EQ(RunTool({"decode", "dyn.pcap", "dyn.wav", "--pt", "97"}).status, 0);

  const auto ptime = RunTool({"encode", "in.wav", "x.pcap", "--ptime", "25"});
  EXPECT_EQ(ptime.status, 1);
  EXPECT_NE(ptime.err.find("--ptime 25: give 10 to 200 ms, a multiple of 10"), std::string::npos) << ptime.err;
  const auto ssrc = RunTool({"decode", "dyn.pcap", "y.wav", "--ssrc", "banana"});
  EXPECT_EQ(ssrc.status, 1);
  EXPECT_NE(ssrc.err.find("--ssrc banana: give an SSRC in decimal or 0x hex"), std::string::npos);

  WriteBytes("notes.pcap", "not a capture at all");
  const auto junk = RunTool({"streams", "notes.pcap"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err.rfind("g729: notes.pcap: not a pcap or pcapng capture", 0), 0u) << junk.err;
  EXPECT_FALSE(std::filesystem::exists("x.pcap"));
  EXPECT_FALSE(std::filesystem::exists("y.wav"));
}

TEST_F(CaptureCommands, TruncatedCaptureDecodesUpToTheDamageAndSaysSo) {
  ASSERT_EQ(RunTool({"encode", "in.wav", "whole.pcap", "--seed", "4"}).status, 0);
  const std::string whole = ReadBytes("whole.pcap");
  WriteBytes("cut.pcap", whole.substr(0, whole.size() - 30));
  const auto cut = RunTool({"decode", "cut.pcap", "cut.wav"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_NE(cut.err.find("cut.pcap: damaged after packet"), std::string::npos) << cut.err;
  ASSERT_EQ(RunTool({"decode", "whole.pcap", "whole.wav"}).status, 0);
  std::vector<int16_t> expected = ReadSamples("whole.wav");
  expected.resize(expected.size() - 2 * 80);  // the last packet's two frames
  EXPECT_EQ(ReadSamples("cut.wav"), expected);
}

}  // namespace
