// g729 decode: bitstream -> WAV, 8 kHz mono 16-bit.
#include <CLI/CLI.hpp>

#include <memory>

#include "batch.h"
#include "command.h"
#include "options.h"
#include "pipeline.h"

namespace cli {
namespace {

struct DecodeOptions {
  FileOptions files;
  std::string format;
  bool resync = false;
};

int Decode(const DecodeOptions& options, Console& console) {
  std::vector<FilePair> pairs;
  try {
    pairs = PlanOutputs(options.files, ".wav");
  } catch (const UsageError& error) {
    console.err << "g729 decode: " << error.what() << "\n";
    return 1;
  }
  return RunJobs(pairs, JobCount(options.files), console, [&](const Job& job) {
    Input input = OpenBitstreamInput(job.files.input, options.format);
    const std::unique_ptr<media::FrameSource> source =
        input.bitstream->open_source(*input.bytes, media::ReadOptions{options.resync, std::nullopt});
    WavOutput output(job.files.output);
    g729::Decoder decoder;
    g729::PcmFrame pcm{};
    media::Frame frame;
    FrameCounts counts;
    while (source->Next(frame)) {
      counts.Add(frame);
      DecodeFrame(decoder, frame, pcm);
      output.Write(pcm);
      if (counts.Total() % 100 == 0) job.reporter.AddAudio(1.0);
    }
    if (counts.Total() == 0) throw media::MediaError(input.bytes->Name(), "holds no frames");
    output.Commit();
    const std::string damage = ConcealmentNote(source->Report());
    if (!damage.empty()) job.Note(damage);
    const uint64_t marked_lost = counts.lost - source->Report().frames_concealed;
    if (marked_lost > 0) job.Note(std::to_string(marked_lost) + " frame(s) marked lost, concealed");
  });
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<DecodeOptions>();
  AddFileOptions(command, options->files);
  AddFormatOption(command, options->format, "input format (default: recognised from the content, then the extension)");
  command.add_flag("--resync", options->resync,
                   "past damage, skip to the next frame and conceal the frames lost in between");
  command.footer(
      "Examples:\n"
      "  g729 decode speech.bit speech.wav\n"
      "  g729 decode --format g729 capture.raw capture.wav\n"
      "  g729 decode --resync -o decoded/ *.bit");
  return [options](Console& console) { return Decode(*options, console); };
}

}  // namespace

const Command kDecodeCommand = {"decode", "bitstream -> WAV, 8 kHz mono 16-bit", Attach};

}  // namespace cli
