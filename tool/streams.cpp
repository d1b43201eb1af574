// g729 streams: the RTP streams in a packet capture, as an aligned table or
// (--json) a JSON array, one object a stream (keys in the README). What the
// reader met besides (malformed packets, damage) goes to stderr.
#include <CLI/CLI.hpp>

#include <memory>

#include "command.h"
#include "media/capture/capture.h"
#include "options.h"

namespace cli {
namespace {

struct StreamsOptions {
  std::string file;
  bool json = false;
  std::optional<int> payload_type;
};

int Streams(const StreamsOptions& options, Console& console) {
  media::capture::ReadOptions read;
  read.dynamic_payload_type = options.payload_type.value_or(-1);
  try {
    const auto analysis = media::capture::AnalyseCapture(media::capture::ByteSource::File(options.file), read);
    console.out << (options.json ? media::capture::StreamsJson(analysis.streams)
                                 : media::capture::StreamsTable(analysis.streams));
    for (const std::string& line : media::capture::DescribeReport(options.file, analysis.report)) {
      console.err << "g729: " << line << "\n";
    }
  } catch (const media::capture::CaptureError& error) {
    console.err << "g729: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

Action Attach(CLI::App& command) {
  auto options = std::make_shared<StreamsOptions>();
  command.add_option("capture", options->file, "a pcap or pcapng capture")->required();
  command.add_flag("--json", options->json, "a JSON array, one object a stream");
  AddPayloadTypeOption(command, options->payload_type);
  command.footer(
      "Examples:\n"
      "  g729 streams call.pcap\n"
      "  g729 streams --json --pt 101 trunk.pcapng");
  return [options](Console& console) { return Streams(*options, console); };
}

}  // namespace

const Command kStreamsCommand = {"streams", "the RTP streams in a packet capture", Attach};

}  // namespace cli
