// Reads the 16-bit samples of a test fixture WAV file and its segment list.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace g729::testing {

#ifdef G729_TEST_DATA_DIR
inline std::string FixturePath(const std::string& name) { return std::string(G729_TEST_DATA_DIR) + "/" + name; }
#endif

inline std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[pos + 4], 4);
    if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), &bytes[pos + 8], n * 2);
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return samples;
}

struct Segment {
  std::string kind;  // "speech", "silence" or "noise"
  long first = 0;    // first sample
  long end = 0;      // one past the last sample
};

inline std::vector<Segment> ReadSegments(const std::string& path) {
  std::ifstream in(path);
  std::vector<Segment> segments;
  Segment s;
  while (in >> s.kind >> s.first >> s.end) segments.push_back(s);
  return segments;
}

}  // namespace g729::testing
