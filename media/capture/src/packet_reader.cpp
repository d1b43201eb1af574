#include "packet_reader.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bytes.h"

namespace media::capture::detail {
namespace {

constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint8_t kProtocolUdp = 17;

bool IsVlanTag(uint16_t ethertype) { return ethertype == 0x8100 || ethertype == 0x88A8 || ethertype == 0x9100; }

// Address families of the loopback header: AF_INET everywhere, AF_INET6 as
// Linux, Windows, and the BSDs number it.
std::optional<uint16_t> LoopbackFamily(uint32_t family) {
  if (family == 2) return kEtherIpv4;
  if (family == 10 || family == 23 || family == 24 || family == 28 || family == 30) return kEtherIpv6;
  return std::nullopt;
}

uint32_t ByteSwap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

}  // namespace

RtpVerdict ParseRtp(std::span<const uint8_t> d, RtpPacket& packet) {
  if (d.size() < 2 || (d[0] >> 6) != 2) return RtpVerdict::kNotRtp;
  // RTCP packet types 192..223 sit where RTP has the marker and payload type.
  if (d[1] >= 192 && d[1] <= 223) return RtpVerdict::kRtcp;
  if (d.size() < 12) return RtpVerdict::kMalformed;
  size_t header = 12 + 4 * static_cast<size_t>(d[0] & 0x0F);
  if (header > d.size()) return RtpVerdict::kMalformed;
  if (d[0] & 0x10) {  // header extension: profile word, then its length in 32-bit words
    if (header + 4 > d.size()) return RtpVerdict::kMalformed;
    header += 4 + 4 * static_cast<size_t>(Be16(&d[header + 2]));
    if (header > d.size()) return RtpVerdict::kMalformed;
  }
  size_t end = d.size();
  if (d[0] & 0x20) {  // padding: its last byte counts the padding bytes, itself included
    const size_t padding = d.back();
    if (padding == 0 || padding > end - header) return RtpVerdict::kMalformed;
    end -= padding;
  }
  packet.marker = (d[1] & 0x80) != 0;
  packet.payload_type = d[1] & 0x7F;
  packet.sequence = Be16(&d[2]);
  packet.timestamp = Be32(&d[4]);
  packet.ssrc = Be32(&d[8]);
  packet.payload = d.subspan(header, end - header);
  return RtpVerdict::kRtp;
}

PacketReader::PacketReader(const ByteSource& source, ReadReport& report) : report_(report) {
  FILE* file = nullptr;
  if (source.open) {
    file = source.open();
  } else if (source.in_memory) {
    if (source.bytes.empty()) throw CaptureError(source.name + ": empty, not a capture");
    // fmemopen only reads the buffer in "r" mode; the cast does not lead to a write.
    file = fmemopen(const_cast<uint8_t*>(source.bytes.data()), source.bytes.size(), "r");
  } else {
    file = std::fopen(source.name.c_str(), "rb");
  }
  if (!file) throw CaptureError(source.name + ": " + std::strerror(errno));
  char error[PCAP_ERRBUF_SIZE] = {};
  handle_ = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, error);
  if (!handle_) {
    std::fclose(file);
    throw CaptureError(source.name + ": not a pcap or pcapng capture (" + error + ")");
  }
  link_type_ = pcap_datalink(handle_);
  switch (link_type_) {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP:
      break;
    default: {
      const char* name = pcap_datalink_val_to_name(link_type_);
      pcap_close(handle_);
      throw CaptureError(source.name + ": link type " + (name ? name : std::to_string(link_type_)) +
                         " is not read (Ethernet, Linux cooked v1/v2, raw IP and loopback are)");
    }
  }
}

PacketReader::~PacketReader() {
  if (handle_) pcap_close(handle_);
}

bool PacketReader::Next(RtpPacket& packet) {
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int rc = pcap_next_ex(handle_, &header, &data);
    if (rc != 1) {
      if (rc == PCAP_ERROR) report_.damage = pcap_geterr(handle_);
      report_.fragments_incomplete += fragments_.TakeIncomplete(/*all=*/true);
      return false;
    }
    ++report_.packets;
    // Nanoseconds (the reader asks libpcap for them), held within +-2^61 so
    // that differences of two times never overflow.
    constexpr int64_t kLimitSeconds = (int64_t{1} << 61) / 1'000'000'000 - 1;
    const int64_t seconds = std::clamp<int64_t>(header->ts.tv_sec, -kLimitSeconds, kLimitSeconds);
    const int64_t time_ns = seconds * 1'000'000'000 + static_cast<int64_t>(header->ts.tv_usec % 1'000'000'000);
    found_rtp_ = false;
    Link({data, header->caplen}, header->caplen < header->len, time_ns);
    report_.fragments_incomplete += fragments_.TakeIncomplete();
    if (found_rtp_) {
      packet = found_;
      return true;
    }
  }
}

void PacketReader::Broken(Layer layer, bool cut) {
  if (cut) {
    ++report_.snaplen_cut;
    return;
  }
  switch (layer) {
    case Layer::kLink:
      ++report_.malformed_link;
      break;
    case Layer::kIpv4:
      ++report_.malformed_ipv4;
      break;
    case Layer::kIpv6:
      ++report_.malformed_ipv6;
      break;
    case Layer::kUdp:
      ++report_.malformed_udp;
      break;
  }
}

void PacketReader::Link(std::span<const uint8_t> f, bool cut, int64_t time_ns) {
  switch (link_type_) {
    case DLT_EN10MB: {
      size_t at = 12;
      if (f.size() < at + 2) return Broken(Layer::kLink, cut);
      uint16_t type = Be16(&f[at]);
      while (IsVlanTag(type)) {  // tag control word, then the next type
        at += 4;
        if (f.size() < at + 2) return Broken(Layer::kLink, cut);
        type = Be16(&f[at]);
      }
      if (type < 0x0600) {  // an 802.3 length: LLC, not IP
        ++report_.non_ip;
        return;
      }
      return Network(type, f.subspan(at + 2), cut, time_ns);
    }
    case DLT_LINUX_SLL:  // packet type, address type and length, 8 address bytes, protocol
      if (f.size() < 16) return Broken(Layer::kLink, cut);
      return Network(Be16(&f[14]), f.subspan(16), cut, time_ns);
    case DLT_LINUX_SLL2:  // protocol, reserved, interface index, address type and length, packet type, 8 bytes
      if (f.size() < 20) return Broken(Layer::kLink, cut);
      return Network(Be16(&f[0]), f.subspan(20), cut, time_ns);
    case DLT_NULL:
    case DLT_LOOP: {
      if (f.size() < 4) return Broken(Layer::kLink, cut);
      // DLT_NULL is in the byte order of the capturing host, DLT_LOOP in network order.
      const uint32_t raw = Be32(&f[0]);
      auto type = LoopbackFamily(raw);
      if (!type && link_type_ == DLT_NULL) type = LoopbackFamily(ByteSwap(raw));
      if (!type) {
        ++report_.non_ip;
        return;
      }
      return Network(*type, f.subspan(4), cut, time_ns);
    }
    case DLT_IPV4:
      return Network(kEtherIpv4, f, cut, time_ns);
    case DLT_IPV6:
      return Network(kEtherIpv6, f, cut, time_ns);
    default:  // raw IP: the version nibble tells
      if (f.empty()) return Broken(Layer::kLink, cut);
      if ((f[0] >> 4) == 4) return Network(kEtherIpv4, f, cut, time_ns);
      if ((f[0] >> 4) == 6) return Network(kEtherIpv6, f, cut, time_ns);
      return Broken(Layer::kLink, cut);
  }
}

void PacketReader::Network(uint16_t ethertype, std::span<const uint8_t> bytes, bool cut, int64_t time_ns) {
  while (IsVlanTag(ethertype)) {  // cooked captures may keep a tag
    if (bytes.size() < 4) return Broken(Layer::kLink, cut);
    ethertype = Be16(&bytes[2]);
    bytes = bytes.subspan(4);
  }
  if (ethertype == kEtherIpv4) return Ipv4(bytes, cut, time_ns);
  if (ethertype == kEtherIpv6) return Ipv6(bytes, cut, time_ns);
  ++report_.non_ip;
}

void PacketReader::Ipv4(std::span<const uint8_t> b, bool cut, int64_t time_ns) {
  if (b.size() < 20) return Broken(Layer::kIpv4, cut);
  const size_t header = 4 * static_cast<size_t>(b[0] & 0x0F);
  const size_t total = Be16(&b[2]);
  if ((b[0] >> 4) != 4 || header < 20 || total < header) return Broken(Layer::kIpv4, false);
  if (total > b.size()) return Broken(Layer::kIpv4, cut);
  Endpoint src, dst;
  std::memcpy(src.address.data(), &b[12], 4);
  std::memcpy(dst.address.data(), &b[16], 4);
  const uint8_t protocol = b[9];
  if (protocol != kProtocolUdp) {
    ++report_.non_udp;
    return;
  }
  const uint16_t flags_offset = Be16(&b[6]);
  const bool more = (flags_offset & 0x2000) != 0;
  const size_t offset = 8 * static_cast<size_t>(flags_offset & 0x1FFF);
  // Beyond `total` lies link padding, not IP.
  const auto payload = b.subspan(header, total - header);
  if (!more && offset == 0) return Transport(protocol, payload, src, dst, false, time_ns);
  FragmentKey key;
  key.src = src.address;
  key.dst = dst.address;
  key.id = Be16(&b[4]);
  key.protocol = protocol;
  switch (fragments_.Add(key, offset, more, payload, time_ns)) {
    case FragmentReassembler::Result::kPending:
      return;
    case FragmentReassembler::Result::kMalformed:
      return Broken(Layer::kIpv4, false);
    case FragmentReassembler::Result::kComplete:
      ++report_.fragments_reassembled;
      return Transport(protocol, fragments_.Datagram(), src, dst, false, time_ns);
  }
}

void PacketReader::Ipv6(std::span<const uint8_t> b, bool cut, int64_t time_ns) {
  if (b.size() < 40) return Broken(Layer::kIpv6, cut);
  if ((b[0] >> 4) != 6) return Broken(Layer::kIpv6, false);
  const size_t length = Be16(&b[4]);
  if (length == 0) return Broken(Layer::kIpv6, false);  // a jumbogram: none carries RTP
  if (40 + length > b.size()) return Broken(Layer::kIpv6, cut);
  Endpoint src, dst;
  src.ipv6 = dst.ipv6 = true;
  std::memcpy(src.address.data(), &b[8], 16);
  std::memcpy(dst.address.data(), &b[24], 16);
  uint8_t next = b[6];
  auto rest = b.subspan(40, length);
  // Extension headers: hop-by-hop (0), routing (43), destination options
  // (60) are 8-byte units after the first 8; the fragment header (44) is 8.
  for (;;) {
    if (next == 0 || next == 43 || next == 60) {
      if (rest.size() < 8) return Broken(Layer::kIpv6, false);
      const size_t size = 8 + 8 * static_cast<size_t>(rest[1]);
      if (size > rest.size()) return Broken(Layer::kIpv6, false);
      next = rest[0];
      rest = rest.subspan(size);
    } else if (next == 44) {
      if (rest.size() < 8) return Broken(Layer::kIpv6, false);
      const uint16_t offset_flags = Be16(&rest[2]);
      const size_t offset = offset_flags & 0xFFF8;
      const bool more = (offset_flags & 1) != 0;
      FragmentKey key;
      key.ipv6 = true;
      key.src = src.address;
      key.dst = dst.address;
      key.id = Be32(&rest[4]);
      key.protocol = rest[0];
      const auto data = rest.subspan(8);
      if (offset == 0 && !more) {  // an atomic fragment
        next = rest[0];
        rest = data;
        continue;
      }
      if (key.protocol != kProtocolUdp) {
        ++report_.non_udp;
        return;
      }
      switch (fragments_.Add(key, offset, more, data, time_ns)) {
        case FragmentReassembler::Result::kPending:
          return;
        case FragmentReassembler::Result::kMalformed:
          return Broken(Layer::kIpv6, false);
        case FragmentReassembler::Result::kComplete:
          ++report_.fragments_reassembled;
          return Transport(kProtocolUdp, fragments_.Datagram(), src, dst, false, time_ns);
      }
    } else {
      return Transport(next, rest, src, dst, false, time_ns);
    }
  }
}

void PacketReader::Transport(uint8_t protocol, std::span<const uint8_t> b, const Endpoint& src,
                             const Endpoint& dst, bool cut, int64_t time_ns) {
  if (protocol != kProtocolUdp) {
    ++report_.non_udp;
    return;
  }
  if (b.size() < 8) return Broken(Layer::kUdp, cut);
  const size_t length = Be16(&b[4]);
  if (length < 8 || length > b.size()) return Broken(Layer::kUdp, cut);
  found_.time_ns = time_ns;
  found_.src = src;
  found_.dst = dst;
  found_.src.port = Be16(&b[0]);
  found_.dst.port = Be16(&b[2]);
  switch (ParseRtp(b.subspan(8, length - 8), found_)) {
    case RtpVerdict::kRtp:
      found_rtp_ = true;
      return;
    case RtpVerdict::kRtcp:
      ++report_.rtcp;
      return;
    case RtpVerdict::kNotRtp:
      ++report_.not_rtp;
      return;
    case RtpVerdict::kMalformed:
      ++report_.malformed_rtp;
      return;
  }
}

}  // namespace media::capture::detail
