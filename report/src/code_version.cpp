#include <algorithm>

#include "g729/report.h"

namespace g729::report {

Version CodeVersion(std::span<const int16_t> samples, bool vad, const std::function<bool()>& next_lost) {
  Version v;
  v.vad = vad;
  const size_t frames = (samples.size() + kFrameSamples - 1) / kFrameSamples;
  v.frames.reserve(frames);
  v.sent_bytes.reserve(frames);
  v.decoded.reserve(samples.size());
  Encoder encoder(vad);
  Decoder decoder;
  PcmFrame in{}, out{};
  PayloadFrame payload{};
  for (size_t s = 0; s < samples.size(); s += kFrameSamples) {
    const size_t count = std::min<size_t>(kFrameSamples, samples.size() - s);
    in.fill(0);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(s), count, in.begin());
    const size_t bytes = encoder.Encode(in, payload);
    // Only a sent frame can be lost: an untransmitted one never travels.
    if (bytes > 0 && next_lost && next_lost()) {
      decoder.DecodeLost(out);
      v.frames.push_back(FrameType::kLost);
    } else {
      decoder.Decode(std::span<const uint8_t>(payload.data(), bytes), out);
      v.frames.push_back(bytes == kSpeechPayloadBytes ? FrameType::kSpeech
                         : bytes == kSidPayloadBytes  ? FrameType::kSid
                                                      : FrameType::kUntransmitted);
    }
    v.sent_bytes.push_back(static_cast<uint8_t>(bytes));
    v.decoded.insert(v.decoded.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
  }
  v.encoder_events = encoder.TakeEvents();
  v.decoder_events = decoder.TakeEvents();
  return v;
}

}  // namespace g729::report
