// The reader's layers: link types in both file formats, IP fragments, IPv6,
// foreign traffic, malformed headers at each layer, damaged files and
// snapshot-length cuts. Every capture is a three- or four-packet G.729
// stream whose timeline shows what survived.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "media/capture/capture.h"
#include "packet_builder.h"

namespace {

using namespace capture_test;
using media::capture::ByteSource;
using media::capture::CaptureError;
using media::capture::FrameKind;
using media::capture::StreamFrame;
using media::capture::TimelineReader;

const char* const kFrames[] = {"ab", "cd", "ef", "gh"};

Bytes RtpOf(int i, uint32_t ssrc = 0x5EED0001) {
  Rtp rtp;
  rtp.ssrc = ssrc;
  rtp.sequence = static_cast<uint16_t>(1000 + i);
  rtp.timestamp = static_cast<uint32_t>(160 * i);
  rtp.payload = Concat(Speech(static_cast<uint8_t>(kFrames[i][0])), Speech(static_cast<uint8_t>(kFrames[i][1])));
  return BuildRtp(rtp);
}

Bytes UdpOf(int i) { return Udp(40000, 50000, RtpOf(i)); }
Bytes Ipv4Of(int i) { return Ipv4(V4(10, 1, 1, 1), V4(10, 2, 2, 2), 17, UdpOf(i)); }
Bytes Ipv6Of(int i) { return Ipv6(V6(1), V6(2), 17, UdpOf(i)); }

struct Outcome {
  media::capture::Analysis analysis;
  std::string timeline;
};

Outcome Read(const Bytes& capture) {
  Outcome o;
  const auto source = ByteSource::Memory(capture, "test.pcap");
  o.analysis = media::capture::AnalyseCapture(source);
  TimelineReader reader(source, {0});
  StreamFrame f;
  while (reader.Next(f)) o.timeline += f.kind == FrameKind::kPayload ? static_cast<char>(f.bytes[0]) : 'x';
  return o;
}

std::vector<Record> Records(const std::vector<Bytes>& frames) {
  std::vector<Record> records;
  for (size_t i = 0; i < frames.size(); ++i) records.push_back({static_cast<int64_t>(i) * 20000 + 5'000'000, frames[i]});
  return records;
}

struct LinkCase {
  const char* name;
  uint32_t link;
  std::function<Bytes(int)> frame;
  const char* src;
  const char* dst;
};

class LinkTypes : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTypes, BothFileFormatsGiveTheStream) {
  const LinkCase& c = GetParam();
  std::vector<Bytes> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(c.frame(i));
  for (bool ng : {false, true}) {
    SCOPED_TRACE(ng ? "pcapng" : "pcap");
    const Outcome o = Read(ng ? Pcapng(c.link, Records(frames)) : Pcap(c.link, Records(frames)));
    ASSERT_EQ(o.analysis.streams.size(), 1u);
    const auto& s = o.analysis.streams[0];
    EXPECT_EQ(s.ssrc, 0x5EED0001u);
    EXPECT_EQ(s.src.ToString(), c.src);
    EXPECT_EQ(s.dst.ToString(), c.dst);
    EXPECT_EQ(s.packets, 3u);
    EXPECT_EQ(s.first_time_ns, 5'000'000'000);
    EXPECT_EQ(s.last_time_ns, 5'040'000'000);
    EXPECT_EQ(o.timeline, "abcdef");
    EXPECT_EQ(o.analysis.report.Malformed(), 0u);
  }
}

const char* const kV4Src = "10.1.1.1:40000";
const char* const kV4Dst = "10.2.2.2:50000";
const char* const kV6Src = "[2001:db8::1]:40000";
const char* const kV6Dst = "[2001:db8::2]:50000";

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTypes,
    ::testing::Values(
        LinkCase{"Ethernet", kEthernet, [](int i) { return Ethernet(0x0800, Ipv4Of(i)); }, kV4Src, kV4Dst},
        LinkCase{"Vlan", kEthernet, [](int i) { return Ethernet(0x0800, Ipv4Of(i), {0x8100}); }, kV4Src, kV4Dst},
        LinkCase{"QinQ", kEthernet, [](int i) { return Ethernet(0x0800, Ipv4Of(i), {0x88A8, 0x8100}); }, kV4Src,
                 kV4Dst},
        LinkCase{"EthernetIpv6", kEthernet, [](int i) { return Ethernet(0x86DD, Ipv6Of(i)); }, kV6Src, kV6Dst},
        LinkCase{"Ipv6ExtensionHeaders", kEthernet,
                 [](int i) { return Ethernet(0x86DD, Ipv6(V6(1), V6(2), 0, Ipv6Options(60, Ipv6Options(17, UdpOf(i))))); },
                 kV6Src, kV6Dst},
        LinkCase{"CookedV1", kSll, [](int i) { return Sll(0x0800, Ipv4Of(i)); }, kV4Src, kV4Dst},
        LinkCase{"CookedV2", kSll2, [](int i) { return Sll2(0x86DD, Ipv6Of(i)); }, kV6Src, kV6Dst},
        LinkCase{"RawIpv4", kRaw, [](int i) { return Ipv4Of(i); }, kV4Src, kV4Dst},
        LinkCase{"RawIpv6", kRaw, [](int i) { return Ipv6Of(i); }, kV6Src, kV6Dst},
        LinkCase{"NullLittleEndian", kNull, [](int i) { return Loopback(2, true, Ipv4Of(i)); }, kV4Src, kV4Dst},
        LinkCase{"NullBigEndianIpv6", kNull, [](int i) { return Loopback(30, false, Ipv6Of(i)); }, kV6Src, kV6Dst},
        LinkCase{"Loop", kLoop, [](int i) { return Loopback(2, false, Ipv4Of(i)); }, kV4Src, kV4Dst},
        LinkCase{"RtpHeaderFields", kEthernet,
                 [](int i) {
                   Rtp rtp;
                   rtp.ssrc = 0x5EED0001;
                   rtp.sequence = static_cast<uint16_t>(1000 + i);
                   rtp.timestamp = static_cast<uint32_t>(160 * i);
                   rtp.payload = Concat(Speech(static_cast<uint8_t>(kFrames[i][0])),
                                        Speech(static_cast<uint8_t>(kFrames[i][1])));
                   rtp.csrcs = i;  // 0, 1, 2 contributing sources
                   rtp.extension_words = i == 1 ? 3 : -1;
                   rtp.padding = i == 2 ? 4 : 0;
                   return Ethernet(0x0800, Ipv4(V4(10, 1, 1, 1), V4(10, 2, 2, 2), 17, Udp(40000, 50000, BuildRtp(rtp))));
                 },
                 kV4Src, kV4Dst}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Splits a datagram's payload into fragments of `size` bytes, each framed by
// `frame(part, offset, more)`.
std::vector<Bytes> Fragments(const Bytes& payload, size_t size,
                             const std::function<Bytes(const Bytes&, size_t, bool)>& frame) {
  std::vector<Bytes> out;
  for (size_t at = 0; at < payload.size(); at += size) {
    const size_t n = std::min(size, payload.size() - at);
    const Bytes part(payload.begin() + static_cast<std::ptrdiff_t>(at),
                     payload.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(frame(part, at, at + n < payload.size()));
  }
  return out;
}

TEST(Fragments, ReassembledOutOfOrderAndIncompleteCountedLost) {
  for (bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
    auto split = [v6](int i, uint16_t id) {
      return Fragments(UdpOf(i), 16, [v6, id](const Bytes& part, size_t at, bool more) {
        return v6 ? Ethernet(0x86DD, Ipv6(V6(1), V6(2), 44, Ipv6Fragment(17, at, more, id, part)))
                  : Ethernet(0x0800, Ipv4(V4(10, 1, 1, 1), V4(10, 2, 2, 2), 17, part, id, at, more));
      });
    };
    auto whole = [v6](int i) { return Ethernet(v6 ? 0x86DD : 0x0800, v6 ? Ipv6Of(i) : Ipv4Of(i)); };
    std::vector<Bytes> frames = {whole(0)};
    auto one = split(1, 7);  // 40 bytes of UDP: three fragments, sent last first
    frames.insert(frames.end(), one.rbegin(), one.rend());
    auto two = split(2, 8);  // its last fragment never comes
    frames.insert(frames.end(), two.begin(), two.end() - 1);
    frames.push_back(whole(3));
    const Outcome o = Read(Pcap(kEthernet, Records(frames)));
    ASSERT_EQ(o.analysis.streams.size(), 1u);
    EXPECT_EQ(o.timeline, "abcdxxgh");
    EXPECT_EQ(o.analysis.streams[0].lost, 1u);
    EXPECT_EQ(o.analysis.report.fragments_reassembled, 1u);
    EXPECT_EQ(o.analysis.report.fragments_incomplete, 1u);
  }
}

TEST(ForeignTraffic, RtcpSipDnsTcpAndArpAreSkipped) {
  auto ip = [](uint16_t sport, uint16_t dport, const Bytes& payload) {
    return Ethernet(0x0800, Ipv4(V4(10, 1, 1, 1), V4(10, 2, 2, 2), 17, Udp(sport, dport, payload)));
  };
  const std::string invite = "INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.1.1.1\r\n\r\n";
  const Bytes sip(invite.begin(), invite.end());
  Bytes rtcp = {0x80, 200, 0, 6};  // sender report, then an SSRC and sender info
  Put32(rtcp, 0x5EED0001);
  rtcp.resize(28, 0);
  std::vector<Bytes> frames;
  for (int i = 0; i < 4; ++i) {
    frames.push_back(Ethernet(0x0800, Ipv4Of(i)));
    frames.push_back(ip(40001, 50001, rtcp));   // RTCP next to the stream
    frames.push_back(ip(5060, 5060, sip));
    Bytes dns = {0x80, static_cast<uint8_t>(0x12 + i), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 0, 0, 1, 0, 1};
    frames.push_back(ip(53000, 53, dns));       // a query whose first bits read as RTP version 2
    frames.push_back(ip(40000, 50000, sip));    // SIP on the stream's own ports
    frames.push_back(Ethernet(0x0800, Ipv4(V4(10, 1, 1, 1), V4(10, 2, 2, 2), 6, Bytes(20, 0))));  // TCP
    frames.push_back(Ethernet(0x0806, Bytes(28, 0)));                                              // ARP
  }
  const Outcome o = Read(Pcap(kEthernet, Records(frames)));
  ASSERT_EQ(o.analysis.streams.size(), 1u);
  EXPECT_EQ(o.timeline, "abcdefgh");
  EXPECT_EQ(o.analysis.report.rtcp, 4u);
  EXPECT_EQ(o.analysis.report.non_udp, 4u);
  EXPECT_EQ(o.analysis.report.non_ip, 4u);
  EXPECT_EQ(o.analysis.report.not_rtp, 12u);  // SIP twice a round, DNS never forms a sequence
  EXPECT_EQ(o.analysis.report.Malformed(), 0u);
}

struct Damage {
  const char* name;
  std::function<Bytes()> frame;  // the second packet as damaged
  uint64_t media::capture::ReadReport::*counter;
};

Bytes Patched(Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b.at(at++) = v;
  return b;
}

class MalformedHeaders : public ::testing::TestWithParam<Damage> {};

TEST_P(MalformedHeaders, SkippedCountedNeverReadPast) {
  const Damage& d = GetParam();
  Bytes damaged = d.frame();
  // Hold the frame in a buffer of its own exact size, so a read past it is an
  // error the sanitizers see.
  const Outcome o = Read(Pcap(kEthernet, Records({Ethernet(0x0800, Ipv4Of(0)), damaged, Ethernet(0x0800, Ipv4Of(2))})));
  ASSERT_EQ(o.analysis.streams.size(), 1u);
  EXPECT_EQ(o.timeline, "abxxef");
  EXPECT_EQ(o.analysis.report.*d.counter, 1u);
  EXPECT_EQ(o.analysis.report.snaplen_cut, 0u);
}

// Offsets in an Ethernet / IPv4 / UDP / RTP frame: IP at 14, UDP at 34, RTP at 42.
INSTANTIATE_TEST_SUITE_P(
    Layers, MalformedHeaders,
    ::testing::Values(
        Damage{"ShortEthernet", [] { return Bytes(10, 0); }, &media::capture::ReadReport::malformed_link},
        Damage{"CutVlanTag", [] { return Bytes{2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x81, 0x00, 0}; },
               &media::capture::ReadReport::malformed_link},
        Damage{"Ipv4Version", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 14, {0x55}); },
               &media::capture::ReadReport::malformed_ipv4},
        Damage{"Ipv4HeaderLongerThanTotal", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 14, {0x4F, 0, 0, 40}); },
               &media::capture::ReadReport::malformed_ipv4},
        Damage{"Ipv4TotalBeyondFrame", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 16, {0x05, 0xDC}); },
               &media::capture::ReadReport::malformed_ipv4},
        Damage{"Ipv6LengthBeyondFrame", [] { return Patched(Ethernet(0x86DD, Ipv6Of(1)), 18, {0x05, 0xDC}); },
               &media::capture::ReadReport::malformed_ipv6},
        Damage{"Ipv6ExtensionBeyond",
               [] { return Patched(Ethernet(0x86DD, Ipv6(V6(1), V6(2), 60, Ipv6Options(17, UdpOf(1)))), 55, {200}); },
               &media::capture::ReadReport::malformed_ipv6},
        Damage{"UdpLengthShort", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 38, {0, 4}); },
               &media::capture::ReadReport::malformed_udp},
        Damage{"UdpLengthBeyond", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 38, {0x05, 0xDC}); },
               &media::capture::ReadReport::malformed_udp},
        Damage{"RtpCsrcsBeyond", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 42, {0x8F}); },
               &media::capture::ReadReport::malformed_rtp},
        Damage{"RtpExtensionBeyond", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 42, {0x90}); },
               &media::capture::ReadReport::malformed_rtp},
        Damage{"RtpPaddingBeyond", [] {
                 Bytes f = Patched(Ethernet(0x0800, Ipv4Of(1)), 42, {0xA0});
                 f[14 + 20 + 8 + 12 + 19] = 200;  // the payload's last byte as the padding count
                 return f;
               },
               &media::capture::ReadReport::malformed_rtp},
        Damage{"RtpPaddingZero", [] { return Patched(Ethernet(0x0800, Ipv4Of(1)), 42, {0xA0}); },
               &media::capture::ReadReport::malformed_rtp}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DamagedFiles, TruncatedFileDecodedUpToTheDamage) {
  std::vector<Bytes> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Ethernet(0x0800, Ipv4Of(i)));
  for (bool ng : {false, true}) {
    SCOPED_TRACE(ng ? "pcapng" : "pcap");
    Bytes file = ng ? Pcapng(kEthernet, Records(frames)) : Pcap(kEthernet, Records(frames));
    file.resize(file.size() - 30);  // the last packet cut short
    const Outcome o = Read(file);
    ASSERT_EQ(o.analysis.streams.size(), 1u);
    EXPECT_EQ(o.timeline, "abcdef");
    EXPECT_FALSE(o.analysis.report.damage.empty());
    const auto lines = media::capture::DescribeReport("call.pcap", o.analysis.report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("call.pcap: damaged after packet 3"), std::string::npos) << lines[0];
  }
}

TEST(DamagedFiles, PacketsCutBySnapshotLengthCountAsLost) {
  std::vector<Record> records = Records({Ethernet(0x0800, Ipv4Of(0)), Ethernet(0x0800, Ipv4Of(1)),
                                         Ethernet(0x0800, Ipv4Of(2)), Ethernet(0x86DD, Ipv6Of(3))});
  records[1].original = static_cast<uint32_t>(records[1].data.size());
  records[1].data.resize(54);  // headers and no payload: the capture's snapshot length
  records[3].original = static_cast<uint32_t>(records[3].data.size());
  records[3].data.resize(40);  // inside the IPv6 header
  const Outcome o = Read(Pcap(kEthernet, records));
  ASSERT_EQ(o.analysis.streams.size(), 1u);
  EXPECT_EQ(o.timeline, "abxxef");
  EXPECT_EQ(o.analysis.streams[0].lost, 1u);
  EXPECT_EQ(o.analysis.report.snaplen_cut, 2u);
  EXPECT_EQ(o.analysis.report.Malformed(), 0u);
}

TEST(DamagedFiles, OpeningErrorsNameTheFileAndTheProblem) {
  auto message = [](const ByteSource& source) {
    try {
      media::capture::AnalyseCapture(source);
    } catch (const CaptureError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(ByteSource::File("/nonexistent/call.pcap")), "/nonexistent/call.pcap: No such file or directory");
  const std::string text = "this is not a capture at all";
  const Bytes junk(text.begin(), text.end());
  EXPECT_EQ(message(ByteSource::Memory(junk, "notes.txt")).rfind("notes.txt: not a pcap or pcapng capture", 0), 0u);
  EXPECT_EQ(message(ByteSource::Memory({}, "empty.pcap")), "empty.pcap: empty, not a capture");
  const Bytes wifi = Pcap(105, Records({Bytes(40, 0)}));  // 802.11
  EXPECT_EQ(message(ByteSource::Memory(wifi, "air.pcap")).rfind("air.pcap: link type IEEE802_11 is not read", 0), 0u);
}

TEST(Listing, JsonAndTableCarryEveryStream) {
  std::vector<Bytes> frames;
  for (int i = 0; i < 4; ++i) {
    if (i != 2) frames.push_back(Ethernet(0x0800, Ipv4Of(i)));
    frames.push_back(Ethernet(0x0800, Ipv4(V4(10, 1, 1, 1), V4(10, 2, 2, 2), 17, Udp(7000, 7002, RtpOf(i, 0xFEEDBEEF)))));
  }
  const Outcome o = Read(Pcap(kEthernet, Records(frames)));
  ASSERT_EQ(o.analysis.streams.size(), 2u);
  const auto json = nlohmann::json::parse(media::capture::StreamsJson(o.analysis.streams));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 2u);
  const auto& first = json[0];
  EXPECT_EQ(first["ssrc"], 0x5EED0001u);
  EXPECT_EQ(first["payload_type"], 18);
  EXPECT_EQ(first["codec"], "G.729");
  EXPECT_EQ(first["src"], "10.1.1.1:40000");
  EXPECT_EQ(first["dst"], "10.2.2.2:50000");
  EXPECT_EQ(first["packets"], 3);
  EXPECT_EQ(first["lost"], 1);
  EXPECT_EQ(first["duplicates"], 0);
  EXPECT_EQ(first["reordered"], 0);
  EXPECT_EQ(first["speech_frames"], 6);
  EXPECT_EQ(first["lost_frames"], 2);
  EXPECT_EQ(first["sid_frames"], 0);
  EXPECT_EQ(first["untransmitted_frames"], 0);
  EXPECT_DOUBLE_EQ(first["first_time"].get<double>(), 5.0);
  EXPECT_TRUE(first["last_time"].is_number());
  EXPECT_TRUE(first["jitter"].is_number());
  EXPECT_EQ(json[1]["ssrc"], 0xFEEDBEEFu);

  const std::string table = media::capture::StreamsTable(o.analysis.streams);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(table.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u);
  // Columns line up: each source address starts under the heading.
  const size_t column = lines[0].find("SOURCE");
  EXPECT_EQ(lines[1].find("10.1.1.1:40000"), column);
  EXPECT_EQ(lines[2].find("10.1.1.1:7000"), column);
  EXPECT_EQ(lines[1].rfind("0x5eed0001", 0), 0u);
}

}  // namespace
