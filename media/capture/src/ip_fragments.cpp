#include "ip_fragments.h"

#include <algorithm>

namespace media::capture::detail {

void FragmentReassembler::Expire(int64_t now_ns) {
  const auto old = std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return now_ns - p.first_time_ns > kTimeoutNs; });
  incomplete_ += static_cast<uint64_t>(pending_.end() - old);
  pending_.erase(old, pending_.end());
}

FragmentReassembler::Result FragmentReassembler::Add(const FragmentKey& key, size_t offset, bool more,
                                                     std::span<const uint8_t> data, int64_t time_ns) {
  const size_t end = offset + data.size();
  // Every fragment but the last carries a whole number of blocks.
  if (offset % 8 != 0 || end > kMaxDatagram || (more && (data.empty() || data.size() % 8 != 0))) {
    return Result::kMalformed;
  }
  Expire(time_ns);
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.key == key; });
  if (it == pending_.end()) {
    if (pending_.size() == kMaxPending) {
      pending_.erase(pending_.begin());  // the oldest
      ++incomplete_;
    }
    pending_.emplace_back();
    it = pending_.end() - 1;
    it->key = key;
    it->first_time_ns = time_ns;
  }
  Pending& p = *it;
  if (!more) {
    // A second, different end, or data beyond the end: the datagram cannot be made whole.
    if ((p.total && *p.total != end) || p.data.size() > end) {
      pending_.erase(it);
      ++incomplete_;
      return Result::kMalformed;
    }
    p.total = end;
  } else if (p.total && end > *p.total) {
    pending_.erase(it);
    ++incomplete_;
    return Result::kMalformed;
  }
  if (p.data.size() < end) p.data.resize(end);
  std::copy(data.begin(), data.end(), p.data.begin() + static_cast<std::ptrdiff_t>(offset));
  for (size_t block = offset / 8; block < (end + 7) / 8; ++block) {
    if (!p.covered[block]) {
      p.covered[block] = true;
      ++p.covered_blocks;
    }
  }
  if (!p.total || p.covered_blocks != (*p.total + 7) / 8) return Result::kPending;
  complete_ = std::move(p.data);
  pending_.erase(it);
  return Result::kComplete;
}

uint64_t FragmentReassembler::TakeIncomplete(bool all) {
  if (all) {
    incomplete_ += pending_.size();
    pending_.clear();
  }
  const uint64_t n = incomplete_;
  incomplete_ = 0;
  return n;
}

}  // namespace media::capture::detail
