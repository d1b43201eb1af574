// The C interface as a C program sees it, linked against the shared library:
// encode then decode gives exactly the samples g729ab writes; every argument
// is checked; a wrong size or a missing frame is concealed like a lost frame.
#include "g729/g729_c.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "g729/g729.h"
#include "wav_fixture.h"

extern "C" int c_header_round_trip(void);

namespace {

using Pcm = std::array<int16_t, G729_FRAME_SAMPLES>;

std::vector<int16_t> PaddedToFrames(std::vector<int16_t> samples) {
  samples.resize((samples.size() + G729_FRAME_SAMPLES - 1) / G729_FRAME_SAMPLES * G729_FRAME_SAMPLES, 0);
  return samples;
}

// g729ab run on `input` in a scratch directory, as a user runs it; returns
// the samples of the file it writes.
std::vector<int16_t> RunG729ab(const std::string& input, int vad) {
  char pattern[] = "/tmp/g729_c_interface_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    ADD_FAILURE() << "no scratch directory";
    return {};
  }
  const std::filesystem::path scratch(dir);
  std::filesystem::copy_file(input, scratch / "in.wav");
  const std::string vad_arg = std::to_string(vad);
  const pid_t child = fork();
  if (child == 0) {
    char name[] = "g729ab";
    char file[] = "in.wav";
    std::vector<char> value(vad_arg.begin(), vad_arg.end());
    value.push_back('\0');
    char* argv[] = {name, file, value.data(), nullptr};
    if (chdir(dir) != 0 || freopen("/dev/null", "w", stdout) == nullptr) _exit(99);
    execv(G729AB_EXECUTABLE, argv);
    _exit(98);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "g729ab status " << status;
  std::vector<int16_t> out = g729::testing::ReadWavSamples((scratch / ("g729ab_" + vad_arg + "_in.wav")).string());
  std::filesystem::remove_all(scratch);
  return out;
}

struct Transcript {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> pcm;
};

// Frame by frame through the C interface: encode, decode the payload frame.
Transcript EncodeDecode(const std::vector<int16_t>& samples, int vad) {
  g729_encoder* enc = g729_encoder_create(vad);
  g729_decoder* dec = g729_decoder_create();
  Transcript run;
  for (size_t start = 0; start < samples.size(); start += G729_FRAME_SAMPLES) {
    uint8_t frame[G729_MAX_FRAME_BYTES];
    const int bytes = g729_encode(enc, samples.data() + start, frame);
    EXPECT_TRUE(bytes == 10 || bytes == 2 || (vad && bytes == 0)) << bytes;
    run.bytes.insert(run.bytes.end(), frame, frame + std::max(bytes, 0));
    Pcm pcm;
    EXPECT_EQ(g729_decode(dec, frame, static_cast<size_t>(std::max(bytes, 0)), pcm.data()), G729_OK);
    run.pcm.insert(run.pcm.end(), pcm.begin(), pcm.end());
  }
  g729_encoder_destroy(enc);
  g729_decoder_destroy(dec);
  return run;
}

struct Recording {
  std::string path;
  int vad;
};

class MatchesG729abTest : public ::testing::TestWithParam<Recording> {};

TEST_P(MatchesG729abTest, EncodeThenDecodeGivesTheSamplesG729abWrites) {
  const Recording& r = GetParam();
  const std::vector<int16_t> expected = RunG729ab(r.path, r.vad);
  const std::vector<int16_t> samples = PaddedToFrames(g729::testing::ReadWavSamples(r.path));
  ASSERT_EQ(expected.size(), samples.size());
  const Transcript run = EncodeDecode(samples, r.vad);
  ASSERT_EQ(run.pcm.size(), expected.size());
  const auto first = std::mismatch(run.pcm.begin(), run.pcm.end(), expected.begin());
  EXPECT_TRUE(first.first == run.pcm.end()) << "first differing sample " << (first.first - run.pcm.begin());
  // With the detector off every frame is a speech frame.
  if (r.vad == 0) {
    EXPECT_EQ(run.bytes.size(), samples.size() / G729_FRAME_SAMPLES * G729_SPEECH_FRAME_BYTES);
  } else {
    EXPECT_LT(run.bytes.size(), samples.size() / G729_FRAME_SAMPLES * G729_SPEECH_FRAME_BYTES);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, MatchesG729abTest,
                         ::testing::Values(Recording{G729_SAMPLE_WAV, 0}, Recording{G729_SAMPLE_WAV, 1},
                                           Recording{g729::testing::FixturePath("pauses.wav"), 0},
                                           Recording{g729::testing::FixturePath("pauses.wav"), 1}),
                         [](const ::testing::TestParamInfo<Recording>& recording) {
                           return std::string(recording.index < 2 ? "Speech" : "Pauses") + "Vad" +
                                  std::to_string(recording.param.vad);
                         });

// The first two seconds of the sample, in frames.
std::vector<int16_t> SampleStart() {
  std::vector<int16_t> samples = g729::testing::ReadWavSamples(G729_SAMPLE_WAV);
  samples.resize(200 * G729_FRAME_SAMPLES);
  return samples;
}

TEST(CInterfaceTest, NullHandlesAndBuffersGetAnErrorCode) {
  g729_encoder* enc = g729_encoder_create(1);
  g729_decoder* dec = g729_decoder_create();
  ASSERT_NE(enc, nullptr);
  ASSERT_NE(dec, nullptr);
  const Pcm pcm_in{};
  uint8_t frame[G729_MAX_FRAME_BYTES] = {};
  Pcm pcm;
  EXPECT_EQ(g729_encode(nullptr, pcm_in.data(), frame), G729_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(g729_encode(enc, nullptr, frame), G729_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(g729_encode(enc, pcm_in.data(), nullptr), G729_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(g729_encoder_reset(nullptr), G729_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(g729_decoder_reset(nullptr), G729_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(g729_decode(dec, frame, sizeof frame, nullptr), G729_ERROR_NULL_ARGUMENT);
  g729_decode_lost(dec, nullptr);

  // A NULL decoder still leaves defined samples: silence.
  pcm.fill(1234);
  EXPECT_EQ(g729_decode(nullptr, frame, sizeof frame, pcm.data()), G729_ERROR_NULL_ARGUMENT);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
  pcm.fill(1234);
  g729_decode_lost(nullptr, pcm.data());
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));

  size_t speech_frames = 0;
  int has_sid = 0;
  EXPECT_EQ(g729_payload_split(12, nullptr, &has_sid), G729_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(g729_payload_split(12, &speech_frames, nullptr), G729_ERROR_NULL_ARGUMENT);
  g729_encoder_destroy(nullptr);
  g729_decoder_destroy(nullptr);
  g729_encoder_destroy(enc);
  g729_decoder_destroy(dec);
}

// Two decoders fed the same frames; at frame 100 one gets a bad frame, the
// other a lost frame. Their outputs agree, then and after.
TEST(CInterfaceTest, WrongSizesAndMissingFramesAreConcealedAsLostFrames) {
  const std::vector<int16_t> samples = SampleStart();
  const std::vector<uint8_t> arbitrary(64, 0xA5);
  struct Case {
    const uint8_t* frame;
    size_t bytes;
    int code;
  };
  const Case cases[] = {
      {arbitrary.data(), 1, G729_ERROR_FRAME_SIZE},  {arbitrary.data(), 3, G729_ERROR_FRAME_SIZE},
      {arbitrary.data(), 9, G729_ERROR_FRAME_SIZE},  {arbitrary.data(), 11, G729_ERROR_FRAME_SIZE},
      {arbitrary.data(), 12, G729_ERROR_FRAME_SIZE}, {arbitrary.data(), 20, G729_ERROR_FRAME_SIZE},
      {arbitrary.data(), 64, G729_ERROR_FRAME_SIZE}, {nullptr, 10, G729_ERROR_NULL_ARGUMENT},
      {nullptr, 2, G729_ERROR_NULL_ARGUMENT},        {nullptr, 7, G729_ERROR_FRAME_SIZE},
      {nullptr, SIZE_MAX, G729_ERROR_FRAME_SIZE},
  };
  for (const Case& c : cases) {
    g729_encoder* enc = g729_encoder_create(0);
    g729_decoder* bad = g729_decoder_create();
    g729_decoder* lost = g729_decoder_create();
    for (size_t start = 0, n = 0; start < samples.size(); start += G729_FRAME_SAMPLES, ++n) {
      uint8_t frame[G729_MAX_FRAME_BYTES];
      const int bytes = g729_encode(enc, samples.data() + start, frame);
      Pcm from_bad, from_lost;
      from_bad.fill(0x5555);
      if (n == 100) {
        EXPECT_EQ(g729_decode(bad, c.frame, c.bytes, from_bad.data()), c.code) << c.bytes;
        g729_decode_lost(lost, from_lost.data());
      } else {
        ASSERT_EQ(g729_decode(bad, frame, static_cast<size_t>(bytes), from_bad.data()), G729_OK);
        ASSERT_EQ(g729_decode(lost, frame, static_cast<size_t>(bytes), from_lost.data()), G729_OK);
      }
      ASSERT_EQ(from_bad, from_lost) << "size " << c.bytes << ", frame " << n;
    }
    g729_encoder_destroy(enc);
    g729_decoder_destroy(bad);
    g729_decoder_destroy(lost);
  }
}

TEST(CInterfaceTest, ArbitraryBitsDecodeToSamples) {
  g729_decoder* dec = g729_decoder_create();
  uint32_t state = 1;
  for (int n = 0; n < 500; ++n) {
    uint8_t frame[G729_MAX_FRAME_BYTES];
    for (uint8_t& b : frame) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(state >> 24);
    }
    Pcm pcm;
    const size_t bytes = n % 7 == 3 ? G729_SID_FRAME_BYTES : n % 11 == 5 ? 0 : G729_SPEECH_FRAME_BYTES;
    ASSERT_EQ(g729_decode(dec, frame, bytes, pcm.data()), G729_OK);
  }
  g729_decoder_destroy(dec);
}

TEST(CInterfaceTest, ResetGivesTheStateOfANewHandle) {
  const std::vector<int16_t> samples = SampleStart();
  const Transcript fresh = EncodeDecode(samples, 1);

  g729_encoder* enc = g729_encoder_create(1);
  g729_decoder* dec = g729_decoder_create();
  for (int pass = 0; pass < 2; ++pass) {
    Transcript run;
    for (size_t start = 0; start < samples.size(); start += G729_FRAME_SAMPLES) {
      uint8_t frame[G729_MAX_FRAME_BYTES];
      const int bytes = g729_encode(enc, samples.data() + start, frame);
      ASSERT_GE(bytes, 0);
      run.bytes.insert(run.bytes.end(), frame, frame + bytes);
      Pcm pcm;
      ASSERT_EQ(g729_decode(dec, frame, static_cast<size_t>(bytes), pcm.data()), G729_OK);
      run.pcm.insert(run.pcm.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(run.bytes, fresh.bytes) << "pass " << pass;
    EXPECT_EQ(run.pcm, fresh.pcm) << "pass " << pass;
    EXPECT_EQ(g729_encoder_reset(enc), G729_OK);
    EXPECT_EQ(g729_decoder_reset(dec), G729_OK);
  }
  g729_encoder_destroy(enc);
  g729_decoder_destroy(dec);
}

TEST(CInterfaceTest, SplitterAgreesWithTheLibrarysPayloadLayout) {
  std::vector<size_t> sizes(1001);
  for (size_t n = 0; n < sizes.size(); ++n) sizes[n] = n;
  sizes.push_back(SIZE_MAX);
  sizes.push_back(SIZE_MAX - 7);
  for (const size_t n : sizes) {
    size_t speech_frames = 99;
    int has_sid = 99;
    const int code = g729_payload_split(n, &speech_frames, &has_sid);
    const std::optional<g729::PayloadLayout> layout = g729::SplitPayload(n);
    if (!layout) {
      EXPECT_EQ(code, G729_ERROR_MALFORMED_PAYLOAD) << n;
      EXPECT_EQ(speech_frames, 0u);
      EXPECT_EQ(has_sid, 0);
      continue;
    }
    EXPECT_EQ(code, G729_OK) << n;
    EXPECT_EQ(speech_frames, layout->speech_frames) << n;
    EXPECT_EQ(has_sid, layout->sid ? 1 : 0) << n;
    EXPECT_EQ(speech_frames * G729_SPEECH_FRAME_BYTES + static_cast<size_t>(has_sid) * G729_SID_FRAME_BYTES, n);
  }
}

TEST(CInterfaceTest, MessagesAndVersion) {
  std::set<std::string> messages;
  for (const int code : {G729_OK, G729_ERROR_NULL_ARGUMENT, G729_ERROR_FRAME_SIZE, G729_ERROR_MALFORMED_PAYLOAD,
                         G729_ERROR_OUT_OF_MEMORY, G729_ERROR_INTERNAL, -1000}) {
    const char* text = g729_strerror(code);
    ASSERT_NE(text, nullptr);
    messages.insert(text);
  }
  EXPECT_EQ(messages.size(), 7u);  // one distinct text each
  EXPECT_STREQ(g729_version(), G729_PROJECT_VERSION);
}

// The header compiled as C99 (c_header_check.c): a C round trip through
// every function.
TEST(CInterfaceTest, HeaderServesACProgram) { EXPECT_EQ(c_header_round_trip(), 0); }

}  // namespace
