// The C interface over the C++ payload face: each handle owns one
// g729::Encoder or g729::Decoder. No exception leaves this file: every entry
// catches at the boundary and turns what it caught into an error code.
#include "g729/g729_c.h"

#include <algorithm>
#include <new>
#include <span>

#include "g729/g729.h"

#ifndef G729_VERSION_STRING
#error "G729_VERSION_STRING must be defined by the build (the project version)"
#endif

struct g729_encoder {
  explicit g729_encoder(bool vad) : codec(vad) {}
  g729::Encoder codec;
};

struct g729_decoder {
  g729::Decoder codec;
};

namespace {

static_assert(G729_FRAME_SAMPLES == g729::kFrameSamples);
static_assert(G729_SPEECH_FRAME_BYTES == g729::kSpeechPayloadBytes);
static_assert(G729_SID_FRAME_BYTES == g729::kSidPayloadBytes);
static_assert(G729_MAX_FRAME_BYTES == g729::kMaxPayloadBytes);
static_assert(G729_OK == static_cast<int>(g729::Status::kOk));
static_assert(G729_ERROR_NULL_ARGUMENT == static_cast<int>(g729::Status::kNullArgument));
static_assert(G729_ERROR_FRAME_SIZE == static_cast<int>(g729::Status::kBadPayloadSize));
static_assert(G729_ERROR_MALFORMED_PAYLOAD == static_cast<int>(g729::Status::kMalformedPayload));
static_assert(G729_ERROR_OUT_OF_MEMORY == static_cast<int>(g729::Status::kOutOfMemory));

using PcmOut = std::span<int16_t, g729::kFrameSamples>;

void WriteSilence(int16_t* pcm) {
  if (pcm != nullptr) std::fill_n(pcm, g729::kFrameSamples, int16_t{0});
}

// Runs `body` (which returns an int code), turning any exception into a code.
template <typename Body>
int Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return G729_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    return G729_ERROR_INTERNAL;
  }
}

}  // namespace

extern "C" {

g729_encoder* g729_encoder_create(int vad) {
  try {
    return new g729_encoder(vad != 0);
  } catch (...) {
    return nullptr;
  }
}

void g729_encoder_destroy(g729_encoder* enc) { delete enc; }

int g729_encoder_reset(g729_encoder* enc) {
  if (enc == nullptr) return G729_ERROR_NULL_ARGUMENT;
  return Guarded([&] {
    enc->codec.Reset();
    return G729_OK;
  });
}

int g729_encode(g729_encoder* enc, const int16_t pcm[80], uint8_t frame[10]) {
  if (enc == nullptr || pcm == nullptr || frame == nullptr) return G729_ERROR_NULL_ARGUMENT;
  return Guarded([&] {
    const size_t bytes = enc->codec.Encode(std::span<const int16_t, g729::kFrameSamples>(pcm, g729::kFrameSamples),
                                           std::span<uint8_t, g729::kMaxPayloadBytes>(frame, g729::kMaxPayloadBytes));
    return static_cast<int>(bytes);
  });
}

g729_decoder* g729_decoder_create(void) {
  try {
    return new g729_decoder;
  } catch (...) {
    return nullptr;
  }
}

void g729_decoder_destroy(g729_decoder* dec) { delete dec; }

int g729_decoder_reset(g729_decoder* dec) {
  if (dec == nullptr) return G729_ERROR_NULL_ARGUMENT;
  return Guarded([&] {
    dec->codec.Reset();
    return G729_OK;
  });
}

int g729_decode(g729_decoder* dec, const uint8_t* frame, size_t bytes, int16_t pcm[80]) {
  if (dec == nullptr || pcm == nullptr) {
    WriteSilence(pcm);
    return G729_ERROR_NULL_ARGUMENT;
  }
  const int code = Guarded([&] {
    const PcmOut out(pcm, g729::kFrameSamples);
    if (frame == nullptr && bytes != 0) {
      // Sizes are judged first: a NULL frame of a wrong size is a wrong size.
      const bool size_ok = g729::PayloadFrameType(bytes).has_value();
      dec->codec.DecodeLost(out);
      return size_ok ? G729_ERROR_NULL_ARGUMENT : G729_ERROR_FRAME_SIZE;
    }
    return static_cast<int>(dec->codec.Decode(std::span<const uint8_t>(frame, frame == nullptr ? 0 : bytes), out));
  });
  // The decoder cannot fail on a frame; should it throw all the same, the
  // caller still gets defined samples.
  if (code == G729_ERROR_INTERNAL || code == G729_ERROR_OUT_OF_MEMORY) WriteSilence(pcm);
  return code;
}

void g729_decode_lost(g729_decoder* dec, int16_t pcm[80]) {
  if (dec == nullptr || pcm == nullptr) {
    WriteSilence(pcm);
    return;
  }
  const int code = Guarded([&] {
    dec->codec.DecodeLost(PcmOut(pcm, g729::kFrameSamples));
    return G729_OK;
  });
  if (code != G729_OK) WriteSilence(pcm);
}

int g729_payload_split(size_t bytes, size_t* speech_frames, int* has_sid) {
  if (speech_frames == nullptr || has_sid == nullptr) return G729_ERROR_NULL_ARGUMENT;
  const std::optional<g729::PayloadLayout> layout = g729::SplitPayload(bytes);
  *speech_frames = layout ? layout->speech_frames : 0;
  *has_sid = layout && layout->sid ? 1 : 0;
  return layout ? G729_OK : G729_ERROR_MALFORMED_PAYLOAD;
}

const char* g729_strerror(int code) {
  switch (code) {
    case G729_OK:
    case G729_ERROR_NULL_ARGUMENT:
    case G729_ERROR_FRAME_SIZE:
    case G729_ERROR_MALFORMED_PAYLOAD:
    case G729_ERROR_OUT_OF_MEMORY:
      return g729::StatusMessage(static_cast<g729::Status>(code));
    case G729_ERROR_INTERNAL:
      return "internal error in the codec library";
    default:
      return code > 0 ? "success" : "unknown error code";  // g729_encode returns sizes 10 and 2
  }
}

const char* g729_version(void) { return G729_VERSION_STRING; }

}  // extern "C"
