// Reads a capture packet by packet through libpcap and peels the layers down
// to UDP datagrams whose payload passes the RTP header checks. What does not
// (and every header that does not fit) is counted in the ReadReport.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "ip_fragments.h"
#include "media/capture/capture.h"

struct pcap;

namespace media::capture::detail {

struct RtpPacket {
  int64_t time_ns = 0;
  Endpoint src;
  Endpoint dst;
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::span<const uint8_t> payload;  // valid until the next read
};

enum class RtpVerdict { kRtp, kRtcp, kNotRtp, kMalformed };
// Checks an RTP header (version 2; CSRC list, extension and padding within
// the datagram) and fills the header fields and the payload.
RtpVerdict ParseRtp(std::span<const uint8_t> datagram, RtpPacket& packet);

class PacketReader {
 public:
  // Throws CaptureError when the source cannot be opened as a capture or
  // its link type is not one this reader knows.
  PacketReader(const ByteSource& source, ReadReport& report);
  ~PacketReader();
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  // The next UDP datagram with a sound RTP header; false at the end or at
  // damage (then report.damage says what).
  bool Next(RtpPacket& packet);

 private:
  enum class Layer { kLink, kIpv4, kIpv6, kUdp };
  void Network(uint16_t ethertype, std::span<const uint8_t> bytes, bool cut, int64_t time_ns);
  void Ipv4(std::span<const uint8_t> bytes, bool cut, int64_t time_ns);
  void Ipv6(std::span<const uint8_t> bytes, bool cut, int64_t time_ns);
  void Transport(uint8_t protocol, std::span<const uint8_t> bytes, const Endpoint& src, const Endpoint& dst,
                 bool cut, int64_t time_ns);
  void Broken(Layer layer, bool cut);
  void Link(std::span<const uint8_t> frame, bool cut, int64_t time_ns);

  pcap* handle_ = nullptr;
  int link_type_ = 0;
  ReadReport& report_;
  FragmentReassembler fragments_;
  // The packet found by the last Link() call, if any.
  bool found_rtp_ = false;
  RtpPacket found_;
};

}  // namespace media::capture::detail
