// Builds the report page: figures and drawing data computed here, the page
// (report/page, inlined at build time) only draws them.
#include "g729/report.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "g729/quality.h"
#include "page_encoding.h"
#include "page_template.h"
#include "real_fft.h"

namespace g729::report {
namespace {

using report_internal::Base64;
using report_internal::Deflate;
using report_internal::JsonWriter;

constexpr int kFrameBits = 8 * static_cast<int>(kSpeechPayloadBytes);
constexpr double kFrameSeconds = static_cast<double>(kFrameSamples) / kSampleRate;
// Waveform envelopes: min/max pairs over buckets of 10, 20 or 40 samples, or
// of whole frames, the smallest that gives at most kMaxEnvelopeBuckets
// (detail for zooming into short recordings, 10 ms for a minute).
constexpr size_t kMaxEnvelopeBuckets = 8000;
// Spectrograms: 256-point Hann frames, 8 bits over kRangeDb per cell. Short
// recordings get 128 bins of 31.25 Hz and one column per frame; longer ones
// a column per 2 frames, then 64 bins of 62.5 Hz (pairs of bins summed) and
// as many frames per column as keep all spectrograms of the page within
// kSpectrumCellBudget cells (what keeps a one-minute page under 4 MB).
constexpr int kSpectrumSize = 256;
constexpr int kFullBins = kSpectrumSize / 2;
constexpr size_t kSpectrumCellBudget = 800000;
constexpr double kRangeDb = 90;
// Bit rate over time: means over 100 ms.
constexpr int kBitrateStepFrames = 10;
constexpr std::string_view kDataMarker = "<!--report-data-->";

size_t CeilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

size_t EnvelopeBucket(size_t samples) {
  for (size_t bucket : {10, 20, 40})
    if (CeilDiv(samples, bucket) <= kMaxEnvelopeBuckets) return bucket;
  return kFrameSamples * std::max<size_t>(1, CeilDiv(CeilDiv(samples, kFrameSamples), kMaxEnvelopeBuckets));
}

// Min and max of each bucket, interleaved, as little-endian int16.
std::vector<uint8_t> Envelope(const std::vector<int16_t>& samples, size_t bucket) {
  std::vector<uint8_t> out;
  out.reserve(CeilDiv(samples.size(), bucket) * 4);
  const auto put = [&](int16_t v) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  };
  for (size_t s = 0; s < samples.size(); s += bucket) {
    const auto [lo, hi] = std::minmax_element(samples.begin() + s, samples.begin() + std::min(samples.size(), s + bucket));
    put(*lo);
    put(*hi);
  }
  return out;
}

struct SpectrumLayout {
  size_t hop = kFrameSamples;  // samples per column
  size_t columns = 0;
  int bins = kFullBins;
};

SpectrumLayout ChooseSpectrumLayout(size_t samples, size_t spectrograms) {
  const size_t frames = CeilDiv(samples, kFrameSamples);
  const size_t budget = kSpectrumCellBudget / spectrograms;
  SpectrumLayout layout;
  size_t frames_per_column = 1;
  if (frames * kFullBins > budget) frames_per_column = 2;
  if (CeilDiv(frames, frames_per_column) * kFullBins > budget) {
    layout.bins = kFullBins / 2;
    frames_per_column = std::max<size_t>(2, CeilDiv(frames * layout.bins, budget));
  }
  layout.hop = frames_per_column * kFrameSamples;
  layout.columns = CeilDiv(samples, layout.hop);
  return layout;
}

// Power in dB relative to a full-scale sine through the same window, column
// by column (lowest bin first); a column's window is centred on the middle
// of its samples, zeros outside the recording.
std::vector<float> SpectrogramDb(const std::vector<int16_t>& samples, const SpectrumLayout& layout,
                                 report_internal::RealFft& fft) {
  static const double kFullScaleDb = 20 * std::log10(32768.0 * kSpectrumSize / 4);
  double window[kSpectrumSize];
  for (int i = 0; i < kSpectrumSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSpectrumSize);
  const int merge = kFullBins / layout.bins;
  std::vector<float> db(layout.columns * layout.bins);
  std::vector<double> power(kSpectrumSize / 2 + 1);
  const auto n = static_cast<std::ptrdiff_t>(samples.size());
  for (size_t c = 0; c < layout.columns; ++c) {
    const auto start = static_cast<std::ptrdiff_t>(c * layout.hop + layout.hop / 2) - kSpectrumSize / 2;
    auto in = fft.Input();
    for (int i = 0; i < kSpectrumSize; ++i) {
      const std::ptrdiff_t t = start + i;
      in[i] = (t >= 0 && t < n) ? window[i] * samples[t] : 0.0;
    }
    fft.Power(power, 1e-3);
    for (int k = 0; k < layout.bins; ++k) {
      double sum = 0;
      for (int m = 0; m < merge; ++m) sum += power[k * merge + m];
      db[c * layout.bins + k] = static_cast<float>(10 * std::log10(sum / merge) - kFullScaleDb);
    }
  }
  return db;
}

std::vector<uint8_t> Quantise(const std::vector<float>& db, double top_db) {
  std::vector<uint8_t> out(db.size());
  for (size_t i = 0; i < db.size(); ++i) {
    const double level = (db[i] - (top_db - kRangeDb)) / kRangeDb * 255;
    out[i] = static_cast<uint8_t>(std::lround(std::clamp(level, 0.0, 255.0)));
  }
  return out;
}

std::string Packed(const std::vector<uint8_t>& bytes) { return Base64(Deflate(bytes)); }

char FrameLetter(FrameType type) {
  switch (type) {
    case FrameType::kSpeech: return '1';
    case FrameType::kSid: return '2';
    case FrameType::kUntransmitted: return '0';
    case FrameType::kLost: return 'L';
  }
  return '?';
}

void Validate(const ReportInput& input) {
  const size_t n = input.original.size();
  if (n == 0) throw std::invalid_argument("the recording has no samples");
  if (input.versions.empty()) throw std::invalid_argument("no decoded version to report");
  if (input.original_audio.bytes.empty() || input.original_audio.mime_type.empty())
    throw std::invalid_argument("the original has no audio");
  const size_t frames = CeilDiv(n, kFrameSamples);
  for (const Version& v : input.versions) {
    const std::string name = "version \"" + v.label + "\": ";
    if (v.decoded.size() != n)
      throw std::invalid_argument(name + std::to_string(v.decoded.size()) + " decoded samples for " +
                                  std::to_string(n) + " original ones");
    if (v.frames.size() != frames || v.sent_bytes.size() != frames)
      throw std::invalid_argument(name + "frame types or payload sizes not one per 10 ms frame");
    for (size_t f = 0; f < frames; ++f) {
      const uint8_t bytes = v.sent_bytes[f];
      const FrameType t = v.frames[f];
      const bool consistent = (t == FrameType::kSpeech && bytes == kSpeechPayloadBytes) ||
                              (t == FrameType::kSid && bytes == kSidPayloadBytes) ||
                              (t == FrameType::kUntransmitted && bytes == 0) ||
                              (t == FrameType::kLost && (bytes == kSidPayloadBytes || bytes == kSpeechPayloadBytes));
      if (!consistent)
        throw std::invalid_argument(name + "frame " + std::to_string(f) + " has a payload of " +
                                    std::to_string(bytes) + " bytes that does not fit its type");
    }
    if (v.audio.bytes.empty() || v.audio.mime_type.empty()) throw std::invalid_argument(name + "no audio");
  }
}

void WriteEvents(JsonWriter& j, const CodecEvents& e) {
  j.BeginObject();
  j.Key("lsp_low_corrections").Integer(e.lsp_low_corrections);
  j.Key("lsp_high_corrections").Integer(e.lsp_high_corrections);
  j.Key("synthesis_overflows").Integer(e.synthesis_overflows);
  j.Key("division_fault").Bool(e.division.raised);
  j.EndObject();
}

void WriteSeries(JsonWriter& j, const std::vector<double>& values, int decimals) {
  j.BeginArray();
  for (double v : values) j.Number(v, decimals);
  j.EndArray();
}

void WriteAudio(JsonWriter& j, const AudioBlob& audio, int index) {
  j.BeginObject();
  j.Key("id").String("audio-" + std::to_string(index));
  j.Key("mime").String(audio.mime_type);
  j.Key("bytes").Integer(static_cast<int64_t>(audio.bytes.size()));
  j.EndObject();
}

}  // namespace

std::string BuildReportHtml(const ReportInput& input) {
  Validate(input);
  const size_t n = input.original.size();
  const size_t frames = CeilDiv(n, kFrameSamples);
  const double duration = static_cast<double>(n) / kSampleRate;

  const size_t bucket = EnvelopeBucket(n);
  const SpectrumLayout layout = ChooseSpectrumLayout(n, input.versions.size() + 1);
  report_internal::RealFft fft(kSpectrumSize);
  std::vector<std::vector<float>> spectra;
  spectra.push_back(SpectrogramDb(input.original, layout, fft));
  for (const Version& v : input.versions) spectra.push_back(SpectrogramDb(v.decoded, layout, fft));
  float top = -200;
  for (const auto& s : spectra) top = std::max(top, *std::max_element(s.begin(), s.end()));
  const double top_db = std::ceil(top / 10.0) * 10.0;

  JsonWriter j;
  j.BeginObject();
  j.Key("format").String("g729-report");
  j.Key("format_version").Integer(1);
  j.Key("duration_s").Number(duration, 4);
  j.Key("sample_rate").Integer(kSampleRate);
  j.Key("samples").Integer(static_cast<int64_t>(n));
  j.Key("frame_ms").Integer(10);
  j.Key("frame_count").Integer(static_cast<int64_t>(frames));
  j.Key("input").BeginObject();
  j.Key("source").String(input.input.source);
  j.Key("sample_rate").Integer(input.input.sample_rate);
  j.Key("channels").Integer(input.input.channels);
  j.Key("resampled").Bool(input.input.resampled);
  j.EndObject();
  j.Key("envelope").BeginObject();
  j.Key("bucket_samples").Integer(static_cast<int64_t>(bucket));
  j.Key("buckets").Integer(static_cast<int64_t>(CeilDiv(n, bucket)));
  j.EndObject();
  j.Key("spectrogram").BeginObject();
  j.Key("fft_size").Integer(kSpectrumSize);
  j.Key("hop_samples").Integer(static_cast<int64_t>(layout.hop));
  j.Key("bins").Integer(layout.bins);
  j.Key("bin_hz").Number(static_cast<double>(kSampleRate) / 2 / layout.bins, 4);
  j.Key("columns").Integer(static_cast<int64_t>(layout.columns));
  j.Key("top_db").Number(top_db, 1);
  j.Key("range_db").Number(kRangeDb, 1);
  j.EndObject();

  j.Key("original").BeginObject();
  j.Key("label").String("Original");
  j.Key("audio");
  WriteAudio(j, input.original_audio, 0);
  j.Key("waveform").String(Packed(Envelope(input.original, bucket)));
  j.Key("spectrogram").String(Packed(Quantise(spectra[0], top_db)));
  j.EndObject();

  j.Key("runs").BeginArray();
  for (size_t r = 0; r < input.versions.size(); ++r) {
    const Version& v = input.versions[r];
    int counts[4] = {0, 0, 0, 0};
    std::string letters(frames, '?');
    std::vector<double> bitrate;
    int64_t bits = 0, window_bits = 0;
    for (size_t f = 0; f < frames; ++f) {
      ++counts[static_cast<int>(v.frames[f])];
      letters[f] = FrameLetter(v.frames[f]);
      const int frame_bits = 8 * v.sent_bytes[f];
      bits += frame_bits;
      window_bits += frame_bits;
      const size_t in_window = f % kBitrateStepFrames + 1;
      if (in_window == kBitrateStepFrames || f + 1 == frames) {
        bitrate.push_back(static_cast<double>(window_bits) / (in_window * kFrameSeconds) / 1000);
        window_bits = 0;
      }
    }
    const quality::Measures q = quality::Compare(input.original, v.decoded, kSampleRate);

    j.BeginObject();
    j.Key("label").String(v.label);
    j.Key("vad").Bool(v.vad);
    j.Key("loss").Number(v.loss_percent, 3);
    j.Key("burst").Number(v.loss_burst, 3);
    j.Key("seed").Integer(static_cast<int64_t>(v.loss_seed));
    j.Key("frames").BeginObject();
    j.Key("speech").Integer(counts[static_cast<int>(FrameType::kSpeech)]);
    j.Key("sid").Integer(counts[static_cast<int>(FrameType::kSid)]);
    j.Key("untransmitted").Integer(counts[static_cast<int>(FrameType::kUntransmitted)]);
    j.Key("lost").Integer(counts[static_cast<int>(FrameType::kLost)]);
    j.EndObject();
    j.Key("frame_types").String(letters);
    j.Key("bits").Integer(bits);
    j.Key("bitrate_kbps").Number(static_cast<double>(bits) / (frames * kFrameSeconds) / 1000, 4);
    j.Key("dtx_saving").Number(1.0 - static_cast<double>(bits) / (static_cast<double>(frames) * kFrameBits), 4);
    j.Key("bitrate_series").BeginObject();
    j.Key("step_s").Number(kBitrateStepFrames * kFrameSeconds, 3);
    j.Key("kbps");
    WriteSeries(j, bitrate, 2);
    j.EndObject();
    j.Key("segsnr_db").Number(q.seg_snr_db, 3);
    j.Key("lsd_db").Number(q.lsd_db, 3);
    j.Key("cepstral_db").Number(q.cepstral_db, 3);
    j.Key("lag_samples").Integer(q.lag);
    j.Key("measured_frames").Integer(q.frames);
    j.Key("per_second").BeginObject();
    j.Key("segsnr_db");
    WriteSeries(j, q.seg_snr_per_second, 2);
    j.Key("lsd_db");
    WriteSeries(j, q.lsd_per_second, 2);
    j.EndObject();
    j.Key("events").BeginObject();
    j.Key("encoder");
    WriteEvents(j, v.encoder_events);
    j.Key("decoder");
    WriteEvents(j, v.decoder_events);
    j.EndObject();
    j.Key("audio");
    WriteAudio(j, v.audio, static_cast<int>(r + 1));
    j.Key("waveform").String(Packed(Envelope(v.decoded, bucket)));
    j.Key("spectrogram").String(Packed(Quantise(spectra[r + 1], top_db)));
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();

  const std::string_view page(report_internal::kPageTemplate, report_internal::kPageTemplateSize);
  const size_t marker = page.find(kDataMarker);
  if (marker == std::string_view::npos) throw std::logic_error("the page template has no data marker");

  std::string html;
  size_t audio_size = (input.original_audio.bytes.size() + 2) / 3 * 4;
  for (const Version& v : input.versions) audio_size += (v.audio.bytes.size() + 2) / 3 * 4 + 80;
  html.reserve(page.size() + j.Text().size() + audio_size + 200);
  html.append(page.substr(0, marker));
  html += "<script type=\"application/json\" id=\"report-data\">";
  html += j.Text();
  html += "</script>\n";
  const auto add_audio = [&](const AudioBlob& audio, size_t index) {
    html += "<script type=\"application/octet-stream\" id=\"audio-" + std::to_string(index) + "\">";
    html += Base64(audio.bytes);
    html += "</script>\n";
  };
  add_audio(input.original_audio, 0);
  for (size_t r = 0; r < input.versions.size(); ++r) add_audio(input.versions[r].audio, r + 1);
  html.append(page.substr(marker + kDataMarker.size()));
  return html;
}

}  // namespace g729::report
