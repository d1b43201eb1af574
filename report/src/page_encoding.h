// Text forms of the page's data: base64, zlib streams (the page inflates them
// with the browser's DecompressionStream("deflate")), and a JSON writer whose
// output holds no '<' at all, so it can stand inside a <script> element.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace g729::report_internal {

std::string Base64(std::span<const uint8_t> bytes);

// zlib stream (RFC 1950) of the bytes, best compression. Throws
// std::bad_alloc when zlib runs out of memory.
std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes);

// Appends JSON to a string. Strings are escaped for JSON and for HTML script
// data: '<' as \u003c, bytes that are not UTF-8 as U+FFFD. Numbers that are
// not finite are written as null.
class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Number(double value, int decimals = 3);
  JsonWriter& Integer(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& Text() const { return text_; }

 private:
  void Separate();
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  std::string text_;
  bool need_comma_ = false;
};

void AppendJsonString(std::string& out, std::string_view value);

}  // namespace g729::report_internal
