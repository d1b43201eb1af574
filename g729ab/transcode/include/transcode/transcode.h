// The transcoding pipeline: every 10 ms frame of the input's samples is
// encoded, packed into the serial bitstream frame, read back as a receiver
// would read it, decoded, post-filtered, post-processed and appended to the
// output file.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "g729/steps.h"

inline constexpr int FRAME_SAMPLES = g729::kFrameSamples;
inline constexpr int FRAME_BYTES = FRAME_SAMPLES * 2;
// Synthesis history kept just ahead of the synthesis frame for the post-filter.
inline constexpr int HISTORY_WORDS = g729::kPostFilterHistoryWords;

// The serial frame: sync word, size word, then one bit word per bit.
inline constexpr int SERIAL_WORDS = g729::kSerialFrameWords;
inline constexpr int16_t SERIAL_SYNC = g729::kSerialSync;
inline constexpr int16_t BIT_ONE_WORD = g729::kBitOne;
inline constexpr int16_t BIT_ZERO_WORD = g729::kBitZero;

inline constexpr int16_t FRAME_TYPE_UNTRANSMITTED = g729::kFrameUntransmitted;
inline constexpr int16_t FRAME_TYPE_SPEECH = g729::kFrameSpeech;
inline constexpr int16_t FRAME_TYPE_SID = g729::kFrameSid;

// Field widths in bits, in field order: the codec's frame layout.
inline constexpr const std::array<int, g729::kSpeechFieldCount>& SPEECH_FIELD_WIDTHS = g729::kSpeechFieldWidths;
inline constexpr const std::array<int, g729::kSidFieldCount>& SID_FIELD_WIDTHS = g729::kSidFieldWidths;

// 1 lets the encoder send SID and untransmitted frames; any other value codes
// every frame as speech.
extern int16_t VadFlag;

// The VAD value of a command-line text: its leading decimal integer (after
// blanks and an optional sign; 0 when there is none), cut to its low 16 bits
// and taken as signed. Defined for every text, however many digits it has.
int16_t ParseVadValue(const char* text);

// Fills the decoder's record from the serial frame: frame type and fields,
// bad-frame flag (word 0) when a bit word is 0, when the size word is 0 and
// the sync word is wrong, or when the size word is larger than the frame can
// hold; in a speech frame word 5 becomes the parity-error flag.
void ReadSerialFrame(std::span<int16_t, g729::kDecoderParameterWords> decoderParameters,
                     std::span<const int16_t, SERIAL_WORDS> serialFrame);

// Transcodes argv[1] into the output named from argv[0], the VAD value
// (argv[2] when argc is 3, else 1) and argv[1]. Returns 0 when the whole data
// chunk was transcoded and the output finished, else 1 (after a message on
// standard output when a file could not be read or written).
int TranscodeFile(int argc, char** argv);
