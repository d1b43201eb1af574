// Raw payload frames (.g729): 10-byte speech frames one after another, with
// no header, no SID frames and no way to mark a lost frame. A file whose
// length is not a whole number of frames ends in a partial frame: an error
// naming its offset, or with resync one lost frame.
#include <array>
#include <string>

#include "media/frames.h"

namespace media {
namespace {

constexpr size_t kFrameBytes = g729::kSpeechPayloadBytes;

class PayloadSource final : public FrameSource {
 public:
  PayloadSource(ByteSource& bytes, const ReadOptions& options) : bytes_(bytes), options_(options) {}

  bool Next(Frame& frame) override {
    const uint64_t offset = bytes_.Tell();
    frame = Frame{};
    const size_t got = bytes_.Read(std::span(frame.bytes).first(kFrameBytes));
    if (got == 0) return false;
    ++frame_number_;
    if (got < kFrameBytes) {
      if (!options_.resync) {
        throw MediaError(bytes_.Name(), "ends in a partial frame: frame " + std::to_string(frame_number_) +
                                            " (byte offset " + std::to_string(offset) + ") has " +
                                            std::to_string(got) + " of 10 bytes (--resync conceals it)");
      }
      ++report_.damaged_regions;
      ++report_.frames_concealed;
      frame = Frame::Lost();
      return true;
    }
    frame.size = kFrameBytes;
    return true;
  }

  ReadReport Report() const override { return report_; }

 private:
  ByteSource& bytes_;
  ReadOptions options_;
  uint64_t frame_number_ = 0;
  ReadReport report_;
};

class PayloadSink final : public FrameSink {
 public:
  explicit PayloadSink(ByteSink& bytes) : bytes_(bytes) {}

  void Put(const Frame& frame) override {
    if (frame.lost) throw MediaError(bytes_.Name(), ".g729 cannot mark a lost frame; " + FormatNames(true) + " can");
    if (frame.size != kFrameBytes) {
      throw MediaError(bytes_.Name(), ".g729 carries speech frames only; SID and untransmitted frames need " +
                                          FormatNames(true));
    }
    bytes_.Write(frame.Payload());
  }

 private:
  ByteSink& bytes_;
};

std::unique_ptr<FrameSource> OpenPayloadSource(ByteSource& bytes, const ReadOptions& options) {
  return std::make_unique<PayloadSource>(bytes, options);
}

std::unique_ptr<FrameSink> OpenPayloadSink(ByteSink& bytes, const WriteOptions&) {
  return std::make_unique<PayloadSink>(bytes);
}

}  // namespace

const BitstreamFormat kPayloadFormat = {
    "g729", ".g729", "raw payload frames: 10 bytes a speech frame, no header", false,
    nullptr, OpenPayloadSource, OpenPayloadSink,
};

}  // namespace media
