// Runs samples through the whole codec chain as the tool does (encode, pack,
// read back, decode, post-filter, post-process) and records, frame by frame,
// whether the decoder's synthesis equals the encoder's own reconstruction.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "g729/steps.h"

namespace g729::testing {

// Serial frame read back as a receiver does: bad-frame flag from lost bits,
// parity test of the first delay.
inline DecoderParameters ReadBack(const SerialFrame& serial) {
  DecoderParameters p{};
  UnpackFrame(std::span<const int16_t>(serial).subspan(1), p);
  p[kBadFrameWord] = 0;
  for (int i = 0; i < serial[1] && i < kSpeechFrameBits; ++i)
    if (serial[2 + i] == 0) p[kBadFrameWord] = 1;
  FlagParityError(p);
  return p;
}

struct ChainResult {
  int frames = 0;
  int mismatched_frames = 0;     // decoder synthesis != encoder reconstruction
  int overflow_frames = 0;       // frames in which the decoder rescaled its excitation
  int first_mismatch = -1;
  int first_overflow = -1;
  int division_faults = 0;
  int frame_types[3] = {0, 0, 0};
  std::vector<int16_t> output;   // post-processed decoder output
  std::vector<int16_t> types;    // frame type of every frame
};

inline ChainResult RunChain(const std::vector<int16_t>& input, int16_t vad_flag) {
  Encoder encoder;
  Decoder decoder;
  steps::EnableReconstruction(encoder, true);
  ChainResult r;
  EncoderParameters ep{};
  SerialFrame serial{};
  std::vector<int16_t> buffer(kPostFilterHistoryWords + kFrameSamples, 0);
  int16_t* frame = buffer.data() + kPostFilterHistoryWords;
  int16_t frame_number = 0;
  for (size_t start = 0; start + kFrameSamples <= input.size(); start += kFrameSamples) {
    auto window = steps::InputFrame(encoder);
    std::copy_n(input.begin() + static_cast<long>(start), kFrameSamples, window.begin());
    steps::FilterInput(encoder, window);
    frame_number = frame_number == 32767 ? int16_t{256} : static_cast<int16_t>(frame_number + 1);
    steps::EncodeFrame(encoder, ep, frame_number, vad_flag);
    EXPECT_TRUE(PackFrame(ep, serial));
    DecoderParameters dp = ReadBack(serial);
    EXPECT_EQ(dp[0], 0);
    std::array<int16_t, kLpCoefficientWords> lp{};
    std::array<int16_t, 2> delays{};
    int16_t type = -1;
    steps::DecodeFrame(decoder, dp, std::span<int16_t, kFrameSamples>(frame, kFrameSamples), lp, delays, type);
    const CodecEvents de = decoder.TakeEvents();
    const CodecEvents ee = encoder.TakeEvents();
    if (de.synthesis_overflows > 0) {
      ++r.overflow_frames;
      if (r.first_overflow < 0) r.first_overflow = r.frames;
    }
    if (!std::equal(frame, frame + kFrameSamples, steps::Reconstruction(encoder).begin())) {
      ++r.mismatched_frames;
      if (r.first_mismatch < 0) r.first_mismatch = r.frames;
    }
    if (type >= 0 && type <= 2) ++r.frame_types[type];
    r.types.push_back(ep[0]);
    steps::PostFilter(decoder, frame, lp, delays, type);
    steps::FilterOutput(decoder, std::span<int16_t>(frame, kFrameSamples));
    const CodecEvents pe = decoder.TakeEvents();
    r.division_faults += de.division.raised + ee.division.raised + pe.division.raised;
    r.output.insert(r.output.end(), frame, frame + kFrameSamples);
    ++r.frames;
  }
  return r;
}


}  // namespace g729::testing
