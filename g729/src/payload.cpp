// Payload frames: the bits of the serial frame packed 8 to a byte, most
// significant bit first, as RTP carries them. The field layout is the serial
// frame's, so a payload frame is the serial frame's bit words turned into
// bits: packing and unpacking go through the serial packer and unpacker.
#include <algorithm>

#include "g729/steps.h"

namespace g729 {

const char* StatusMessage(Status status) {
  switch (status) {
    case Status::kOk:
      return "success";
    case Status::kNullArgument:
      return "a handle or buffer is missing";
    case Status::kBadPayloadSize:
      return "a payload frame must be 10 (speech), 2 (SID) or 0 (untransmitted) bytes";
    case Status::kMalformedPayload:
      return "an RTP payload must be 10 bytes a speech frame, then at most one 2-byte SID frame";
    case Status::kOutOfMemory:
      return "out of memory";
    case Status::kUnknownFrameType:
      return "a parameter record of an unknown frame type";
  }
  return "unknown status";
}

std::optional<PayloadLayout> SplitPayload(size_t bytes) {
  const size_t rest = bytes % kSpeechPayloadBytes;
  if (rest != 0 && rest != kSidPayloadBytes) return std::nullopt;
  return PayloadLayout{bytes / kSpeechPayloadBytes, rest == kSidPayloadBytes};
}

std::optional<int16_t> PayloadFrameType(size_t bytes) {
  switch (bytes) {
    case kSpeechPayloadBytes:
      return kFrameSpeech;
    case kSidPayloadBytes:
      return kFrameSid;
    case 0:
      return kFrameUntransmitted;
    default:
      return std::nullopt;
  }
}

Status PayloadToSerial(std::span<const uint8_t> payload, std::span<int16_t, kSerialFrameWords> serial) {
  if (!PayloadFrameType(payload.size())) return Status::kBadPayloadSize;
  const size_t bits = payload.size() * 8;  // a SID frame's 16th bit is its filler zero
  serial[0] = kSerialSync;
  serial[1] = static_cast<int16_t>(bits);
  for (size_t i = 0; i < bits; ++i) {
    const bool one = (payload[i / 8] >> (7 - i % 8)) & 1;
    serial[2 + i] = one ? kBitOne : kBitZero;
  }
  return Status::kOk;
}

std::optional<size_t> SerialToPayload(std::span<const int16_t> bits, std::span<uint8_t, kMaxPayloadBytes> payload) {
  if (bits.empty()) return std::nullopt;
  const int16_t size = bits[0];
  if (size != kSpeechFrameBits && size != kSidFrameBits && size != 0) return std::nullopt;
  if (bits.size() < 1u + static_cast<size_t>(size)) return std::nullopt;
  const size_t bytes = static_cast<size_t>(size) / 8;
  std::fill_n(payload.begin(), bytes, uint8_t{0});
  for (int i = 0; i < size; ++i) {
    if (bits[1 + i] == kBitOne) payload[i / 8] = static_cast<uint8_t>(payload[i / 8] | (0x80 >> (i % 8)));
  }
  return bytes;
}

std::optional<size_t> PackPayload(std::span<const int16_t, kEncoderParameterWords> parameters,
                                  std::span<uint8_t, kMaxPayloadBytes> payload) {
  SerialFrame serial{};
  if (PackFrame(parameters, serial) != Status::kOk) return std::nullopt;
  return SerialToPayload(std::span<const int16_t>(serial).subspan(1), payload);
}

Status UnpackPayload(std::span<const uint8_t> payload, std::span<int16_t, kDecoderParameterWords> parameters) {
  SerialFrame serial{};
  const Status status = PayloadToSerial(payload, serial);
  if (status != Status::kOk) return status;
  std::fill(parameters.begin(), parameters.end(), int16_t{0});
  UnpackFrame(std::span<const int16_t>(serial).subspan(1), parameters);
  FlagParityError(parameters);
  return Status::kOk;
}

}  // namespace g729
