// The peer of the whole-process benchmark: encodes and decodes a 16-bit mono
// 8 kHz WAV file with AMR-NB at 7.95 kbit/s (Debian's libopencore-amrnb) and
// writes the decoded samples as a WAV file, reading and writing frame by
// frame as the g729ab tool does, so that both are timed as whole processes
// doing the same work.
// Usage: g729_amrnb_transcode input.wav output.wav
#include <interf_dec.h>
#include <interf_enc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kAmrFrameSamples = 160;

void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

int Fail(const char* file, const char* problem) {
  std::fprintf(stderr, "g729_amrnb_transcode: %s: %s\n", file, problem);
  return 1;
}

// Leaves `in` at the start of the data chunk; returns its size, or -1.
long FindDataChunk(std::FILE* in) {
  unsigned char header[12];
  if (std::fread(header, 1, 12, in) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return -1;
  unsigned char chunk[8];
  while (std::fread(chunk, 1, 8, in) == 8) {
    const uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<uint32_t>(chunk[7]) << 24;
    if (std::memcmp(chunk, "data", 4) == 0) return static_cast<long>(size);
    if (std::fseek(in, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return -1;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: g729_amrnb_transcode input.wav output.wav\n");
    return 1;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return Fail(argv[1], "cannot open");
  const long data_bytes = FindDataChunk(in);
  if (data_bytes < 0) return Fail(argv[1], "not a WAV file with a data chunk");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return Fail(argv[2], "cannot create");

  unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0,
                              2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  std::fwrite(header, 1, sizeof header, out);

  void* encoder = Encoder_Interface_init(0);
  void* decoder = Decoder_Interface_init();
  short pcm[kAmrFrameSamples];
  short decoded[kAmrFrameSamples];
  unsigned char packet[64];
  long left = data_bytes;
  uint32_t written = 0;
  while (left > 0) {
    const size_t wanted = static_cast<size_t>(left < 2 * kAmrFrameSamples ? left : 2 * kAmrFrameSamples);
    std::memset(pcm, 0, sizeof pcm);
    const size_t got = std::fread(pcm, 1, wanted, in);
    if (got == 0) break;
    Encoder_Interface_Encode(encoder, MR795, pcm, packet, 0);
    Decoder_Interface_Decode(decoder, packet, decoded, 0);
    if (std::fwrite(decoded, 2, kAmrFrameSamples, out) != kAmrFrameSamples) return Fail(argv[2], "write failed");
    written += 2 * kAmrFrameSamples;
    left -= static_cast<long>(got);
  }
  Encoder_Interface_exit(encoder);
  Decoder_Interface_exit(decoder);
  PutLe32(header + 4, 36 + written);
  PutLe32(header + 40, written);
  const bool ok = std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, out) == sizeof header;
  std::fclose(in);
  if (std::fclose(out) != 0 || !ok) return Fail(argv[2], "write failed");
  return 0;
}
