// g729's files against g729ab: the .bit file holds the serial frames of
// g729ab's frame loop, decoding and transcoding give g729ab's samples, the
// .g729 file holds the encoder's payload frames; and audio that is not 8 kHz
// mono is transcoded within 0.5 dB log-spectral distance of the original.
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>

#include "codec/codec.h"
#include "g729/quality.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;

std::string Le16(int16_t word) {
  const auto w = static_cast<uint16_t>(word);
  return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

// The serial frames of g729ab's frame loop over `samples`: its resets, then
// per frame (the last padded with zeros) input filter, encode, pack.
std::string G729abSerialFrames(const std::vector<int16_t>& samples, int16_t vad) {
  ResetEncoderInputFilter();
  ResetEncoder();
  ResetEncoderNoise();
  g729::EncoderParameters parameters{};
  g729::SerialFrame serial{};
  std::string bytes;
  int16_t frame_number = 0;
  for (size_t i = 0; i < samples.size(); i += g729::kFrameSamples) {
    const size_t n = std::min<size_t>(g729::kFrameSamples, samples.size() - i);
    std::fill_n(EncoderInputFrame, g729::kFrameSamples, int16_t{0});
    std::copy_n(samples.begin() + static_cast<ptrdiff_t>(i), n, EncoderInputFrame);
    frame_number = frame_number == INT16_MAX ? int16_t{256} : static_cast<int16_t>(frame_number + 1);
    FilterEncoderInput(EncoderInputFrame, g729::kFrameSamples);
    EncodeFrame(parameters, frame_number, vad);
    PackFrame(parameters, serial);
    for (int w = 0; w < 2 + serial[1]; ++w) bytes += Le16(serial[static_cast<size_t>(w)]);
  }
  return bytes;
}

// The samples the g729ab executable writes for `input` (in the working directory).
std::vector<int16_t> G729abDecoded(const std::string& input, int vad) {
  const std::string vad_text = std::to_string(vad);
  std::vector<std::string> words = {"g729ab", input, vad_text};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(G729AB_EXECUTABLE, argv.data());
    _exit(98);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "g729ab " << input << " " << vad;
  return ReadSamples("g729ab_" + vad_text + "_" + input);
}

struct Input {
  const char* label;
  std::vector<int16_t> (*samples)();
};

std::vector<int16_t> Sample() { return ReadSamples(G729_SAMPLE); }
// 12 frames and 41 samples: a last partial frame.
std::vector<int16_t> ShortSignal() { return SpeechLike(12 * 80 + 41, 5); }

class AgainstG729ab : public ScratchTest, public ::testing::WithParamInterface<std::tuple<Input, int>> {};

TEST_P(AgainstG729ab, EncodeDecodeAndTranscodeMatchG729ab) {
  const auto& [input, vad] = GetParam();
  const std::vector<int16_t> samples = input.samples();
  WriteWav("x.wav", samples);
  std::vector<std::string> encode = {"encode", "x.wav", "y.bit"};
  std::vector<std::string> transcode = {"transcode", "x.wav", "t.wav"};
  if (vad == 1) {
    encode.push_back("--vad");
    transcode.push_back("--vad");
  }
  ASSERT_EQ(RunTool(encode).status, 0);
  EXPECT_TRUE(ReadBytes("y.bit") == G729abSerialFrames(samples, static_cast<int16_t>(vad)));

  ASSERT_EQ(RunTool({"decode", "y.bit", "z.wav"}).status, 0);
  const std::vector<int16_t> reference = G729abDecoded("x.wav", vad);
  ASSERT_EQ(reference.size() % g729::kFrameSamples, 0u);
  EXPECT_TRUE(ReadSamples("z.wav") == reference);

  ASSERT_EQ(RunTool(transcode).status, 0);
  const std::vector<int16_t> heard = ReadSamples("t.wav");
  ASSERT_EQ(heard.size(), samples.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), reference.begin()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, AgainstG729ab,
                         ::testing::Combine(::testing::Values(Input{"sample", Sample}, Input{"short", ShortSignal}),
                                            ::testing::Values(0, 1)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).label) + "_vad" +
                                  std::to_string(std::get<1>(test.param));
                         });

class PayloadFile : public ScratchTest {};

TEST_F(PayloadFile, HoldsTheEncodersPayloadFramesAndDecodesLikeTheSerialFile) {
  const std::vector<int16_t> samples = Sample();
  WriteWav("x.wav", samples);
  ASSERT_EQ(RunTool({"encode", "x.wav", "y.g729"}).status, 0);
  ASSERT_EQ(RunTool({"encode", "x.wav", "y.bit"}).status, 0);

  g729::Encoder encoder(false);
  std::string expected;
  for (size_t i = 0; i < samples.size(); i += g729::kFrameSamples) {
    g729::PcmFrame pcm{};
    std::copy_n(samples.begin() + static_cast<ptrdiff_t>(i), std::min<size_t>(80, samples.size() - i), pcm.begin());
    g729::PayloadFrame payload{};
    ASSERT_EQ(encoder.Encode(pcm, payload), g729::kSpeechPayloadBytes);
    expected.append(payload.begin(), payload.end());
  }
  EXPECT_TRUE(ReadBytes("y.g729") == expected);

  ASSERT_EQ(RunTool({"decode", "y.g729", "a.wav"}).status, 0);
  ASSERT_EQ(RunTool({"decode", "y.bit", "b.wav"}).status, 0);
  EXPECT_TRUE(ReadBytes("a.wav") == ReadBytes("b.wav"));
}

// Writes the 8 kHz mono samples as another rate, channel count and depth.
void WriteConverted(const std::string& path, const std::vector<int16_t>& samples, media::SoundOutputFormat format) {
  std::vector<float> mono(samples.size());
  std::transform(samples.begin(), samples.end(), mono.begin(), [](int16_t s) { return s / 32768.0f; });
  const std::vector<float> resampled = media::Resample(mono, 8000, format.sample_rate);
  // Two channels of different gains whose mean is the original.
  const float gains[2] = {0.75f, 1.25f};
  std::vector<float> interleaved;
  for (float s : resampled) {
    for (int c = 0; c < format.channels; ++c) interleaved.push_back(format.channels == 1 ? s : s * gains[c]);
  }
  media::AtomicFileSink file(path);
  media::SoundWriter writer(file, format);
  writer.Write(interleaved);
  writer.Finish();
  file.Commit();
}

// The codec turns the smallest change of its input into a different choice
// of excitation: one LSB of dither on the 8 kHz original already puts its
// transcode about 6.6 dB (log-spectral distance) from the undithered one. So
// "within 0.5 dB of transcoding the original directly" is measured two ways:
// against the original, the converted file's transcode is within 0.5 dB of
// the direct transcode's distance; and the two transcodes are no further
// apart than one LSB of dither makes them, plus 0.5 dB.
class ConvertedInput : public ScratchTest, public ::testing::WithParamInterface<media::SoundOutputFormat> {};

TEST_P(ConvertedInput, TranscodesWithinHalfADecibelOfTheOriginal) {
  // The quality benchmark's log-spectral distance, without lag alignment.
  const auto LogSpectralDistance = [](const std::vector<int16_t>& x, const std::vector<int16_t>& y) {
    return g729::quality::Compare(x, y, media::kCodecRate, /*max_lag=*/0).lsd_db;
  };
  const media::SoundOutputFormat format = GetParam();
  const std::vector<int16_t> original = Sample();
  std::vector<int16_t> dithered = original;
  unsigned state = 1;
  for (int16_t& v : dithered) {
    state = state * 1103515245u + 12345u;
    v = static_cast<int16_t>(std::clamp<int>(v + ((state >> 16) & 1 ? 1 : -1), -32768, 32767));
  }
  WriteWav("original.wav", original);
  WriteWav("dithered.wav", dithered);
  const std::string converted = format.container == media::SoundContainer::kFlac ? "converted.flac" : "converted.wav";
  WriteConverted(converted, original, format);

  ASSERT_EQ(RunTool({"transcode", "original.wav", "direct.wav"}).status, 0);
  ASSERT_EQ(RunTool({"transcode", "dithered.wav", "dithered_heard.wav"}).status, 0);
  const Outcome run = RunTool({"transcode", converted, "heard.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("resampled to 8000 Hz mono"), std::string::npos) << run.err;

  const std::vector<int16_t> direct = ReadSamples("direct.wav");
  const std::vector<int16_t> heard = ReadSamples("heard.wav");
  EXPECT_EQ(heard.size(), direct.size());
  const double direct_distance = LogSpectralDistance(original, direct);
  const double heard_distance = LogSpectralDistance(original, heard);
  EXPECT_LT(std::abs(heard_distance - direct_distance), 0.5) << direct_distance << " " << heard_distance;
  const double apart = LogSpectralDistance(direct, heard);
  const double dither_apart = LogSpectralDistance(direct, ReadSamples("dithered_heard.wav"));
  EXPECT_LT(apart, dither_apart + 0.5) << apart << " " << dither_apart;
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertedInput,
                         ::testing::Values(media::SoundOutputFormat{media::SoundContainer::kWav, 44100, 2, 24},
                                           media::SoundOutputFormat{media::SoundContainer::kFlac, 16000, 1, 16}),
                         [](const auto& test) {
                           return test.param.container == media::SoundContainer::kFlac ? "Flac16k" : "Wav44kStereo24";
                         });

}  // namespace
