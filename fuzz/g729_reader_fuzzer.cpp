// Arbitrary bytes as a raw payload (.g729) file, with and without resync.
#include "frame_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzFrameReader(media::kPayloadFormat, data, size);
}
