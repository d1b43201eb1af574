// RTP in packet captures as a bitstream format: one G.729 stream of a pcap or
// pcapng capture read as frames (the stream ReadOptions::stream names by
// SSRC, or the only G.729 one), and frames written as one RTP stream over
// Ethernet / IPv4 / UDP to a .pcap. The capture library (media/capture) does
// the work; this file fits it to byte sources, sinks and frames.
#include <cerrno>
#include <cstdio>

#include "media/capture/capture.h"
#include "media/capture/capture_writer.h"
#include "media/frames.h"

namespace media {
namespace {

uint32_t Le32(std::span<const uint8_t> b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// pcap in either byte order, microsecond or nanosecond times; pcapng by its
// section header block type (the same in both byte orders).
bool DetectCapture(std::span<const uint8_t> head) {
  if (head.size() < 4) return false;
  const uint32_t le = Le32(head);
  const uint32_t be = (le >> 24) | ((le >> 8) & 0xFF00) | ((le << 8) & 0xFF0000) | (le << 24);
  for (uint32_t magic : {0xA1B2C3D4u, 0xA1B23C4Du}) {
    if (le == magic || be == magic) return true;
  }
  return le == 0x0A0D0D0Au;
}

// The capture library's messages start with the name; a MediaError carries it apart.
[[noreturn]] void Rethrow(const capture::CaptureError& error, const std::string& name) {
  std::string problem = error.what();
  if (problem.rfind(name + ": ", 0) == 0) problem.erase(0, name.size() + 2);
  throw MediaError(name, problem);
}

ssize_t ReadThrough(void* cookie, char* out, size_t size) {
  try {
    return static_cast<ssize_t>(static_cast<ByteSource*>(cookie)->Read({reinterpret_cast<uint8_t*>(out), size}));
  } catch (const MediaError&) {
    errno = EIO;
    return -1;
  }
}

// The byte source as the capture reader opens it: a stdio stream from its
// first byte, once a pass.
capture::ByteSource CaptureBytes(ByteSource& bytes) {
  return capture::ByteSource::Opener(
      [&bytes]() -> std::FILE* {
        if (!bytes.Seek(0)) {
          errno = EIO;
          return nullptr;
        }
        return fopencookie(&bytes, "rb", cookie_io_functions_t{ReadThrough, nullptr, nullptr, nullptr});
      },
      bytes.Name());
}

class CaptureSource final : public FrameSource {
 public:
  CaptureSource(ByteSource& bytes, const ReadOptions& options) : source_(CaptureBytes(bytes)) {
    options_.dynamic_payload_type = options.payload_type.value_or(-1);
    try {
      const capture::Analysis analysis = capture::AnalyseCapture(source_, options_);
      const capture::StreamInfo& stream = capture::SelectG729Stream(analysis, bytes.Name(), options.stream);
      for (std::string line : capture::DescribeReport(bytes.Name(), analysis.report)) {
        notes_.push_back(line.erase(0, bytes.Name().size() + 2));
      }
      reader_ = std::make_unique<capture::TimelineReader>(source_, std::vector<size_t>{stream.index}, options_);
    } catch (const capture::CaptureError& error) {
      Rethrow(error, bytes.Name());
    }
  }

  bool Next(Frame& frame) override {
    capture::StreamFrame got;
    if (!reader_->Next(got)) return false;
    frame = got.kind == capture::FrameKind::kLost ? Frame::Lost() : Frame::Arrived(got.Payload());
    return true;
  }

  ReadReport Report() const override {
    ReadReport report;
    report.notes = notes_;
    return report;
  }

 private:
  capture::ByteSource source_;
  capture::ReadOptions options_;
  std::unique_ptr<capture::TimelineReader> reader_;
  std::vector<std::string> notes_;
};

class CaptureSink final : public FrameSink {
 public:
  CaptureSink(ByteSink& bytes, const WriteOptions& options) : name_(bytes.Name()) {
    capture::WriterOptions writer;
    writer.ptime_ms = 10 * options.frames_per_packet;
    if (options.payload_type) {
      if (*options.payload_type < 0 || *options.payload_type > 127) {
        throw MediaError(name_, "payload type " + std::to_string(*options.payload_type) + " is not 0..127");
      }
      writer.payload_type = static_cast<uint8_t>(*options.payload_type);
    }
    writer.seed = options.seed;
    try {
      writer_ = std::make_unique<capture::CaptureWriter>([&bytes](std::span<const uint8_t> b) { bytes.Write(b); },
                                                         name_, writer);
    } catch (const capture::CaptureError& error) {
      Rethrow(error, name_);
    }
  }

  void Put(const Frame& frame) override {
    if (frame.lost) throw MediaError(name_, "a lost frame has no packet to go in (a capture carries frames sent)");
    try {
      writer_->AddFrame(frame.Payload());
    } catch (const capture::CaptureError& error) {
      Rethrow(error, name_);
    }
  }

  void Finish() override {
    try {
      writer_->Finish();
    } catch (const capture::CaptureError& error) {
      Rethrow(error, name_);
    }
  }

 private:
  std::string name_;
  std::unique_ptr<capture::CaptureWriter> writer_;
};

std::unique_ptr<FrameSource> OpenCaptureSource(ByteSource& bytes, const ReadOptions& options) {
  return std::make_unique<CaptureSource>(bytes, options);
}

std::unique_ptr<FrameSink> OpenCaptureSink(ByteSink& bytes, const WriteOptions& options) {
  return std::make_unique<CaptureSink>(bytes, options);
}

}  // namespace

const BitstreamFormat kCaptureFormat = {
    "pcap", ".pcap", "RTP in a packet capture (pcap or pcapng read, pcap written)", true,
    DetectCapture, OpenCaptureSource, OpenCaptureSink,
};

}  // namespace media
