// The one encoder and the one decoder of the process, and the operations
// over them. Only this file holds codec state.
#include "codec/codec.h"

int16_t* EncoderInputFrame = nullptr;
int16_t LsfErasureFlag = 0;

namespace {

g729::Encoder& TheEncoder() {
  static g729::Encoder encoder;
  return encoder;
}

g729::Decoder& TheDecoder() {
  static g729::Decoder decoder;
  return decoder;
}

void ReportEncoderEvents() { ReportCodecEvents(TheEncoder().TakeEvents()); }
void ReportDecoderEvents() { ReportCodecEvents(TheDecoder().TakeEvents()); }

}  // namespace

void ResetEncoderInputFilter() { TheEncoder().ResetInputFilter(); }

void ResetEncoder() {
  TheEncoder().ResetCore();
  EncoderInputFrame = TheEncoder().InputFrame().data();
}

void ResetEncoderNoise() { TheEncoder().ResetNoise(); }
void ResetDecoder() { TheDecoder().ResetCore(); }
void ResetPostFilterState() { TheDecoder().ResetPostFilter(); }
void ResetDecoderOutputFilter() { TheDecoder().ResetOutputFilter(); }
void ResetDecoderNoise() { TheDecoder().ResetNoise(); }

void FilterEncoderInput(int16_t* samples, int count) {
  TheEncoder().FilterInput(std::span<int16_t>(samples, static_cast<size_t>(count)));
  ReportEncoderEvents();
}

void EncodeFrame(std::span<int16_t, g729::kEncoderParameterWords> parameters, int16_t frameNumber,
                 int16_t vadFlag) {
  TheEncoder().EncodeFrame(parameters, frameNumber, vadFlag);
  ReportEncoderEvents();
}

void DecodeFrame(std::span<int16_t, g729::kDecoderParameterWords> parameters, int16_t* synthesis,
                 std::span<int16_t, g729::kLpCoefficientWords> lpCoefficients,
                 std::span<int16_t, 2> pitchDelays, int16_t* frameType) {
  TheDecoder().DecodeFrame(parameters, std::span<int16_t, g729::kFrameSamples>(synthesis, g729::kFrameSamples),
                           lpCoefficients, pitchDelays, *frameType, LsfErasureFlag);
  ReportDecoderEvents();
}

void ApplyPostFilter(int16_t* synthesis, std::span<const int16_t, g729::kLpCoefficientWords> lpCoefficients,
                     std::span<const int16_t, 2> pitchDelays, int16_t frameType) {
  TheDecoder().PostFilter(synthesis, lpCoefficients, pitchDelays, frameType);
  ReportDecoderEvents();
}

void FilterDecoderOutput(int16_t* samples, int count) {
  TheDecoder().FilterOutput(std::span<int16_t>(samples, static_cast<size_t>(count)));
  ReportDecoderEvents();
}
