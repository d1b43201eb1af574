#include <algorithm>

#include "codec/codec.h"
#include "transcode/transcode.h"

void ReadSerialFrame(std::span<int16_t, g729::kDecoderParameterWords> decoderParameters,
                     std::span<const int16_t, SERIAL_WORDS> serialFrame) {
  constexpr int kMaxBitWords = SERIAL_WORDS - 2;
  UnpackFrame(serialFrame.subspan<1>(), decoderParameters);

  int16_t& badFrame = decoderParameters[g729::kBadFrameWord];
  badFrame = 0;
  const int16_t size = serialFrame[1];
  if (size != 0) {
    // Every counted bit word is looked at; a 0 stands for a lost bit. A size
    // beyond the frame's room cannot come from a sender: the frame is bad.
    if (size > kMaxBitWords) badFrame = 1;
    const int count = std::min<int>(size, kMaxBitWords);
    for (int i = 0; i < count; ++i) {
      if (serialFrame[2 + i] == 0) badFrame = 1;
    }
  } else if (serialFrame[0] != SERIAL_SYNC) {
    badFrame = 1;
  }

  g729::FlagParityError(decoderParameters);
}
