// The table of bitstream formats. A new format is one file defining its
// BitstreamFormat entry, and one line here.
#include <algorithm>
#include <array>
#include <cctype>

#include "media/frames.h"

namespace media {
namespace {

const std::array<const BitstreamFormat*, 2> kFormats = {
    &kSerialFormat,
    &kPayloadFormat,
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

Frame Frame::Arrived(std::span<const uint8_t> payload) {
  Frame frame;
  frame.size = static_cast<uint8_t>(std::min(payload.size(), frame.bytes.size()));
  std::copy_n(payload.begin(), frame.size, frame.bytes.begin());
  return frame;
}

std::span<const BitstreamFormat* const> BitstreamFormats() { return kFormats; }

const BitstreamFormat* FindFormatByName(std::string_view name) {
  const std::string wanted = Lower(std::string(name));
  for (const BitstreamFormat* format : kFormats) {
    if (format->name == wanted || format->extension == "." + wanted) return format;
  }
  return nullptr;
}

const BitstreamFormat* FindFormatByExtension(const std::filesystem::path& path) {
  const std::string extension = Lower(path.extension().string());
  for (const BitstreamFormat* format : kFormats) {
    if (format->extension == extension) return format;
  }
  return nullptr;
}

const BitstreamFormat* DetectBitstreamFormat(std::span<const uint8_t> head) {
  for (const BitstreamFormat* format : kFormats) {
    if (format->detect != nullptr && format->detect(head)) return format;
  }
  return nullptr;
}

std::string FormatNames(bool sid_only) {
  std::string names;
  for (const BitstreamFormat* format : kFormats) {
    if (sid_only && !format->carries_sid) continue;
    if (!names.empty()) names += ", ";
    names += format->extension;
  }
  return names;
}

}  // namespace media
