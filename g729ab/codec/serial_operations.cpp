#include <cstdio>
#include <cstdlib>

#include "codec/codec.h"

void PackFrame(std::span<const int16_t, g729::kEncoderParameterWords> parameters,
               std::span<int16_t, g729::kSerialFrameWords> serial) {
  if (g729::PackFrame(parameters, serial) != g729::Status::kOk) {
    std::printf("Unrecognized frame type\n");
    std::exit(-1);
  }
}

void UnpackFrame(std::span<const int16_t> bits, std::span<int16_t, g729::kDecoderParameterWords> parameters) {
  g729::UnpackFrame(bits, parameters);
}

int16_t TestPitchParity(int16_t pitchIndex, int16_t parityBit) { return g729::TestPitchParity(pitchIndex, parityBit); }
