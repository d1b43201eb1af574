#include "wave/wave_file_pair.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>

WaveFilePairRecord WaveFilePair;

namespace {

constexpr FOURCC kWave = mmioFOURCC("WAVE");
constexpr FOURCC kFormat = mmioFOURCC("fmt ");
constexpr FOURCC kData = mmioFOURCC("data");

bool SameFile(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int32_t Refuse(const char* message) {
  std::printf("%s", message);
  mmioClose(WaveFilePair.inputFile, 0);
  mmioClose(WaveFilePair.outputFile, 0);
  WaveFilePair.inputFile = nullptr;
  WaveFilePair.outputFile = nullptr;
  return 1;
}

// Finds the format chunk, takes its first 16 bytes (zeros where it is
// shorter), moves past all of it and finds the data chunk after it.
bool ReadInputHeader(std::array<char, FORMAT_CHUNK_BYTES>& format) {
  WaveFilePairRecord& pair = WaveFilePair;
  pair.inputRiffChunk = MMCKINFO{};
  pair.inputRiffChunk.fccType = kWave;
  if (mmioDescend(pair.inputFile, &pair.inputRiffChunk, nullptr, MMIO_FINDRIFF) != 0) return false;
  pair.inputChunk = MMCKINFO{};
  pair.inputChunk.ckid = kFormat;
  if (mmioDescend(pair.inputFile, &pair.inputChunk, &pair.inputRiffChunk, MMIO_FINDCHUNK) != 0) return false;
  format.fill(0);
  const auto wanted = static_cast<int32_t>(std::min<uint32_t>(pair.inputChunk.cksize, FORMAT_CHUNK_BYTES));
  if (mmioRead(pair.inputFile, format.data(), wanted) < 0) return false;
  if (mmioAscend(pair.inputFile, &pair.inputChunk, 0) != 0) return false;
  pair.inputChunk.ckid = kData;
  return mmioDescend(pair.inputFile, &pair.inputChunk, &pair.inputRiffChunk, MMIO_FINDCHUNK) == 0;
}

// "RIFF" 0 "WAVE", "fmt " 16 and the format bytes, then "data" 16: the sizes
// are set when the output is finished.
bool WriteOutputHeader(const std::array<char, FORMAT_CHUNK_BYTES>& format) {
  WaveFilePairRecord& pair = WaveFilePair;
  pair.outputRiffChunk = MMCKINFO{};
  pair.outputChunk = MMCKINFO{};
  pair.outputRiffChunk.fccType = kWave;
  pair.outputChunk.ckid = kFormat;
  pair.outputChunk.cksize = FORMAT_CHUNK_BYTES;
  bool written = mmioCreateChunk(pair.outputFile, &pair.outputRiffChunk, MMIO_CREATERIFF) == 0 &&
                 mmioCreateChunk(pair.outputFile, &pair.outputChunk, 0) == 0 &&
                 mmioWrite(pair.outputFile, format.data(), FORMAT_CHUNK_BYTES) == FORMAT_CHUNK_BYTES &&
                 mmioAscend(pair.outputFile, &pair.outputChunk, 0) == 0;
  pair.outputChunk.ckid = kData;  // its size stays 16 until the output is finished
  return written && mmioCreateChunk(pair.outputFile, &pair.outputChunk, 0) == 0;
}

}  // namespace

std::string OutputFileName(const char* programName, int16_t vadFlag, const char* inputName) {
  std::string name;
  name.reserve(NAME_BUFFER_BYTES);
  name.append(programName).append("_").append(std::to_string(vadFlag)).append("_").append(inputName);
  return name;
}

int32_t OpenWaveFilePair(char** argv, int16_t vadFlag) {
  const std::string inputName = argv[1];
  const std::string outputName = OutputFileName(argv[0], vadFlag, inputName.c_str());
  WaveFilePair.inputFile = nullptr;
  WaveFilePair.outputFile = nullptr;

  WaveFilePair.inputFile = mmioOpenA(inputName.c_str(), nullptr, MMIO_READ);
  std::array<char, FORMAT_CHUNK_BYTES> format{};
  if (WaveFilePair.inputFile == nullptr || !ReadInputHeader(format)) return Refuse("invalid Input File\r\n");

  // Creating the output cuts it to zero length: never when it is the input.
  if (SameFile(inputName.c_str(), outputName.c_str())) return Refuse("invalid Output File\r\n");
  WaveFilePair.outputFile = mmioOpenA(outputName.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
  if (WaveFilePair.outputFile == nullptr || !WriteOutputHeader(format)) return Refuse("invalid Output File\r\n");
  return 0;
}

int CloseWaveFilePair() {
  WaveFilePairRecord& pair = WaveFilePair;
  mmioClose(pair.inputFile, 0);
  const bool finished = mmioAscend(pair.outputFile, &pair.outputChunk, 0) == 0 &&
                        mmioAscend(pair.outputFile, &pair.outputRiffChunk, 0) == 0;
  const bool closed = mmioClose(pair.outputFile, 0) == 0;
  pair.inputFile = nullptr;
  pair.outputFile = nullptr;
  return finished && closed ? 0 : 1;
}
