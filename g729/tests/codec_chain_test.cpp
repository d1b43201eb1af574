// Whole-chain tests of the codec: encoder and decoder in step frame by frame,
// robustness on extreme signals, determinism after a reset, and a decoder
// that conceals damaged frames and stays usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>
#include <vector>

#include "g729/steps.h"
#include "chain_runner.h"
#include "test_signals.h"

namespace g729 {
namespace {

using testing::NamedSignal;
using testing::RunChain;
using testing::ChainResult;
using testing::ReadBack;

TEST(CodecChain, DecoderSynthesisEqualsEncoderReconstructionOnEveryFrame) {
  for (const NamedSignal& s : testing::RobustnessSignals(3.0)) {
    for (bool vad : {false, true}) {
      SCOPED_TRACE(s.name + (vad ? " vad" : " no vad"));
      const ChainResult r = RunChain(s.samples, vad ? 1 : 0);
      std::cout << s.name << (vad ? " (vad)" : "") << ": " << r.frames << " frames, "
                << r.mismatched_frames << " out of step, " << r.overflow_frames
                << " synthesis overflows\n";
      EXPECT_EQ(r.division_faults, 0);
      // The decoder may leave the encoder's path only where it protects its
      // synthesis against an overflow.
      if (r.first_mismatch >= 0) {
        EXPECT_GE(r.first_mismatch, r.first_overflow);
        EXPECT_GE(r.first_overflow, 0);
      }
    }
  }
}

TEST(CodecChain, OrdinarySignalsNeverOverflowTheSynthesis) {
  for (const auto& s : {testing::SpeechLike(5.0), testing::WhiteNoise(5.0, 3000.0), testing::Silence(1.0)}) {
    const ChainResult r = RunChain(s, 0);
    EXPECT_EQ(r.overflow_frames, 0);
    EXPECT_EQ(r.mismatched_frames, 0);
  }
}

TEST(CodecChain, ResetRestoresTheInitialStateExactly) {
  const auto speech = testing::SpeechLike(1.0, 9);
  Encoder encoder(/*vad=*/true);
  Decoder decoder;
  auto run = [&] {
    std::vector<int16_t> out;
    for (size_t i = 0; i + kFrameSamples <= speech.size(); i += kFrameSamples) {
      EncoderParameters ep{};
      PcmFrame pcm{};
      steps::EncodeRecord(encoder, std::span<const int16_t, kFrameSamples>(speech.data() + i, kFrameSamples), ep);
      steps::DecodeEncoderRecord(decoder, ep, pcm);
      out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
  };
  const auto first = run();
  encoder.Reset();
  decoder.Reset();
  EXPECT_EQ(run(), first);
}

TEST(CodecChain, DamagedFramesAreConcealedAndTheDecoderRecovers) {
  const auto speech = testing::SpeechLike(4.0, 4);
  Encoder encoder;
  Decoder damaged;
  Decoder clean;
  std::mt19937 rng(99);
  double late_error = 0, late_energy = 0;
  std::vector<int16_t> buffer_a(kPostFilterHistoryWords + kFrameSamples), buffer_b(buffer_a.size());
  const int frames = static_cast<int>(speech.size() / kFrameSamples);
  for (int f = 0; f < frames; ++f) {
    EncoderParameters ep{};
    steps::EncodeRecord(encoder, std::span<const int16_t, kFrameSamples>(speech.data() + f * kFrameSamples, kFrameSamples), ep);
    SerialFrame serial{};
    PackFrame(ep, serial);
    DecoderParameters good = ReadBack(serial);
    DecoderParameters bad = good;
    if (f >= 50 && f < 150) {
      if (f % 7 == 0) bad[0] = 1;                       // erased frame
      if (f % 11 == 0) bad[5] = 1;                      // parity error
      if (f % 13 == 0) for (int k = 2; k < 13; ++k) bad[k] = static_cast<int16_t>(rng() & 0x1fff);
    }
    std::array<int16_t, kLpCoefficientWords> lp{};
    std::array<int16_t, 2> delays{};
    int16_t type = 0;
    int16_t* a = buffer_a.data() + kPostFilterHistoryWords;
    int16_t* b = buffer_b.data() + kPostFilterHistoryWords;
    steps::DecodeFrame(damaged, bad, std::span<int16_t, kFrameSamples>(a, kFrameSamples), lp, delays, type);
    steps::PostFilter(damaged, a, lp, delays, type);
    steps::DecodeFrame(clean, good, std::span<int16_t, kFrameSamples>(b, kFrameSamples), lp, delays, type);
    steps::PostFilter(clean, b, lp, delays, type);
    EXPECT_FALSE(damaged.TakeEvents().division.raised);
    if (f >= frames - 100) {
      for (int i = 0; i < kFrameSamples; ++i) {
        late_error += std::pow(a[i] - b[i], 2);
        late_energy += std::pow(b[i], 2);
      }
    }
  }
  // Well after the damage the two decoders produce nearly the same speech.
  EXPECT_LT(late_error, 0.01 * late_energy);
}

TEST(CodecChain, ArbitraryRecordsNeitherCrashTheDecoderNorFaultIt) {
  Decoder decoder;
  std::mt19937 rng(4711);
  std::vector<int16_t> buffer(kPostFilterHistoryWords + kFrameSamples);
  int16_t* frame = buffer.data() + kPostFilterHistoryWords;
  for (int f = 0; f < 3000; ++f) {
    DecoderParameters p{};
    for (auto& w : p) w = static_cast<int16_t>(rng());
    p[0] = static_cast<int16_t>(rng() % 3 == 0);  // bad-frame flag
    p[1] = static_cast<int16_t>(rng() % 4);       // frame type, one unknown
    std::array<int16_t, kLpCoefficientWords> lp{};
    std::array<int16_t, 2> delays{};
    int16_t type = 0;
    steps::DecodeFrame(decoder, p, std::span<int16_t, kFrameSamples>(frame, kFrameSamples), lp, delays, type);
    steps::PostFilter(decoder, frame, lp, delays, type);
    steps::FilterOutput(decoder, std::span<int16_t>(frame, kFrameSamples));
    ASSERT_FALSE(decoder.TakeEvents().division.raised) << f;
  }
}

}  // namespace
}  // namespace g729
