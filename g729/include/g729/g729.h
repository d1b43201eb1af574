// G.729 Annex A speech codec with the Annex B voice-activity detector,
// discontinuous transmission and comfort noise: 8 kbit/s CS-ACELP on 10 ms
// frames of 80 16-bit samples at 8 kHz.
//
// An Encoder turns frames of speech into parameter records; PackFrame and
// UnpackFrame turn a record into the serial bitstream frame (one 16-bit word
// per bit) and back; a Decoder turns a record into 80 samples. Each object
// keeps all of its state and allocates only when it is constructed.
//
// Typical use, one frame at a time:
//
//   g729::Encoder enc;  g729::Decoder dec;
//   g729::EncoderParameters ep{};  g729::DecoderParameters dp{};
//   enc.Encode(pcm_in, ep, /*vad_enabled=*/true);
//   dec.Decode(ep, pcm_out);     // or pack, transmit, unpack, decode
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "g729/export.h"

namespace g729 {

inline constexpr int kFrameSamples = 80;
inline constexpr int kEncoderParameterWords = 12;
inline constexpr int kDecoderParameterWords = 13;
inline constexpr int kSerialFrameWords = 82;
inline constexpr int kLpCoefficientWords = 22;  // 11 Q12 coefficients for each 5 ms subframe
inline constexpr int kPostFilterHistoryWords = 10;

// Frame types, carried in word 0 of the encoder's record and word 1 of the
// decoder's.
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

// Word 0: frame type; words 1..11: the fields of a speech frame, or words
// 1..4 those of a SID frame.
using EncoderParameters = std::array<int16_t, kEncoderParameterWords>;
// Word 0: bad-frame flag; word 1: frame type; words 2..12: the fields (word
// 5 of a speech frame: parity-error flag once the frame has been read back).
using DecoderParameters = std::array<int16_t, kDecoderParameterWords>;
// Word 0: sync; word 1: number of bit words; words 2..81: bit words.
using SerialFrame = std::array<int16_t, kSerialFrameWords>;
using PcmFrame = std::array<int16_t, kFrameSamples>;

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

// Bitstream: fills the serial frame from the encoder's record. Returns false
// (after writing the sync word) for a frame type other than the three above.
bool PackFrame(std::span<const int16_t, kEncoderParameterWords> parameters,
               std::span<int16_t, kSerialFrameWords> serial);

// Fills word 1 and the field words of the decoder's record from the size word
// and bit words (bits[0] is the size word). Word 0 is not written.
void UnpackFrame(std::span<const int16_t> bits, std::span<int16_t, kDecoderParameterWords> parameters);

// The payload frame of an encoder's record; returns its size (10, 2 or 0),
// or nothing for an unknown frame type.
G729_EXPORT std::optional<size_t> PackPayload(std::span<const int16_t, kEncoderParameterWords> parameters,
                                              std::span<uint8_t, kMaxPayloadBytes> payload);

// The decoder's record of a payload frame as a receiver reads it: bad-frame
// flag 0, the frame type from the size, the fields, and in a speech frame the
// parity-error flag in word 5. kBadPayloadSize (record untouched) for a size
// other than 10, 2 or 0.
G729_EXPORT Status UnpackPayload(std::span<const uint8_t> payload,
                                 std::span<int16_t, kDecoderParameterWords> parameters);

// A payload frame as a serial frame (sync word, size word, one word per bit)
// and back. SerialToPayload takes the size word and bit words (bits[0] is the
// size word) and returns the payload size, or nothing when the size word is
// not 80, 16 or 0 or the words are too few; it does not judge bit words of 0
// (lost bits): the reader of a serial file does.
G729_EXPORT Status PayloadToSerial(std::span<const uint8_t> payload, std::span<int16_t, kSerialFrameWords> serial);
G729_EXPORT std::optional<size_t> SerialToPayload(std::span<const int16_t> bits,
                                                  std::span<uint8_t, kMaxPayloadBytes> payload);

// 1 when the parity bit does not match bits 7..2 of the first pitch index.
int16_t TestPitchParity(int16_t pitch_index, int16_t parity_bit);

// Parity bit of the first pitch index: odd parity over its bits 7..2.
int16_t PitchParity(int16_t pitch_index);

struct EncoderState;
struct DecoderState;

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

  // The parts one by one: the input high-pass filter; the analysis,
  // quantisers, voice-activity detector and speech buffer; the
  // discontinuous-transmission and comfort-noise state.
  void ResetInputFilter();
  void ResetCore();
  void ResetNoise();

  // The window of the speech buffer that receives the next frame's samples.
  // It stays at the same place for the encoder's lifetime.
  std::span<int16_t, kFrameSamples> InputFrame();

  // High-pass pre-processing (140 Hz) and halving, in place.
  void FilterInput(std::span<int16_t> samples);

  // Encodes the frame standing in InputFrame() (already filtered) and moves
  // the speech buffer on by one frame. Only vad_flag = 1 lets a frame become
  // SID or untransmitted; frame_number (1, 2, ... 32767, then 256 on) paces
  // the detector's start-up.
  void EncodeFrame(std::span<int16_t, kEncoderParameterWords> parameters, int16_t frame_number,
                   int16_t vad_flag);

  // Copies pcm into InputFrame(), filters it and encodes it, counting frames
  // itself.
  void Encode(std::span<const int16_t, kFrameSamples> pcm,
              std::span<int16_t, kEncoderParameterWords> parameters, bool vad_enabled);

  // The encoder's own reconstruction of the last frame: its excitation
  // through its quantised synthesis filter, before any post-filter. Computed
  // only while enabled (a diagnostic; coding does not need it).
  void EnableReconstruction(bool enabled);
  std::span<const int16_t, kFrameSamples> Reconstruction() const;

  CodecEvents TakeEvents();

 private:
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
  // The receiving chain for a decoder's record as it stands (bad-frame flag
  // included): decode, post-filter, post-process.
  void DecodeRecord(std::span<int16_t, kDecoderParameterWords> parameters, std::span<int16_t, kFrameSamples> pcm);

  // The parts one by one: the decoder proper; the post-filter; the output
  // high-pass filter; the comfort-noise state.
  void ResetCore();
  void ResetPostFilter();
  void ResetOutputFilter();
  void ResetNoise();

  // Decodes one record into 80 samples of synthesis (before post-filtering),
  // giving the interpolated LP filters and pitch delays of the two subframes
  // and the frame type it decoded by. lsf_erasure is added to the bad-frame
  // flag where the line spectral frequencies are decoded. The record may be
  // rewritten while a bad frame is concealed.
  void DecodeFrame(std::span<int16_t, kDecoderParameterWords> parameters,
                   std::span<int16_t, kFrameSamples> synthesis,
                   std::span<int16_t, kLpCoefficientWords> lp_coefficients,
                   std::span<int16_t, 2> pitch_delays, int16_t& frame_type,
                   int16_t lsf_erasure = 0);

  // Post-filters in place the frame at `frame`, whose 10 preceding words
  // hold the end of the previous frame's synthesis; then moves the last 10
  // words of the unfiltered frame into those history words. The long-term
  // stage runs only for speech frames.
  void PostFilter(int16_t* frame, std::span<const int16_t, kLpCoefficientWords> lp_coefficients,
                  std::span<const int16_t, 2> pitch_delays, int16_t frame_type);

  // High-pass post-processing (100 Hz) and doubling, in place.
  void FilterOutput(std::span<int16_t> samples);

  // The whole receiving chain for a record straight from an encoder:
  // bad-frame flag 0, decode, post-filter, post-process.
  void Decode(std::span<const int16_t, kEncoderParameterWords> encoded,
              std::span<int16_t, kFrameSamples> pcm);

  CodecEvents TakeEvents();

 private:
  std::unique_ptr<DecoderState> state_;
};

}  // namespace g729
