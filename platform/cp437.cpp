#include "platform/cp437.h"

namespace kk {

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char ch : cp437) {
    char bytes[4];
    utf8.append(bytes, EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(ch)), bytes));
  }
  return utf8;
}

std::optional<char32_t> SingleUtf8Character(std::string_view text) {
  Utf8Decoder decoder;
  std::optional<char32_t> ch;
  for (const char byte : text) {
    if (ch) return std::nullopt;  // more follows a whole character
    ch = decoder.Feed(static_cast<uint8_t>(byte));
  }
  // A sequence broken off and started afresh completes a shorter character.
  char bytes[4];
  if (!ch || EncodeUtf8(*ch, bytes) != text.size()) return std::nullopt;
  return ch;
}

}  // namespace kk
