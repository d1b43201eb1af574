// Share of speech, SID and untransmitted frames in a recording (16-bit mono
// 8 kHz WAV) with and without the voice-activity detector, and the resulting
// average bit rate: 80 bits for a speech frame, 15 parameter bits for a SID
// frame (16 with its filler bit on the serial frame), none for an
// untransmitted frame, every 10 ms.
// Usage: g729_frame_stats speech.wav
#include <cstdio>
#include <span>

#include "g729/steps.h"
#include "wav_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s speech.wav\n", argv[0]);
    return 2;
  }
  const auto samples = g729::testing::ReadWavSamples(argv[1]);
  for (bool vad : {true, false}) {
    g729::Encoder encoder(vad);
    g729::EncoderParameters ep{};
    long counts[3] = {0, 0, 0};
    long frames = 0;
    for (size_t i = 0; i + g729::kFrameSamples <= samples.size(); i += g729::kFrameSamples, ++frames) {
      g729::steps::EncodeRecord(encoder, std::span<const int16_t, g729::kFrameSamples>(samples.data() + i, g729::kFrameSamples), ep);
      ++counts[ep[0]];
    }
    if (frames == 0) return 1;
    const double bits = 80.0 * counts[g729::kFrameSpeech] + 15.0 * counts[g729::kFrameSid];
    std::printf("VAD %s: %ld frames: speech %.1f%%, SID %.1f%%, untransmitted %.1f%%; average bit rate %.0f bit/s\n",
                vad ? "on " : "off", frames, 100.0 * counts[g729::kFrameSpeech] / frames,
                100.0 * counts[g729::kFrameSid] / frames, 100.0 * counts[g729::kFrameUntransmitted] / frames,
                bits / (frames * 0.01));
  }
  return 0;
}
