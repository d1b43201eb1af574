// The report page's data contract, read back from the HTML as a consumer
// would: the JSON keys and figures, the packed drawing data, the audio, the
// escaping of outside text, the checks on the input, and the page's size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "g729/report.h"
#include "media/sound.h"
#include "wav_fixture.h"

namespace {

using g729::report::FrameType;
using nlohmann::json;

std::vector<uint8_t> FromBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else throw std::runtime_error("not base64");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

std::vector<uint8_t> Inflate(const std::string& text, size_t expected) {
  const auto packed = FromBase64(text);
  std::vector<uint8_t> out(expected + 1);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  out.resize(size);
  return out;
}

// Contents of the element opened by `open`, up to its </script>.
std::string ScriptBody(const std::string& html, const std::string& open) {
  const size_t start = html.find(open);
  if (start == std::string::npos) return {};
  const size_t body = start + open.size();
  return html.substr(body, html.find("</script>", body) - body);
}

json ReportData(const std::string& html) {
  return json::parse(ScriptBody(html, "<script type=\"application/json\" id=\"report-data\">"));
}

g729::report::AudioBlob Flac(const std::vector<int16_t>& samples) {
  return {media::EncodeSound(samples, media::SoundContainer::kFlac), "audio/flac"};
}

// Original, VAD off, VAD on, and with loss_percent > 0 VAD on with every
// (100 / loss_percent)-th sent frame lost.
g729::report::ReportInput SampleInput(const std::vector<int16_t>& samples, const std::string& source,
                                      double loss_percent = 0) {
  g729::report::ReportInput input;
  input.input.source = source;
  input.original = samples;
  input.original_audio = Flac(samples);
  for (int v = 0; v < (loss_percent > 0 ? 3 : 2); ++v) {
    size_t sent = 0;
    const auto every = static_cast<size_t>(100 / std::max(loss_percent, 1e-9));
    auto version = g729::report::CodeVersion(samples, v > 0, v < 2 ? std::function<bool()>()
                                                                  : [&] { return ++sent % every == 0; });
    version.label = v == 0 ? "VAD off" : v == 1 ? "VAD on" : "VAD on, loss";
    version.loss_percent = v == 2 ? loss_percent : 0;
    version.audio = Flac(version.decoded);
    input.versions.push_back(std::move(version));
  }
  return input;
}

const std::vector<int16_t>& Sample() {
  static const auto samples = g729::testing::ReadWavSamples(G729_SAMPLE_WAV);
  return samples;
}

TEST(ReportPage, DataContractOfTheSample) {
  const auto& samples = Sample();
  ASSERT_GT(samples.size(), 8000u * 5);
  const auto input = SampleInput(samples, "speech.wav", 10);
  const std::string html = g729::report::BuildReportHtml(input);
  const json data = ReportData(html);

  const size_t frames = (samples.size() + 79) / 80;
  EXPECT_NEAR(data["duration_s"].get<double>(), samples.size() / 8000.0, 1e-4);
  EXPECT_EQ(data["sample_rate"], 8000);
  EXPECT_EQ(data["frame_count"], frames);
  EXPECT_EQ(data["input"]["source"], "speech.wav");
  ASSERT_EQ(data["runs"].size(), 3u);

  const auto& spec = data["spectrogram"];
  const size_t cells = spec["bins"].get<size_t>() * spec["columns"].get<size_t>();
  const size_t buckets = data["envelope"]["buckets"];
  EXPECT_EQ(Inflate(data["original"]["spectrogram"], cells).size(), cells);
  EXPECT_EQ(Inflate(data["original"]["waveform"], buckets * 4).size(), buckets * 4);
  EXPECT_EQ(FromBase64(ScriptBody(html, "<script type=\"application/octet-stream\" id=\"audio-0\">")),
            input.original_audio.bytes);

  for (size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const auto& run = data["runs"][r];
    const auto& version = input.versions[r];
    EXPECT_EQ(run["vad"], version.vad);
    EXPECT_EQ(run["loss"].get<double>(), version.loss_percent);
    int counts[4] = {};
    for (FrameType t : version.frames) ++counts[static_cast<int>(t)];
    EXPECT_EQ(run["frames"]["speech"], counts[0]);
    EXPECT_EQ(run["frames"]["sid"], counts[1]);
    EXPECT_EQ(run["frames"]["untransmitted"], counts[2]);
    EXPECT_EQ(run["frames"]["lost"], counts[3]);
    EXPECT_EQ(run["frame_types"].get<std::string>().size(), frames);

    size_t bytes = 0;
    for (uint8_t b : version.sent_bytes) bytes += b;
    const double kbps = 8.0 * bytes / (frames * 0.01) / 1000;
    EXPECT_NEAR(run["bitrate_kbps"].get<double>(), kbps, 1e-3);
    EXPECT_NEAR(run["dtx_saving"].get<double>(), 1 - kbps / 8, 1e-3);
    EXPECT_EQ(run["bitrate_series"]["kbps"].size(), (frames + 9) / 10);

    const double snr = run["segsnr_db"], lsd = run["lsd_db"];
    EXPECT_GT(snr, 0);
    EXPECT_LT(snr, 35);
    EXPECT_GT(lsd, 0);
    EXPECT_LT(lsd, 20);
    EXPECT_EQ(run["per_second"]["segsnr_db"].size(), (samples.size() + 7999) / 8000);
    EXPECT_EQ(run["per_second"]["lsd_db"].size(), run["per_second"]["segsnr_db"].size());
    EXPECT_EQ(run["events"]["decoder"]["synthesis_overflows"], version.decoder_events.synthesis_overflows);
    EXPECT_EQ(Inflate(run["spectrogram"], cells).size(), cells);
    EXPECT_EQ(FromBase64(ScriptBody(html, "<script type=\"application/octet-stream\" id=\"audio-" +
                                              std::to_string(r + 1) + "\">")),
              version.audio.bytes);
  }
  // Without the detector every frame is speech at 8 kbit/s; with it the
  // sample's pauses go as SID and untransmitted frames.
  EXPECT_EQ(data["runs"][0]["frames"]["speech"], frames);
  EXPECT_DOUBLE_EQ(data["runs"][0]["bitrate_kbps"].get<double>(), 8.0);
  EXPECT_GT(data["runs"][1]["frames"]["untransmitted"].get<int>(), 0);
  EXPECT_LT(data["runs"][1]["bitrate_kbps"].get<double>(), 8.0);
  EXPECT_GT(data["runs"][2]["frames"]["lost"].get<int>(), 0);
  // The loss version is sent as the VAD-on one: same bits.
  EXPECT_EQ(data["runs"][2]["bits"], data["runs"][1]["bits"]);
}

TEST(ReportPage, OutsideTextCannotEndTheDataElement) {
  auto input = SampleInput(std::vector<int16_t>(Sample().begin(), Sample().begin() + 8000),
                                                 "a</script><script>alert(1)</script>\"\\\xff\x01.wav");
  input.versions[0].label = "<!-- v";
  const std::string html = g729::report::BuildReportHtml(input);
  const std::string body = ScriptBody(html, "<script type=\"application/json\" id=\"report-data\">");
  EXPECT_EQ(body.find('<'), std::string::npos);
  const json data = json::parse(body);
  EXPECT_EQ(data["input"]["source"], "a</script><script>alert(1)</script>\"\\\xEF\xBF\xBD\x01.wav");
  EXPECT_EQ(data["runs"][0]["label"], "<!-- v");
}

TEST(ReportPage, InconsistentInputIsRefused) {
  const std::vector<int16_t> samples(Sample().begin(), Sample().begin() + 4000);
  const auto good = SampleInput(samples, "x.wav");
  ASSERT_NO_THROW(g729::report::BuildReportHtml(good));
  struct Case {
    const char* what;
    void (*spoil)(g729::report::ReportInput&);
  };
  const Case cases[] = {
      {"no samples", [](auto& in) { in.original.clear(); }},
      {"no decoded version", [](auto& in) { in.versions.clear(); }},
      {"the original has no audio", [](auto& in) { in.original_audio.bytes.clear(); }},
      {"decoded samples", [](auto& in) { in.versions[1].decoded.pop_back(); }},
      {"one per 10 ms frame", [](auto& in) { in.versions[0].frames.pop_back(); }},
      {"one per 10 ms frame", [](auto& in) { in.versions[0].sent_bytes.push_back(0); }},
      {"does not fit its type", [](auto& in) { in.versions[0].sent_bytes[3] = 2; }},
      {"does not fit its type", [](auto& in) { in.versions[1].sent_bytes[0] = 7; }},
      {"does not fit its type", [](auto& in) {
         in.versions[1].frames[0] = FrameType::kLost;
         in.versions[1].sent_bytes[0] = 0;
       }},
      {"no audio", [](auto& in) { in.versions[1].audio.mime_type.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto input = good;
    c.spoil(input);
    try {
      g729::report::BuildReportHtml(input);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

TEST(ReportCoding, LostFramesAreConcealedAndTheLengthKept) {
  // 2 s and 37 samples: the last frame is padded, the output cut back.
  const std::vector<int16_t> samples(Sample().begin(), Sample().begin() + 16037);
  const auto clean = g729::report::CodeVersion(samples, true);
  size_t asked = 0;
  const auto lossy = g729::report::CodeVersion(samples, true, [&] { return asked++ % 7 == 6; });
  const size_t frames = 201;
  // Asked for sent frames only.
  EXPECT_EQ(asked, frames - std::count(clean.sent_bytes.begin(), clean.sent_bytes.end(), 0));
  for (const auto* v : {&clean, &lossy}) {
    EXPECT_EQ(v->decoded.size(), samples.size());
    EXPECT_EQ(v->frames.size(), frames);
    EXPECT_EQ(v->sent_bytes, clean.sent_bytes);  // the sender does not know what the channel loses
  }
  EXPECT_EQ(std::count(lossy.frames.begin(), lossy.frames.end(), FrameType::kLost), static_cast<long>(asked / 7));
  for (size_t f = 0; f < frames; ++f) {
    if (lossy.frames[f] == FrameType::kLost) {
      EXPECT_NE(lossy.sent_bytes[f], 0);
    }
  }
  EXPECT_EQ(std::count(clean.frames.begin(), clean.frames.end(), FrameType::kLost), 0);
  // Identical up to the first lost frame, different in it.
  const auto first = static_cast<long>(std::find(lossy.frames.begin(), lossy.frames.end(), FrameType::kLost) -
                                       lossy.frames.begin()) * 80;
  ASSERT_LT(first, static_cast<long>(samples.size()));
  EXPECT_TRUE(std::equal(clean.decoded.begin(), clean.decoded.begin() + first, lossy.decoded.begin()));
  EXPECT_FALSE(std::equal(clean.decoded.begin() + first, clean.decoded.begin() + first + 80, lossy.decoded.begin() + first));
}

TEST(ReportPage, OneMinuteRecordingStaysUnderFourMegabytes) {
  std::vector<int16_t> minute;
  while (minute.size() < 60u * 8000) minute.insert(minute.end(), Sample().begin(), Sample().end());
  minute.resize(60u * 8000);
  for (double loss : {0.0, 5.0}) {
    const std::string html = g729::report::BuildReportHtml(SampleInput(minute, "m.wav", loss));
    RecordProperty(loss > 0 ? "bytes_with_loss" : "bytes", std::to_string(html.size()));
    std::printf("one-minute page%s: %zu bytes\n", loss > 0 ? " with a loss version" : "", html.size());
    EXPECT_LT(html.size(), 4u * 1000 * 1000);
  }
}

}  // namespace
