// Timeline rules: from RTP packets in arrival order to the 10 ms frames of
// each stream. Each case lists packets (sequence, timestamp, frames) and the
// timeline expected: a letter per speech frame (its mark), an upper-case one
// per SID frame, '-' untransmitted, 'x' lost.
#include <gtest/gtest.h>

#include <map>

#include "media/capture/capture.h"
#include "packet_builder.h"

namespace {

using namespace capture_test;
using media::capture::ByteSource;
using media::capture::FrameKind;
using media::capture::ReadOptions;
using media::capture::StreamFrame;
using media::capture::TimelineReader;

struct Packet {
  uint16_t sequence;
  uint32_t timestamp;
  std::string frames;  // letters: speech, capitals: SID; "?N": N bytes of no valid size
  uint8_t payload_type = 18;
  uint32_t ssrc = 0x11223344;
};

Bytes PayloadOf(const std::string& frames) {
  if (!frames.empty() && frames[0] == '?') return Bytes(std::stoul(frames.substr(1)), 0x33);
  Bytes b;
  for (char c : frames) b = Concat(b, std::isupper(static_cast<unsigned char>(c)) ? Sid(static_cast<uint8_t>(c))
                                                                                 : Speech(static_cast<uint8_t>(c)));
  return b;
}

// Packets over Ethernet / IPv4 / UDP, 20 ms apart in capture time.
Bytes CaptureOf(const std::vector<Packet>& packets) {
  std::vector<Record> records;
  int64_t time_us = 1'700'000'000'000'000;
  for (const Packet& p : packets) {
    Rtp rtp;
    rtp.ssrc = p.ssrc;
    rtp.sequence = p.sequence;
    rtp.timestamp = p.timestamp;
    rtp.payload_type = p.payload_type;
    rtp.payload = PayloadOf(p.frames);
    records.push_back({time_us, Ethernet(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17,
                                                      Udp(4000, 5000, BuildRtp(rtp))))});
    time_us += 20'000;
  }
  return Pcap(kEthernet, records);
}

struct Result {
  media::capture::Analysis analysis;
  std::map<size_t, std::string> timelines;
};

Result ReadAll(const Bytes& capture, const ReadOptions& options = {}) {
  Result r;
  const auto source = ByteSource::Memory(capture);
  r.analysis = media::capture::AnalyseCapture(source, options);
  std::vector<size_t> all;
  for (const auto& s : r.analysis.streams) all.push_back(s.index);
  TimelineReader reader(source, all, options);
  StreamFrame f;
  while (reader.Next(f)) {
    char c = f.kind == FrameKind::kLost ? 'x' : f.kind == FrameKind::kUntransmitted ? '-' : static_cast<char>(f.bytes[0]);
    r.timelines[f.stream] += c;
  }
  return r;
}

struct Case {
  const char* name;
  std::vector<Packet> packets;
  std::string timeline;
  uint64_t lost = 0, duplicates = 0, reordered = 0, late = 0, malformed = 0;
  size_t window = 50;
};

class TimelineRules : public ::testing::TestWithParam<Case> {};

TEST_P(TimelineRules, PlacesFramesByTimestampAndSequence) {
  const Case& c = GetParam();
  ReadOptions options;
  options.reorder_window = c.window;
  const Result r = ReadAll(CaptureOf(c.packets), options);
  ASSERT_EQ(r.analysis.streams.size(), 1u);
  const auto& s = r.analysis.streams[0];
  EXPECT_EQ(r.timelines.at(0), c.timeline);
  EXPECT_EQ(s.lost, c.lost);
  EXPECT_EQ(s.duplicates, c.duplicates);
  EXPECT_EQ(s.reordered, c.reordered);
  EXPECT_EQ(s.late, c.late);
  EXPECT_EQ(s.malformed_payloads, c.malformed);
  EXPECT_EQ(s.Frames(), c.timeline.size());
  uint64_t lost_frames = 0, untransmitted = 0;
  for (char ch : c.timeline) {
    lost_frames += ch == 'x';
    untransmitted += ch == '-';
  }
  EXPECT_EQ(s.lost_frames, lost_frames);
  EXPECT_EQ(s.untransmitted_frames, untransmitted);
}

const std::string kDash14(14, '-');

INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineRules,
    ::testing::Values(
        Case{"InOrder", {{0, 0, "ab"}, {1, 160, "cd"}, {2, 320, "ef"}}, "abcdef"},
        Case{"ReorderedRestored", {{0, 0, "ab"}, {2, 320, "ef"}, {1, 160, "cd"}, {3, 480, "gh"}}, "abcdefgh", 0, 0, 1},
        Case{"DuplicateDropped", {{0, 0, "ab"}, {1, 160, "cd"}, {1, 160, "cd"}, {0, 0, "ab"}, {2, 320, "ef"}},
             "abcdef", 0, 2},
        Case{"LossInSpeechInPlace", {{0, 0, "ab"}, {2, 320, "ef"}, {3, 480, "gh"}}, "abxxefgh", 1},
        Case{"SilenceUntransmitted", {{0, 0, "aB"}, {1, 800, "cd"}}, "aB--------cd"},
        Case{"SidAloneThenSpeech", {{0, 0, "ab"}, {1, 160, "C"}, {2, 400, "de"}}, "abC--de"},
        // Two packets missing over 18 frames of gap: their 4 frames lost
        // right after "ab", the rest untransmitted.
        Case{"LossDuringSilence", {{0, 0, "ab"}, {1, 160, "cd"}, {4, 1760, "gh"}}, "abcdxxxx" + kDash14 + "gh", 2},
        Case{"LossShorterThanPackets", {{0, 0, "ab"}, {3, 320, "ef"}}, "abxxef", 2},
        Case{"ThreeFramesAPacket", {{0, 0, "abc"}, {1, 240, "def"}, {3, 1200, "jkl"}}, "abcdefxxx" + std::string(6, '-') + "jkl",
             1},
        Case{"SequenceWraps", {{65534, 0, "ab"}, {65535, 160, "cd"}, {0, 320, "ef"}, {2, 640, "ij"}}, "abcdefxxij", 1},
        Case{"TimestampWraps", {{5, 0xFFFFFF60u, "ab"}, {6, 0, "cd"}, {7, 160, "ef"}}, "abcdef"},
        Case{"LateBeyondWindow", {{0, 0, "ab"}, {2, 320, "ef"}, {3, 480, "gh"}, {4, 640, "ij"}, {1, 160, "cd"}},
             "abxxefghij", 0, 0, 0, 1, 0, 2},
        Case{"LatePacketWithWildTimestampRefused", {{0, 0, "ab"}, {2, 320, "ef"}, {1, 0x80000000u, "cd"}, {3, 480, "gh"}},
             "abxxefgh", 1},
        // Held before the stream was confirmed: a packet with the first one's
        // number and a timestamp far from it is not taken for the stream's start.
        Case{"ReusedNumberWithWildTimestampRefused", {{5, 0x40000000u, "zz"}, {5, 0, "ab"}, {6, 160, "cd"}}, "abcd"},
        Case{"OtherTypeTakesItsNumber", {{0, 0, "ab"}, {1, 160, "?4", 101}, {2, 160, "cd"}, {3, 320, "ef"}},
             "abcdef"},
        Case{"MalformedPayloadLost", {{0, 0, "ab"}, {1, 160, "?7"}, {2, 320, "ef"}}, "abxxef", 0, 0, 0, 0, 1},
        Case{"EmptyPayloadCarriesNothing", {{0, 0, "ab"}, {1, 160, "?0"}, {2, 160, "cd"}}, "abcd"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Streams, NewSsrcOrUnreasonableJumpStartsAnotherStream) {
  const Result r = ReadAll(CaptureOf({{0, 0, "ab"},
                                  {1, 160, "cd"},
                                  {7, 9000, "uv", 18, 0xAAAA0001},  // another SSRC, same addresses
                                  {8, 9160, "wx", 18, 0xAAAA0001},
                                  {9000, 320, "ef"},  // sequence jump beyond 3000
                                  {9001, 480, "gh"},
                                  {9002, 480 + 8000 * 3600, "ij"},  // an hour of timestamp in 20 ms
                                  {9003, 640 + 8000 * 3600, "kl"}}));
  ASSERT_EQ(r.analysis.streams.size(), 4u);
  EXPECT_EQ(r.timelines.at(0), "abcd");
  EXPECT_EQ(r.analysis.streams[1].ssrc, 0xAAAA0001u);
  EXPECT_EQ(r.timelines.at(1), "uvwx");
  EXPECT_EQ(r.timelines.at(2), "efgh");
  EXPECT_EQ(r.timelines.at(3), "ijkl");
  EXPECT_EQ(r.analysis.streams[2].ssrc, r.analysis.streams[3].ssrc);
}

TEST(Streams, LongSilenceThatTheCaptureClockConfirmsIsKept) {
  // Two minutes without packets, and two minutes of capture time: a real pause.
  // The same timestamps 20 ms apart in capture time are no stream at all.
  const Bytes hurried = CaptureOf({{0, 0, "aB"}, {1, 8000 * 120, "cd"}});
  EXPECT_TRUE(media::capture::AnalyseCapture(ByteSource::Memory(hurried)).streams.empty());
  std::vector<Record> records;
  for (int i = 0; i < 2; ++i) {
    Rtp rtp;
    rtp.sequence = static_cast<uint16_t>(i);
    rtp.timestamp = i == 0 ? 0 : 8000 * 120;
    rtp.payload = PayloadOf(i == 0 ? "aB" : "cd");
    records.push_back({i == 0 ? 0 : 120'010'000, Ethernet(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17,
                                                                       Udp(4000, 5000, BuildRtp(rtp))))});
  }
  const Result r = ReadAll(Pcap(kEthernet, records));
  ASSERT_EQ(r.analysis.streams.size(), 1u);
  EXPECT_EQ(r.timelines.at(0).size(), 12000u + 2);
  EXPECT_EQ(r.analysis.streams[0].untransmitted_frames, 12000u - 2);
}

TEST(Streams, SinglePacketsAndOtherTypesAreNotG729) {
  const Result r = ReadAll(CaptureOf({{0, 0, "ab", 18, 1},           // never confirmed
                                  {100, 0, "?160", 0, 2},        // PCMU stream
                                  {101, 160, "?160", 0, 2}}));
  ASSERT_EQ(r.analysis.streams.size(), 1u);
  EXPECT_EQ(r.analysis.streams[0].payload_type, 0);
  EXPECT_FALSE(r.analysis.streams[0].g729);
  EXPECT_EQ(r.analysis.report.not_rtp, 1u);
  EXPECT_THROW(media::capture::SelectG729Stream(r.analysis, "call.pcap", std::nullopt),
               media::capture::CaptureError);
  try {
    media::capture::SelectG729Stream(r.analysis, "call.pcap", std::nullopt);
  } catch (const media::capture::CaptureError& e) {
    EXPECT_EQ(std::string(e.what()),
              "call.pcap: no G.729 stream (streams found: 0x00000002 10.0.0.1:4000 -> 10.0.0.2:5000 PT 0)");
  }
}

// Telephone events (type 101) outnumbering the G.729 packets of their SSRC:
// the stream is still G.729, and the events take sequence numbers, not frames.
TEST(Streams, AnyG729PacketMakesAG729Stream) {
  const Result r = ReadAll(CaptureOf({{0, 0, "ab", 18, 3},
                                  {1, 160, "?4", 101, 3},
                                  {2, 160, "?4", 101, 3},
                                  {3, 160, "?4", 101, 3},
                                  {4, 160, "cd", 18, 3}}));
  ASSERT_EQ(r.analysis.streams.size(), 1u);
  EXPECT_TRUE(r.analysis.streams[0].g729);
  EXPECT_EQ(r.analysis.streams[0].payload_type, 18);
  EXPECT_EQ(r.analysis.streams[0].Frames(), 4u);
  EXPECT_EQ(r.timelines.at(0), "abcd");
  EXPECT_EQ(media::capture::SelectG729Stream(r.analysis, "x", std::nullopt).ssrc, 3u);
}

TEST(Streams, DynamicPayloadTypeNamesG729AndSelectionByNumber) {
  ReadOptions options;
  options.dynamic_payload_type = 99;
  const Bytes capture = CaptureOf({{0, 0, "ab", 99, 5}, {1, 160, "cd", 99, 5}, {0, 0, "ef", 18, 6}, {1, 160, "gh", 18, 6}});
  const Result r = ReadAll(capture, options);
  ASSERT_EQ(r.analysis.streams.size(), 2u);
  EXPECT_TRUE(r.analysis.streams[0].g729);
  EXPECT_EQ(r.timelines.at(0), "abcd");
  EXPECT_THROW(media::capture::SelectG729Stream(r.analysis, "x", std::nullopt), media::capture::CaptureError);
  EXPECT_EQ(media::capture::SelectG729Stream(r.analysis, "x", 6u).index, 1u);
  EXPECT_THROW(media::capture::SelectG729Stream(r.analysis, "x", 7u), media::capture::CaptureError);
  // Without the option, type 99 is some other codec.
  const Result plain = ReadAll(capture);
  EXPECT_FALSE(plain.analysis.streams[0].g729);
  EXPECT_EQ(media::capture::SelectG729Stream(plain.analysis, "x", std::nullopt).ssrc, 6u);
}

}  // namespace

namespace {

TEST(Streams, TooManyAtOnceAreCountedAndIdleOnesMakeRoom) {
  // 1100 streams at once (beyond the 1024 followed at a time), then ten more
  // two minutes later, when the first ones have gone quiet.
  std::vector<Record> records;
  auto add = [&records](uint32_t ssrc, int64_t time_us) {
    for (uint16_t n = 0; n < 2; ++n) {
      Rtp rtp;
      rtp.ssrc = ssrc;
      rtp.sequence = n;
      rtp.timestamp = 160u * n;
      rtp.payload = Concat(Speech('a'), Speech('b'));
      records.push_back({time_us + 20000 * n, Ethernet(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17,
                                                                     Udp(4000, 5000, BuildRtp(rtp))))});
    }
  };
  for (uint32_t i = 0; i < 1100; ++i) add(i, i);
  for (uint32_t i = 0; i < 10; ++i) add(5000 + i, 120'000'000 + i);
  const auto analysis = media::capture::AnalyseCapture(ByteSource::Memory(Pcap(kEthernet, records)));
  EXPECT_EQ(analysis.streams.size(), 1024u + 10);
  EXPECT_EQ(analysis.report.untracked, 2u * 76);
  EXPECT_EQ(analysis.streams.back().ssrc, 5009u);
  EXPECT_EQ(analysis.streams.back().speech_frames, 4u);
}

}  // namespace
