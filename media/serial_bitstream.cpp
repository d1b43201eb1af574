// The serial bitstream file (.bit): serial frames one after another, each a
// sync word (0x6B21; 0x6B20 for a frame lost on the way), a size word (80
// speech, 16 SID, 0 untransmitted) and one word per bit (0x0081 a one,
// 0x007F a zero, 0 a bit lost on the way), all 16-bit little-endian. A frame
// with a lost bit is a lost frame. A sync or size word of any other value is
// damage: the reader stops there with the frame number and byte offset, or
// with resync looks for the next sync word followed by a valid size word and
// puts lost frames in place of the bytes skipped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "media/frames.h"

namespace media {
namespace {

constexpr int16_t kLostSync = 0x6B20;
constexpr size_t kWordBytes = 2;
constexpr size_t kHeaderBytes = 2 * kWordBytes;
constexpr size_t kSpeechFrameBytes = kHeaderBytes + g729::kSpeechFrameBits * kWordBytes;  // 164

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

bool ValidSync(uint16_t word) {
  return word == static_cast<uint16_t>(g729::kSerialSync) || word == static_cast<uint16_t>(kLostSync);
}

bool ValidSize(uint16_t word) { return word == 0 || word == g729::kSidFrameBits || word == g729::kSpeechFrameBits; }

bool ValidHeader(const uint8_t* bytes) { return ValidSync(Word(bytes)) && ValidSize(Word(bytes + 2)); }

std::string Hex(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

class SerialSource final : public FrameSource {
 public:
  SerialSource(ByteSource& bytes, const ReadOptions& options) : bytes_(bytes), options_(options) {}

  bool Next(Frame& frame) override {
    if (pending_lost_ > 0) {
      --pending_lost_;
      ++frame_number_;
      frame = Frame::Lost();
      return true;
    }
    const uint64_t offset = bytes_.Tell();
    std::array<uint8_t, kHeaderBytes> header{};
    const size_t got = bytes_.Read(header);
    if (got == 0) return false;
    if (got < header.size()) return Damage(frame, offset, "the file ends inside a frame header");
    const uint16_t sync = Word(header.data()), size = Word(header.data() + 2);
    if (!ValidSync(sync)) return Damage(frame, offset, "sync word " + Hex(sync) + " instead of 0x6B21 or 0x6B20");
    if (!ValidSize(size)) return Damage(frame, offset, "size word " + std::to_string(size) + " (not 0, 16 or 80)");

    std::array<uint8_t, g729::kSpeechFrameBits * kWordBytes> body{};
    const size_t body_bytes = size * kWordBytes;
    if (!bytes_.ReadExactly(std::span(body).first(body_bytes))) {
      return Damage(frame, offset, "the file ends inside the frame");
    }
    ++frame_number_;

    std::array<int16_t, 1 + g729::kSpeechFrameBits> words{};
    words[0] = static_cast<int16_t>(size);
    bool bit_lost = false;
    for (size_t i = 0; i < size; ++i) {
      words[1 + i] = static_cast<int16_t>(Word(body.data() + kWordBytes * i));
      bit_lost |= words[1 + i] == 0;
    }
    if (sync == static_cast<uint16_t>(kLostSync) || bit_lost) {
      frame = Frame::Lost();
      return true;
    }
    frame = Frame{};
    frame.size = static_cast<uint8_t>(*g729::SerialToPayload(std::span(words).first(1 + size), frame.bytes));
    return true;
  }

  ReadReport Report() const override { return report_; }

 private:
  // Damage at `offset`: an error naming the frame and the offset, or with
  // resync the first of the lost frames standing for the bytes up to the next
  // valid frame header.
  bool Damage(Frame& frame, uint64_t offset, const std::string& what) {
    if (!options_.resync) {
      throw MediaError(bytes_.Name(), "damaged at frame " + std::to_string(frame_number_ + 1) + " (byte offset " +
                                          std::to_string(offset) + "): " + what + " (--resync skips it)");
    }
    const uint64_t next = FindHeader(offset + 1);
    bytes_.Seek(next);
    // Frames lost in the skipped bytes, counted in speech frames, at least one.
    const uint64_t lost = std::max<uint64_t>(1, (next - offset + kSpeechFrameBytes - 1) / kSpeechFrameBytes);
    ++report_.damaged_regions;
    report_.frames_concealed += lost;
    pending_lost_ = lost;
    return Next(frame);
  }

  // Offset of the first valid frame header at or after `from`, or the end.
  uint64_t FindHeader(uint64_t from) {
    constexpr size_t kBlock = 4096;
    std::array<uint8_t, kBlock + kHeaderBytes - 1> block{};
    for (uint64_t start = from;; start += kBlock) {
      if (!bytes_.Seek(start)) return bytes_.Size();
      const size_t got = bytes_.Read(block);
      for (size_t i = 0; i + kHeaderBytes <= got; ++i) {
        if (ValidHeader(block.data() + i)) return start + i;
      }
      if (got < block.size()) return bytes_.Size();
    }
  }

  ByteSource& bytes_;
  ReadOptions options_;
  uint64_t frame_number_ = 0;  // frames returned so far
  uint64_t pending_lost_ = 0;
  ReadReport report_;
};

class SerialSink final : public FrameSink {
 public:
  explicit SerialSink(ByteSink& bytes) : bytes_(bytes) {}

  void Put(const Frame& frame) override {
    g729::SerialFrame serial{};
    size_t words = 2;
    if (frame.lost) {
      // A lost frame: the lost-frame sync word and a speech frame of lost bits.
      serial[0] = kLostSync;
      serial[1] = g729::kSpeechFrameBits;
      words += g729::kSpeechFrameBits;
    } else {
      if (g729::PayloadToSerial(frame.Payload(), serial) != g729::Status::kOk) {
        throw MediaError(bytes_.Name(), "a payload frame of " + std::to_string(frame.size) + " bytes");
      }
      words += static_cast<size_t>(serial[1]);
    }
    std::array<uint8_t, g729::kSerialFrameWords * kWordBytes> out{};
    for (size_t i = 0; i < words; ++i) {
      const auto word = static_cast<uint16_t>(serial[i]);
      out[2 * i] = static_cast<uint8_t>(word & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    bytes_.Write(std::span(out).first(words * kWordBytes));
  }

 private:
  ByteSink& bytes_;
};

bool DetectSerial(std::span<const uint8_t> head) { return head.size() >= kHeaderBytes && ValidHeader(head.data()); }

std::unique_ptr<FrameSource> OpenSerialSource(ByteSource& bytes, const ReadOptions& options) {
  return std::make_unique<SerialSource>(bytes, options);
}

std::unique_ptr<FrameSink> OpenSerialSink(ByteSink& bytes, const WriteOptions&) {
  return std::make_unique<SerialSink>(bytes);
}

}  // namespace

const BitstreamFormat kSerialFormat = {
    "bit", ".bit", "serial bitstream: sync word, size word, one 16-bit word per bit", true,
    DetectSerial, OpenSerialSource, OpenSerialSink,
};

}  // namespace media
