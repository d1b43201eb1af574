#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "codec/codec.h"
#include "transcode/transcode.h"
#include "wave/wave_file_pair.h"

namespace {

// Samples are little-endian in the files; on a big-endian host each word's
// bytes are swapped after reading and before writing.
void ConvertLittleEndian(int16_t* samples, int count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < count; ++i) {
      const auto word = static_cast<uint16_t>(samples[i]);
      samples[i] = static_cast<int16_t>(static_cast<uint16_t>(word << 8 | word >> 8));
    }
  } else {
    (void)samples;
    (void)count;
  }
}

// The codec's parts in their reset state, in the order the codec expects;
// the loop's own arrays are cleared in between.
void ResetCodec(g729::EncoderParameters& encoderParameters,
                std::array<int16_t, HISTORY_WORDS + FRAME_SAMPLES>& decodedSpeech) {
  ResetEncoderInputFilter();
  ResetEncoder();
  encoderParameters.fill(0);
  ResetEncoderNoise();
  std::fill_n(decodedSpeech.begin(), HISTORY_WORDS, int16_t{0});
  LsfErasureFlag = 0;
  ResetDecoder();
  ResetPostFilterState();
  ResetDecoderOutputFilter();
  ResetDecoderNoise();
}

}  // namespace

int TranscodeFile(int argc, char** argv) {
  uint32_t BytesRead = 0;
  VadFlag = argc == 3 ? ParseVadValue(argv[2]) : int16_t{1};
  if (OpenWaveFilePair(argv, VadFlag) != 0) return 1;

  // The run's working set: fixed size, taken once, reused by every frame.
  g729::EncoderParameters EncoderParameters;
  g729::SerialFrame SerialFrame{};
  g729::DecoderParameters DecoderParameters{};
  std::array<int16_t, HISTORY_WORDS + FRAME_SAMPLES> DecodedSpeechBuffer{};
  std::array<int16_t, g729::kLpCoefficientWords> LpCoefficients{};
  std::array<int16_t, 2> PitchDelays{};
  int16_t DecodedFrameType = 0;
  int16_t FrameNumber = 0;

  ResetCodec(EncoderParameters, DecodedSpeechBuffer);
  int16_t* const synthesis = DecodedSpeechBuffer.data() + HISTORY_WORDS;

  // Only the data chunk is transcoded: reads stop at its declared end, or at
  // the end of the file when that comes first.
  const uint32_t dataBytes = WaveFilePair.inputChunk.cksize;
  const char* failure = nullptr;
  while (BytesRead < dataBytes) {
    char* const window = reinterpret_cast<char*>(EncoderInputFrame);
    const auto wanted = static_cast<int32_t>(std::min<uint32_t>(dataBytes - BytesRead, FRAME_BYTES));
    const int32_t n = mmioRead(WaveFilePair.inputFile, window, wanted);
    if (n < 0) {
      failure = "invalid Input File\r\n";
      break;
    }
    if (n == 0) break;
    std::memset(window + n, 0, static_cast<size_t>(FRAME_BYTES - n));  // a short last frame ends in silence
    ConvertLittleEndian(EncoderInputFrame, FRAME_SAMPLES);

    FrameNumber = FrameNumber == INT16_MAX ? int16_t{256} : static_cast<int16_t>(FrameNumber + 1);
    FilterEncoderInput(EncoderInputFrame, FRAME_SAMPLES);
    EncodeFrame(EncoderParameters, FrameNumber, VadFlag);
    PackFrame(EncoderParameters, SerialFrame);
    ReadSerialFrame(DecoderParameters, SerialFrame);
    DecodeFrame(DecoderParameters, synthesis, LpCoefficients, PitchDelays, &DecodedFrameType);
    ApplyPostFilter(synthesis, LpCoefficients, PitchDelays, DecodedFrameType);
    FilterDecoderOutput(synthesis, FRAME_SAMPLES);

    ConvertLittleEndian(synthesis, FRAME_SAMPLES);
    if (mmioWrite(WaveFilePair.outputFile, reinterpret_cast<const char*>(synthesis), FRAME_BYTES) != FRAME_BYTES) {
      failure = "invalid Output File\r\n";
      break;
    }
    BytesRead += static_cast<uint32_t>(n);
  }

  if (CloseWaveFilePair() != 0 && failure == nullptr) failure = "invalid Output File\r\n";
  if (failure != nullptr) {
    std::printf("%s", failure);
    return 1;
  }
  return BytesRead == WaveFilePair.inputChunk.cksize ? 0 : 1;
}
