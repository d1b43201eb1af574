// Reassembly of fragmented IPv4 and IPv6 datagrams. Fragments are kept by
// (source, destination, identification, protocol) in 8-byte blocks; a
// datagram is whole when its last fragment has come and every block before
// its end is covered. Bounded: at most kMaxPending datagrams at once (the
// oldest is dropped to make room) and kTimeoutNs of capture time each;
// dropped ones are counted incomplete.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace media::capture::detail {

struct FragmentKey {
  std::array<uint8_t, 16> src{};
  std::array<uint8_t, 16> dst{};
  uint32_t id = 0;
  uint8_t protocol = 0;
  bool ipv6 = false;
  friend bool operator==(const FragmentKey&, const FragmentKey&) = default;
};

class FragmentReassembler {
 public:
  static constexpr size_t kMaxPending = 64;
  static constexpr int64_t kTimeoutNs = 30'000'000'000;
  static constexpr size_t kMaxDatagram = 65535;

  enum class Result { kPending, kComplete, kMalformed };

  // Adds the fragment carrying bytes [offset, offset + data.size()) of the
  // datagram's payload; `more` is the more-fragments flag. On kComplete,
  // Datagram() holds the whole payload until the next call.
  Result Add(const FragmentKey& key, size_t offset, bool more, std::span<const uint8_t> data, int64_t time_ns);
  std::span<const uint8_t> Datagram() const { return complete_; }

  // Datagrams given up since the last call (timed out, evicted, or left at
  // the end when `all`).
  uint64_t TakeIncomplete(bool all = false);

 private:
  static constexpr size_t kBlocks = (kMaxDatagram + 7) / 8;
  struct Pending {
    FragmentKey key;
    int64_t first_time_ns = 0;
    std::vector<uint8_t> data;
    std::bitset<kBlocks> covered;
    size_t covered_blocks = 0;
    std::optional<size_t> total;
  };
  void Expire(int64_t now_ns);

  std::vector<Pending> pending_;
  std::vector<uint8_t> complete_;
  uint64_t incomplete_ = 0;
};

}  // namespace media::capture::detail
