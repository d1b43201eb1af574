// Helpers of the tests: RIFF/WAVE files built byte by byte, a scratch
// directory per test, and reading files back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace test_files {

inline std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
inline std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }

inline uint32_t ReadLe32(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + static_cast<size_t>(i)));
  return v;
}

// A chunk with its pad byte; `declared` overrides the size field.
inline std::string Chunk(const std::string& id, const std::string& body, int64_t declared = -1) {
  const auto size = declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared);
  return id + Le32(size) + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

inline std::string Riff(const std::string& form, const std::string& body) { return Chunk("RIFF", form + body); }

// The 16 format bytes of PCM.
inline std::string PcmFormat(uint16_t channels = 1, uint32_t rate = 8000, uint16_t bits = 16) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

inline std::string WaveFile(const std::string& samples, const std::string& after = "") {
  return Riff("WAVE", Chunk("fmt ", PcmFormat()) + Chunk("data", samples) + after);
}

// Voiced-like test signal: two harmonics of a slowly gliding pitch and a
// little noise, as 16-bit little-endian bytes.
inline std::string SpeechLikeBytes(size_t samples, unsigned seed = 1) {
  std::string out;
  unsigned state = seed;
  double phase = 0;
  for (size_t n = 0; n < samples; ++n) {
    phase += 2 * M_PI * (140.0 + 40.0 * std::sin(static_cast<double>(n) / 1600.0)) / 8000.0;
    state = state * 1103515245u + 12345u;
    const double noise = static_cast<double>((state >> 16) & 0x3ff) - 512.0;
    const double v = 6000 * std::sin(phase) + 3000 * std::sin(3 * phase + 0.5) + noise;
    out += Le16(static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return out;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares byte strings without printing them whole: the first difference.
inline ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
}

// Checks that a finished output's two size fields agree with its length.
inline void ExpectFinishedHeader(const std::string& out) {
  ASSERT_GE(out.size(), 44u);
  EXPECT_EQ(out.substr(0, 4), "RIFF");
  EXPECT_EQ(ReadLe32(out, 4), out.size() - 8);
  EXPECT_EQ(out.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(ReadLe32(out, 16), 16u);
  EXPECT_EQ(out.substr(36, 4), "data");
  EXPECT_EQ(ReadLe32(out, 40), out.size() - 44);
}

// A fresh directory that the test works in; removed afterwards.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "g729ab_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace test_files
