// What reading a capture costs beside the codec: a 10-minute G.729 stream
// (speech-like signal, VAD on, 20 ms packets) decoded from a .pcap file
// (read, put in order, split into frames, decoded), the same frames decoded
// from memory (the codec alone), and the capture read without decoding.
// The counter "realtime_factor" is audio seconds per CPU second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "g729/g729.h"
#include "media/capture/capture.h"
#include "media/capture/capture_writer.h"
#include "test_signals.h"

namespace {

constexpr double kSeconds = 600.0;

struct Frame {
  g729::PayloadFrame bytes{};
  size_t size = 0;
};

struct Fixture {
  std::vector<Frame> frames;
  std::string path;
  Fixture() {
    const auto speech = g729::testing::SpeechLike(kSeconds, 21);
    g729::Encoder encoder(/*vad=*/true);
    for (size_t at = 0; at + g729::kFrameSamples <= speech.size(); at += g729::kFrameSamples) {
      Frame f;
      f.size = encoder.Encode(std::span<const int16_t, g729::kFrameSamples>(speech.data() + at, g729::kFrameSamples),
                              f.bytes);
      frames.push_back(f);
    }
    path = (std::filesystem::temp_directory_path() / ("capture_bench_" + std::to_string(getpid()) + ".pcap")).string();
    media::capture::WriterOptions options;
    options.seed = 1;
    media::capture::CaptureWriter writer(path, options);
    for (const Frame& f : frames) writer.AddFrame(std::span<const uint8_t>(f.bytes.data(), f.size));
    writer.Finish();
  }
  ~Fixture() { std::remove(path.c_str()); }
};

const Fixture& Data() {
  static const Fixture fixture;
  return fixture;
}

struct Discard : media::capture::PcmSink {
  void Frame(size_t, std::span<const int16_t, 80> pcm) override { benchmark::DoNotOptimize(pcm.data()); }
};

void RealTime(benchmark::State& state) {
  state.counters["realtime_factor"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void DecodeTenMinutesFromCapture(benchmark::State& state) {
  const auto source = media::capture::ByteSource::File(Data().path);
  for (auto _ : state) {
    Discard sink;
    media::capture::DecodeStreams(source, {0}, sink);
  }
  RealTime(state);
  state.counters["capture_bytes"] = static_cast<double>(std::filesystem::file_size(Data().path));
}
BENCHMARK(DecodeTenMinutesFromCapture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void DecodeTenMinutesFromMemory(benchmark::State& state) {
  const auto& frames = Data().frames;
  for (auto _ : state) {
    g729::Decoder decoder;
    g729::PcmFrame pcm{};
    for (const Frame& f : frames) {
      decoder.Decode(std::span<const uint8_t>(f.bytes.data(), f.size), pcm);
      benchmark::DoNotOptimize(pcm);
    }
  }
  RealTime(state);
}
BENCHMARK(DecodeTenMinutesFromMemory)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void ReadTenMinutesOfCapture(benchmark::State& state) {
  const auto source = media::capture::ByteSource::File(Data().path);
  for (auto _ : state) {
    media::capture::TimelineReader reader(source, {0});
    media::capture::StreamFrame frame;
    uint64_t frames = 0;
    while (reader.Next(frame)) ++frames;
    benchmark::DoNotOptimize(frames);
  }
  RealTime(state);
}
BENCHMARK(ReadTenMinutesOfCapture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
