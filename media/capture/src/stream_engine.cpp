#include "stream_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "g729/g729.h"

namespace media::capture::detail {

uint32_t ClockRate(uint8_t payload_type, const ReadOptions& options) {
  if (IsG729(payload_type, options)) return 8000;
  switch (payload_type) {
    case 0: case 3: case 4: case 5: case 7: case 8: case 9: case 12: case 13: case 15:
      return 8000;
    case 6:
      return 16000;
    case 10: case 11:
      return 44100;
    case 16:
      return 11025;
    case 17:
      return 22050;
    case 14: case 25: case 26: case 28: case 31: case 32: case 33: case 34:
      return 90000;
    default:
      return 0;
  }
}

bool IsG729(uint8_t payload_type, const ReadOptions& options) {
  return payload_type == kG729PayloadType || payload_type == options.dynamic_payload_type;
}

size_t StreamEngine::KeyHash::operator()(const Key& k) const {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a over the key's bytes
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ULL; };
  for (const Endpoint* e : {&k.src, &k.dst}) {
    for (uint8_t b : e->address) mix(b);
    mix(static_cast<uint8_t>(e->port >> 8));
    mix(static_cast<uint8_t>(e->port));
  }
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(k.ssrc >> shift));
  return static_cast<size_t>(h);
}

StreamEngine::StreamEngine(const ReadOptions& options, ReadReport& report, FrameConsumer* consumer,
                           const std::vector<size_t>& chosen)
    : options_(options), report_(report), consumer_(consumer) {
  for (size_t index : chosen) {
    if (index >= chosen_.size()) chosen_.resize(index + 1);
    chosen_[index] = true;
  }
}

StreamEngine::~StreamEngine() = default;

// Whether a timestamp `to` after `from` is one a stream can reach in the
// capture time between them: no further ahead than that time plus the
// allowed drift (and never beyond the longest gap), no further back than the
// drift.
bool StreamEngine::Reasonable(uint32_t clock_rate, int64_t from_time, uint32_t from_timestamp, int64_t to_time,
                              uint32_t to_timestamp) const {
  const double rate = clock_rate ? clock_rate : 90000.0;  // unknown: the fastest common clock
  const double ticks = static_cast<int32_t>(to_timestamp - from_timestamp);
  const double elapsed = std::max<double>(0.0, static_cast<double>(to_time - from_time) / 1e9);
  const double ahead = std::min(elapsed + options_.max_clock_drift_seconds, options_.max_gap_seconds);
  return ticks >= -rate * options_.max_clock_drift_seconds && ticks <= rate * ahead;
}

bool StreamEngine::Fits(const Stream& s, const Held& p) const {
  const int delta = static_cast<int16_t>(p.sequence - static_cast<uint16_t>(s.highest));
  const int back = std::max<int>(kMaxMisorder, static_cast<int>(std::min<size_t>(options_.reorder_window, 30000)));
  if (delta > kMaxDropout || delta < -back) return false;
  // The same number: a duplicate when its timestamp is within the drift of
  // the highest packet's (the sequencer drops it); else it is not of this stream.
  if (delta == 0) {
    const double ticks = static_cast<int32_t>(p.timestamp - s.timestamp_at_highest);
    return std::fabs(ticks) <= (s.clock_rate ? s.clock_rate : 90000.0) * options_.max_clock_drift_seconds;
  }
  // A later packet may be ahead by what the capture clock allows; an
  // earlier one, arriving now, may be behind by no more than the drift.
  return delta > 0 ? Reasonable(s.clock_rate, s.time_at_highest, s.timestamp_at_highest, p.time_ns, p.timestamp)
                   : Reasonable(s.clock_rate, p.time_ns, p.timestamp, s.time_at_highest, s.timestamp_at_highest);
}

bool StreamEngine::Agree(const Held& a, const Held& b) const {
  const int delta = static_cast<int16_t>(b.sequence - a.sequence);
  if (delta == 0 || std::abs(delta) > kConfirmDistance || a.payload_type != b.payload_type) return false;
  const uint32_t rate = ClockRate(a.payload_type, options_);
  return delta > 0 ? Reasonable(rate, a.time_ns, a.timestamp, b.time_ns, b.timestamp)
                   : Reasonable(rate, b.time_ns, b.timestamp, a.time_ns, a.timestamp);
}

void StreamEngine::Add(const RtpPacket& p) {
  const Key key{p.src, p.dst, p.ssrc};
  auto it = keys_.find(key);
  if (it == keys_.end()) {
    if (keys_.size() >= kMaxKeys) {
      CloseIdle(p.time_ns);
      DropKeysWithoutStream();
    }
    if (keys_.size() >= kMaxKeys) {
      ++report_.untracked;
      return;
    }
    it = keys_.emplace(key, KeyState{}).first;
  }
  KeyState& state = it->second;
  if (state.stream >= 0 && !streams_[static_cast<size_t>(state.stream)]->sequencer) state.stream = -1;  // ended
  Held held;
  held.time_ns = p.time_ns;
  held.payload_type = p.payload_type;
  held.sequence = p.sequence;
  held.timestamp = p.timestamp;
  held.payload.assign(p.payload.begin(), p.payload.end());
  if (state.stream >= 0) {
    Stream& s = *streams_[static_cast<size_t>(state.stream)];
    if (Fits(s, held)) return Sequence(s, held);
  }
  const auto agreeing = std::find_if(state.probation.begin(), state.probation.end(),
                                     [&](const Held& earlier) { return Agree(earlier, held); });
  if (agreeing == state.probation.end()) {
    state.probation.push_back(std::move(held));
    if (state.probation.size() > kProbationPackets) {
      state.probation.erase(state.probation.begin());
      ++report_.not_rtp;
    }
    return;
  }
  // Confirmed: a new stream from the agreeing packet, taking the packets
  // held before in their order where they fit it, then this one.
  const size_t first_index = static_cast<size_t>(agreeing - state.probation.begin());
  std::vector<Held> held_before = std::move(state.probation);
  state.probation.clear();
  if (state.stream >= 0) {
    Close(*streams_[static_cast<size_t>(state.stream)]);
    state.stream = -1;
  }
  if (open_streams_ >= kMaxOpenStreams) CloseIdle(held.time_ns);
  if (open_streams_ >= kMaxOpenStreams || streams_.size() >= kMaxStreams) {
    report_.untracked += held_before.size() + 1;
    return;
  }
  const Held& first = held_before[first_index];
  auto created = std::make_unique<Stream>();
  Stream& s = *created;
  s.info.index = streams_.size();
  s.info.ssrc = key.ssrc;
  s.info.src = key.src;
  s.info.dst = key.dst;
  s.info.first_time_ns = first.time_ns;
  s.sequencer = std::make_unique<Sequencer>();
  s.clock_rate = ClockRate(first.payload_type, options_);
  // Extended sequence numbers start well above 0 so that earlier arrivals stay positive.
  s.highest = s.lowest = (int64_t{1} << 32) + first.sequence;
  s.timestamp_at_highest = first.timestamp;
  s.time_at_highest = first.time_ns;
  state.stream = static_cast<int64_t>(streams_.size());
  ++open_streams_;
  streams_.push_back(std::move(created));
  held_before.push_back(std::move(held));
  for (const Held& h : held_before) {
    if (Fits(s, h)) {
      Sequence(s, h);
    } else {
      ++report_.not_rtp;
    }
  }
}

void StreamEngine::CloseIdle(int64_t now_ns) {
  for (auto& s : streams_) {
    if (s->sequencer && now_ns - s->last_arrival > kIdleNs) Close(*s);
  }
}

// Keys with no open stream: unconfirmed candidates, and those ended.
void StreamEngine::DropKeysWithoutStream() {
  for (auto it = keys_.begin(); it != keys_.end();) {
    const bool open = it->second.stream >= 0 && streams_[static_cast<size_t>(it->second.stream)]->sequencer;
    if (!open) {
      report_.not_rtp += it->second.probation.size();
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
}

void StreamEngine::Sequence(Stream& s, const Held& p) {
  Sequencer& q = *s.sequencer;
  const int64_t ext = s.highest + static_cast<int16_t>(p.sequence - static_cast<uint16_t>(s.highest));
  const size_t bit = static_cast<size_t>(ext & 0xFFFF);
  if (s.info.packets > 0 && q.received[bit]) {
    ++s.info.duplicates;
    return;
  }
  if (ext > s.highest) {
    for (int64_t e = s.highest + 1; e < ext; ++e) q.received[static_cast<size_t>(e & 0xFFFF)] = false;
    s.highest = ext;
    s.timestamp_at_highest = p.timestamp;
    s.time_at_highest = p.time_ns;
  } else if (ext < s.highest) {
    if (!s.emitted_any || ext > s.last_emitted) ++s.info.reordered;
  }
  q.received[bit] = true;
  ++s.info.packets;
  s.lowest = std::min(s.lowest, ext);
  s.info.first_time_ns = std::min(s.info.first_time_ns, p.time_ns);
  s.info.last_time_ns = std::max(s.info.last_time_ns, p.time_ns);
  s.last_arrival = p.time_ns;
  ++q.type_counts[p.payload_type];
  if (const uint32_t rate = ClockRate(p.payload_type, options_)) {
    // RFC 3550 6.4.1: J += (|D| - J) / 16, D the change in transit time.
    Jitter& j = q.jitter[p.payload_type];
    const double arrival = static_cast<double>(p.time_ns) * rate / 1e9;
    if (j.started) {
      const double d = (arrival - j.previous_arrival) - static_cast<int32_t>(p.timestamp - j.previous_timestamp);
      j.value += (std::fabs(d) - j.value) / 16.0;
    }
    j.started = true;
    j.previous_arrival = arrival;
    j.previous_timestamp = p.timestamp;
  }
  if (s.emitted_any && ext <= s.last_emitted) {
    ++s.info.late;  // its place is taken: its frames stay lost
    return;
  }
  q.buffer.emplace(ext, p);
  while (q.buffer.size() > std::max<size_t>(options_.reorder_window, 1)) EmitLowest(s);
}

void StreamEngine::EmitLowest(Stream& s) {
  auto node = s.sequencer->buffer.extract(s.sequencer->buffer.begin());
  s.emitted_any = true;
  s.last_emitted = node.key();
  Place(s, node.key(), node.mapped());
}

void StreamEngine::Close(Stream& s) {
  if (!s.sequencer) return;
  while (!s.sequencer->buffer.empty()) EmitLowest(s);
  s.info = Summary(s);
  s.sequencer.reset();
  --open_streams_;
}

void StreamEngine::Finish() {
  for (auto& s : streams_) Close(*s);
  for (auto& [key, state] : keys_) report_.not_rtp += state.probation.size();
  keys_.clear();
}

uint64_t StreamEngine::UsualFramesPerPacket(const Stream& s) const {
  const auto& counts = s.sequencer->frames_per_packet;
  const auto most = std::max_element(counts.begin() + 1, counts.end());
  return *most == 0 ? 2 : static_cast<uint64_t>(most - counts.begin());
}

void StreamEngine::Frames(Stream& s, FrameKind kind, uint64_t count) {
  if (count == 0) return;
  (kind == FrameKind::kLost ? s.info.lost_frames : s.info.untransmitted_frames) += count;
  if (consumer_ && s.info.index < chosen_.size() && chosen_[s.info.index]) consumer_->Run(s.info.index, kind, count);
}

void StreamEngine::PayloadFrame(Stream& s, std::span<const uint8_t> bytes) {
  (bytes.size() == g729::kSidPayloadBytes ? s.info.sid_frames : s.info.speech_frames) += 1;
  if (consumer_ && s.info.index < chosen_.size() && chosen_[s.info.index]) consumer_->Payload(s.info.index, bytes);
}

void StreamEngine::Place(Stream& s, int64_t ext, const Held& p) {
  if (!IsG729(p.payload_type, options_)) {
    ++s.others_since_audio;  // takes its sequence number, gives no frame
    return;
  }
  const auto layout = g729::SplitPayload(p.payload.size());
  const uint64_t frames = layout ? layout->speech_frames + (layout->sid ? 1 : 0) : UsualFramesPerPacket(s);
  int32_t gap = 0;
  if (s.timeline_started) {
    const int64_t missing = ext - s.last_audio - 1 - static_cast<int64_t>(s.others_since_audio);
    gap = static_cast<int32_t>(p.timestamp - s.next_timestamp);
    if (gap > 0) {
      const uint64_t gap_frames = static_cast<uint32_t>(gap) / kTicksPerFrame;
      // Missing packets are lost right after the last frame received; what
      // of the gap they cannot have carried was not transmitted.
      const uint64_t lost =
          missing > 0 ? std::min<uint64_t>(gap_frames, static_cast<uint64_t>(missing) * UsualFramesPerPacket(s)) : 0;
      Frames(s, FrameKind::kLost, lost);
      Frames(s, FrameKind::kUntransmitted, gap_frames - lost);
    }
  }
  // A timestamp behind the frames placed (overlap) keeps the frames, after the others.
  s.next_timestamp = (s.timeline_started && gap < 0 ? s.next_timestamp : p.timestamp) +
                     static_cast<uint32_t>(frames * kTicksPerFrame);
  s.timeline_started = true;
  s.last_audio = ext;
  s.others_since_audio = 0;
  if (!layout) {
    ++s.info.malformed_payloads;
    Frames(s, FrameKind::kLost, frames);
    return;
  }
  const std::span<const uint8_t> bytes(p.payload);
  for (size_t i = 0; i < layout->speech_frames; ++i) {
    PayloadFrame(s, bytes.subspan(i * g729::kSpeechPayloadBytes, g729::kSpeechPayloadBytes));
  }
  if (layout->sid) PayloadFrame(s, bytes.subspan(layout->speech_frames * g729::kSpeechPayloadBytes));
  if (!layout->sid && layout->speech_frames > 0) {
    auto& counts = s.sequencer->frames_per_packet;
    ++counts[std::min<size_t>(layout->speech_frames, counts.size() - 1)];
  }
}

StreamInfo StreamEngine::Summary(const Stream& s) const {
  StreamInfo info = s.info;
  const Sequencer& q = *s.sequencer;
  // A stream that carries any G.729 packet is a G.729 stream, whatever else
  // shares its SSRC (telephone events, comfort noise of another format, the
  // packets before a codec change): its frames are on its timeline, so it is
  // listed and decoded as G.729. It is named by its G.729 type; any other
  // stream by the type most of its packets carry.
  const auto count = [&q](int type) -> uint64_t {
    return type >= 0 && static_cast<size_t>(type) < q.type_counts.size() ? q.type_counts[static_cast<size_t>(type)] : 0;
  };
  const uint64_t fixed = count(kG729PayloadType), dynamic = count(options_.dynamic_payload_type);
  const auto most = std::max_element(q.type_counts.begin(), q.type_counts.end());
  info.payload_type = fixed + dynamic == 0 ? static_cast<uint8_t>(most - q.type_counts.begin())
                      : dynamic > fixed    ? static_cast<uint8_t>(options_.dynamic_payload_type)
                                           : kG729PayloadType;
  info.g729 = IsG729(info.payload_type, options_);
  const uint64_t expected = static_cast<uint64_t>(s.highest - s.lowest + 1);
  info.lost = expected > info.packets ? expected - info.packets : 0;
  if (auto j = q.jitter.find(info.payload_type); j != q.jitter.end()) {
    info.jitter_ms = j->second.value * 1000.0 / ClockRate(info.payload_type, options_);
  }
  return info;
}

std::vector<StreamInfo> StreamEngine::Streams() const {
  std::vector<StreamInfo> out;
  out.reserve(streams_.size());
  for (const auto& s : streams_) out.push_back(s->sequencer ? Summary(*s) : s->info);
  return out;
}

}  // namespace media::capture::detail
