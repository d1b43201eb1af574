// Running g729 commands in-process in a scratch directory, and the files
// the tests make and read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "media/byte_io.h"
#include "media/sound.h"
#include "test_files.h"

namespace tool_test {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline const cli::Command kCommands[] = {cli::kEncodeCommand, cli::kDecodeCommand, cli::kTranscodeCommand,
                                         cli::kInfoCommand, cli::kReportCommand};

inline Outcome RunTool(const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out, err;
  cli::Console console{out, err, terminal};
  Outcome outcome;
  outcome.status = cli::Run(kCommands, args, console);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The 8 kHz mono samples of a sound file as the tool reads it.
inline std::vector<int16_t> ReadSamples(const std::filesystem::path& path) {
  const auto source = media::OpenFileSource(path);
  media::SoundReader reader(*source);
  std::vector<int16_t> samples;
  std::vector<int16_t> block(4096);
  while (const size_t n = reader.Read(block)) samples.insert(samples.end(), block.begin(), block.begin() + n);
  return samples;
}

inline void WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
  const std::vector<uint8_t> bytes = media::EncodeSound(samples, media::SoundContainer::kWav);
  WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// g729ab's voiced-like test signal (two harmonics of a gliding pitch and a
// little noise) as samples.
inline std::vector<int16_t> SpeechLike(size_t count, unsigned seed = 1) {
  const std::string bytes = test_files::SpeechLikeBytes(count, seed);
  std::vector<int16_t> out(count);
  for (size_t n = 0; n < count; ++n) {
    out[n] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * n]) | static_cast<uint8_t>(bytes[2 * n + 1]) << 8);
  }
  return out;
}

// Each test in a fresh directory of its own, which becomes the working directory.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() / ("g729_tool_test_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // Names in the scratch directory, hidden temporary files included.
  static std::vector<std::string> Listing(const std::filesystem::path& directory = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace tool_test
