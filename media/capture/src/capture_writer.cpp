#include "media/capture/capture_writer.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bytes.h"
#include "g729/g729.h"

namespace media::capture {
namespace {

constexpr size_t kEthernetBytes = 14;
constexpr size_t kIpv4Bytes = 20;
constexpr size_t kUdpBytes = 8;
constexpr size_t kRtpBytes = 12;
constexpr int64_t kFrameMicroseconds = 10'000;
constexpr int64_t kYear2000Microseconds = 946'684'800LL * 1'000'000;

// The ones' complement sum of RFC 1071 over `bytes`, folded, plus `sum`.
uint32_t SumWords(const uint8_t* bytes, size_t size, uint32_t sum) {
  for (size_t i = 0; i + 1 < size; i += 2) sum += detail::Be16(bytes + i);
  if (size & 1) sum += static_cast<uint32_t>(bytes[size - 1]) << 8;
  return sum;
}
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

struct CaptureWriter::Impl {
  std::string path;       // the target, or the name of a write function's output
  std::string temp_path;  // empty when writing through a function
  std::function<void(std::span<const uint8_t>)> write;
  std::string write_error;  // what the write function threw
  WriterOptions options;
  pcap_t* dead = nullptr;
  pcap_dumper_t* dumper = nullptr;
  bool finished = false;

  uint32_t ssrc = 0;
  uint16_t sequence = 0;
  uint16_t ip_id = 0;
  uint32_t timestamp = 0;   // of the next frame
  uint64_t frame_index = 0; // frames since the start
  int64_t start_us = 0;
  size_t frames_per_packet = 2;
  uint64_t packets = 0;
  bool previous_speech = false;

  // The packet being filled.
  std::vector<uint8_t> payload;
  size_t frames_in_packet = 0;
  uint32_t packet_timestamp = 0;
  uint64_t packet_first_frame = 0;
  bool packet_marker = false;

  void Fail(const std::string& what) const { throw CaptureError(path + ": " + what); }

  void Send() {
    if (frames_in_packet == 0) return;
    // At most 200 ms of speech frames: 200 payload bytes.
    std::array<uint8_t, kEthernetBytes + kIpv4Bytes + kUdpBytes + kRtpBytes + 200> frame{};
    const size_t frame_size = kEthernetBytes + kIpv4Bytes + kUdpBytes + kRtpBytes + payload.size();
    uint8_t* eth = frame.data();
    std::memcpy(eth, options.dst_mac.data(), 6);
    std::memcpy(eth + 6, options.src_mac.data(), 6);
    detail::PutBe16(eth + 12, 0x0800);
    uint8_t* ip = eth + kEthernetBytes;
    const size_t ip_total = frame_size - kEthernetBytes;
    ip[0] = 0x45;
    detail::PutBe16(ip + 2, static_cast<uint16_t>(ip_total));
    detail::PutBe16(ip + 4, ip_id++);
    detail::PutBe16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 64;
    ip[9] = 17;
    std::memcpy(ip + 12, options.src.address.data(), 4);
    std::memcpy(ip + 16, options.dst.address.data(), 4);
    detail::PutBe16(ip + 10, Fold(SumWords(ip, kIpv4Bytes, 0)));
    uint8_t* udp = ip + kIpv4Bytes;
    const size_t udp_length = ip_total - kIpv4Bytes;
    detail::PutBe16(udp, options.src.port);
    detail::PutBe16(udp + 2, options.dst.port);
    detail::PutBe16(udp + 4, static_cast<uint16_t>(udp_length));
    uint8_t* rtp = udp + kUdpBytes;
    rtp[0] = 0x80;
    rtp[1] = static_cast<uint8_t>((packet_marker ? 0x80 : 0) | options.payload_type);
    detail::PutBe16(rtp + 2, sequence++);
    detail::PutBe32(rtp + 4, packet_timestamp);
    detail::PutBe32(rtp + 8, ssrc);
    std::memcpy(rtp + kRtpBytes, payload.data(), payload.size());
    // UDP checksum over the pseudo-header (addresses, protocol, length) and the datagram.
    uint32_t sum = SumWords(ip + 12, 8, 17 + static_cast<uint32_t>(udp_length));
    uint16_t check = Fold(SumWords(udp, udp_length, sum));
    detail::PutBe16(udp + 6, check == 0 ? 0xFFFF : check);

    const int64_t time_us =
        start_us + static_cast<int64_t>(packet_first_frame + frames_in_packet) * kFrameMicroseconds;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(time_us / 1'000'000);
    header.ts.tv_usec = static_cast<suseconds_t>(time_us % 1'000'000);
    header.caplen = header.len = static_cast<bpf_u_int32>(frame_size);
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    CheckWritten();
    ++packets;
    payload.clear();
    frames_in_packet = 0;
  }

  void CheckWritten() {
    if (!std::ferror(pcap_dump_file(dumper))) return;
    Fail(write_error.empty() ? "write failed: " + std::string(std::strerror(errno)) : write_error);
  }

  void Close() {
    if (dumper) pcap_dump_close(dumper);
    dumper = nullptr;
    if (dead) pcap_close(dead);
    dead = nullptr;
  }
};

namespace {

// The stdio stream over a write function: its errors are kept for the
// writer's message (they cannot pass through libpcap's C frames).
ssize_t WriteThrough(void* cookie, const char* bytes, size_t size) {
  auto& w = *static_cast<CaptureWriter::Impl*>(cookie);
  try {
    w.write({reinterpret_cast<const uint8_t*>(bytes), size});
    return static_cast<ssize_t>(size);
  } catch (const std::exception& e) {
    w.write_error = e.what();
    return -1;
  }
}

}  // namespace

void CaptureWriter::Start(const std::string& name, const WriterOptions& options) {
  Impl& w = *impl_;
  w.path = name;
  w.options = options;
  if (options.ptime_ms < 10 || options.ptime_ms > 200 || options.ptime_ms % 10 != 0) {
    w.Fail("packet time " + std::to_string(options.ptime_ms) + " ms: give 10 to 200, a multiple of 10");
  }
  if (options.src.ipv6 || options.dst.ipv6) w.Fail("IPv6 addresses are not written: give IPv4 ones");
  if (options.payload_type > 127) w.Fail("payload type " + std::to_string(options.payload_type) + " above 127");
  w.frames_per_packet = static_cast<size_t>(options.ptime_ms / 10);

  std::mt19937_64 random(options.seed ? *options.seed : std::random_device{}() ^ (uint64_t{std::random_device{}()} << 32));
  w.ssrc = static_cast<uint32_t>(random());
  w.sequence = static_cast<uint16_t>(random());
  w.timestamp = static_cast<uint32_t>(random());
  w.ip_id = static_cast<uint16_t>(random());
  if (options.start_time_us) {
    w.start_us = *options.start_time_us;
  } else if (options.seed) {
    w.start_us = kYear2000Microseconds;
  } else {
    w.start_us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
  }
}

void CaptureWriter::Open(std::FILE* file) {
  Impl& w = *impl_;
  w.dead = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, 65535, PCAP_TSTAMP_PRECISION_MICRO);
  w.dumper = w.dead ? pcap_dump_fopen(w.dead, file) : nullptr;
  if (!w.dumper) {
    std::fclose(file);
    if (!w.temp_path.empty()) std::remove(w.temp_path.c_str());
    w.Close();
    w.Fail("cannot start the capture file");
  }
}

CaptureWriter::CaptureWriter(const std::string& path, const WriterOptions& options)
    : impl_(std::make_unique<Impl>()) {
  Start(path, options);
  Impl& w = *impl_;
  w.temp_path = path + ".XXXXXX";
  const int fd = mkstemp(w.temp_path.data());
  if (fd < 0) {
    w.temp_path.clear();
    w.Fail("cannot create a temporary file beside it: " + std::string(std::strerror(errno)));
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    std::remove(w.temp_path.c_str());
    w.Fail(std::strerror(errno));
  }
  Open(file);
}

CaptureWriter::CaptureWriter(std::function<void(std::span<const uint8_t>)> write, const std::string& name,
                             const WriterOptions& options)
    : impl_(std::make_unique<Impl>()) {
  Start(name, options);
  impl_->write = std::move(write);
  FILE* file = fopencookie(impl_.get(), "wb", cookie_io_functions_t{nullptr, WriteThrough, nullptr, nullptr});
  if (!file) impl_->Fail(std::strerror(errno));
  Open(file);
}

CaptureWriter::~CaptureWriter() {
  if (!impl_->finished) {
    impl_->Close();
    if (!impl_->temp_path.empty()) std::remove(impl_->temp_path.c_str());
  }
}

void CaptureWriter::AddFrame(std::span<const uint8_t> frame) {
  Impl& w = *impl_;
  if (w.finished) w.Fail("frame added after the file was finished");
  const size_t size = frame.size();
  if (size != g729::kSpeechPayloadBytes && size != g729::kSidPayloadBytes && size != 0) {
    w.Fail("payload frame of " + std::to_string(size) + " bytes (10, 2 or 0 expected)");
  }
  if (size == 0) {
    w.Send();  // nothing is sent for it: the packet so far goes now
  } else {
    if (w.frames_in_packet == 0) {
      w.packet_timestamp = w.timestamp;
      w.packet_first_frame = w.frame_index;
      // A talkspurt starts with speech after anything else, and so does the stream.
      w.packet_marker = w.packets == 0 || (size == g729::kSpeechPayloadBytes && !w.previous_speech);
    }
    w.payload.insert(w.payload.end(), frame.begin(), frame.end());
    ++w.frames_in_packet;
    if (size == g729::kSidPayloadBytes || w.frames_in_packet == w.frames_per_packet) w.Send();
  }
  w.previous_speech = size == g729::kSpeechPayloadBytes;
  w.timestamp += kTicksPerFrame;
  ++w.frame_index;
}

void CaptureWriter::Finish() {
  Impl& w = *impl_;
  if (w.finished) return;
  w.Send();
  if (pcap_dump_flush(w.dumper) != 0) w.CheckWritten();
  w.CheckWritten();
  if (w.temp_path.empty()) {
    w.Close();
    w.finished = true;
    return;
  }
  if (fsync(fileno(pcap_dump_file(w.dumper))) != 0) w.Fail("write failed: " + std::string(std::strerror(errno)));
  w.Close();
  w.finished = true;
  if (std::rename(w.temp_path.c_str(), w.path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(w.temp_path.c_str());
    w.Fail("cannot rename the finished file into place: " + why);
  }
}

uint32_t CaptureWriter::Ssrc() const { return impl_->ssrc; }
uint64_t CaptureWriter::PacketsWritten() const { return impl_->packets; }

}  // namespace media::capture
