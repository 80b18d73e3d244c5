// Code page 437, the character set of the PC's text screen and keyboard, and
// the UTF-8 that text travels in on the desktop.
#pragma once

#include <cstdint>
#include <optional>

namespace kk {

// The character a code page 437 byte stands for. The reverse lookup is
// Cp437FromUnicode in keyboard.h.
char32_t Cp437ToUnicode(uint8_t code);

// Decodes UTF-8 one byte at a time. Malformed, overlong and surrogate
// sequences give nothing; a byte that breaks off a sequence starts afresh.
class Utf8Decoder {
 public:
  // The character completed by this byte, if any.
  std::optional<char32_t> Feed(uint8_t byte);
  // True while a character has begun but is not complete.
  bool Pending() const { return remaining_ > 0; }
  void Reset() { remaining_ = 0; }

 private:
  char32_t value_ = 0;
  char32_t minimum_ = 0;
  int remaining_ = 0;
};

}  // namespace kk
