// The codec as the transcoding loop sees it: process-wide operations over one
// encoder and one decoder, called in a fixed order (resets once, then per
// frame: input filter, encode, pack, unpack, decode, post-filter, output
// filter). After each operation the lines the codec reports are printed on
// standard output; a division fault ends the process with status 1.
#pragma once

#include <cstdint>
#include <span>

#include "g729/steps.h"

// The 80-word window of the encoder's speech buffer that receives the next
// frame's samples. Set by ResetEncoder; it does not move afterwards.
extern int16_t* EncoderInputFrame;
// Added to the bad-frame flag where the decoder decodes the line spectral
// parameters of a speech frame.
extern int16_t LsfErasureFlag;

void ResetEncoderInputFilter();
void ResetEncoder();
void ResetEncoderNoise();
void ResetDecoder();
void ResetPostFilterState();
void ResetDecoderOutputFilter();
void ResetDecoderNoise();

// Pre-processes count samples in place.
void FilterEncoderInput(int16_t* samples, int count);
// Encodes the frame in EncoderInputFrame; only vadFlag 1 lets a frame become
// SID or untransmitted.
void EncodeFrame(std::span<int16_t, g729::kEncoderParameterWords> parameters, int16_t frameNumber,
                 int16_t vadFlag);

// Writes the serial frame of the parameters. An unknown frame type prints
// "Unrecognized frame type\n" and ends the process with status -1.
void PackFrame(std::span<const int16_t, g729::kEncoderParameterWords> parameters,
               std::span<int16_t, g729::kSerialFrameWords> serial);
// Sets the frame type and the field words from the serial frame's size word
// and bit words (bits[0] is the size word).
void UnpackFrame(std::span<const int16_t> bits, std::span<int16_t, g729::kDecoderParameterWords> parameters);
// 0 when the parity bit matches bits 7..2 of the pitch index, else 1.
int16_t TestPitchParity(int16_t pitchIndex, int16_t parityBit);

// Decodes the record into the 80 words at synthesis and gives what the
// post-filter needs.
void DecodeFrame(std::span<int16_t, g729::kDecoderParameterWords> parameters, int16_t* synthesis,
                 std::span<int16_t, g729::kLpCoefficientWords> lpCoefficients,
                 std::span<int16_t, 2> pitchDelays, int16_t* frameType);
// Post-filters in place the 80 words at synthesis, reading and updating the
// 10 history words just before them.
void ApplyPostFilter(int16_t* synthesis, std::span<const int16_t, g729::kLpCoefficientWords> lpCoefficients,
                     std::span<const int16_t, 2> pitchDelays, int16_t frameType);
// Post-processes count samples in place.
void FilterDecoderOutput(int16_t* samples, int count);

// Prints the lines for what the codec reported; ends the process with status 1
// after a division fault.
void ReportCodecEvents(const g729::CodecEvents& events);
