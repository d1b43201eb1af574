// Discontinuous transmission through the whole chain, on spoken sentences
// separated by pauses of digital silence and of low-level noise whose
// segmentation is known: the share of speech frames coded as speech, of pause
// frames sent as SID or not at all, the spacing of SID frames, the level and
// spectrum of the comfort noise, and encoder and decoder in step through
// every frame type.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <vector>

#include "chain_runner.h"
#include "g729/steps.h"
#include "test_signals.h"
#include "wav_fixture.h"

namespace g729 {
namespace {

using testing::ChainResult;
using testing::RunChain;
using testing::Segment;

// Frames after the start of a pause that the detector's hangover may still
// code as speech.
constexpr int kHangoverFrames = 12;
// A noise it has not heard before takes the detector longer: its background
// averages must first follow the new noise floor (about 0.5 to 0.7 s here).
constexpr int kAdaptationFrames = 70;
// Frames inside a sentence whose input is digital silence (the synthesiser's
// gaps between words) are pauses, not speech.
constexpr int kSilentFrameMax = 16;
// Fewest frames between two SID frames of one inactive stretch.
constexpr int kMinSidSpacing = 3;

// Encoded frame k covers input samples [80k - 40, 80k + 40).
long FrameCentre(int k) { return 80L * k; }

struct Fixture {
  std::vector<int16_t> samples = testing::ReadWavSamples(testing::FixturePath("pauses.wav"));
  std::vector<Segment> segments = testing::ReadSegments(testing::FixturePath("pauses.segments"));
};

const Segment* SegmentOf(const std::vector<Segment>& segments, long sample) {
  for (const auto& s : segments)
    if (sample >= s.first && sample < s.end) return &s;
  return nullptr;
}

double Energy(const int16_t* x, int n) {
  double e = 0;
  for (int i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return e / n;
}

TEST(DtxChain, OnlyVadFlagOneLetsFramesBecomeSidOrUntransmitted) {
  const Fixture f;
  ASSERT_FALSE(f.samples.empty());
  const ChainResult off = RunChain(f.samples, 0);
  EXPECT_EQ(off.frame_types[kFrameSpeech], off.frames);
  for (int16_t flag : {int16_t{2}, int16_t{-1}, int16_t{0x7fff}}) {
    const ChainResult other = RunChain(f.samples, flag);
    EXPECT_EQ(other.output, off.output) << flag;
  }
  const ChainResult on = RunChain(f.samples, 1);
  EXPECT_LT(on.frame_types[kFrameSpeech], on.frames);
}

bool SilentFrame(const std::vector<int16_t>& x, int k) {
  const long from = std::max(0L, FrameCentre(k) - 40);
  const long to = std::min<long>(static_cast<long>(x.size()), FrameCentre(k) + 40);
  for (long i = from; i < to; ++i)
    if (std::abs(x[static_cast<size_t>(i)]) > kSilentFrameMax) return false;
  return true;
}

// FNV-1a hash of every parameter word and output sample of a run.
uint64_t RunHash(const std::vector<int16_t>& x, bool vad) {
  Encoder encoder(vad);
  Decoder decoder;
  EncoderParameters ep{};
  PcmFrame pcm{};
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](int16_t v) {
    h ^= static_cast<uint16_t>(v);
    h *= 1099511628211ull;
  };
  for (size_t i = 0; i + kFrameSamples <= x.size(); i += kFrameSamples) {
    steps::EncodeRecord(encoder, std::span<const int16_t, kFrameSamples>(x.data() + i, kFrameSamples), ep);
    steps::DecodeEncoderRecord(decoder, ep, pcm);
    for (int16_t v : ep) mix(v);
    for (int16_t v : pcm) mix(v);
  }
  return h;
}

// The hash of the fixture's run through the codec built without the
// discontinuous-transmission stages: with the detector off the output stays
// the same bit for bit.
TEST(DtxChain, WithoutTheDetectorTheCodecIsBitForBitTheSpeechCodec) {
  const Fixture f;
  EXPECT_EQ(RunHash(f.samples, false), 0x5b5b824b8fe76768ull);
}

TEST(DtxChain, SpeechIsCodedAsSpeechAndPausesAreNotSent) {
  const Fixture f;
  const ChainResult r = RunChain(f.samples, 1);
  int speech_frames = 0, speech_kept = 0;
  int pause_frames = 0, pause_dropped = 0;        // after the hangover
  int adapted_frames = 0, adapted_dropped = 0;    // after the detector has adapted
  int last_sid = -1000;
  bool inactive = false;
  int min_spacing = 1000;
  for (int k = 0; k < r.frames; ++k) {
    const int16_t type = r.types[static_cast<size_t>(k)];
    if (type == kFrameSpeech) inactive = false;
    if (type == kFrameSid) {
      if (inactive) min_spacing = std::min(min_spacing, k - last_sid);
      last_sid = k;
      inactive = true;
    }
    const Segment* seg = SegmentOf(f.segments, FrameCentre(k));
    if (seg == nullptr) continue;
    const long first_frame = (seg->first + 79) / 80;
    const long last_frame = seg->end / 80 - 1;
    if (seg->kind == "speech") {
      if (k <= first_frame || k >= last_frame) continue;  // the boundary frames aside
      if (SilentFrame(f.samples, k)) continue;
      ++speech_frames;
      speech_kept += type == kFrameSpeech;
    } else {
      if (k > first_frame + kHangoverFrames) {
        ++pause_frames;
        pause_dropped += type != kFrameSpeech;
      }
      if (k > first_frame + kAdaptationFrames) {
        ++adapted_frames;
        adapted_dropped += type != kFrameSpeech;
      }
    }
  }
  const double speech_share = 100.0 * speech_kept / speech_frames;
  const double pause_share = 100.0 * pause_dropped / pause_frames;
  const double adapted_share = 100.0 * adapted_dropped / adapted_frames;
  std::cout << "speech frames coded as speech: " << speech_share << "%; pause frames sent as SID or "
            << "not at all: " << pause_share << "% after " << kHangoverFrames << " frames, "
            << adapted_share << "% after " << kAdaptationFrames << " frames; closest SID spacing "
            << min_spacing << " frames; frame types: " << r.frame_types[kFrameSpeech] << " speech, "
            << r.frame_types[kFrameSid] << " SID, " << r.frame_types[kFrameUntransmitted]
            << " untransmitted\n";
  EXPECT_GE(speech_share, 97.0);
  EXPECT_GE(pause_share, 75.0);
  EXPECT_GE(adapted_share, 90.0);
  EXPECT_GE(min_spacing, kMinSidSpacing);
  EXPECT_EQ(r.mismatched_frames, 0);  // encoder and decoder in step through every frame type
  EXPECT_EQ(r.division_faults, 0);
}

// Log power spectrum (dB) of a stretch, averaged over 256-point Hann frames.
std::vector<double> AverageSpectrumDb(const int16_t* x, long n) {
  constexpr int kSize = 256;
  std::vector<double> power(kSize / 2 + 1, 0.0);
  int frames = 0;
  for (long s = 0; s + kSize <= n; s += kSize / 2, ++frames) {
    for (int k = 0; k <= kSize / 2; ++k) {
      std::complex<double> acc = 0;
      for (int i = 0; i < kSize; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / kSize);
        acc += w * x[s + i] * std::polar(1.0, -2 * M_PI * k * i / kSize);
      }
      power[static_cast<size_t>(k)] += std::norm(acc);
    }
  }
  for (auto& p : power) p = 10 * std::log10(p / std::max(frames, 1) + 1e-3);
  return power;
}

TEST(DtxChain, ComfortNoiseMatchesTheLevelAndSpectrumOfThePauses) {
  const Fixture f;
  const ChainResult r = RunChain(f.samples, 1);
  for (const Segment& seg : f.segments) {
    if (seg.kind != "noise") continue;
    // The decoded output lags the input by 40 samples; skip the detector's
    // adaptation.
    const long from = seg.first + 80L * (kAdaptationFrames + 2);
    const long to = std::min<long>(seg.end, static_cast<long>(r.output.size()) - 40);
    const long n = to - from;
    ASSERT_GT(n, 800);
    const double in_db = 10 * std::log10(Energy(&f.samples[static_cast<size_t>(from)], static_cast<int>(n)));
    const double out_db = 10 * std::log10(Energy(&r.output[static_cast<size_t>(from + 40)], static_cast<int>(n)));
    const auto in_spectrum = AverageSpectrumDb(&f.samples[static_cast<size_t>(from)], n);
    const auto out_spectrum = AverageSpectrumDb(&r.output[static_cast<size_t>(from + 40)], n);
    // Envelope shape only (levels removed), 200..3400 Hz: outside it the
    // codec's own high-pass filters and the band edge shape the spectrum.
    double lsd = 0;
    int bins = 0;
    for (size_t k = 0; k < in_spectrum.size(); ++k) {
      const double hz = 4000.0 * static_cast<double>(k) / (in_spectrum.size() - 1);
      if (hz < 200 || hz > 3400) continue;
      const double d = (in_spectrum[k] - in_db) - (out_spectrum[k] - out_db);
      lsd += d * d;
      ++bins;
    }
    lsd = std::sqrt(lsd / bins);
    std::cout << "noise pause at " << seg.first << ": input " << in_db << " dB, comfort noise " << out_db
              << " dB, log-spectral distance of the envelopes " << lsd << " dB\n";
    // The comfort noise comes out about 3 dB under white input noise: the
    // SID energy is normalised by fixed factors against the analysis
    // window's energy (about 2 dB) and the 5-bit energy quantiser rounds
    // down (about 1 dB).
    EXPECT_NEAR(out_db, in_db, 3.5);
    EXPECT_LT(lsd, 2.5);
    // No click: no 10 ms frame of the comfort noise stands far above its level.
    for (long s = from; s + 80 <= to; s += 80)
      EXPECT_LT(10 * std::log10(Energy(&r.output[static_cast<size_t>(s + 40)], 80) + 1e-9), out_db + 6.0) << s;
  }
}

}  // namespace
}  // namespace g729
