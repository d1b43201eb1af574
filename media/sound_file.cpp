// Sound files through libsndfile's virtual I/O over our byte sources and
// sinks, and rate conversion through libsoxr. Exceptions of the byte layer
// must not cross libsndfile's C frames: the callbacks keep the first one and
// the caller rethrows it once libsndfile has returned.
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "media/sound.h"

namespace media {
namespace {

// The bridge between libsndfile's callbacks and a byte source or sink.
struct VirtualFile {
  ByteSource* source = nullptr;
  ByteSink* sink = nullptr;
  std::exception_ptr failure;

  uint64_t Size() const { return source ? source->Size() : sink->Size(); }
  uint64_t Tell() const { return source ? source->Tell() : sink->Tell(); }
  bool SeekTo(uint64_t offset) { return source ? source->Seek(offset) : sink->Seek(offset); }
  void Rethrow() {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
  }
};

VirtualFile& Bridge(void* user) { return *static_cast<VirtualFile*>(user); }

sf_count_t VirtualLength(void* user) { return static_cast<sf_count_t>(Bridge(user).Size()); }

sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) {
  VirtualFile& file = Bridge(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<sf_count_t>(file.Tell());
  if (whence == SEEK_END) base = static_cast<sf_count_t>(file.Size());
  const sf_count_t target = std::clamp<sf_count_t>(base + offset, 0, static_cast<sf_count_t>(file.Size()));
  if (!file.SeekTo(static_cast<uint64_t>(target))) return -1;
  return target;
}

sf_count_t VirtualRead(void* data, sf_count_t count, void* user) {
  VirtualFile& file = Bridge(user);
  try {
    const std::span<uint8_t> out(static_cast<uint8_t*>(data), static_cast<size_t>(count));
    return static_cast<sf_count_t>(file.source ? file.source->Read(out) : file.sink->Read(out));
  } catch (...) {
    if (!file.failure) file.failure = std::current_exception();
    return 0;
  }
}

sf_count_t VirtualWrite(const void* data, sf_count_t count, void* user) {
  VirtualFile& file = Bridge(user);
  if (file.sink == nullptr) return 0;
  try {
    file.sink->Write(std::span(static_cast<const uint8_t*>(data), static_cast<size_t>(count)));
    return count;
  } catch (...) {
    if (!file.failure) file.failure = std::current_exception();
    return 0;
  }
}

sf_count_t VirtualTell(void* user) { return static_cast<sf_count_t>(Bridge(user).Tell()); }

SF_VIRTUAL_IO kVirtualIo = {VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};

std::string FormatName(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
  return info.name;
}

SoundInfo Describe(const SF_INFO& info) {
  SoundInfo sound;
  sound.sample_rate = info.samplerate;
  sound.channels = info.channels;
  sound.frames = info.frames;
  sound.container = FormatName(info.format & SF_FORMAT_TYPEMASK);
  sound.sample_format = FormatName(info.format & SF_FORMAT_SUBMASK);
  return sound;
}

// Opens the source with libsndfile; nullptr when it is no sound file.
SNDFILE* OpenForReading(VirtualFile& file, SF_INFO& info) {
  info = SF_INFO{};
  file.source->Seek(0);
  SNDFILE* sound = sf_open_virtual(&kVirtualIo, SFM_READ, &info, &file);
  file.Rethrow();
  return sound;
}

int16_t ToSample(float value) {
  const float scaled = std::nearbyint(value * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::string ChannelWord(int channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels";
}

}  // namespace

std::string SoundInfo::RateAndChannels() const {
  return std::to_string(sample_rate) + " Hz " + ChannelWord(channels);
}

std::optional<SoundInfo> ProbeSound(ByteSource& bytes) {
  VirtualFile file{&bytes, nullptr, nullptr};
  SF_INFO info{};
  SNDFILE* sound = OpenForReading(file, info);
  bytes.Seek(0);
  if (sound == nullptr) return std::nullopt;
  sf_close(sound);
  return Describe(info);
}

struct SoundReader::State {
  VirtualFile file;
  SNDFILE* sound = nullptr;
  SoundInfo info;
  soxr_t resampler = nullptr;
  bool input_done = false;
  bool flushed = false;
  std::vector<float> interleaved;  // one block of input frames
  std::vector<float> mono;
  std::vector<float> converted;
  std::vector<int16_t> ready;
  size_t ready_position = 0;

  ~State() {
    if (resampler != nullptr) soxr_delete(resampler);
    if (sound != nullptr) sf_close(sound);
  }

  void Fail(const std::string& what) {
    file.Rethrow();
    throw MediaError(file.source->Name(), what + ": " + sf_strerror(sound));
  }

  // Reads the next block of input into `ready`; false when nothing is left.
  bool Refill() {
    constexpr size_t kBlockFrames = 4096;
    ready.clear();
    ready_position = 0;
    if (info.IsCodecFormat()) {
      if (input_done) return false;
      ready.resize(kBlockFrames);
      const sf_count_t got = sf_read_short(sound, ready.data(), static_cast<sf_count_t>(kBlockFrames));
      CheckRead(got);
      ready.resize(static_cast<size_t>(got));
      input_done = got == 0;
      return got > 0;
    }
    while (ready.empty()) {
      if (flushed) return false;
      size_t frames = 0;
      if (!input_done) {
        const size_t channels = static_cast<size_t>(info.channels);
        interleaved.resize(kBlockFrames * channels);
        const sf_count_t got = sf_readf_float(sound, interleaved.data(), static_cast<sf_count_t>(kBlockFrames));
        CheckRead(got);
        frames = static_cast<size_t>(got);
        input_done = frames == 0;
        mono.resize(frames);
        for (size_t i = 0; i < frames; ++i) {
          float sum = 0;
          for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
          mono[i] = sum / static_cast<float>(channels);
        }
      }
      if (resampler == nullptr) {
        if (input_done) return false;
        converted.assign(mono.begin(), mono.end());
      } else {
        // At the end the resampler is given no input until it has given out its tail.
        converted.resize(frames * kCodecRate / static_cast<size_t>(info.sample_rate) + 1024);
        size_t done = 0;
        const soxr_error_t error = soxr_process(resampler, input_done ? nullptr : mono.data(), frames, nullptr,
                                                converted.data(), converted.size(), &done);
        if (error != nullptr) throw MediaError(file.source->Name(), std::string("cannot resample: ") + error);
        converted.resize(done);
        if (input_done && done == 0) flushed = true;
      }
      ready.resize(converted.size());
      std::transform(converted.begin(), converted.end(), ready.begin(), ToSample);
    }
    return true;
  }

  void CheckRead(sf_count_t got) {
    file.Rethrow();
    if (got == 0 && sf_error(sound) != SF_ERR_NO_ERROR) Fail("cannot decode the audio");
  }
};

SoundReader::SoundReader(ByteSource& bytes) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file.source = &bytes;
  SF_INFO info{};
  s.sound = OpenForReading(s.file, info);
  if (s.sound == nullptr) {
    throw MediaError(bytes.Name(), std::string("not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")");
  }
  s.info = Describe(info);
  if (info.channels < 1 || info.samplerate < 1) throw MediaError(bytes.Name(), "no channels or no sample rate");
  if (info.frames <= 0) throw MediaError(bytes.Name(), "holds no audio");
  // Float data read as integers is scaled to full scale and clipped.
  sf_command(s.sound, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  sf_command(s.sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (info.samplerate != kCodecRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    s.resampler = soxr_create(info.samplerate, kCodecRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) throw MediaError(bytes.Name(), std::string("cannot resample: ") + error);
  }
}

SoundReader::~SoundReader() = default;

const SoundInfo& SoundReader::Info() const { return state_->info; }

std::string SoundReader::ConversionNote() const {
  const SoundInfo& info = state_->info;
  if (info.IsCodecFormat()) return "";
  const char* verb = info.sample_rate == kCodecRate ? "downmixed" : "resampled";
  return info.RateAndChannels() + " " + verb + " to 8000 Hz mono";
}

size_t SoundReader::Read(std::span<int16_t> out) {
  State& s = *state_;
  size_t filled = 0;
  while (filled < out.size()) {
    if (s.ready_position == s.ready.size() && !s.Refill()) break;
    const size_t n = std::min(out.size() - filled, s.ready.size() - s.ready_position);
    std::copy_n(s.ready.begin() + static_cast<ptrdiff_t>(s.ready_position), n, out.begin() + static_cast<ptrdiff_t>(filled));
    s.ready_position += n;
    filled += n;
  }
  return filled;
}

struct SoundWriter::State {
  VirtualFile file;
  SNDFILE* sound = nullptr;
  ~State() {
    if (sound != nullptr) sf_close(sound);
  }
  void Check(sf_count_t wanted, sf_count_t written) {
    file.Rethrow();
    if (written != wanted) throw MediaError(file.sink->Name(), std::string("cannot write: ") + sf_strerror(sound));
  }
};

SoundWriter::SoundWriter(ByteSink& bytes, const SoundOutputFormat& format) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file.sink = &bytes;
  SF_INFO info{};
  info.samplerate = format.sample_rate;
  info.channels = format.channels;
  info.format = (format.container == SoundContainer::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                (format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  s.sound = sf_open_virtual(&kVirtualIo, SFM_WRITE, &info, &s.file);
  s.file.Rethrow();
  if (s.sound == nullptr) throw MediaError(bytes.Name(), std::string("cannot write: ") + sf_strerror(nullptr));
}

SoundWriter::~SoundWriter() = default;

void SoundWriter::Write(std::span<const int16_t> interleaved) {
  const auto n = static_cast<sf_count_t>(interleaved.size());
  state_->Check(n, sf_write_short(state_->sound, interleaved.data(), n));
}

void SoundWriter::Write(std::span<const float> interleaved) {
  const auto n = static_cast<sf_count_t>(interleaved.size());
  state_->Check(n, sf_write_float(state_->sound, interleaved.data(), n));
}

void SoundWriter::Finish() {
  State& s = *state_;
  if (s.sound == nullptr) return;
  const int result = sf_close(std::exchange(s.sound, nullptr));
  s.file.Rethrow();
  if (result != 0) throw MediaError(s.file.sink->Name(), std::string("cannot write: ") + sf_error_number(result));
}

std::vector<uint8_t> EncodeSound(std::span<const int16_t> pcm, SoundContainer container) {
  MemorySink sink;
  SoundWriter writer(sink, SoundOutputFormat{container});
  writer.Write(pcm);
  writer.Finish();
  return sink.TakeBytes();
}

std::vector<float> Resample(std::span<const float> samples, double from_rate, double to_rate) {
  std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(samples.size()) * to_rate / from_rate)) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  size_t done = 0;
  const soxr_error_t error = soxr_oneshot(from_rate, to_rate, 1, samples.data(), samples.size(), nullptr,
                                          out.data(), out.size(), &done, &io, &quality, nullptr);
  if (error != nullptr) throw MediaError("<memory>", std::string("cannot resample: ") + error);
  out.resize(done);
  return out;
}

}  // namespace media
