// g729 report: codes a recording with VAD off and with VAD on (and, with
// --loss, VAD on through the lossy channel) and writes one self-contained
// HTML page to hear and see what the codec did (report/README.md).
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <sstream>

#include "batch.h"
#include "command.h"
#include "g729/report.h"
#include "loss_channel.h"
#include "options.h"
#include "pipeline.h"

namespace cli {
namespace {

struct ReportOptions {
  std::string input;
  std::string output;
  LossOptions channel;
};

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

g729::report::AudioBlob Flac(std::span<const int16_t> samples) {
  return {media::EncodeSound(samples, media::SoundContainer::kFlac), "audio/flac"};
}

g729::report::Version Code(const std::vector<int16_t>& samples, bool vad, const LossOptions* loss) {
  std::optional<LossChannel> channel;
  if (loss) channel.emplace(loss->loss, loss->burst, loss->seed);
  g729::report::Version version =
      g729::report::CodeVersion(samples, vad, channel ? std::function<bool()>([&] { return channel->NextLost(); })
                                                      : std::function<bool()>());
  version.label = vad ? "VAD on" : "VAD off";
  if (loss) {
    version.loss_percent = loss->loss;
    version.loss_burst = loss->burst.value_or(1);
    version.loss_seed = loss->seed;
    version.label += ", " + Number(loss->loss) + " % loss";
    if (loss->burst) version.label += " in bursts of " + Number(*loss->burst);
  }
  version.audio = Flac(version.decoded);
  return version;
}

int Report(const ReportOptions& options, Console& console) {
  std::filesystem::path output = options.output;
  if (output.empty()) output = std::filesystem::path(options.input).replace_extension(".html");
  std::vector<FilePair> pairs;
  try {
    const std::string problem = LossChannel::Check(options.channel.loss, options.channel.burst);
    if (!problem.empty()) throw UsageError(problem);
    // The same checks as IN OUT of the other commands (the output is not an input).
    pairs = PlanOutputs(FileOptions{{options.input, output.string()}, "", 1}, ".html");
  } catch (const UsageError& error) {
    console.err << "g729 report: " << error.what() << "\n";
    return 1;
  }
  return RunJobs(pairs, 1, console, [&](const Job& job) {
    SoundInput input = OpenSoundInput(job);
    std::vector<int16_t> samples;
    std::vector<int16_t> block(1 << 14);
    while (const size_t n = input.reader->Read(block)) samples.insert(samples.end(), block.begin(), block.begin() + n);
    if (samples.empty()) throw media::MediaError(job.files.input.string(), "holds no audio");
    job.reporter.AddAudio(static_cast<double>(samples.size()) / media::kCodecRate);

    g729::report::ReportInput report;
    const media::SoundInfo& info = input.reader->Info();
    report.input = {job.files.input.filename().string(), info.sample_rate, info.channels,
                    !input.reader->ConversionNote().empty()};
    report.original_audio = Flac(samples);
    report.versions.push_back(Code(samples, false, nullptr));
    report.versions.push_back(Code(samples, true, nullptr));
    if (options.channel.loss > 0) report.versions.push_back(Code(samples, true, &options.channel));
    report.original = std::move(samples);
    const std::string html = g729::report::BuildReportHtml(report);

    media::AtomicFileSink file(job.files.output);
    file.Write(std::span(reinterpret_cast<const uint8_t*>(html.data()), html.size()));
    file.Commit();
    job.Note("report written to " + job.files.output.string());
  });
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<ReportOptions>();
  command.add_option("input", options->input, "the recording (any audio g729 reads)")->required();
  command.add_option("-o,--output", options->output, "the page to write (default: IN with the extension .html)");
  AddLossOptions(command, options->channel,
                 "also VAD on through a channel losing this percent of the sent frames (a fourth version)");
  command.footer(
      "The page plays the original (as coded: 8 kHz mono), VAD off and VAD on (keys 1, 2, 3; space plays and\n"
      "pauses), draws their waveforms, spectrograms, frame types and bit rate on one time axis, and lists\n"
      "segmental SNR and log-spectral distance. It works offline, opened from disk.\n"
      "\n"
      "Examples:\n"
      "  g729 report speech.wav\n"
      "  g729 report call.flac -o call.html --loss 5 --burst 3 --seed 7");
  return [options](Console& console) { return Report(*options, console); };
}

}  // namespace

const Command kReportCommand = {"report", "one HTML page to hear and see what the codec does to a recording", Attach};

}  // namespace cli
