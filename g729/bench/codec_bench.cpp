// Speed of the codec: the per-frame cost of the encoder and of the decoder
// (decode, post-filter, post-process), and the whole receive chain of a
// 10-minute recording (encode, pack, read back, decode, post-filter,
// post-process) reported as a real-time factor: seconds of audio per second
// of CPU time on one core.
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "g729/steps.h"
#include "test_signals.h"

namespace {

const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> speech = g729::testing::SpeechLike(30.0, 21);
  return speech;
}

void EncodeFrames(benchmark::State& state) {
  const auto& speech = Speech();
  const bool vad = state.range(0) != 0;
  g729::Encoder encoder(vad);
  g729::EncoderParameters ep{};
  size_t pos = 0;
  for (auto _ : state) {
    if (pos + g729::kFrameSamples > speech.size()) pos = 0;
    g729::steps::EncodeRecord(encoder, std::span<const int16_t, g729::kFrameSamples>(speech.data() + pos, g729::kFrameSamples), ep);
    benchmark::DoNotOptimize(ep);
    pos += g729::kFrameSamples;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EncodeFrames)->Arg(0)->Arg(1);

void DecodeFrames(benchmark::State& state) {
  const auto& speech = Speech();
  g729::Encoder encoder;
  std::vector<g729::EncoderParameters> frames;
  for (size_t pos = 0; pos + g729::kFrameSamples <= speech.size(); pos += g729::kFrameSamples) {
    g729::EncoderParameters ep{};
    g729::steps::EncodeRecord(encoder, std::span<const int16_t, g729::kFrameSamples>(speech.data() + pos, g729::kFrameSamples), ep);
    frames.push_back(ep);
  }
  g729::Decoder decoder;
  g729::PcmFrame pcm{};
  size_t i = 0;
  for (auto _ : state) {
    g729::steps::DecodeEncoderRecord(decoder, frames[i], pcm);
    benchmark::DoNotOptimize(pcm);
    if (++i == frames.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DecodeFrames);

// Ten minutes of audio through the whole chain per iteration; the counter
// "realtime_factor" is audio seconds per CPU second.
void TranscodeTenMinutes(benchmark::State& state) {
  const auto& speech = Speech();
  constexpr int kFrames = 10 * 60 * 100;
  const bool vad = state.range(0) != 0;
  for (auto _ : state) {
    g729::Encoder encoder(vad);
    g729::Decoder decoder;
    g729::EncoderParameters ep{};
    g729::SerialFrame serial{};
    g729::PcmFrame pcm{};
    size_t pos = 0;
    for (int f = 0; f < kFrames; ++f) {
      if (pos + g729::kFrameSamples > speech.size()) pos = 0;
      g729::steps::EncodeRecord(encoder, std::span<const int16_t, g729::kFrameSamples>(speech.data() + pos, g729::kFrameSamples), ep);
      g729::PackFrame(ep, serial);
      g729::DecoderParameters dp{};
      g729::UnpackFrame(std::span<const int16_t>(serial).subspan(1), dp);
      if (dp[1] == g729::kFrameSpeech) dp[5] = g729::TestPitchParity(dp[4], dp[5]);
      g729::EncoderParameters back{};
      std::copy(dp.begin() + 1, dp.end(), back.begin());
      g729::steps::DecodeEncoderRecord(decoder, back, pcm);
      benchmark::DoNotOptimize(pcm);
      pos += g729::kFrameSamples;
    }
  }
  state.counters["realtime_factor"] = benchmark::Counter(
      600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TranscodeTenMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace
