// g729 encode: audio -> bitstream, the format from --format or OUT's extension.
#include <CLI/CLI.hpp>

#include <memory>

#include "batch.h"
#include "command.h"
#include "options.h"
#include "pipeline.h"

namespace cli {
namespace {

struct EncodeOptions {
  FileOptions files;
  bool vad = false;
  std::string format;
  int ptime = 20;
  std::optional<int> payload_type;
  std::optional<uint64_t> seed;
};

int Encode(const EncodeOptions& options, Console& console) {
  std::vector<FilePair> pairs;
  const media::BitstreamFormat* format = nullptr;
  try {
    if (options.files.output_directory.empty()) {
      pairs = PlanOutputs(options.files, "");
      format = OutputFormat(options.format, pairs[0].output);
    } else {
      format = options.format.empty() ? &media::kSerialFormat : media::FindFormatByName(options.format);
      pairs = PlanOutputs(options.files, std::string(format->extension));
    }
    if (options.ptime < 10 || options.ptime > 200 || options.ptime % 10 != 0) {
      throw UsageError("--ptime " + std::to_string(options.ptime) + ": give 10 to 200 ms, a multiple of 10");
    }
    if (options.vad && !format->carries_sid) {
      const std::string target = options.files.output_directory.empty() ? pairs[0].output.string() + ": " : "";
      throw UsageError(target + "--vad makes SID and untransmitted frames, which " + std::string(format->extension) +
                       " cannot carry (speech frames only); use a format that can: " + media::FormatNames(true));
    }
  } catch (const UsageError& error) {
    console.err << "g729 encode: " << error.what() << "\n";
    return 1;
  }

  return RunJobs(pairs, JobCount(options.files), console, [&](const Job& job) {
    SoundInput input = OpenSoundInput(job);
    media::AtomicFileSink file(job.files.output);
    const std::unique_ptr<media::FrameSink> sink =
        format->open_sink(file, media::WriteOptions{options.ptime / 10, options.payload_type, options.seed});
    g729::Encoder encoder(options.vad);
    EncodeSound(*input.reader, encoder, job.reporter, [&](std::span<const uint8_t> payload, size_t) {
      sink->Put(media::Frame::Arrived(payload));
    });
    sink->Finish();
    file.Commit();
  });
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<EncodeOptions>();
  AddFileOptions(command, options->files);
  command.add_flag("--vad", options->vad,
                   "voice-activity detection: silences go as SID and untransmitted frames (needs .bit or .pcap)");
  AddFormatOption(command, options->format, "output format (default: OUT's extension; .bit with -o)");
  command.add_option("--ptime", options->ptime, "captures: milliseconds of audio per RTP packet (default 20)");
  command.add_option("--pt", options->payload_type, "captures: the RTP payload type (default 18)")
      ->check(CLI::Range(0, 127));
  command.add_option("--seed", options->seed, "captures: repeatable SSRC, sequence numbers and timestamps");
  command.footer(
      "Examples:\n"
      "  g729 encode speech.wav speech.bit\n"
      "  g729 encode --vad call.flac call.bit\n"
      "  g729 encode --format g729 -o out/ *.wav --jobs 4\n"
      "  g729 encode --vad call.wav call.pcap --ptime 30");
  return [options](Console& console) { return Encode(*options, console); };
}

}  // namespace

const Command kEncodeCommand = {"encode", "audio -> bitstream (.bit, .g729) or RTP capture (.pcap)", Attach};

}  // namespace cli
