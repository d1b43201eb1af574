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

void ResetEncoderInputFilter() { g729::steps::ResetInputFilter(TheEncoder()); }

void ResetEncoder() {
  g729::steps::ResetCore(TheEncoder());
  EncoderInputFrame = g729::steps::InputFrame(TheEncoder()).data();
}

void ResetEncoderNoise() { g729::steps::ResetNoise(TheEncoder()); }
void ResetDecoder() { g729::steps::ResetCore(TheDecoder()); }
void ResetPostFilterState() { g729::steps::ResetPostFilter(TheDecoder()); }
void ResetDecoderOutputFilter() { g729::steps::ResetOutputFilter(TheDecoder()); }
void ResetDecoderNoise() { g729::steps::ResetNoise(TheDecoder()); }

void FilterEncoderInput(int16_t* samples, int count) {
  g729::steps::FilterInput(TheEncoder(), std::span<int16_t>(samples, static_cast<size_t>(count)));
  ReportEncoderEvents();
}

void EncodeFrame(std::span<int16_t, g729::kEncoderParameterWords> parameters, int16_t frameNumber,
                 int16_t vadFlag) {
  g729::steps::EncodeFrame(TheEncoder(), parameters, frameNumber, vadFlag);
  ReportEncoderEvents();
}

void DecodeFrame(std::span<int16_t, g729::kDecoderParameterWords> parameters, int16_t* synthesis,
                 std::span<int16_t, g729::kLpCoefficientWords> lpCoefficients,
                 std::span<int16_t, 2> pitchDelays, int16_t* frameType) {
  g729::steps::DecodeFrame(TheDecoder(), parameters, std::span<int16_t, g729::kFrameSamples>(synthesis, g729::kFrameSamples),
                           lpCoefficients, pitchDelays, *frameType, LsfErasureFlag);
  ReportDecoderEvents();
}

void ApplyPostFilter(int16_t* synthesis, std::span<const int16_t, g729::kLpCoefficientWords> lpCoefficients,
                     std::span<const int16_t, 2> pitchDelays, int16_t frameType) {
  g729::steps::PostFilter(TheDecoder(), synthesis, lpCoefficients, pitchDelays, frameType);
  ReportDecoderEvents();
}

void FilterDecoderOutput(int16_t* samples, int count) {
  g729::steps::FilterOutput(TheDecoder(), std::span<int16_t>(samples, static_cast<size_t>(count)));
  ReportDecoderEvents();
}
