// Bitstreams as sequences of 10 ms frames, whatever the file format: a frame
// is a payload frame (10 bytes speech, 2 SID, 0 untransmitted) or a frame
// lost on the way. A format is one entry of the format table (formats.cpp):
// its name and extension, whether it can carry SID frames, how to recognise
// it from its first bytes, and how to open a frame source over a byte source
// and a frame sink over a byte sink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "g729/g729.h"
#include "media/byte_io.h"

namespace media {

struct Frame {
  bool lost = false;
  uint8_t size = 0;  // payload bytes of a frame that arrived: 10, 2 or 0
  g729::PayloadFrame bytes{};

  std::span<const uint8_t> Payload() const { return {bytes.data(), size}; }
  static Frame Lost() { return Frame{true, 0, {}}; }
  static Frame Arrived(std::span<const uint8_t> payload);
};

struct ReadOptions {
  // Past damage, skip to the next frame the reader can trust and conceal the
  // frames lost in between, instead of stopping with an error.
  bool resync = false;
  // For containers of several streams (packet captures): which one to read.
  std::optional<uint32_t> stream;
};

struct WriteOptions {
  // For packet formats: frames per packet (10 ms each).
  int frames_per_packet = 1;
};

// What a reader met besides the frames it returned.
struct ReadReport {
  uint64_t damaged_regions = 0;    // places skipped with resync
  uint64_t frames_concealed = 0;   // lost frames the reader put in for them
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame; false at the end. Throws MediaError (naming the frame
  // number and byte offset) at damage it does not skip.
  virtual bool Next(Frame& frame) = 0;
  virtual ReadReport Report() const { return {}; }
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Throws MediaError when the format cannot carry the frame.
  virtual void Put(const Frame& frame) = 0;
  // Writes whatever is buffered; the sink takes no more frames.
  virtual void Finish() {}
};

struct BitstreamFormat {
  std::string_view name;       // for --format: "bit", "g729"
  std::string_view extension;  // ".bit"
  std::string_view description;
  bool carries_sid = false;    // can hold SID and untransmitted frames
  // True when the first bytes are this format's signature; null for a format
  // that has none (raw frames), which is then picked by extension only.
  bool (*detect)(std::span<const uint8_t> head) = nullptr;
  std::unique_ptr<FrameSource> (*open_source)(ByteSource& bytes, const ReadOptions& options) = nullptr;
  std::unique_ptr<FrameSink> (*open_sink)(ByteSink& bytes, const WriteOptions& options) = nullptr;
};

// Every bitstream format, in the order content detection tries them.
std::span<const BitstreamFormat* const> BitstreamFormats();
const BitstreamFormat* FindFormatByName(std::string_view name);
const BitstreamFormat* FindFormatByExtension(const std::filesystem::path& path);
// The format whose signature the first bytes carry.
const BitstreamFormat* DetectBitstreamFormat(std::span<const uint8_t> head);
// "bit" or "bit, g729": the names of the formats that carry SID frames / of all.
std::string FormatNames(bool sid_only);

// The formats' own entries (one file each).
extern const BitstreamFormat kSerialFormat;   // serial_bitstream.cpp
extern const BitstreamFormat kPayloadFormat;  // payload_file.cpp


}  // namespace media
