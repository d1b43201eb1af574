// g729 decode: bitstream -> WAV, 8 kHz mono 16-bit. A packet capture gives
// one G.729 stream (the only one, or --ssrc); with -o DIR every G.729 stream
// of it, one WAV each named by the capture and the SSRC.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <memory>

#include "batch.h"
#include "command.h"
#include "media/capture/capture.h"
#include "options.h"
#include "pipeline.h"

namespace cli {
namespace {

struct DecodeOptions {
  FileOptions files;
  std::string format;
  bool resync = false;
  std::string ssrc;
  std::optional<int> payload_type;
};

// Every chosen G.729 stream of a capture into the output's directory as
// STEM-SSRC.wav (STEM-SSRC-2.wav for a second stream with the same SSRC):
// all written whole, or none.
void DecodeCaptureStreams(const Job& job, const DecodeOptions& options, std::optional<uint32_t> ssrc) {
  const std::string name = job.files.input.string();
  media::capture::ReadOptions read;
  read.dynamic_payload_type = options.payload_type.value_or(-1);
  const auto source = media::capture::ByteSource::File(name);
  media::capture::Analysis analysis;
  try {
    analysis = media::capture::AnalyseCapture(source, read);
  } catch (const media::capture::CaptureError& error) {
    throw media::MediaError(name, std::string(error.what()).substr(name.size() + 2));
  }
  std::vector<size_t> chosen;
  std::string found;
  for (const auto& s : analysis.streams) {
    found += (found.empty() ? "" : "; ") + s.Describe();
    if (s.g729 && (!ssrc || s.ssrc == *ssrc)) chosen.push_back(s.index);
  }
  if (chosen.empty()) {
    throw media::MediaError(name, std::string(ssrc ? "no G.729 stream with that SSRC" : "no G.729 stream") +
                                      " (streams found: " + (found.empty() ? "none" : found) + ")");
  }
  struct Output {
    std::unique_ptr<WavOutput> wav;
    uint64_t frames = 0;
  };
  std::map<size_t, Output> outputs;
  std::map<uint32_t, int> seen;
  for (size_t index : chosen) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", analysis.streams[index].ssrc);
    const int n = ++seen[analysis.streams[index].ssrc];
    std::string file = job.files.output.stem().string() + "-" + hex + (n > 1 ? "-" + std::to_string(n) : "") + ".wav";
    outputs[index].wav = std::make_unique<WavOutput>(job.files.output.parent_path() / file);
  }
  struct Sink : media::capture::PcmSink {
    std::map<size_t, Output>& outputs;
    const Job& job;
    Sink(std::map<size_t, Output>& o, const Job& j) : outputs(o), job(j) {}
    void Frame(size_t stream, std::span<const int16_t, 80> pcm) override {
      Output& out = outputs.at(stream);
      out.wav->Write(pcm);
      if (++out.frames % 100 == 0) job.reporter.AddAudio(1.0);
    }
  } sink(outputs, job);
  const auto report = media::capture::DecodeStreams(source, chosen, sink, read);
  for (auto& [index, output] : outputs) output.wav->Commit();
  for (const std::string& line : media::capture::DescribeReport(name, report)) job.Note(line.substr(name.size() + 2));
  job.Note(std::to_string(chosen.size()) + " G.729 stream(s) decoded");
}

int Decode(const DecodeOptions& options, Console& console) {
  std::vector<FilePair> pairs;
  std::optional<uint32_t> ssrc;
  try {
    pairs = PlanOutputs(options.files, ".wav");
    if (!options.ssrc.empty()) ssrc = ParseSsrc(options.ssrc);
  } catch (const UsageError& error) {
    console.err << "g729 decode: " << error.what() << "\n";
    return 1;
  }
  return RunJobs(pairs, JobCount(options.files), console, [&](const Job& job) {
    Input input = OpenBitstreamInput(job.files.input, options.format);
    if (input.bitstream == &media::kCaptureFormat && !options.files.output_directory.empty()) {
      return DecodeCaptureStreams(job, options, ssrc);
    }
    const std::unique_ptr<media::FrameSource> source = input.bitstream->open_source(
        *input.bytes, media::ReadOptions{options.resync, ssrc, options.payload_type});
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
    const media::ReadReport report = source->Report();
    const std::string damage = ConcealmentNote(report);
    if (!damage.empty()) job.Note(damage);
    for (const std::string& note : report.notes) job.Note(note);
    const uint64_t marked_lost = counts.lost - report.frames_concealed;
    if (marked_lost > 0) job.Note(std::to_string(marked_lost) + " frame(s) marked lost, concealed");
  });
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<DecodeOptions>();
  AddFileOptions(command, options->files);
  AddFormatOption(command, options->format, "input format (default: recognised from the content, then the extension)");
  command.add_flag("--resync", options->resync,
                   "past damage, skip to the next frame and conceal the frames lost in between");
  command.add_option("--ssrc", options->ssrc,
                     "captures: the stream to decode (decimal or 0x hex; default: the only G.729 stream)");
  AddPayloadTypeOption(command, options->payload_type);
  command.footer(
      "Examples:\n"
      "  g729 decode speech.bit speech.wav\n"
      "  g729 decode --format g729 capture.raw capture.wav\n"
      "  g729 decode --resync -o decoded/ *.bit\n"
      "  g729 decode call.pcap call.wav --ssrc 0x1a2b3c4d\n"
      "  g729 decode -o calls/ call.pcapng     (every G.729 stream: calls/call-SSRC.wav)");
  return [options](Console& console) { return Decode(*options, console); };
}

}  // namespace

const Command kDecodeCommand = {"decode", "bitstream or packet capture -> WAV, 8 kHz mono 16-bit", Attach};

}  // namespace cli
