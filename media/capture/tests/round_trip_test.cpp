// Exactness and the writer: a capture of our own encode of the sample, and
// one packetised independently here, decode to exactly the samples of the
// same frames run straight through the codec; the writer's packets follow
// the packetisation rules.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "g729/g729.h"
#include "media/capture/capture.h"
#include "media/capture/capture_writer.h"
#include "packet_builder.h"
#include "wav_fixture.h"

namespace {

using namespace capture_test;
namespace fs = std::filesystem;
using media::capture::ByteSource;
using media::capture::CaptureError;
using media::capture::CaptureWriter;
using media::capture::WriterOptions;

struct Frame {
  std::array<uint8_t, 10> bytes{};
  size_t size = 0;
};

std::vector<Frame> EncodeSample(bool vad) {
  const auto samples = g729::testing::ReadWavSamples(CAPTURE_TEST_SAMPLE);
  g729::Encoder encoder(vad);
  std::vector<Frame> frames;
  for (size_t at = 0; at + g729::kFrameSamples <= samples.size(); at += g729::kFrameSamples) {
    Frame f;
    f.size = encoder.Encode(std::span<const int16_t, g729::kFrameSamples>(samples.data() + at, g729::kFrameSamples),
                            f.bytes);
    frames.push_back(f);
  }
  return frames;
}

// The frames a capture can carry: from the first transmitted one to the last.
std::vector<Frame> Transmitted(const std::vector<Frame>& frames) {
  auto first = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.size != 0; });
  auto last = std::find_if(frames.rbegin(), frames.rend(), [](const Frame& f) { return f.size != 0; });
  return {first, last.base()};
}

// The frames straight through a decoder; those marked lost are concealed.
std::vector<int16_t> DecodeDirect(const std::vector<Frame>& frames, const std::vector<bool>& lost = {}) {
  g729::Decoder decoder;
  std::vector<int16_t> out;
  g729::PcmFrame pcm{};
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i < lost.size() && lost[i]) {
      decoder.DecodeLost(pcm);
    } else {
      decoder.Decode(std::span<const uint8_t>(frames[i].bytes.data(), frames[i].size), pcm);
    }
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  return out;
}

struct Collect : media::capture::PcmSink {
  std::map<size_t, std::vector<int16_t>> pcm;
  void Frame(size_t stream, std::span<const int16_t, 80> samples) override {
    pcm[stream].insert(pcm[stream].end(), samples.begin(), samples.end());
  }
};

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("capture_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

std::string WriteCapture(const std::string& path, const std::vector<Frame>& frames, const WriterOptions& options) {
  CaptureWriter writer(path, options);
  for (const Frame& f : frames) writer.AddFrame(std::span<const uint8_t>(f.bytes.data(), f.size));
  writer.Finish();
  return path;
}

using OwnEncode = ScratchDir;

TEST_F(OwnEncode, DecodesToTheSamplesOfTheFramesStraightThroughTheCodec) {
  for (bool vad : {false, true}) {
    for (int ptime : {10, 20, 30}) {
      SCOPED_TRACE(std::string(vad ? "VAD on" : "VAD off") + ", ptime " + std::to_string(ptime));
      const auto frames = EncodeSample(vad);
      const auto carried = Transmitted(frames);
      WriterOptions options;
      options.seed = 42;
      options.ptime_ms = ptime;
      const std::string path = WriteCapture(Path("own.pcap"), frames, options);
      const auto source = ByteSource::File(path);
      const auto analysis = media::capture::AnalyseCapture(source);
      ASSERT_EQ(analysis.streams.size(), 1u);
      const auto& s = analysis.streams[0];
      EXPECT_TRUE(s.g729);
      EXPECT_EQ(s.lost, 0u);
      EXPECT_EQ(s.lost_frames, 0u);
      EXPECT_EQ(s.Frames(), carried.size());
      EXPECT_EQ(s.sid_frames, static_cast<uint64_t>(std::count_if(carried.begin(), carried.end(),
                                                                  [](const Frame& f) { return f.size == 2; })));
      EXPECT_EQ(s.untransmitted_frames, static_cast<uint64_t>(std::count_if(
                                            carried.begin(), carried.end(), [](const Frame& f) { return f.size == 0; })));
      if (vad) {
        EXPECT_GT(s.untransmitted_frames, 0u);
      }
      Collect sink;
      const auto report = media::capture::DecodeStreams(source, {0}, sink);
      EXPECT_TRUE(report.damage.empty());
      EXPECT_EQ(sink.pcm[0], DecodeDirect(carried));
    }
  }
}

// Our own packetisation, apart from the writer's: four frames a packet, a
// SID frame alone in its packet, sequence and timestamp about to wrap, over
// VLAN-tagged Ethernet and IPv6 in pcapng, with packets swapped within the
// reorder window, duplicates, RTCP and a second stream interleaved. With
// `drop_every`, every so many packets whose audio the next packet continues
// without a gap is lost on the way, and `lost` marks its frames.
Bytes IndependentCapture(const std::vector<Frame>& frames, size_t drop_every = 0, std::vector<bool>* lost = nullptr) {
  struct Out {
    uint16_t sequence;
    uint32_t timestamp;
    Bytes payload;
    size_t first_frame = 0;
    size_t frames = 0;
  };
  std::vector<Out> packets;
  uint16_t sequence = 65530;
  const uint32_t base = 0xFFFFF000u;
  for (size_t i = 0; i < frames.size();) {
    if (frames[i].size == 0) {
      ++i;
      continue;
    }
    Out p{sequence++, base + static_cast<uint32_t>(80 * i), {}, i, 0};
    if (frames[i].size == 2) {
      p.payload.assign(frames[i].bytes.begin(), frames[i].bytes.begin() + 2);
      ++i;
    } else {
      for (int n = 0; n < 4 && i < frames.size() && frames[i].size == 10; ++n, ++i) {
        p.payload.insert(p.payload.end(), frames[i].bytes.begin(), frames[i].bytes.end());
      }
    }
    p.frames = i - p.first_frame;
    packets.push_back(p);
  }
  if (drop_every) {
    lost->assign(frames.size(), false);
    std::vector<Out> kept;
    for (size_t k = 0; k < packets.size(); ++k) {
      const bool continued = k + 1 < packets.size() && packets[k + 1].first_frame == packets[k].first_frame + packets[k].frames;
      if (k % drop_every == drop_every / 2 && continued) {
        for (size_t f = 0; f < packets[k].frames; ++f) (*lost)[packets[k].first_frame + f] = true;
      } else {
        kept.push_back(packets[k]);
      }
    }
    packets = kept;
  }
  std::mt19937 random(5);
  for (size_t i = 0; i + 6 < packets.size(); i += 7) std::shuffle(packets.begin() + static_cast<std::ptrdiff_t>(i),
                                                                  packets.begin() + static_cast<std::ptrdiff_t>(i + 6), random);
  std::vector<Record> records;
  int64_t time_us = 1'600'000'000'000'000;
  auto ip = [](const Bytes& udp) { return Ethernet(0x86DD, Ipv6(V6(10), V6(20), 17, udp), {0x8100}); };
  for (size_t i = 0; i < packets.size(); ++i) {
    Rtp rtp;
    rtp.ssrc = 0xC0FFEE;
    rtp.sequence = packets[i].sequence;
    rtp.timestamp = packets[i].timestamp;
    rtp.payload = packets[i].payload;
    rtp.marker = i == 0;
    const Bytes frame = ip(Udp(30000, 30002, BuildRtp(rtp)));
    records.push_back({time_us, frame});
    if (i % 17 == 3) records.push_back({time_us + 10, frame});  // duplicated on the way
    if (i % 25 == 0) {
      Bytes rtcp = {0x81, 201, 0, 7};  // receiver report
      Put32(rtcp, 0xABCDEF);
      rtcp.resize(32, 0);
      records.push_back({time_us + 20, ip(Udp(30001, 30003, rtcp))});
      Rtp other;  // a PCMA stream on other ports
      other.ssrc = 0x0A0A0A0A;
      other.payload_type = 8;
      other.sequence = static_cast<uint16_t>(i / 25);
      other.timestamp = static_cast<uint32_t>(4000 * (i / 25));  // 500 ms apart
      other.payload = Bytes(160, 0xD5);
      records.push_back({time_us + 30, ip(Udp(31000, 31002, BuildRtp(other)))});
    }
    time_us += 20'000;
  }
  return Pcapng(kEthernet, records);
}

TEST(IndependentCapture, DecodesToTheSamplesOfTheFramesStraightThroughTheCodec) {
  for (bool vad : {false, true}) {
    SCOPED_TRACE(vad ? "VAD on" : "VAD off");
    const auto frames = EncodeSample(vad);
    const auto carried = Transmitted(frames);
    const Bytes capture = IndependentCapture(frames);
    const auto source = ByteSource::Memory(capture);
    const auto analysis = media::capture::AnalyseCapture(source);
    ASSERT_EQ(analysis.streams.size(), 2u);
    const auto& chosen = media::capture::SelectG729Stream(analysis, "independent", std::nullopt);
    EXPECT_EQ(chosen.ssrc, 0xC0FFEEu);
    EXPECT_GT(chosen.reordered, 0u);
    EXPECT_GT(chosen.duplicates, 0u);
    EXPECT_EQ(chosen.lost, 0u);
    Collect sink;
    media::capture::DecodeStreams(source, {chosen.index}, sink);
    EXPECT_EQ(sink.pcm[chosen.index], DecodeDirect(carried));
  }
}

TEST(IndependentCapture, LostPacketsAreConcealedInPlace) {
  for (bool vad : {false, true}) {
    SCOPED_TRACE(vad ? "VAD on" : "VAD off");
    const auto carried = Transmitted(EncodeSample(vad));
    std::vector<bool> lost;
    const Bytes capture = IndependentCapture(carried, 23, &lost);
    const auto source = ByteSource::Memory(capture);
    const auto analysis = media::capture::AnalyseCapture(source);
    const auto& chosen = media::capture::SelectG729Stream(analysis, "lossy", 0xC0FFEEu);
    const auto lost_frames = static_cast<uint64_t>(std::count(lost.begin(), lost.end(), true));
    ASSERT_GT(lost_frames, 0u);
    EXPECT_EQ(chosen.lost_frames, lost_frames);
    EXPECT_GT(chosen.lost, 0u);
    Collect sink;
    media::capture::DecodeStreams(source, {chosen.index}, sink);
    EXPECT_EQ(sink.pcm[chosen.index], DecodeDirect(carried, lost));
  }
}

struct WrittenPacket {
  int64_t time_us;
  bool marker;
  uint16_t sequence;
  uint32_t timestamp;
  uint32_t ssrc;
  size_t payload;
  bool checksums_ok;
};

uint16_t Sum(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

std::vector<WrittenPacket> ReadWritten(const std::string& path) {
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), error);
  EXPECT_NE(p, nullptr) << error;
  EXPECT_EQ(pcap_datalink(p), DLT_EN10MB);
  std::vector<WrittenPacket> out;
  pcap_pkthdr* h;
  const u_char* d;
  while (pcap_next_ex(p, &h, &d) == 1) {
    const uint8_t* ip = d + 14;
    const uint8_t* udp = ip + 20;
    const uint8_t* rtp = udp + 8;
    const size_t udp_length = static_cast<size_t>(udp[4] << 8 | udp[5]);
    const bool ip_ok = Sum(ip, 20) == 0xFFFF;
    const bool udp_ok = Sum(udp, udp_length, Sum(ip + 12, 8) + 17 + static_cast<uint32_t>(udp_length)) == 0xFFFF;
    out.push_back({h->ts.tv_sec * 1000000LL + h->ts.tv_usec, (rtp[1] & 0x80) != 0,
                   static_cast<uint16_t>(rtp[2] << 8 | rtp[3]),
                   static_cast<uint32_t>(rtp[4]) << 24 | static_cast<uint32_t>(rtp[5]) << 16 | rtp[6] << 8 | rtp[7],
                   static_cast<uint32_t>(rtp[8]) << 24 | static_cast<uint32_t>(rtp[9]) << 16 | rtp[10] << 8 | rtp[11],
                   udp_length - 8 - 12, ip_ok && udp_ok && (rtp[1] & 0x7F) == 18 && h->caplen == h->len});
  }
  pcap_close(p);
  return out;
}

using Writer = ScratchDir;

TEST_F(Writer, PacketsFollowTheFramesAndTheAudioClock) {
  // speech x3, SID, untransmitted x3, SID, speech x2, untransmitted, speech.
  const std::string pattern = "sssS---Sss-s";
  std::vector<Frame> frames;
  for (char c : pattern) frames.push_back({{}, c == 's' ? 10u : c == 'S' ? 2u : 0u});
  WriterOptions options;
  options.seed = 9;
  options.start_time_us = 1'000'000;
  const auto packets = ReadWritten(WriteCapture(Path("w.pcap"), frames, options));
  // [ss] [sS] (nothing x3) [S] [ss] (nothing) [s]
  ASSERT_EQ(packets.size(), 5u);
  const uint32_t t0 = packets[0].timestamp;
  const std::vector<std::tuple<uint32_t, size_t, bool, int64_t>> expected = {
      {0, 20, true, 1'020'000},     // frames 0-1, sent when frame 1 ends
      {160, 12, false, 1'040'000},  // speech then SID: the SID ends it
      {560, 2, false, 1'080'000},   // SID after three untransmitted frames
      {640, 20, true, 1'100'000},   // a talkspurt starts: marker
      {880, 10, true, 1'120'000}};  // speech again after an untransmitted frame
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].timestamp - t0, std::get<0>(expected[i]));
    EXPECT_EQ(packets[i].payload, std::get<1>(expected[i]));
    EXPECT_EQ(packets[i].marker, std::get<2>(expected[i]));
    EXPECT_EQ(packets[i].time_us, std::get<3>(expected[i]));
    EXPECT_EQ(packets[i].sequence, static_cast<uint16_t>(packets[0].sequence + i));  // no gap for untransmitted
    EXPECT_EQ(packets[i].ssrc, packets[0].ssrc);
    EXPECT_TRUE(packets[i].checksums_ok);
  }
}

TEST_F(Writer, SeedMakesTheFileRepeatableAndNoSeedDiffers) {
  const auto frames = EncodeSample(true);
  WriterOptions seeded;
  seeded.seed = 1234;
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes(WriteCapture(Path("a.pcap"), frames, seeded)), bytes(WriteCapture(Path("b.pcap"), frames, seeded)));
  const auto first = ReadWritten(WriteCapture(Path("c.pcap"), frames, {}));
  const auto second = ReadWritten(WriteCapture(Path("d.pcap"), frames, {}));
  EXPECT_NE(std::make_tuple(first[0].ssrc, first[0].sequence, first[0].timestamp),
            std::make_tuple(second[0].ssrc, second[0].sequence, second[0].timestamp));
}

TEST_F(Writer, WholeFileOrNothing) {
  {
    CaptureWriter unfinished(Path("gone.pcap"));
    unfinished.AddFrame(Speech(1));
  }
  EXPECT_TRUE(fs::is_empty(dir_));  // neither the file nor its temporary
  WriteCapture(Path("kept.pcap"), {{{}, 10}}, {});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  auto message = [&](auto make) {
    try {
      make();
    } catch (const CaptureError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  WriterOptions bad;
  bad.ptime_ms = 25;
  EXPECT_EQ(message([&] { CaptureWriter w(Path("x.pcap"), bad); }),
            Path("x.pcap") + ": packet time 25 ms: give 10 to 200, a multiple of 10");
  EXPECT_EQ(message([&] { CaptureWriter w(Path("no/such/dir/x.pcap")); }).rfind(Path("no/such/dir/x.pcap") + ": ", 0),
            0u);
  EXPECT_EQ(message([&] {
              CaptureWriter w(Path("y.pcap"));
              w.AddFrame(Bytes(7, 0));
            }),
            Path("y.pcap") + ": payload frame of 7 bytes (10, 2 or 0 expected)");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
