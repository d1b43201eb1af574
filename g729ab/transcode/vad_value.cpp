#include "transcode/transcode.h"

int16_t VadFlag = 1;

int16_t ParseVadValue(const char* text) {
  const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (isBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Only the low 16 bits are kept, so the digits are taken modulo 2^16:
  // unsigned arithmetic wraps without overflow for any length of text.
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10u + (*text - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}
