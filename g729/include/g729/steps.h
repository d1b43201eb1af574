// The codec step by step, for the console tool's codec layer and the
// library's own tests and benchmarks (not installed; library users have
// g729.h). The encoder fills a parameter record, which packs into a serial
// frame or a payload frame; a receiver reads a frame back into the decoder's
// record, which the decoder turns into synthesis, the post-filter filters and
// the output filter post-processes. Each stage of the encoder and the
// decoder can also be reset on its own.
//
// The operations work on the Encoder and Decoder objects of g729.h, so the
// tool and a library user run the one codec.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "g729/frame_layout.h"
#include "g729/g729.h"

namespace g729 {

inline constexpr int kLpCoefficientWords = 22;  // 11 Q12 coefficients for each 5 ms subframe
inline constexpr int kPostFilterHistoryWords = 10;

// The records: see frame_layout.h for where each word stands.
using EncoderParameters = std::array<int16_t, kEncoderParameterWords>;
using DecoderParameters = std::array<int16_t, kDecoderParameterWords>;

// Fills the serial frame from the encoder's record. Returns false (after
// writing the sync word) for a frame type other than the three of g729.h.
bool PackFrame(std::span<const int16_t, kEncoderParameterWords> parameters,
               std::span<int16_t, kSerialFrameWords> serial);

// Fills the frame type and the field words of the decoder's record from the
// size word and bit words (bits[0] is the size word). The bad-frame flag is
// not written, nor is the parity bit tested.
void UnpackFrame(std::span<const int16_t> bits, std::span<int16_t, kDecoderParameterWords> parameters);

// The payload frame of an encoder's record; returns its size (10, 2 or 0),
// or nothing for an unknown frame type.
std::optional<size_t> PackPayload(std::span<const int16_t, kEncoderParameterWords> parameters,
                                  std::span<uint8_t, kMaxPayloadBytes> payload);

// The decoder's record of a payload frame as a receiver reads it: bad-frame
// flag 0, the frame type from the size, the fields, and in a speech frame the
// parity-error flag. kBadPayloadSize (record untouched) for a size other
// than 10, 2 or 0.
Status UnpackPayload(std::span<const uint8_t> payload, std::span<int16_t, kDecoderParameterWords> parameters);

// Parity bit of the first pitch index: odd parity over its bits 7..2.
int16_t PitchParity(int16_t pitch_index);

// 1 when the parity bit does not match bits 7..2 of the first pitch index.
int16_t TestPitchParity(int16_t pitch_index, int16_t parity_bit);

// In the decoder's record of a speech frame, replaces the parity bit by the
// parity-error flag (TestPitchParity of the first pitch index); other frame
// types are left as they are.
void FlagParityError(std::span<int16_t, kDecoderParameterWords> parameters);

namespace steps {

// ---------------------------------------------------------------------------
// Encoder

// The parts of Encoder::Reset one by one: the input high-pass filter; the
// analysis, quantisers, voice-activity detector and speech buffer; the
// discontinuous-transmission and comfort-noise state.
void ResetInputFilter(Encoder& encoder);
void ResetCore(Encoder& encoder);
void ResetNoise(Encoder& encoder);

// The window of the speech buffer that receives the next frame's samples.
// It stays at the same place for the encoder's lifetime.
std::span<int16_t, kFrameSamples> InputFrame(Encoder& encoder);

// High-pass pre-processing (140 Hz) and halving, in place.
void FilterInput(Encoder& encoder, std::span<int16_t> samples);

// Encodes the frame standing in InputFrame() (already filtered) and moves
// the speech buffer on by one frame. Only vad_flag = 1 lets a frame become
// SID or untransmitted; frame_number (1, 2, ... 32767, then 256 on) paces
// the detector's start-up.
void EncodeFrame(Encoder& encoder, std::span<int16_t, kEncoderParameterWords> parameters,
                 int16_t frame_number, int16_t vad_flag);

// Copies pcm into InputFrame(), filters it and encodes it with the encoder's
// VAD setting, counting frames itself: what Encoder::Encode does before
// packing.
void EncodeRecord(Encoder& encoder, std::span<const int16_t, kFrameSamples> pcm,
                  std::span<int16_t, kEncoderParameterWords> parameters);

// The encoder's own reconstruction of the last frame: its excitation
// through its quantised synthesis filter, before any post-filter. Computed
// only while enabled (a diagnostic; coding does not need it).
void EnableReconstruction(Encoder& encoder, bool enabled);
std::span<const int16_t, kFrameSamples> Reconstruction(const Encoder& encoder);

// ---------------------------------------------------------------------------
// Decoder

// The parts of Decoder::Reset one by one: the decoder proper; the
// post-filter; the output high-pass filter; the comfort-noise state.
void ResetCore(Decoder& decoder);
void ResetPostFilter(Decoder& decoder);
void ResetOutputFilter(Decoder& decoder);
void ResetNoise(Decoder& decoder);

// Decodes one record into 80 samples of synthesis (before post-filtering),
// giving the interpolated LP filters and pitch delays of the two subframes
// and the frame type it decoded by. lsf_erasure is added to the bad-frame
// flag where the line spectral frequencies are decoded. The record may be
// rewritten while a bad frame is concealed.
void DecodeFrame(Decoder& decoder, std::span<int16_t, kDecoderParameterWords> parameters,
                 std::span<int16_t, kFrameSamples> synthesis,
                 std::span<int16_t, kLpCoefficientWords> lp_coefficients, std::span<int16_t, 2> pitch_delays,
                 int16_t& frame_type, int16_t lsf_erasure = 0);

// Post-filters in place the frame at `frame`, whose 10 preceding words
// hold the end of the previous frame's synthesis; then moves the last 10
// words of the unfiltered frame into those history words. The long-term
// stage runs only for speech frames.
void PostFilter(Decoder& decoder, int16_t* frame, std::span<const int16_t, kLpCoefficientWords> lp_coefficients,
                std::span<const int16_t, 2> pitch_delays, int16_t frame_type);

// High-pass post-processing (100 Hz) and doubling, in place.
void FilterOutput(Decoder& decoder, std::span<int16_t> samples);

// The whole receiving chain for a decoder's record as it stands (bad-frame
// flag included): decode, post-filter, post-process, in the decoder's own
// synthesis buffer.
void DecodeRecord(Decoder& decoder, std::span<int16_t, kDecoderParameterWords> parameters,
                  std::span<int16_t, kFrameSamples> pcm);

// The whole receiving chain for a record straight from an encoder: bad-frame
// flag 0, the parity tested, then DecodeRecord.
void DecodeEncoderRecord(Decoder& decoder, std::span<const int16_t, kEncoderParameterWords> encoded,
                         std::span<int16_t, kFrameSamples> pcm);

}  // namespace steps
}  // namespace g729
