// How the step-by-step interface (g729/steps.h) reaches the state inside the
// Encoder and Decoder objects of g729.h.
#pragma once

#include "g729/g729.h"

namespace g729::steps {

struct Access {
  static EncoderState& State(Encoder& encoder) { return *encoder.state_; }
  static const EncoderState& State(const Encoder& encoder) { return *encoder.state_; }
  static DecoderState& State(Decoder& decoder) { return *decoder.state_; }
};

}  // namespace g729::steps
