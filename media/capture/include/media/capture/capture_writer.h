// Writes one G.729 RTP stream over Ethernet / IPv4 / UDP to a .pcap file
// (libpcap's dump format, microsecond times), for replay tools.
//
// Packets: `ptime_ms` of audio each (10 ms a frame); a SID frame ends its
// packet; untransmitted frames send nothing (the timestamp moves on by 80 a
// frame, the sequence number does not). The marker bit is set on the first
// packet and on the first packet of each talkspurt (the first speech after
// SID or untransmitted frames). A packet's capture time is the start time
// plus the end of its last frame on the audio clock. IPv4 and UDP checksums
// are filled in.
//
// The file is written to a temporary file beside the target and renamed
// over it by Finish(); a writer destroyed before Finish() removes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "media/capture/capture.h"

namespace media::capture {

struct WriterOptions {
  // Defaults are documentation addresses (RFC 5737) on the RTP port 5004
  // (RFC 3551), with locally administered MAC addresses.
  Endpoint src = *Endpoint::Parse("192.0.2.1:5004");
  Endpoint dst = *Endpoint::Parse("192.0.2.2:5004");
  std::array<uint8_t, 6> src_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::array<uint8_t, 6> dst_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
  int ptime_ms = 20;  // 10..200, a multiple of 10
  uint8_t payload_type = kG729PayloadType;
  // With a seed, SSRC, first sequence number and first timestamp come from
  // it (and the start time defaults to 2000-01-01 00:00:00 UTC), so the file
  // is the same on every run; without one they are random and the start
  // time is now.
  std::optional<uint64_t> seed;
  std::optional<int64_t> start_time_us;  // microseconds since 1970
};

class CaptureWriter {
 public:
  // Throws CaptureError (naming the path) when the options are out of range
  // (IPv6 endpoints are not written) or the temporary file cannot be made.
  CaptureWriter(const std::string& path, const WriterOptions& options = {});
  // Writes the file's bytes through `write` instead (which throws on
  // failure); `name` names it in errors. Finish() sends the last bytes.
  CaptureWriter(std::function<void(std::span<const uint8_t>)> write, const std::string& name,
                const WriterOptions& options = {});
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // One 10 ms frame: its payload frame of 10 bytes (speech), 2 (SID) or 0
  // (untransmitted). Throws CaptureError for another size or a write error.
  void AddFrame(std::span<const uint8_t> payload);
  // Sends the last packet, closes the file and renames it into place.
  void Finish();

  uint32_t Ssrc() const;
  uint64_t PacketsWritten() const;

  struct Impl;

 private:
  void Start(const std::string& name, const WriterOptions& options);
  void Open(std::FILE* file);
  std::unique_ptr<Impl> impl_;
};

}  // namespace media::capture
