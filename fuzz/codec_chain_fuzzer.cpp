// Arbitrary bytes through the codec chain. The first byte picks the input:
// PCM frames (encoder, serial frame, read-back, decoder), decoder records
// (fields within their widths, any bad-frame and parity flags), or whole
// serial frames (any size word, lost and odd bit words, wrong sync words).
// No division fault may be reported, and frames straight from the encoder
// must come back intact.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_source.h"
#include "transcode/transcode.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "codec-chain fuzzer: %s\n", what);
  std::abort();
}

void CheckEvents(const g729::CodecEvents& events) {
  if (events.division.raised) Fail("division fault");
}

class Chain {
 public:
  void Decode(g729::DecoderParameters& parameters) {
    int16_t frameType = 0;
    int16_t* frame = speech_.data() + HISTORY_WORDS;
    g729::steps::DecodeFrame(decoder_, parameters, std::span<int16_t, FRAME_SAMPLES>(frame, FRAME_SAMPLES), lp_, delays_,
                         frameType);
    g729::steps::PostFilter(decoder_, frame, lp_, delays_, frameType);
    g729::steps::FilterOutput(decoder_, std::span<int16_t>(frame, FRAME_SAMPLES));
    CheckEvents(decoder_.TakeEvents());
  }

  void FromPcm(ByteSource& in) {
    encoder_.SetVad((in.Byte() & 1) != 0);
    while (!in.Empty()) {
      g729::PcmFrame pcm;
      for (int16_t& s : pcm) s = in.Word();
      g729::EncoderParameters encoded{};
      g729::steps::EncodeRecord(encoder_, pcm, encoded);
      CheckEvents(encoder_.TakeEvents());
      g729::SerialFrame serial{};
      if (!g729::PackFrame(encoded, serial)) Fail("unknown frame type from the encoder");
      g729::DecoderParameters parameters{};
      ReadSerialFrame(parameters, serial);
      if (parameters[0] != 0 || parameters[1] != encoded[0] ||
          (parameters[1] == FRAME_TYPE_SPEECH && parameters[5] != 0)) {
        Fail("an encoder frame did not come back intact");
      }
      Decode(parameters);
    }
  }

  void FromRecords(ByteSource& in) {
    while (!in.Empty()) {
      g729::DecoderParameters parameters{};
      parameters[0] = in.Byte() & 1;
      parameters[1] = static_cast<int16_t>(in.Byte() % 3);
      const auto widths = parameters[1] == FRAME_TYPE_SID ? std::span<const int>(SID_FIELD_WIDTHS)
                                                          : std::span<const int>(SPEECH_FIELD_WIDTHS);
      for (size_t f = 0; f < widths.size(); ++f) {
        parameters[f + 2] = static_cast<int16_t>(static_cast<uint16_t>(in.Word()) & ((1u << widths[f]) - 1));
      }
      Decode(parameters);
    }
  }

  void FromSerialFrames(ByteSource& in) {
    g729::DecoderParameters parameters{};
    while (!in.Empty()) {
      g729::SerialFrame serial{};
      serial[0] = in.Byte() & 1 ? SERIAL_SYNC : in.Word();
      const uint8_t size = in.Byte();
      constexpr int16_t kSizes[] = {0, 16, 80};
      serial[1] = size < 192 ? kSizes[size % 3] : static_cast<int16_t>(size - 200);
      for (int w = 2; w < SERIAL_WORDS; ++w) {
        const uint8_t b = in.Byte();
        serial[w] = b < 120 ? BIT_ONE_WORD : b < 240 ? BIT_ZERO_WORD : b < 250 ? 0 : static_cast<int16_t>(b);
      }
      ReadSerialFrame(parameters, serial);
      Decode(parameters);
    }
  }

 private:
  g729::Encoder encoder_;
  g729::Decoder decoder_;
  std::array<int16_t, HISTORY_WORDS + FRAME_SAMPLES> speech_{};
  std::array<int16_t, g729::kLpCoefficientWords> lp_{};
  std::array<int16_t, 2> delays_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ByteSource in{data + 1, size - 1};
  Chain chain;
  switch (data[0] % 3) {
    case 0:
      chain.FromPcm(in);
      break;
    case 1:
      chain.FromRecords(in);
      break;
    default:
      chain.FromSerialFrames(in);
      break;
  }
  return 0;
}
