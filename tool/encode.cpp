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
    const std::unique_ptr<media::FrameSink> sink = format->open_sink(file, media::WriteOptions{});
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
                   "voice-activity detection: silences go as SID and untransmitted frames (needs .bit)");
  AddFormatOption(command, options->format, "output format (default: OUT's extension; .bit with -o)");
  command.footer(
      "Examples:\n"
      "  g729 encode speech.wav speech.bit\n"
      "  g729 encode --vad call.flac call.bit\n"
      "  g729 encode --format g729 -o out/ *.wav --jobs 4");
  return [options](Console& console) { return Encode(*options, console); };
}

}  // namespace

const Command kEncodeCommand = {"encode", "audio -> bitstream (.bit, .g729)", Attach};

}  // namespace cli
