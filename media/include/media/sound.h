// Sound files through libsndfile: whatever it reads (WAV of any sample format
// and channel count, FLAC, AIFF, ...) comes out as 8 kHz mono 16-bit, the
// channels averaged and the rate converted with libsoxr (high quality); what
// is written is WAV or FLAC.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/byte_io.h"

namespace media {

inline constexpr int kCodecRate = 8000;

struct SoundInfo {
  int sample_rate = 0;
  int channels = 0;
  int64_t frames = 0;         // samples per channel
  std::string container;      // "WAV (Microsoft)", "FLAC (Free Lossless Audio Codec)", ...
  std::string sample_format;  // "Signed 16 bit PCM", "32 bit float", ...

  double Seconds() const { return sample_rate > 0 ? static_cast<double>(frames) / sample_rate : 0.0; }
  bool IsCodecFormat() const { return sample_rate == kCodecRate && channels == 1; }
  // "44100 Hz stereo", "8000 Hz mono", "16000 Hz 6 channels".
  std::string RateAndChannels() const;
};

// The sound file's description, or nothing when libsndfile does not read
// it. Leaves the source at offset 0.
std::optional<SoundInfo> ProbeSound(ByteSource& bytes);

// Reads a sound file as 8 kHz mono 16-bit samples. An 8 kHz mono file is
// passed through unchanged (16-bit PCM bit for bit); any other is downmixed
// by the mean of its channels and resampled.
class SoundReader {
 public:
  // Throws MediaError when the bytes are not a sound file or hold no audio.
  explicit SoundReader(ByteSource& bytes);
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  const SoundInfo& Info() const;
  // "44100 Hz stereo resampled to 8000 Hz mono" when the input is converted, else empty.
  std::string ConversionNote() const;
  // Fills `out` with the next samples; fewer only at the end (0 once done).
  size_t Read(std::span<int16_t> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class SoundContainer { kWav, kFlac };

struct SoundOutputFormat {
  SoundContainer container = SoundContainer::kWav;
  int sample_rate = kCodecRate;
  int channels = 1;
  int bits = 16;  // 16 or 24
};

// Writes a sound file; Finish() completes the header. Throws MediaError.
class SoundWriter {
 public:
  explicit SoundWriter(ByteSink& bytes, const SoundOutputFormat& format = {});
  ~SoundWriter();
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  void Write(std::span<const int16_t> interleaved);
  void Write(std::span<const float> interleaved);  // full scale at +-1.0
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 8 kHz mono 16-bit samples as a whole WAV or FLAC file in memory.
std::vector<uint8_t> EncodeSound(std::span<const int16_t> pcm, SoundContainer container);

// Converts mono samples from one rate to another (libsoxr, high quality).
std::vector<float> Resample(std::span<const float> samples, double from_rate, double to_rate);

}  // namespace media
