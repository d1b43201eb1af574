// Arbitrary bytes as a script of calls to the C interface: payload frames of
// any size and bits (each in a buffer of exactly its size, so a read past it
// is caught), NULL frames and handles, lost frames, whole RTP payloads through
// the splitter, arbitrary PCM through the encoder, resets. Each call must
// return what the header promises.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "g729/g729_c.h"

namespace {

[[noreturn]] void Fail(const char* what, long value) {
  std::fprintf(stderr, "c-interface fuzzer: %s (%ld)\n", what, value);
  std::abort();
}

bool IsFrameSize(size_t bytes) {
  return bytes == 0 || bytes == G729_SID_FRAME_BYTES || bytes == G729_SPEECH_FRAME_BYTES;
}

using Pcm = std::array<int16_t, G729_FRAME_SAMPLES>;

class Session {
 public:
  explicit Session(int vad) : vad_(vad), enc_(g729_encoder_create(vad)), dec_(g729_decoder_create()) {
    if (enc_ == nullptr || dec_ == nullptr) Fail("create returned NULL", 0);
  }
  ~Session() {
    g729_encoder_destroy(enc_);
    g729_decoder_destroy(dec_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Mostly the three valid sizes; otherwise any size up to 95.
  void DecodeFrame(ByteSource& in) {
    const uint8_t pick = in.Byte();
    constexpr size_t kSizes[] = {0, G729_SID_FRAME_BYTES, G729_SPEECH_FRAME_BYTES};
    const size_t bytes = pick < 160 ? kSizes[pick % 3] : static_cast<size_t>(pick - 160);
    const std::vector<uint8_t> frame = in.Bytes(bytes);
    Pcm pcm;
    const int code = g729_decode(dec_, frame.empty() ? nullptr : frame.data(), bytes, pcm.data());
    if (code != (IsFrameSize(bytes) ? G729_OK : G729_ERROR_FRAME_SIZE)) Fail("decode returned", code);
  }

  void DecodeNullFrame(ByteSource& in) {
    const size_t bytes = in.Byte() % 24;
    Pcm pcm;
    const int code = g729_decode(dec_, nullptr, bytes, pcm.data());
    const int expected = bytes == 0 ? G729_OK : IsFrameSize(bytes) ? G729_ERROR_NULL_ARGUMENT : G729_ERROR_FRAME_SIZE;
    if (code != expected) Fail("decode of a NULL frame returned", code);
  }

  void DecodeLost() {
    Pcm pcm;
    g729_decode_lost(dec_, pcm.data());
  }

  // Arbitrary PCM: its frame must be 10, 2 or 0 bytes (2 or 0 only with the
  // detector on), and must decode.
  void Encode(ByteSource& in) {
    Pcm pcm;
    for (int16_t& s : pcm) s = in.Word();
    std::vector<uint8_t> frame(G729_MAX_FRAME_BYTES);
    const int bytes = g729_encode(enc_, pcm.data(), frame.data());
    if (bytes != G729_SPEECH_FRAME_BYTES && !(vad_ && (bytes == G729_SID_FRAME_BYTES || bytes == 0))) {
      Fail("encode returned", bytes);
    }
    Pcm out;
    if (g729_decode(dec_, frame.data(), static_cast<size_t>(bytes), out.data()) != G729_OK) {
      Fail("an encoded frame did not decode", bytes);
    }
  }

  // A whole RTP payload of up to 63 bytes: split, then each frame decoded; a
  // malformed one concealed whole.
  void DecodePayload(ByteSource& in) {
    const size_t bytes = in.Byte() % 64;
    const std::vector<uint8_t> payload = in.Bytes(bytes);
    size_t speech_frames = 0;
    int has_sid = 0;
    Pcm pcm;
    const int code = g729_payload_split(bytes, &speech_frames, &has_sid);
    if (code != G729_OK) {
      if (code != G729_ERROR_MALFORMED_PAYLOAD) Fail("split returned", code);
      g729_decode_lost(dec_, pcm.data());
      return;
    }
    size_t at = 0;
    for (size_t f = 0; f < speech_frames; ++f, at += G729_SPEECH_FRAME_BYTES) {
      std::vector<uint8_t> frame(payload.begin() + static_cast<long>(at),
                                 payload.begin() + static_cast<long>(at + G729_SPEECH_FRAME_BYTES));
      if (g729_decode(dec_, frame.data(), frame.size(), pcm.data()) != G729_OK) Fail("speech frame", 0);
    }
    if (has_sid) {
      std::vector<uint8_t> frame(payload.begin() + static_cast<long>(at), payload.end());
      if (frame.size() != G729_SID_FRAME_BYTES) Fail("SID frame size", static_cast<long>(frame.size()));
      if (g729_decode(dec_, frame.data(), frame.size(), pcm.data()) != G729_OK) Fail("SID frame", 0);
    }
  }

  // Any size, up to the largest: the division, when there is one, adds up.
  static void Split(ByteSource& in) {
    size_t bytes = 0;
    for (int i = 0; i < 8; ++i) bytes = bytes << 8 | in.Byte();
    size_t speech_frames = 0;
    int has_sid = 0;
    const int code = g729_payload_split(bytes, &speech_frames, &has_sid);
    const bool valid = bytes % 10 == 0 || bytes % 10 == 2;
    if (code != (valid ? G729_OK : G729_ERROR_MALFORMED_PAYLOAD)) Fail("split returned", code);
    if (valid && speech_frames * 10 + static_cast<size_t>(has_sid) * 2 != bytes) Fail("split does not add up", 0);
  }

  // NULL in any argument position.
  void NullArguments(ByteSource& in) {
    const uint8_t mask = in.Byte();
    Pcm pcm{};
    std::vector<uint8_t> frame(G729_MAX_FRAME_BYTES);
    g729_encoder* enc = mask & 1 ? nullptr : enc_;
    g729_decoder* dec = mask & 2 ? nullptr : dec_;
    int16_t* samples = mask & 4 ? nullptr : pcm.data();
    uint8_t* bytes = mask & 8 ? nullptr : frame.data();
    const bool any_null = enc == nullptr || samples == nullptr || bytes == nullptr;
    const int encoded = g729_encode(enc, samples, bytes);
    if (any_null ? encoded != G729_ERROR_NULL_ARGUMENT : encoded < 0) Fail("encode with NULLs returned", encoded);
    const int decoded = g729_decode(dec, bytes, G729_SPEECH_FRAME_BYTES, samples);
    if ((dec == nullptr || samples == nullptr || bytes == nullptr) != (decoded == G729_ERROR_NULL_ARGUMENT)) {
      Fail("decode with NULLs returned", decoded);
    }
    g729_decode_lost(dec, samples);
    size_t speech_frames = 0;
    int has_sid = 0;
    if (g729_payload_split(12, mask & 16 ? nullptr : &speech_frames, mask & 32 ? nullptr : &has_sid) !=
        (mask & 48 ? G729_ERROR_NULL_ARGUMENT : G729_OK)) {
      Fail("split with NULLs", mask);
    }
    if (g729_strerror(static_cast<int8_t>(mask)) == nullptr) Fail("strerror returned NULL", mask);
  }

  void Reset(ByteSource& in) {
    const uint8_t which = in.Byte();
    if (which & 1 && g729_encoder_reset(enc_) != G729_OK) Fail("encoder reset", 0);
    if (which & 2 && g729_decoder_reset(dec_) != G729_OK) Fail("decoder reset", 0);
  }

 private:
  int vad_;
  g729_encoder* enc_;
  g729_decoder* dec_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ByteSource in{data + 1, size - 1};
  Session session(data[0] & 1);
  // At most 256 calls an input: long inputs add time, not paths.
  for (int calls = 0; calls < 256 && !in.Empty(); ++calls) {
    switch (in.Byte() % 8) {
      case 0:
        session.DecodeFrame(in);
        break;
      case 1:
        session.DecodeNullFrame(in);
        break;
      case 2:
        session.DecodeLost();
        break;
      case 3:
        session.Encode(in);
        break;
      case 4:
        session.DecodePayload(in);
        break;
      case 5:
        Session::Split(in);
        break;
      case 6:
        session.NullArguments(in);
        break;
      default:
        session.Reset(in);
        break;
    }
  }
  return 0;
}
