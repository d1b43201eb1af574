// g729 info: what a file holds. A bitstream: frames by type, duration, mean
// bit rate, share of speech. Audio: rate, channels, sample format, duration.
// --json prints one JSON object a file, one a line (keys in the README).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "command.h"
#include "options.h"
#include "pipeline.h"

namespace cli {
namespace {

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string format;
  bool resync = false;
};

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

nlohmann::ordered_json DescribeBitstream(const std::string& file, Input& input, bool resync) {
  const std::unique_ptr<media::FrameSource> source =
      input.bitstream->open_source(*input.bytes, media::ReadOptions{resync, std::nullopt});
  FrameCounts counts;
  media::Frame frame;
  while (source->Next(frame)) counts.Add(frame);
  const double seconds = static_cast<double>(counts.Total()) * 0.010;
  const double bits = static_cast<double>(counts.speech * g729::kSpeechFrameBits + counts.sid * g729::kSidFrameBits);
  nlohmann::ordered_json json;
  json["file"] = file;
  json["kind"] = "bitstream";
  json["format"] = input.bitstream->name;
  json["frames"] = {{"total", counts.Total()},
                    {"speech", counts.speech},
                    {"sid", counts.sid},
                    {"untransmitted", counts.untransmitted},
                    {"lost", counts.lost}};
  json["duration_seconds"] = seconds;
  json["bit_rate_bps"] = seconds > 0 ? bits / seconds : 0.0;
  json["speech_share"] = counts.Total() > 0 ? static_cast<double>(counts.speech) / static_cast<double>(counts.Total()) : 0.0;
  json["damaged_regions"] = source->Report().damaged_regions;
  return json;
}

nlohmann::ordered_json DescribeSound(const std::string& file, const media::SoundInfo& sound) {
  nlohmann::ordered_json json;
  json["file"] = file;
  json["kind"] = "audio";
  json["container"] = sound.container;
  json["sample_format"] = sound.sample_format;
  json["sample_rate"] = sound.sample_rate;
  json["channels"] = sound.channels;
  json["frames"] = sound.frames;
  json["duration_seconds"] = sound.Seconds();
  return json;
}

std::string Text(const nlohmann::ordered_json& json) {
  std::string text = json["file"].get<std::string>() + ":\n";
  if (json["kind"] == "bitstream") {
    const auto& f = json["frames"];
    text += "  format:         " + json["format"].get<std::string>() + "\n";
    text += "  frames:         " + std::to_string(f["total"].get<uint64_t>()) + " (speech " +
            std::to_string(f["speech"].get<uint64_t>()) + ", SID " + std::to_string(f["sid"].get<uint64_t>()) +
            ", untransmitted " + std::to_string(f["untransmitted"].get<uint64_t>()) + ", lost " +
            std::to_string(f["lost"].get<uint64_t>()) + ")\n";
    text += "  duration:       " + Fixed(json["duration_seconds"].get<double>(), 2) + " s\n";
    text += "  mean bit rate:  " + Fixed(json["bit_rate_bps"].get<double>(), 0) + " bit/s\n";
    text += "  speech share:   " + Fixed(100 * json["speech_share"].get<double>(), 1) + " %\n";
    if (json["damaged_regions"].get<uint64_t>() > 0) {
      text += "  damaged places: " + std::to_string(json["damaged_regions"].get<uint64_t>()) + " (skipped)\n";
    }
  } else {
    text += "  container:      " + json["container"].get<std::string>() + "\n";
    text += "  sample format:  " + json["sample_format"].get<std::string>() + "\n";
    text += "  sample rate:    " + std::to_string(json["sample_rate"].get<int>()) + " Hz\n";
    text += "  channels:       " + std::to_string(json["channels"].get<int>()) + "\n";
    text += "  duration:       " + Fixed(json["duration_seconds"].get<double>(), 3) + " s (" +
            std::to_string(json["frames"].get<int64_t>()) + " samples a channel)\n";
  }
  return text;
}

int Info(const InfoOptions& options, Console& console) {
  bool failed = false;
  for (const std::string& file : options.files) {
    try {
      Input input = OpenInput(file, options.format);
      const nlohmann::ordered_json json =
          input.sound ? DescribeSound(file, *input.sound) : DescribeBitstream(file, input, options.resync);
      console.out << (options.json ? json.dump() + "\n" : Text(json));
    } catch (const media::MediaError& error) {
      console.err << "g729: " << error.Path() << ": " << error.what() << "\n";
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<InfoOptions>();
  command.add_option("files", options->files, "the files to describe")->required();
  command.add_flag("--json", options->json, "one JSON object a file, one a line");
  AddFormatOption(command, options->format, "read as this bitstream format (default: recognised from the content)");
  command.add_flag("--resync", options->resync, "count past damage in a bitstream instead of stopping");
  command.footer(
      "Examples:\n"
      "  g729 info speech.bit\n"
      "  g729 info --json recording.wav speech.g729");
  return [options](Console& console) { return Info(*options, console); };
}

}  // namespace

const Command kInfoCommand = {"info", "what a file holds: frames and bit rate, or the audio's format", Attach};

}  // namespace cli
