// From RTP packets in capture order to streams and their frame timelines.
//
// Three stages per stream: the demultiplexer gives each packet to the stream
// of its SSRC and address pair (confirming new streams by two agreeing
// packets, ending one at a jump beyond reason); the sequencer puts packets
// back in sequence order within the reorder window and drops duplicates;
// the timeline turns the ordered packets into 10 ms frames by their
// timestamps. Statistics are gathered along the way for every stream; the
// frames of chosen streams go to a FrameConsumer.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "media/capture/capture.h"
#include "packet_reader.h"

namespace media::capture::detail {

class FrameConsumer {
 public:
  virtual ~FrameConsumer() = default;
  // `count` frames of kind kUntransmitted or kLost.
  virtual void Run(size_t stream, FrameKind kind, uint64_t count) = 0;
  // One payload frame (10 or 2 bytes).
  virtual void Payload(size_t stream, std::span<const uint8_t> bytes) = 0;
};

// RTP clock rate of a payload type: the static types of RFC 3551, and the
// configured dynamic G.729 type; 0 when unknown.
uint32_t ClockRate(uint8_t payload_type, const ReadOptions& options);
bool IsG729(uint8_t payload_type, const ReadOptions& options);

class StreamEngine {
 public:
  static constexpr size_t kMaxKeys = 8192;           // address pairs and SSRCs followed at once
  static constexpr size_t kMaxOpenStreams = 1024;    // streams with a reorder buffer at once
  static constexpr size_t kMaxStreams = 100000;      // streams listed in all
  // When a limit above is reached, streams without a packet for this long
  // (capture time) end to make room.
  static constexpr int64_t kIdleNs = 60'000'000'000;
  static constexpr size_t kProbationPackets = 4;     // packets held per unconfirmed candidate
  static constexpr int kMaxDropout = 3000;           // sequence jump that ends a stream (RFC 3550)
  static constexpr int kMaxMisorder = 100;           // how far back a packet may still belong
  static constexpr int kConfirmDistance = 16;        // sequence distance of two confirming packets

  StreamEngine(const ReadOptions& options, ReadReport& report, FrameConsumer* consumer,
               const std::vector<size_t>& chosen);
  ~StreamEngine();

  void Add(const RtpPacket& packet);
  // Flushes every stream's reorder buffer; call once at the end.
  void Finish();
  std::vector<StreamInfo> Streams() const;

 private:
  struct Held {
    int64_t time_ns = 0;
    uint8_t payload_type = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
  };
  struct Jitter {
    bool started = false;
    double previous_arrival = 0;  // in RTP clock ticks
    uint32_t previous_timestamp = 0;
    double value = 0;             // ticks
  };
  // What a stream needs only while it is open: released when it ends, so an
  // ended stream keeps its StreamInfo and little more.
  struct Sequencer {
    std::map<int64_t, Held> buffer;  // by extended sequence number
    std::bitset<65536> received;     // for extended numbers (highest - 65536, highest]
    std::array<uint64_t, 128> type_counts{};
    std::map<uint8_t, Jitter> jitter;
    std::array<uint64_t, 33> frames_per_packet{};  // packets without SID by speech frames (32: 32 or more)
  };
  struct Stream {
    StreamInfo info;
    std::unique_ptr<Sequencer> sequencer;  // released when the stream ends
    uint32_t clock_rate = 0;               // of the first packet's type, for the jump checks
    int64_t lowest = 0;
    int64_t highest = 0;
    uint32_t timestamp_at_highest = 0;
    int64_t time_at_highest = 0;
    bool emitted_any = false;
    int64_t last_emitted = 0;
    // Timeline.
    bool timeline_started = false;
    int64_t last_audio = 0;        // extended number of the last G.729 packet placed
    uint64_t others_since_audio = 0;
    uint32_t next_timestamp = 0;   // of the frame after the last one placed
    int64_t last_arrival = 0;      // capture time of the last packet, for idle streams
  };
  struct Key {
    Endpoint src;
    Endpoint dst;
    uint32_t ssrc = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct KeyState {
    int64_t stream = -1;  // index into streams_, -1 when none is open
    std::vector<Held> probation;
  };

  bool Fits(const Stream& s, const Held& p) const;
  bool Agree(const Held& a, const Held& b) const;
  bool Reasonable(uint32_t clock_rate, int64_t from_time, uint32_t from_timestamp, int64_t to_time,
                  uint32_t to_timestamp) const;
  void Close(Stream& s);
  void Sequence(Stream& s, const Held& p);
  void EmitLowest(Stream& s);
  void Place(Stream& s, int64_t ext, const Held& p);
  void Frames(Stream& s, FrameKind kind, uint64_t count);
  void PayloadFrame(Stream& s, std::span<const uint8_t> bytes);
  uint64_t UsualFramesPerPacket(const Stream& s) const;
  void CloseIdle(int64_t now_ns);
  void DropKeysWithoutStream();
  StreamInfo Summary(const Stream& s) const;

  const ReadOptions options_;
  ReadReport& report_;
  FrameConsumer* consumer_;
  std::vector<bool> chosen_;
  std::unordered_map<Key, KeyState, KeyHash> keys_;
  std::vector<std::unique_ptr<Stream>> streams_;
  size_t open_streams_ = 0;
};

}  // namespace media::capture::detail
