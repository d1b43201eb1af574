// The body of the bitstream reader fuzzers: the first byte chooses resync,
// the rest is the file. Reading must end (every frame is 10, 2 or 0 payload
// bytes, or lost) or stop with a MediaError; the frames read must decode, and
// written back in the same format (where it carries them) read back equal.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "g729/g729.h"
#include "media/frames.h"

inline int FuzzFrameReader(const media::BitstreamFormat& format, const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool resync = data[0] & 1;
  media::MemorySource bytes(std::span(data + 1, size - 1), "fuzz");
  const auto source = format.open_source(bytes, media::ReadOptions{resync, std::nullopt});
  std::vector<media::Frame> frames;
  g729::Decoder decoder;
  g729::PcmFrame pcm{};
  try {
    media::Frame frame;
    while (source->Next(frame)) {
      if (!frame.lost && !g729::PayloadFrameType(frame.size)) std::abort();
      if (frame.lost) {
        decoder.DecodeLost(pcm);
      } else if (decoder.Decode(frame.Payload(), pcm) != g729::Status::kOk) {
        std::abort();
      }
      frames.push_back(frame);
      if (frames.size() > size) std::abort();  // more frames than bytes: the reader is looping
    }
  } catch (const media::MediaError&) {
    if (resync) std::abort();  // with resync every kind of damage is skipped
    return 0;
  }

  media::MemorySink written;
  const auto sink = format.open_sink(written, media::WriteOptions{});
  try {
    for (const media::Frame& f : frames) sink->Put(f);
    sink->Finish();
  } catch (const media::MediaError&) {
    return 0;  // the format cannot carry a lost frame
  }
  media::MemorySource again(written.Bytes(), "again");
  const auto reread = format.open_source(again, media::ReadOptions{});
  media::Frame frame;
  for (const media::Frame& f : frames) {
    if (!reread->Next(frame) || frame.lost != f.lost || !std::equal(frame.Payload().begin(), frame.Payload().end(),
                                                                    f.Payload().begin(), f.Payload().end())) {
      std::abort();
    }
  }
  if (reread->Next(frame)) std::abort();
  return 0;
}
