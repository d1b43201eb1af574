// Arbitrary bytes as a packet capture, read from memory: the stream listing,
// the timeline of every G.729 stream and its decoding. Opening may refuse
// the input; nothing may crash, hang or trip a sanitizer, and the two passes
// must agree: each stream's timeline has as many frames as its listing says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "media/capture/capture.h"

namespace {

struct CountingSink : media::capture::PcmSink {
  std::map<size_t, uint64_t> frames;
  void Frame(size_t stream, std::span<const int16_t, 80>) override { ++frames[stream]; }
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "capture reader fuzzer: %s\n", what);
    std::abort();
  }
}

void Run(const uint8_t* data, size_t size, const media::capture::ReadOptions& options) {
  const auto source = media::capture::ByteSource::Memory({data, size}, "fuzz");
  media::capture::Analysis analysis;
  try {
    analysis = media::capture::AnalyseCapture(source, options);
  } catch (const media::capture::CaptureError&) {
    return;
  }
  (void)media::capture::StreamsJson(analysis.streams);
  (void)media::capture::StreamsTable(analysis.streams);
  (void)media::capture::DescribeReport("fuzz", analysis.report);
  std::vector<size_t> g729;
  for (const auto& s : analysis.streams) {
    Check(s.g729 || s.Frames() == 0, "frames counted for a stream that is not G.729");
    if (s.g729) g729.push_back(s.index);
  }
  CountingSink sink;
  const auto report = media::capture::DecodeStreams(source, g729, sink, options);
  Check(report.packets == analysis.report.packets, "the passes read different packets");
  for (size_t index : g729) {
    Check(sink.frames[index] == analysis.streams[index].Frames(), "timeline and listing disagree");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::capture::ReadOptions options;
  options.max_gap_seconds = 5;  // keeps runs short: a long silence is many frames to decode
  Run(data, size, options);
  options.dynamic_payload_type = 96;
  options.reorder_window = 3;
  Run(data, size, options);
  return 0;
}
