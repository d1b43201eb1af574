// The steps the commands share: recognising an input file, reading audio
// frame by frame into the encoder, decoding frames, counting frames by type,
// and the WAV output written whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "batch.h"
#include "g729/g729.h"
#include "media/byte_io.h"
#include "media/frames.h"
#include "media/sound.h"

namespace cli {

struct Input {
  std::unique_ptr<media::ByteSource> bytes;
  const media::BitstreamFormat* bitstream = nullptr;  // null for a sound file
  std::optional<media::SoundInfo> sound;
};

// Opens and recognises a file by its content (bitstream signatures, then
// whatever libsndfile reads), then by its extension; a --format value names
// the bitstream format outright. Throws MediaError for a missing, empty or
// unrecognised file.
Input OpenInput(const std::filesystem::path& path, const std::string& format_option);

// The input as a bitstream; a sound file is refused.
Input OpenBitstreamInput(const std::filesystem::path& path, const std::string& format_option);

// The input as sound, with the conversion said once as a note; a bitstream
// is refused.
struct SoundInput {
  std::unique_ptr<media::ByteSource> bytes;
  std::unique_ptr<media::SoundReader> reader;
};
SoundInput OpenSoundInput(const Job& job);

// Reads the sound through the encoder, 80 samples a frame, a last partial
// frame padded with zeros; `frame` gets each payload frame and the number of
// input samples in that frame (80, or fewer in the last). Returns the samples read.
uint64_t EncodeSound(media::SoundReader& reader, g729::Encoder& encoder, Reporter& reporter,
                     const std::function<void(std::span<const uint8_t> payload, size_t samples)>& frame);

// Frames by type.
struct FrameCounts {
  uint64_t speech = 0, sid = 0, untransmitted = 0, lost = 0;
  void Add(const media::Frame& frame);
  uint64_t Total() const { return speech + sid + untransmitted + lost; }
};

// Decodes one frame (concealing a lost one).
void DecodeFrame(g729::Decoder& decoder, const media::Frame& frame, std::span<int16_t, g729::kFrameSamples> pcm);

// An 8 kHz mono 16-bit WAV file that appears only on Commit().
class WavOutput {
 public:
  explicit WavOutput(const std::filesystem::path& path) : file_(path), writer_(file_) {}
  void Write(std::span<const int16_t> samples) { writer_.Write(samples); }
  void Commit() {
    writer_.Finish();
    file_.Commit();
  }

 private:
  media::AtomicFileSink file_;
  media::SoundWriter writer_;
};

// "12 of 500 frames lost, concealed" style notes of a read.
std::string ConcealmentNote(const media::ReadReport& report);

}  // namespace cli
