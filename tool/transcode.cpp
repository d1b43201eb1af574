// g729 transcode: audio -> encoder -> (lossy channel) -> decoder -> WAV,
// what a receiver hears, with exactly as many samples as the 8 kHz input.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

#include "batch.h"
#include "command.h"
#include "loss_channel.h"
#include "options.h"
#include "pipeline.h"

namespace cli {
namespace {

struct TranscodeOptions {
  FileOptions files;
  bool vad = false;
  LossOptions channel;
};

int Transcode(const TranscodeOptions& options, Console& console) {
  std::vector<FilePair> pairs;
  try {
    pairs = PlanOutputs(options.files, ".wav");
    const std::string problem = LossChannel::Check(options.channel.loss, options.channel.burst);
    if (!problem.empty()) throw UsageError(problem);
  } catch (const UsageError& error) {
    console.err << "g729 transcode: " << error.what() << "\n";
    return 1;
  }
  return RunJobs(pairs, JobCount(options.files), console, [&](const Job& job) {
    SoundInput input = OpenSoundInput(job);
    WavOutput output(job.files.output);
    g729::Encoder encoder(options.vad);
    g729::Decoder decoder;
    LossChannel channel(options.channel.loss, options.channel.burst, options.channel.seed);
    g729::PcmFrame pcm{};
    uint64_t sent = 0, lost = 0;
    EncodeSound(*input.reader, encoder, job.reporter, [&](std::span<const uint8_t> payload, size_t samples) {
      // Only frames that are sent can be lost; an untransmitted frame is not sent.
      media::Frame frame = media::Frame::Arrived(payload);
      if (!payload.empty()) {
        ++sent;
        if (channel.NextLost()) {
          frame = media::Frame::Lost();
          ++lost;
        }
      }
      DecodeFrame(decoder, frame, pcm);
      output.Write(std::span(pcm).first(samples));  // a padded last frame loses its padding again
    });
    output.Commit();
    if (options.channel.loss > 0) job.Note(std::to_string(lost) + " of " + std::to_string(sent) + " sent frames lost, concealed");
  });
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<TranscodeOptions>();
  AddFileOptions(command, options->files);
  command.add_flag("--vad", options->vad, "voice-activity detection, discontinuous transmission, comfort noise");
  AddLossOptions(command, options->channel, "percent of the sent frames lost on the channel (concealed)");
  command.footer(
      "Examples:\n"
      "  g729 transcode speech.wav heard.wav\n"
      "  g729 transcode --vad --loss 5 --burst 3 --seed 7 call.flac heard.wav\n"
      "  g729 transcode -o heard/ *.wav --jobs 8");
  return [options](Console& console) { return Transcode(*options, console); };
}

}  // namespace

const Command kTranscodeCommand = {"transcode", "audio -> encoder -> decoder -> WAV: what a receiver hears", Attach};

}  // namespace cli
