// The public face of the capture reader: sources, endpoints, the stream
// listing and its renderings, stream choice, timelines and decoding.
#include "media/capture/capture.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <sstream>

#include "g729/g729.h"
#include "packet_reader.h"
#include "stream_engine.h"

namespace media::capture {

ByteSource ByteSource::File(std::string path) {
  ByteSource s;
  s.name = std::move(path);
  return s;
}

ByteSource ByteSource::Memory(std::span<const uint8_t> bytes, std::string name) {
  ByteSource s;
  s.name = std::move(name);
  s.bytes = bytes;
  s.in_memory = true;
  return s;
}

ByteSource ByteSource::Opener(std::function<std::FILE*()> open, std::string name) {
  ByteSource s;
  s.name = std::move(name);
  s.open = std::move(open);
  return s;
}

std::string Endpoint::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(ipv6 ? AF_INET6 : AF_INET, address.data(), text, sizeof text);
  return (ipv6 ? "[" + std::string(text) + "]" : std::string(text)) + ":" + std::to_string(port);
}

std::optional<Endpoint> Endpoint::Parse(const std::string& text) {
  Endpoint e;
  std::string host;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    e.ipv6 = true;
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (inet_pton(e.ipv6 ? AF_INET6 : AF_INET, host.c_str(), e.address.data()) != 1) return std::nullopt;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long value = std::stoul(port);
  if (value > 65535) return std::nullopt;
  e.port = static_cast<uint16_t>(value);
  return e;
}

namespace {

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, v);
  return text;
}

double Seconds(int64_t ns) { return static_cast<double>(ns / 1000) / 1e6; }

// Runs the engine over a whole source.
class Pass {
 public:
  Pass(const ByteSource& source, const ReadOptions& options, detail::FrameConsumer* consumer,
       const std::vector<size_t>& chosen)
      : reader_(source, report_), engine_(options, report_, consumer, chosen) {}

  // Reads one packet into the engine; false (after flushing) at the end.
  bool Step() {
    if (done_) return false;
    detail::RtpPacket packet;
    if (reader_.Next(packet)) {
      engine_.Add(packet);
      return true;
    }
    engine_.Finish();
    streams_ = engine_.Streams();
    done_ = true;
    return true;  // the flush may have given frames
  }
  bool Done() const { return done_; }
  const ReadReport& Report() const { return report_; }
  const std::vector<StreamInfo>& Streams() const { return streams_; }

 private:
  ReadReport report_;
  detail::PacketReader reader_;
  detail::StreamEngine engine_;
  std::vector<StreamInfo> streams_;
  bool done_ = false;
};

}  // namespace

std::string StreamInfo::Describe() const {
  return Hex32(ssrc) + " " + src.ToString() + " -> " + dst.ToString() + " PT " + std::to_string(payload_type);
}

Analysis AnalyseCapture(const ByteSource& source, const ReadOptions& options) {
  Pass pass(source, options, nullptr, {});
  while (pass.Step()) {
  }
  return {pass.Streams(), pass.Report()};
}

std::string StreamsJson(const std::vector<StreamInfo>& streams) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const StreamInfo& s : streams) {
    nlohmann::ordered_json o;
    o["ssrc"] = s.ssrc;
    o["payload_type"] = s.payload_type;
    o["codec"] = s.g729 ? nlohmann::ordered_json("G.729") : nlohmann::ordered_json(nullptr);
    o["src"] = s.src.ToString();
    o["dst"] = s.dst.ToString();
    o["packets"] = s.packets;
    o["lost"] = s.lost;
    o["duplicates"] = s.duplicates;
    o["reordered"] = s.reordered;
    o["late"] = s.late;
    o["malformed_payloads"] = s.malformed_payloads;
    o["speech_frames"] = s.speech_frames;
    o["sid_frames"] = s.sid_frames;
    o["untransmitted_frames"] = s.untransmitted_frames;
    o["lost_frames"] = s.lost_frames;
    o["first_time"] = Seconds(s.first_time_ns);
    o["last_time"] = Seconds(s.last_time_ns);
    o["jitter"] = s.jitter_ms ? nlohmann::ordered_json(*s.jitter_ms) : nlohmann::ordered_json(nullptr);
    array.push_back(std::move(o));
  }
  return array.dump(2) + "\n";
}

std::string StreamsTable(const std::vector<StreamInfo>& streams) {
  const std::vector<std::string> heading = {"SSRC",    "PT",   "SOURCE", "DESTINATION", "PACKETS", "LOST",
                                            "DUP",     "REORD", "SPEECH", "SID",         "UNTX",    "LOSTFR",
                                            "SECONDS", "JITTER_MS"};
  std::vector<std::vector<std::string>> rows = {heading};
  for (const StreamInfo& s : streams) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", Seconds(s.last_time_ns - s.first_time_ns));
    char jitter[32] = "-";
    if (s.jitter_ms) std::snprintf(jitter, sizeof jitter, "%.2f", *s.jitter_ms);
    auto frames = [&s](uint64_t n) { return s.g729 ? std::to_string(n) : std::string("-"); };
    rows.push_back({Hex32(s.ssrc), std::to_string(s.payload_type) + (s.g729 ? " G.729" : ""), s.src.ToString(),
                    s.dst.ToString(), std::to_string(s.packets), std::to_string(s.lost), std::to_string(s.duplicates),
                    std::to_string(s.reordered), frames(s.speech_frames), frames(s.sid_frames),
                    frames(s.untransmitted_frames), frames(s.lost_frames), seconds, jitter});
  }
  std::vector<size_t> width(heading.size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      // Text columns (SSRC, type, addresses) to the left, counts to the right.
      const bool left = c < 4;
      const std::string pad(width[c] - row[c].size(), ' ');
      line += (c ? "  " : "") + (left ? row[c] + pad : pad + row[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  if (streams.empty()) out += "(no RTP streams)\n";
  return out;
}

std::vector<std::string> DescribeReport(const std::string& name, const ReadReport& r) {
  std::vector<std::string> lines;
  auto add = [&](uint64_t n, const char* what) {
    if (n) lines.push_back(name + ": " + std::to_string(n) + " " + what);
  };
  add(r.malformed_link, "packets with a malformed link-layer header: skipped");
  add(r.malformed_ipv4, "packets with a malformed IPv4 header: skipped");
  add(r.malformed_ipv6, "packets with a malformed IPv6 header: skipped");
  add(r.malformed_udp, "packets with a malformed UDP header: skipped");
  add(r.malformed_rtp, "packets with a malformed RTP header: skipped");
  add(r.snaplen_cut, "packets cut by the snapshot length: counted lost");
  add(r.fragments_incomplete, "fragmented datagrams never completed: counted lost");
  add(r.untracked, "RTP packets beyond the number of streams followed: skipped");
  if (!r.damage.empty()) {
    lines.push_back(name + ": damaged after packet " + std::to_string(r.packets) + " (" + r.damage +
                    "): read up to the damage");
  }
  return lines;
}

const StreamInfo& SelectG729Stream(const Analysis& analysis, const std::string& source_name,
                                   std::optional<uint32_t> ssrc) {
  std::vector<const StreamInfo*> found;
  for (const StreamInfo& s : analysis.streams) {
    if (ssrc ? s.ssrc == *ssrc : s.g729) found.push_back(&s);
  }
  if (found.size() == 1) {
    if (!found[0]->g729) {
      throw CaptureError(source_name + ": stream " + found[0]->Describe() + " is not G.729 (payload type 18" +
                         " or the one given)");
    }
    return *found[0];
  }
  std::string list;
  for (const StreamInfo& s : analysis.streams) list += (list.empty() ? "" : "; ") + s.Describe();
  if (list.empty()) list = "none";
  std::string problem;
  if (ssrc) {
    problem = found.empty() ? "no stream with SSRC " + Hex32(*ssrc) : "several streams with SSRC " + Hex32(*ssrc);
  } else {
    problem = found.empty() ? "no G.729 stream" : "several G.729 streams, name one with --ssrc";
  }
  throw CaptureError(source_name + ": " + problem + " (streams found: " + list + ")");
}

struct TimelineReader::Impl : detail::FrameConsumer {
  struct Item {
    size_t stream;
    FrameKind kind;
    uint64_t count;
    std::array<uint8_t, 10> bytes;
    size_t size;
  };
  Impl(const ByteSource& source, const std::vector<size_t>& streams, const ReadOptions& options)
      : pass(source, options, this, streams) {}
  void Run(size_t stream, FrameKind kind, uint64_t count) override {
    queue.push_back({stream, kind, count, {}, 0});
  }
  void Payload(size_t stream, std::span<const uint8_t> bytes) override {
    Item item{stream, FrameKind::kPayload, 1, {}, bytes.size()};
    std::copy(bytes.begin(), bytes.end(), item.bytes.begin());
    queue.push_back(item);
  }
  std::deque<Item> queue;
  Pass pass;
};

TimelineReader::TimelineReader(const ByteSource& source, std::vector<size_t> streams, const ReadOptions& options)
    : impl_(std::make_unique<Impl>(source, streams, options)) {}

TimelineReader::~TimelineReader() = default;

bool TimelineReader::Next(StreamFrame& frame) {
  while (impl_->queue.empty()) {
    if (!impl_->pass.Step()) return false;
  }
  Impl::Item& item = impl_->queue.front();
  frame.stream = item.stream;
  frame.kind = item.kind;
  frame.bytes = item.bytes;
  frame.size = item.size;
  if (--item.count == 0) impl_->queue.pop_front();
  return true;
}

const std::vector<StreamInfo>& TimelineReader::Streams() const { return impl_->pass.Streams(); }
const ReadReport& TimelineReader::Report() const { return impl_->pass.Report(); }

ReadReport DecodeStreams(const ByteSource& source, const std::vector<size_t>& streams, PcmSink& sink,
                         const ReadOptions& options) {
  std::vector<std::unique_ptr<g729::Decoder>> decoders;
  for (size_t index : streams) {
    if (index >= decoders.size()) decoders.resize(index + 1);
    decoders[index] = std::make_unique<g729::Decoder>();
  }
  TimelineReader reader(source, streams, options);
  StreamFrame frame;
  g729::PcmFrame pcm{};
  while (reader.Next(frame)) {
    g729::Decoder& decoder = *decoders[frame.stream];
    switch (frame.kind) {
      case FrameKind::kPayload:
        decoder.Decode(frame.Payload(), pcm);
        break;
      case FrameKind::kUntransmitted:
        decoder.Decode({}, pcm);
        break;
      case FrameKind::kLost:
        decoder.DecodeLost(pcm);
        break;
    }
    sink.Frame(frame.stream, pcm);
  }
  return reader.Report();
}

}  // namespace media::capture
