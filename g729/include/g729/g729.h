// G.729 Annex A speech codec with the Annex B voice-activity detector,
// discontinuous transmission and comfort noise: 8 kbit/s CS-ACELP on 10 ms
// frames of 80 16-bit samples at 8 kHz.
//
// An Encoder turns each frame of speech into a payload frame as RTP carries
// it (payload type 18): 10 bytes of speech, 2 bytes of SID (a description of
// the background noise), or nothing; a Decoder turns payload frames, or the
// news that a frame was lost, back into 80 samples. Each object keeps all of
// its state and allocates only when it is constructed; objects are
// independent, one thread at a time on each.
//
// Typical use, one frame at a time:
//
//   g729::Encoder enc(/*vad=*/true);  g729::Decoder dec;
//   g729::PayloadFrame frame;
//   const size_t bytes = enc.Encode(pcm_in, frame);   // 10, 2 or 0
//   dec.Decode(std::span(frame.data(), bytes), pcm_out);
//   dec.DecodeLost(pcm_out);                          // a frame that never came
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "g729/export.h"

namespace g729 {

inline constexpr int kFrameSamples = 80;
inline constexpr int kSerialFrameWords = 82;
using PcmFrame = std::array<int16_t, kFrameSamples>;

// Frame types.
inline constexpr int16_t kFrameUntransmitted = 0;
inline constexpr int16_t kFrameSpeech = 1;
inline constexpr int16_t kFrameSid = 2;

// Serial frame words.
inline constexpr int16_t kSerialSync = 0x6B21;
inline constexpr int16_t kBitOne = 0x0081;
inline constexpr int16_t kBitZero = 0x007F;
inline constexpr int16_t kSpeechFrameBits = 80;
inline constexpr int16_t kSidFrameBits = 16;  // 15 parameter bits and one filler bit

// Payload frames, as RTP carries them (payload type 18): a speech frame is
// its 80 bits in field order, each field most significant bit first, 8 to a
// byte from the top bit of byte 0; a SID frame its 15 bits the same way and a
// zero bit; an untransmitted frame no bytes at all.
inline constexpr size_t kSpeechPayloadBytes = 10;
inline constexpr size_t kSidPayloadBytes = 2;
inline constexpr size_t kMaxPayloadBytes = kSpeechPayloadBytes;
using PayloadFrame = std::array<uint8_t, kMaxPayloadBytes>;

// Outcome of a library call; StatusMessage gives its text.
enum class Status : int {
  kOk = 0,
  kNullArgument = -1,     // a handle or buffer was missing
  kBadPayloadSize = -2,   // a payload frame of neither 10, 2 nor 0 bytes
  kMalformedPayload = -3, // an RTP payload of neither 10k nor 10k + 2 bytes
  kOutOfMemory = -4,
};
G729_EXPORT const char* StatusMessage(Status status);

// How an RTP payload of `bytes` bytes divides into frames: speech frames of 10
// bytes, then at most one SID frame of 2. Empty when no such division exists
// (the payload is malformed and none of it should be decoded).
struct PayloadLayout {
  size_t speech_frames = 0;
  bool sid = false;
};
G729_EXPORT std::optional<PayloadLayout> SplitPayload(size_t bytes);

// Frame type of a payload frame of `bytes` bytes; empty for any other size.
G729_EXPORT std::optional<int16_t> PayloadFrameType(size_t bytes);

// Word 0: sync; word 1: number of bit words; words 2..81: bit words.
using SerialFrame = std::array<int16_t, kSerialFrameWords>;

// A division whose operands fell outside its domain (numerator above the
// denominator, a negative operand, or a zero denominator).
struct ArithmeticFault {
  bool raised = false;
  bool by_zero = false;
  int16_t numerator = 0;
  int16_t denominator = 0;
};

// What the codec met while working on frames, since the last TakeEvents():
// how often the LSP stability rule had to correct the lowest or the highest
// line spectral frequency, how often the decoder's synthesis filter
// overflowed (the decoder then scales its excitation memory down by 4 and
// filters again, so its excitation leaves the encoder's), and a division
// fault, if any.
struct CodecEvents {
  int lsp_low_corrections = 0;
  int lsp_high_corrections = 0;
  int synthesis_overflows = 0;
  ArithmeticFault division;
};

// A payload frame as a serial frame (sync word, size word, one word per bit)
// and back. SerialToPayload takes the size word and bit words (bits[0] is the
// size word) and returns the payload size, or nothing when the size word is
// not 80, 16 or 0 or the words are too few; it does not judge bit words of 0
// (lost bits): the reader of a serial file does.
G729_EXPORT Status PayloadToSerial(std::span<const uint8_t> payload, std::span<int16_t, kSerialFrameWords> serial);
G729_EXPORT std::optional<size_t> SerialToPayload(std::span<const int16_t> bits,
                                                  std::span<uint8_t, kMaxPayloadBytes> payload);

struct EncoderState;
struct DecoderState;
namespace steps {
struct Access;  // the step-by-step interface's way in (g729/steps.h)
}

class Encoder {
 public:
  // vad: the detector, discontinuous transmission and comfort noise on.
  G729_EXPORT explicit Encoder(bool vad = false);
  G729_EXPORT ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Everything back to its initial state (the VAD setting stays).
  G729_EXPORT void Reset();

  void SetVad(bool vad) { vad_ = vad; }
  bool Vad() const { return vad_; }

  // Encodes one 10 ms frame into its payload frame; returns the payload's
  // size: 10 speech, 2 SID, 0 untransmitted.
  G729_EXPORT size_t Encode(std::span<const int16_t, kFrameSamples> pcm, std::span<uint8_t, kMaxPayloadBytes> payload);

  // What the encoder met since the last call.
  G729_EXPORT CodecEvents TakeEvents();

 private:
  friend struct steps::Access;
  std::unique_ptr<EncoderState> state_;
  bool vad_ = false;
};

class Decoder {
 public:
  G729_EXPORT Decoder();
  G729_EXPORT ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  G729_EXPORT void Reset();

  // Decodes one payload frame (10 bytes speech, 2 SID, 0 untransmitted) into
  // 80 post-filtered, post-processed samples. Any other size returns
  // kBadPayloadSize and the frame is concealed as a lost one (pcm is written).
  G729_EXPORT Status Decode(std::span<const uint8_t> payload, std::span<int16_t, kFrameSamples> pcm);
  // A frame lost in transit: concealed from what came before.
  G729_EXPORT void DecodeLost(std::span<int16_t, kFrameSamples> pcm);

  // What the decoder met since the last call.
  G729_EXPORT CodecEvents TakeEvents();

 private:
  friend struct steps::Access;
  std::unique_ptr<DecoderState> state_;
};

}  // namespace g729
