// The fuzzers' input read as a stream: bytes and little-endian words, zeros
// once it runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteSource {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int16_t Word() {
    const int low = Byte();
    return static_cast<int16_t>(low | Byte() << 8);
  }
  // The next `n` bytes in a buffer of exactly their size, so that a read
  // past its end is caught.
  std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = Byte();
    return out;
  }
};
