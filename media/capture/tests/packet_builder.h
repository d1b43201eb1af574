// Builds captures for the tests by hand: RTP, UDP, IPv4 (with fragments),
// IPv6 (with extension headers), Ethernet with tags, Linux cooked v1/v2 and
// loopback headers, in pcap or pcapng files held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace capture_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}
inline void PutLe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& b, uint32_t v) {
  PutLe16(b, static_cast<uint16_t>(v));
  PutLe16(b, static_cast<uint16_t>(v >> 16));
}
inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Rtp {
  uint32_t ssrc = 0x11223344;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint8_t payload_type = 18;
  bool marker = false;
  Bytes payload;
  int csrcs = 0;
  int extension_words = -1;  // -1: no extension
  int padding = 0;
};

inline Bytes BuildRtp(const Rtp& r) {
  Bytes b;
  b.push_back(static_cast<uint8_t>(0x80 | (r.padding ? 0x20 : 0) | (r.extension_words >= 0 ? 0x10 : 0) | r.csrcs));
  b.push_back(static_cast<uint8_t>((r.marker ? 0x80 : 0) | r.payload_type));
  Put16(b, r.sequence);
  Put32(b, r.timestamp);
  Put32(b, r.ssrc);
  for (int i = 0; i < r.csrcs; ++i) Put32(b, 0xC0000000u + static_cast<uint32_t>(i));
  if (r.extension_words >= 0) {
    Put16(b, 0xBEDE);
    Put16(b, static_cast<uint16_t>(r.extension_words));
    for (int i = 0; i < r.extension_words; ++i) Put32(b, 0x10203040);
  }
  b.insert(b.end(), r.payload.begin(), r.payload.end());
  for (int i = 1; i < r.padding; ++i) b.push_back(0);
  if (r.padding) b.push_back(static_cast<uint8_t>(r.padding));
  return b;
}

struct Address {
  std::array<uint8_t, 16> bytes{};
  bool v6 = false;
};
inline Address V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {{a, b, c, d}, false}; }
inline Address V6(uint8_t last) {
  Address x;
  x.v6 = true;
  x.bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
  return x;
}

inline Bytes Udp(uint16_t src_port, uint16_t dst_port, const Bytes& payload) {
  Bytes b;
  Put16(b, src_port);
  Put16(b, dst_port);
  Put16(b, static_cast<uint16_t>(8 + payload.size()));
  Put16(b, 0);  // no checksum: the reader does not check it
  return Concat(b, payload);
}

// An IPv4 datagram or fragment: `offset` in bytes (a multiple of 8).
inline Bytes Ipv4(const Address& src, const Address& dst, uint8_t protocol, const Bytes& payload, uint16_t id = 1,
                  size_t offset = 0, bool more = false) {
  Bytes b;
  b.push_back(0x45);
  b.push_back(0);
  Put16(b, static_cast<uint16_t>(20 + payload.size()));
  Put16(b, id);
  Put16(b, static_cast<uint16_t>((more ? 0x2000 : 0) | (offset / 8)));
  b.push_back(64);
  b.push_back(protocol);
  Put16(b, 0);
  b.insert(b.end(), src.bytes.begin(), src.bytes.begin() + 4);
  b.insert(b.end(), dst.bytes.begin(), dst.bytes.begin() + 4);
  return Concat(b, payload);
}

// An IPv6 packet; `headers` are extension headers already laid out (their
// first byte the next header), `first_next` the type of the first one.
inline Bytes Ipv6(const Address& src, const Address& dst, uint8_t first_next, const Bytes& headers_and_payload) {
  Bytes b = {0x60, 0, 0, 0};
  Put16(b, static_cast<uint16_t>(headers_and_payload.size()));
  b.push_back(first_next);
  b.push_back(64);
  b.insert(b.end(), src.bytes.begin(), src.bytes.end());
  b.insert(b.end(), dst.bytes.begin(), dst.bytes.end());
  return Concat(b, headers_and_payload);
}
inline Bytes Ipv6Fragment(uint8_t next, size_t offset, bool more, uint32_t id, const Bytes& data) {
  Bytes b = {next, 0};
  Put16(b, static_cast<uint16_t>(offset | (more ? 1 : 0)));
  Put32(b, id);
  return Concat(b, data);
}
inline Bytes Ipv6Options(uint8_t next, const Bytes& rest) {
  Bytes b = {next, 0, 1, 4, 0, 0, 0, 0};  // one PadN option filling 8 bytes
  return Concat(b, rest);
}

inline Bytes Ethernet(uint16_t type, const Bytes& payload, const std::vector<uint16_t>& tags = {}) {
  Bytes b = {0x02, 0, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 1};
  for (uint16_t tag : tags) {
    Put16(b, tag);
    Put16(b, 100);
  }
  Put16(b, type);
  b = Concat(b, payload);
  while (b.size() < 60) b.push_back(0);  // minimum frame: padding past the IP datagram
  return b;
}
inline Bytes Sll(uint16_t protocol, const Bytes& payload) {
  Bytes b;
  Put16(b, 0);  // to us
  Put16(b, 1);  // Ethernet addresses
  Put16(b, 6);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(i));
  Put16(b, protocol);
  return Concat(b, payload);
}
inline Bytes Sll2(uint16_t protocol, const Bytes& payload) {
  Bytes b;
  Put16(b, protocol);
  Put16(b, 0);
  Put32(b, 2);  // interface index
  Put16(b, 1);
  b.push_back(0);
  b.push_back(6);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(i));
  return Concat(b, payload);
}
inline Bytes Loopback(uint32_t family, bool little_endian, const Bytes& payload) {
  Bytes b;
  little_endian ? PutLe32(b, family) : Put32(b, family);
  return Concat(b, payload);
}

// Link types as pcap files number them.
enum LinkType : uint32_t { kNull = 0, kEthernet = 1, kRaw = 101, kLoop = 108, kSll = 113, kSll2 = 276 };

struct Record {
  int64_t time_us = 0;
  Bytes data;
  uint32_t original = 0;  // length on the wire; 0: data.size()
};

// A classic pcap file (little-endian, microseconds).
inline Bytes Pcap(uint32_t link, const std::vector<Record>& records, uint32_t snaplen = 65535) {
  Bytes b;
  PutLe32(b, 0xa1b2c3d4);
  PutLe16(b, 2);
  PutLe16(b, 4);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, snaplen);
  PutLe32(b, link);
  for (const Record& r : records) {
    PutLe32(b, static_cast<uint32_t>(r.time_us / 1000000));
    PutLe32(b, static_cast<uint32_t>(r.time_us % 1000000));
    PutLe32(b, static_cast<uint32_t>(r.data.size()));
    PutLe32(b, r.original ? r.original : static_cast<uint32_t>(r.data.size()));
    b.insert(b.end(), r.data.begin(), r.data.end());
  }
  return b;
}

// A pcapng file: section header, one interface (microsecond times), one
// enhanced packet block a record.
inline Bytes Pcapng(uint32_t link, const std::vector<Record>& records, uint32_t snaplen = 65535) {
  Bytes b;
  auto block = [&b](uint32_t type, const Bytes& body) {
    const uint32_t total = static_cast<uint32_t>(12 + body.size());
    PutLe32(b, type);
    PutLe32(b, total);
    b.insert(b.end(), body.begin(), body.end());
    PutLe32(b, total);
  };
  Bytes shb;
  PutLe32(shb, 0x1A2B3C4D);
  PutLe16(shb, 1);
  PutLe16(shb, 0);
  PutLe32(shb, 0xFFFFFFFF);  // section length unknown
  PutLe32(shb, 0xFFFFFFFF);
  block(0x0A0D0D0A, shb);
  Bytes idb;
  PutLe16(idb, static_cast<uint16_t>(link));
  PutLe16(idb, 0);
  PutLe32(idb, snaplen);
  block(1, idb);
  for (const Record& r : records) {
    Bytes epb;
    const uint64_t t = static_cast<uint64_t>(r.time_us);
    PutLe32(epb, 0);
    PutLe32(epb, static_cast<uint32_t>(t >> 32));
    PutLe32(epb, static_cast<uint32_t>(t));
    PutLe32(epb, static_cast<uint32_t>(r.data.size()));
    PutLe32(epb, r.original ? r.original : static_cast<uint32_t>(r.data.size()));
    epb.insert(epb.end(), r.data.begin(), r.data.end());
    while (epb.size() % 4) epb.push_back(0);
    block(6, epb);
  }
  return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A speech payload frame marked by its first byte, and a SID frame.
inline Bytes Speech(uint8_t id) {
  Bytes b(10, 0x55);
  b[0] = id;
  return b;
}
inline Bytes Sid(uint8_t id) { return {id, 0x40}; }

}  // namespace capture_test
