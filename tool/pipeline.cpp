#include "pipeline.h"

#include <algorithm>
#include <array>

namespace cli {
namespace {

constexpr double kFrameSeconds = 0.010;
constexpr uint64_t kFramesPerProgress = 100;

}  // namespace

Input OpenInput(const std::filesystem::path& path, const std::string& format_option) {
  Input input;
  input.bytes = media::OpenFileSource(path);
  media::ByteSource& bytes = *input.bytes;
  if (!format_option.empty()) {
    input.bitstream = media::FindFormatByName(format_option);
    return input;
  }
  if (bytes.Size() == 0) throw media::MediaError(bytes.Name(), "is empty");
  std::array<uint8_t, 64> head{};
  const size_t got = bytes.Read(head);
  bytes.Seek(0);
  input.bitstream = media::DetectBitstreamFormat(std::span(head).first(got));
  if (input.bitstream != nullptr) return input;
  input.sound = media::ProbeSound(bytes);
  if (input.sound) return input;
  input.bitstream = media::FindFormatByExtension(path);
  if (input.bitstream != nullptr) return input;
  throw media::MediaError(bytes.Name(), "unrecognised format: not a bitstream (" + media::FormatNames(false) +
                                            ") nor a sound file libsndfile reads; --format names a bitstream format");
}

Input OpenBitstreamInput(const std::filesystem::path& path, const std::string& format_option) {
  Input input = OpenInput(path, format_option);
  if (input.sound) {
    throw media::MediaError(input.bytes->Name(), "is a sound file (" + input.sound->container + "), not a bitstream");
  }
  return input;
}

SoundInput OpenSoundInput(const Job& job) {
  Input input = OpenInput(job.files.input, "");
  if (!input.sound) {
    throw media::MediaError(input.bytes->Name(),
                            "is a bitstream (" + std::string(input.bitstream->extension) + "), not a sound file");
  }
  SoundInput sound{std::move(input.bytes), nullptr};
  sound.reader = std::make_unique<media::SoundReader>(*sound.bytes);
  const std::string note = sound.reader->ConversionNote();
  if (!note.empty()) job.Note(note);
  return sound;
}

uint64_t EncodeSound(media::SoundReader& reader, g729::Encoder& encoder, Reporter& reporter,
                     const std::function<void(std::span<const uint8_t> payload, size_t samples)>& frame) {
  g729::PcmFrame pcm{};
  g729::PayloadFrame payload{};
  uint64_t samples = 0, frames = 0;
  for (;;) {
    const size_t got = reader.Read(pcm);
    if (got == 0) break;
    std::fill(pcm.begin() + static_cast<ptrdiff_t>(got), pcm.end(), int16_t{0});
    const size_t size = encoder.Encode(pcm, payload);
    frame(std::span(payload).first(size), got);
    samples += got;
    if (++frames % kFramesPerProgress == 0) reporter.AddAudio(kFramesPerProgress * kFrameSeconds);
    if (got < pcm.size()) break;
  }
  reporter.AddAudio(static_cast<double>(frames % kFramesPerProgress) * kFrameSeconds);
  return samples;
}

void FrameCounts::Add(const media::Frame& frame) {
  if (frame.lost) {
    ++lost;
  } else if (frame.size == g729::kSpeechPayloadBytes) {
    ++speech;
  } else if (frame.size == g729::kSidPayloadBytes) {
    ++sid;
  } else {
    ++untransmitted;
  }
}

void DecodeFrame(g729::Decoder& decoder, const media::Frame& frame, std::span<int16_t, g729::kFrameSamples> pcm) {
  if (frame.lost) {
    decoder.DecodeLost(pcm);
  } else {
    decoder.Decode(frame.Payload(), pcm);  // a size other than 10, 2 or 0 is concealed
  }
}

std::string ConcealmentNote(const media::ReadReport& report) {
  if (report.damaged_regions == 0) return "";
  return "damaged in " + std::to_string(report.damaged_regions) + " place(s): skipped to the next frame, " +
         std::to_string(report.frames_concealed) + " frame(s) concealed";
}

}  // namespace cli
