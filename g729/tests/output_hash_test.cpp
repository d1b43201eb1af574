// Bit-exactness guard of the whole codec: a long mixed signal (recorded
// speech with pauses, digital silence, seeded noise from faint to full scale,
// full-scale tones and square waves, clipped and loud speech) is encoded to
// payload frames and decoded again, over a clean channel and over one that
// loses frames, with the detector off and on. FNV-1a hashes of the bitstream
// (each payload's size and bytes) and of the decoded samples must stay as
// recorded: any speed work on the codec keeps all of them.
//
// How the hashes were recorded: by this test's own run, on x86-64, on the
// codec as it stood before any of the kernel work (plain-arithmetic filters
// and correlations already in, saturating steps elsewhere). The detector-off
// row dates from then. The detector-on row was recorded again once the two
// Annex B constants changed on purpose (SID LSF quantiser factor, lag-window
// low words), from the codec with those constants and without the kernel
// work, and the kernel work gives it unchanged. Should those constants
// change again, only the detector-on row is recorded again from this test's
// output; the detector-off row must not move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

#include "g729/g729.h"
#include "test_signals.h"
#include "wav_fixture.h"

namespace g729 {
namespace {

using testing::Silence;
using testing::SpeechLike;
using testing::SquareWave;
using testing::WhiteNoise;

std::vector<int16_t> Tone(double seconds, double frequency, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(seconds * testing::kSampleRate));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = testing::ClampSample(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) /
                                                       testing::kSampleRate));
  return out;
}

// About 70 s: each kind of input, and the changes between them, which the
// detector and the predictors have to follow.
std::vector<int16_t> MixedSignal() {
  const std::vector<int16_t> recorded = testing::ReadWavSamples(testing::FixturePath("pauses.wav"));
  std::vector<int16_t> x;
  auto append = [&x](const std::vector<int16_t>& part) { x.insert(x.end(), part.begin(), part.end()); };
  append(recorded);
  append(Silence(2.0));
  for (double level : {30.0, 300.0, 3000.0, 12000.0, 32767.0}) {
    append(WhiteNoise(2.0, level, static_cast<uint32_t>(level)));
    append(Silence(0.5));
  }
  append(Tone(2.0, 440.0, 32767.0));
  append(Tone(1.0, 3400.0, 32767.0));
  append(SquareWave(2.0, 200.0, 32767));
  append(SquareWave(1.0, 1333.0, -32768));
  append(SpeechLike(8.0, 17, 30000.0));
  append(testing::ClippedSpeech(4.0, 23));
  append(Silence(1.0));
  append(testing::Impulses(1.0, 97, 32767));
  append(testing::Dc(1.0, -32768));
  append(SpeechLike(6.0, 29, 2000.0));
  append(WhiteNoise(3.0, 500.0, 31));
  append(recorded);
  x.resize(x.size() / kFrameSamples * kFrameSamples);
  return x;
}

struct Hash {
  uint64_t value = 1469598103934665603ull;
  void Mix(uint8_t byte) {
    value ^= byte;
    value *= 1099511628211ull;
  }
  void Mix(int16_t word) {
    Mix(static_cast<uint8_t>(static_cast<uint16_t>(word) & 0xff));
    Mix(static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8));
  }
};

struct RunHashes {
  uint64_t bitstream;
  uint64_t decoded;
  uint64_t decoded_with_losses;  // every 37th frame lost, and the two after every 211th
};

RunHashes HashRun(const std::vector<int16_t>& x, bool vad) {
  Encoder encoder(vad);
  Decoder clean;
  Decoder lossy;
  Hash bitstream, decoded, decoded_lossy;
  PayloadFrame payload{};
  PcmFrame pcm{};
  for (size_t i = 0, frame = 0; i + kFrameSamples <= x.size(); i += kFrameSamples, ++frame) {
    const size_t size = encoder.Encode(std::span<const int16_t, kFrameSamples>(x.data() + i, kFrameSamples), payload);
    bitstream.Mix(static_cast<uint8_t>(size));
    for (size_t b = 0; b < size; ++b) bitstream.Mix(payload[b]);
    const std::span<const uint8_t> bytes(payload.data(), size);
    EXPECT_EQ(clean.Decode(bytes, pcm), Status::kOk);
    for (int16_t v : pcm) decoded.Mix(v);
    if (frame % 37 == 36 || frame % 211 == 1 || frame % 211 == 2) {
      lossy.DecodeLost(pcm);
    } else {
      EXPECT_EQ(lossy.Decode(bytes, pcm), Status::kOk);
    }
    for (int16_t v : pcm) decoded_lossy.Mix(v);
  }
  return {bitstream.value, decoded.value, decoded_lossy.value};
}

TEST(OutputHash, BitstreamAndDecodedSamplesStayAsRecorded) {
  const std::vector<int16_t> x = MixedSignal();
  ASSERT_GT(x.size(), 60 * 8000u);
  struct Row {
    bool vad;
    RunHashes expected;
  };
  const Row rows[] = {
      {false, {0x90b7aef734342900ull, 0x383193e79adb501aull, 0x71cd41cdf9fd5e8aull}},
      {true, {0x051a40020574538full, 0xd74e6920b01af22full, 0x0baf0a7b38fe6479ull}},
  };
  for (const Row& row : rows) {
    const RunHashes got = HashRun(x, row.vad);
    std::printf("vad %d: {0x%016llxull, 0x%016llxull, 0x%016llxull}\n", row.vad ? 1 : 0,
                static_cast<unsigned long long>(got.bitstream), static_cast<unsigned long long>(got.decoded),
                static_cast<unsigned long long>(got.decoded_with_losses));
    EXPECT_EQ(got.bitstream, row.expected.bitstream) << "vad " << row.vad;
    EXPECT_EQ(got.decoded, row.expected.decoded) << "vad " << row.vad;
    EXPECT_EQ(got.decoded_with_losses, row.expected.decoded_with_losses) << "vad " << row.vad;
  }
}

}  // namespace
}  // namespace g729
