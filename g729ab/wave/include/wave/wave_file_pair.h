// The input WAV file of a run and the output WAV file it is transcoded into.
// The output is named "<program>_<vad>_<input>" from the name the program was
// invoked by, the VAD value and the input's name, each unchanged; it carries
// the input's 16 format bytes and one data chunk. Both files are left at the
// first byte of their sample data for the frame loop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mmio.h"

// Room the name buffers are given up front; longer names get the room they need.
inline constexpr int NAME_BUFFER_BYTES = 256;
// Format bytes carried from the input to the output.
inline constexpr int FORMAT_CHUNK_BYTES = 16;

struct WaveFilePairRecord {
  HMMIO inputFile = nullptr;
  HMMIO outputFile = nullptr;
  MMCKINFO inputRiffChunk;
  MMCKINFO inputChunk;  // the format chunk, then the data chunk (its size stays valid after closing)
  MMCKINFO outputRiffChunk;
  MMCKINFO outputChunk;  // the format chunk, then the data chunk
};

// The one open pair of the process.
extern WaveFilePairRecord WaveFilePair;

// "<program>_<vad>_<input>".
std::string OutputFileName(const char* programName, int16_t vadFlag, const char* inputName);

// Opens argv[1] (a RIFF file of form "WAVE" with a "fmt " chunk and, after
// it, a "data" chunk), creates the output named from argv[0], vadFlag and
// argv[1] with its 44-byte header, and leaves both files at their sample
// data. Returns 0, or 1 after printing "invalid Input File\r\n" or
// "invalid Output File\r\n"; on failure nothing stays open and no output is
// created for an input that is refused.
int32_t OpenWaveFilePair(char** argv, int16_t vadFlag);

// Closes the input and finishes the output: its data and RIFF sizes are set
// from what was appended. Returns 0, or 1 when the output could not be
// finished. Call only after OpenWaveFilePair returned 0.
int CloseWaveFilePair();
