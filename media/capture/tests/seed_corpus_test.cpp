// The capture reader fuzzer's seed corpus (fuzz/corpus/capture_reader): small
// captures made here with the test packet builder and the writer. The test
// reads each through the whole chain and checks the committed files are
// the ones built; CAPTURE_WRITE_CORPUS=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/capture/capture.h"
#include "media/capture/capture_writer.h"
#include "packet_builder.h"

namespace {

using namespace capture_test;
namespace fs = std::filesystem;

Bytes Stream(uint32_t link, bool ng, const std::function<Bytes(const Bytes& udp)>& wrap, const std::string& frames,
             int packets = 4) {
  std::vector<Record> records;
  uint16_t sequence = 65533;
  uint32_t timestamp = 0xFFFFFE00u;
  for (int i = 0; i < packets; ++i) {
    Rtp rtp;
    rtp.ssrc = 0xDEC0DE00u + link;
    rtp.sequence = sequence++;
    rtp.timestamp = timestamp;
    const char c = frames[static_cast<size_t>(i) % frames.size()];
    rtp.payload = c == 'S' ? Sid(0x5A) : Concat(Speech(static_cast<uint8_t>(i)), Speech(0x17));
    timestamp += c == 'S' ? 400 : 160;  // a SID packet, then silence
    records.push_back({i * 20000LL, wrap(Udp(16384, 16386, BuildRtp(rtp)))});
  }
  return ng ? Pcapng(link, records) : Pcap(link, records);
}

Bytes Ether4(const Bytes& udp) { return Ethernet(0x0800, Ipv4(V4(192, 0, 2, 1), V4(192, 0, 2, 2), 17, udp), {0x8100}); }
Bytes Raw6(const Bytes& udp) { return Ipv6(V6(1), V6(2), 60, Ipv6Options(17, udp)); }

std::map<std::string, Bytes> Seeds(const fs::path& scratch) {
  std::map<std::string, Bytes> seeds;
  seeds["vlan_ipv4_dtx.pcap"] = Stream(kEthernet, false, Ether4, "ssS");
  seeds["sll2_ipv6_options.pcapng"] = Stream(kSll2, true, [](const Bytes& u) { return Sll2(0x86DD, Raw6(u)); }, "s");
  seeds["sll_raw_null.pcap"] = Stream(kSll, false, [](const Bytes& u) {
    return Sll(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17, u)); }, "s");
  seeds["null_loopback.pcap"] = Stream(kNull, false, [](const Bytes& u) {
    return Loopback(2, true, Ipv4(V4(127, 0, 0, 1), V4(127, 0, 0, 1), 17, u)); }, "sS");
  seeds["raw_ipv6.pcapng"] = Stream(kRaw, true, Raw6, "s", 3);
  // Fragments: one datagram in three, one that never completes, then a whole one.
  {
    const Bytes rtp_udp = Udp(16384, 16386, [] {
      Rtp r;
      r.payload = Concat(Speech(1), Speech(2));
      return BuildRtp(r);
    }());
    std::vector<Record> records;
    for (size_t at = 0; at < rtp_udp.size(); at += 16) {
      const size_t n = std::min<size_t>(16, rtp_udp.size() - at);
      const Bytes part(rtp_udp.begin() + static_cast<std::ptrdiff_t>(at),
                       rtp_udp.begin() + static_cast<std::ptrdiff_t>(at + n));
      records.push_back({0, Ethernet(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17, part, 5, at,
                                                   at + n < rtp_udp.size()))});
    }
    records.push_back({10, Ethernet(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17, Bytes(16, 0), 6, 0, true))});
    Rtp next;
    next.sequence = 1;
    next.timestamp = 160;
    next.payload = Concat(Speech(3), Speech(4));
    records.push_back({20000, Ethernet(0x0800, Ipv4(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 17,
                                                    Udp(16384, 16386, BuildRtp(next))))});
    seeds["fragments.pcap"] = Pcap(kEthernet, records);
  }
  // Foreign traffic next to a stream: RTCP, SIP, a truncated tail.
  {
    const std::string sip = "SIP/2.0 200 OK\r\n\r\n";
    Bytes rtcp = {0x81, 201, 0, 1, 0, 0, 0, 7};
    Bytes file = Stream(kEthernet, false, Ether4, "s", 3);
    std::vector<Record> more = {{70000, Ether4(Udp(5060, 5060, Bytes(sip.begin(), sip.end())))},
                                {80000, Ether4(Udp(16385, 16387, rtcp))}};
    const Bytes extra = Pcap(kEthernet, more);
    file.insert(file.end(), extra.begin() + 24, extra.end());
    file.resize(file.size() - 5);
    seeds["foreign_truncated.pcap"] = file;
  }
  // The writer's own output: a few frames of speech, SID and silence.
  {
    media::capture::WriterOptions options;
    options.seed = 3;
    const std::string path = (scratch / "written.pcap").string();
    media::capture::CaptureWriter writer(path, options);
    const char* pattern = "sssSxxxxSss";
    for (const char* c = pattern; *c; ++c) {
      const Bytes frame = *c == 's' ? Speech(static_cast<uint8_t>(c - pattern)) : *c == 'S' ? Sid(3) : Bytes{};
      writer.AddFrame(frame);
    }
    writer.Finish();
    std::ifstream in(path, std::ios::binary);
    seeds["writer.pcap"] = Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(SeedCorpus, IsCurrentAndReadable) {
  const fs::path scratch = fs::temp_directory_path() / ("capture_seed_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const auto seeds = Seeds(scratch);
  fs::remove_all(scratch);
  const fs::path dir = CAPTURE_TEST_CORPUS_DIR;
  const bool write = std::getenv("CAPTURE_WRITE_CORPUS") != nullptr;
  if (write) fs::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    const auto analysis = media::capture::AnalyseCapture(media::capture::ByteSource::Memory(bytes, name));
    EXPECT_EQ(analysis.streams.size(), 1u);
    if (write) WriteFile((dir / name).string(), bytes);
    std::ifstream in(dir / name, std::ios::binary);
    const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, bytes) << "rebuild the seeds: CAPTURE_WRITE_CORPUS=1 g729_capture_tests "
                                   "--gtest_filter=SeedCorpus.*";
  }
}

}  // namespace
