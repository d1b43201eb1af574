// Handles are independent: threads, each with its own encoder and decoder
// over the same recording, started together, all produce the bytes and
// samples of a single-threaded run. scripts/test.sh also runs this under
// ThreadSanitizer, which reports any state the handles share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "g729/g729_c.h"
#include "wav_fixture.h"

namespace {

struct Transcript {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> pcm;
  int failures = 0;
};

void EncodeDecode(const std::vector<int16_t>& samples, int vad, Transcript& run) {
  g729_encoder* enc = g729_encoder_create(vad);
  g729_decoder* dec = g729_decoder_create();
  if (enc == nullptr || dec == nullptr) {
    ++run.failures;
  } else {
    for (size_t start = 0; start + G729_FRAME_SAMPLES <= samples.size(); start += G729_FRAME_SAMPLES) {
      uint8_t frame[G729_MAX_FRAME_BYTES];
      const int bytes = g729_encode(enc, samples.data() + start, frame);
      if (bytes < 0) {
        ++run.failures;
        break;
      }
      run.bytes.insert(run.bytes.end(), frame, frame + bytes);
      std::array<int16_t, G729_FRAME_SAMPLES> pcm;
      if (g729_decode(dec, frame, static_cast<size_t>(bytes), pcm.data()) != G729_OK) ++run.failures;
      run.pcm.insert(run.pcm.end(), pcm.begin(), pcm.end());
    }
  }
  g729_encoder_destroy(enc);
  g729_decoder_destroy(dec);
}

TEST(ThreadTest, ThreadsWithTheirOwnHandlesProduceIdenticalBytesAndSamples) {
  const std::vector<int16_t> samples = g729::testing::ReadWavSamples(G729_SAMPLE_WAV);
  ASSERT_GT(samples.size(), 10u * G729_FRAME_SAMPLES);
  for (const int vad : {1, 0}) {
    Transcript reference;
    EncodeDecode(samples, vad, reference);
    ASSERT_EQ(reference.failures, 0);

    constexpr int kThreads = 6;
    std::vector<Transcript> runs(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (Transcript& run : runs) {
      threads.emplace_back([&samples, &start, &run, vad] {
        start.arrive_and_wait();
        EncodeDecode(samples, vad, run);
      });
    }
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < runs.size(); ++t) {
      EXPECT_EQ(runs[t].failures, 0) << "thread " << t;
      EXPECT_EQ(runs[t].bytes, reference.bytes) << "thread " << t << ", vad " << vad;
      EXPECT_EQ(runs[t].pcm, reference.pcm) << "thread " << t << ", vad " << vad;
    }
  }
}

}  // namespace
