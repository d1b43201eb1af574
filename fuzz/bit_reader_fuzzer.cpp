// Arbitrary bytes as a serial bitstream (.bit) file, with and without resync.
#include "frame_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzFrameReader(media::kSerialFormat, data, size);
}
