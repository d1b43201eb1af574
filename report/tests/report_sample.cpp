#include "report_sample.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace g729::report_testing {
namespace {

struct MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t position = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : Length(user);
  if (base + offset < 0) return -1;
  f->position = base + offset;
  return f->position;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(Length(user) - f->position, 0, count);
  if (n > 0) std::memcpy(ptr, f->bytes.data() + f->position, static_cast<size_t>(n));
  f->position += n;
  return n;
}

sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const auto end = static_cast<size_t>(f->position + count);
  if (f->bytes.size() < end) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->position, ptr, static_cast<size_t>(count));
  f->position += count;
  return count;
}

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// Marsaglia's xorshift64: enough for a test loss pattern.
uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

}  // namespace

report::AudioBlob FlacBlob(const std::vector<int16_t>& samples) {
  MemoryFile file;
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  info.samplerate = report::kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (!sf) throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
  const auto written = sf_write_short(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(sf);
  if (written != static_cast<sf_count_t>(samples.size())) throw std::runtime_error("libsndfile: short FLAC write");
  return {std::move(file.bytes), "audio/flac"};
}

report::Version CodeVersion(const std::vector<int16_t>& samples, bool vad, double loss_percent, double burst,
                            uint64_t seed) {
  // Two-state loss: a frame is lost with probability p / (burst (1 - p))
  // after a received one and stays lost with probability 1 - 1 / burst.
  const double p = loss_percent / 100;
  const double start = burst > 0 && p < 1 ? p / (burst * (1 - p)) : p;
  const double stay = burst > 1 ? 1 - 1 / burst : 0;
  uint64_t state = seed | 1;
  bool lost = false;
  std::function<bool()> next_lost;
  if (p > 0) {
    next_lost = [&] {
      const double draw = static_cast<double>(Next(state) >> 11) / 9007199254740992.0;  // [0, 1)
      lost = draw < (lost ? stay : start);
      return lost;
    };
  }
  report::Version v = report::CodeVersion(samples, vad, next_lost);
  v.loss_percent = loss_percent;
  v.loss_burst = loss_percent > 0 ? burst : 0;
  v.loss_seed = loss_percent > 0 ? seed : 0;
  v.label = vad ? "VAD on" : "VAD off";
  if (loss_percent > 0) v.label += ", " + std::to_string(static_cast<int>(loss_percent)) + " % loss";
  v.audio = FlacBlob(v.decoded);
  return v;
}

report::ReportInput SampleInput(const std::vector<int16_t>& samples, const std::string& source, double loss_percent) {
  report::ReportInput input;
  input.input.source = source;
  input.original = samples;
  input.original_audio = FlacBlob(samples);
  input.versions.push_back(CodeVersion(samples, false));
  input.versions.push_back(CodeVersion(samples, true));
  if (loss_percent > 0) input.versions.push_back(CodeVersion(samples, true, loss_percent, 2, 1));
  return input;
}

}  // namespace g729::report_testing
