// RTP streams in packet captures (pcap and pcapng, told apart by content,
// read through libpcap): which streams a capture holds, and the timeline of
// 10 ms frames of each G.729 stream, ready to decode.
//
// Layers read: Ethernet (with 802.1Q / 802.1ad tags, any depth), Linux cooked
// capture v1 and v2, raw IP, loopback (BSD null and OpenBSD loop); IPv4 with
// fragments reassembled, IPv6 with its extension headers and fragments; UDP;
// RTP version 2 with its CSRC list, header extension and padding. RTCP is
// told by its packet types (192..223 in the second byte, RFC 5761); other UDP
// traffic (SIP, DNS, ...) fails the header checks or never forms a sequence:
// a stream is confirmed only by two packets of the same SSRC on the same
// address pair whose sequence numbers lie within 16 of each other.
//
// A stream is one SSRC from one UDP source address:port to one destination
// address:port. A jump of more than 3000 sequence numbers, or of the RTP
// timestamp beyond what the capture clock allows (see ReadOptions), ends the
// stream: the packets after it start a new one (same SSRC, next index) once
// two of them agree.
//
// The file is read as a stream: memory is bounded by the reorder window of
// each stream, the pending IP fragments and the number of streams, never by
// the length of the capture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace media::capture {

// Opening failures (missing file, not a capture, unsupported link type):
// what() is one line naming the file and the problem.
class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the capture's bytes come from: a file, a buffer in memory that must
// outlive every reader made from it, or an opener that gives a stdio stream
// at the start of the bytes each time it is called (each pass over the
// capture opens it once; the reader closes it).
struct ByteSource {
  static ByteSource File(std::string path);
  static ByteSource Memory(std::span<const uint8_t> bytes, std::string name = "<memory>");
  static ByteSource Opener(std::function<std::FILE*()> open, std::string name);

  std::string name;                // the path, or the given name: used in messages
  std::span<const uint8_t> bytes;  // the buffer when in memory
  bool in_memory = false;
  std::function<std::FILE*()> open;
};

// A UDP endpoint. address holds 4 bytes (IPv4) or 16 (IPv6).
struct Endpoint {
  std::array<uint8_t, 16> address{};
  bool ipv6 = false;
  uint16_t port = 0;

  // "192.0.2.1:5004", or "[2001:db8::1]:5004".
  std::string ToString() const;
  // Parses the forms ToString() gives (and a bare IPv6 address in brackets);
  // empty when malformed.
  static std::optional<Endpoint> Parse(const std::string& text);
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

inline constexpr uint8_t kG729PayloadType = 18;
inline constexpr uint32_t kTicksPerFrame = 80;  // RTP clock 8 kHz, 10 ms frames

struct ReadOptions {
  // A dynamic payload type (96..127) that also means G.729; -1 for none.
  int dynamic_payload_type = -1;
  // Packets held per stream to put out-of-order arrivals back in order. A
  // packet arriving after this many later ones were taken is "late": it is
  // counted but its frames stay lost.
  size_t reorder_window = 50;
  // A timestamp may run ahead of the capture clock (between packets of one
  // stream) by this many seconds before the jump ends the stream.
  double max_clock_drift_seconds = 10.0;
  // No gap within a stream may be longer than this, whatever the clocks say.
  double max_gap_seconds = 600.0;
};

// Everything the reader met in the capture as a whole.
struct ReadReport {
  uint64_t packets = 0;          // link-layer packets read
  uint64_t non_ip = 0;           // ARP, LLDP, ...: not IPv4 or IPv6
  uint64_t non_udp = 0;          // IP datagrams of another transport (TCP, ICMP, ...)
  uint64_t malformed_link = 0;   // headers that do not fit, at each layer
  uint64_t malformed_ipv4 = 0;
  uint64_t malformed_ipv6 = 0;
  uint64_t malformed_udp = 0;
  uint64_t malformed_rtp = 0;    // version 2, but CSRC, extension or padding beyond the packet
  uint64_t snaplen_cut = 0;      // cut short by the snapshot length before its payload ended: lost
  uint64_t fragments_reassembled = 0;  // datagrams made whole from fragments
  uint64_t fragments_incomplete = 0;   // datagrams whose fragments never all came: lost
  uint64_t rtcp = 0;
  uint64_t not_rtp = 0;          // UDP datagrams that belong to no RTP stream
  uint64_t untracked = 0;        // RTP packets dropped because too many streams were open
  // Set when the file is damaged (cut short, a garbled record header): the
  // packets before the damage were read; this says what libpcap met.
  std::string damage;

  uint64_t Malformed() const {
    return malformed_link + malformed_ipv4 + malformed_ipv6 + malformed_udp + malformed_rtp;
  }
};

// One RTP stream, as `g729 streams` lists it.
struct StreamInfo {
  size_t index = 0;  // order in which the streams were found, from 0
  uint32_t ssrc = 0;
  uint8_t payload_type = 0;  // its G.729 type if it carries one, else the type most of its packets carry
  bool g729 = false;         // that type is 18 or the configured dynamic one
  Endpoint src;
  Endpoint dst;
  uint64_t packets = 0;      // distinct packets received (duplicates not counted, late ones counted)
  uint64_t lost = 0;         // missing by sequence number: expected minus received
  uint64_t duplicates = 0;
  uint64_t reordered = 0;    // arrived after a later one, put back in place
  uint64_t late = 0;         // arrived after its place was taken as lost
  uint64_t malformed_payloads = 0;  // G.729 payloads of no valid size: their frames are lost
  // Frames of the timeline (G.729 streams only).
  uint64_t speech_frames = 0;
  uint64_t sid_frames = 0;
  uint64_t untransmitted_frames = 0;
  uint64_t lost_frames = 0;
  // Capture times of the first and last packet, nanoseconds since 1970.
  int64_t first_time_ns = 0;
  int64_t last_time_ns = 0;
  // RFC 3550 interarrival jitter in milliseconds; empty when the RTP clock
  // rate of its payload type is unknown.
  std::optional<double> jitter_ms;

  uint64_t Frames() const { return speech_frames + sid_frames + untransmitted_frames + lost_frames; }
  // "0x1234abcd 192.0.2.1:5004 -> 192.0.2.2:5004 PT 18" for messages.
  std::string Describe() const;
};

// The streams of a capture and what the reader met: one pass through it.
struct Analysis {
  std::vector<StreamInfo> streams;
  ReadReport report;
};
Analysis AnalyseCapture(const ByteSource& source, const ReadOptions& options = {});

// The streams as a JSON array, one object per stream:
//   ssrc (number), payload_type, codec ("G.729" or null), src, dst
//   ("address:port"), packets, lost, duplicates, reordered, late,
//   malformed_payloads, speech_frames, sid_frames, untransmitted_frames,
//   lost_frames, first_time and last_time (seconds since 1970, a number with
//   microseconds), jitter (ms, or null).
std::string StreamsJson(const std::vector<StreamInfo>& streams);
// The same as an aligned text table with a heading line, one line a stream.
std::string StreamsTable(const std::vector<StreamInfo>& streams);
// The report as lines for stderr ("NAME: 3 packets cut by the snapshot
// length: counted lost"), one per kind of trouble met; empty when clean.
std::vector<std::string> DescribeReport(const std::string& name, const ReadReport& report);

// The stream to decode: the one with the given SSRC, or the only G.729
// stream. Throws CaptureError naming the source and listing the streams found
// when there is none, or several and no SSRC was given (or several share it).
const StreamInfo& SelectG729Stream(const Analysis& analysis, const std::string& source_name,
                                   std::optional<uint32_t> ssrc);

enum class FrameKind : uint8_t {
  kPayload,        // a payload frame received: 10 bytes speech or 2 bytes SID
  kUntransmitted,  // discontinuous transmission: decode as comfort noise
  kLost,           // missing, late or malformed: decode as concealment
};

struct StreamFrame {
  size_t stream = 0;  // StreamInfo::index
  FrameKind kind = FrameKind::kLost;
  std::array<uint8_t, 10> bytes{};
  size_t size = 0;  // payload bytes (10 or 2) when kind is kPayload, else 0

  std::span<const uint8_t> Payload() const { return {bytes.data(), size}; }
};

// The timelines of chosen G.729 streams, frame by frame, from each stream's
// first frame to its last (frames of different streams interleave in capture
// order). Stream indices are those AnalyseCapture gives for the same source
// and options.
//
// Timeline rules: the RTP timestamp places each frame (80 ticks a frame). A
// timestamp gap with consecutive sequence numbers is untransmitted; missing
// sequence numbers are lost in place; when k packets are missing over a gap
// longer than k packets carry (the stream's usual frames per packet, the most
// common count in packets without a SID frame), the frames of the k packets
// are lost right after the last frame received and the rest of the gap is
// untransmitted. Packets of another payload type in a G.729 stream (DTMF
// events, comfort noise of RFC 3389) take their sequence number and no frame.
class TimelineReader {
 public:
  TimelineReader(const ByteSource& source, std::vector<size_t> streams, const ReadOptions& options = {});
  ~TimelineReader();
  TimelineReader(const TimelineReader&) = delete;
  TimelineReader& operator=(const TimelineReader&) = delete;

  // The next frame of one of the chosen streams; false at the end of the
  // capture (or at its damage: see Report()).
  bool Next(StreamFrame& frame);

  // Complete once Next() has returned false.
  const std::vector<StreamInfo>& Streams() const;
  const ReadReport& Report() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes chosen G.729 streams with one g729::Decoder each: every 80-sample
// frame of a stream's timeline goes to `sink` with its stream index.
class PcmSink {
 public:
  virtual ~PcmSink() = default;
  virtual void Frame(size_t stream, std::span<const int16_t, 80> pcm) = 0;
};
ReadReport DecodeStreams(const ByteSource& source, const std::vector<size_t>& streams, PcmSink& sink,
                         const ReadOptions& options = {});

}  // namespace media::capture
