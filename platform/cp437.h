// Code page 437, the character set of the PC's text screen and keyboard, and
// the UTF-8 that text travels in on the desktop: the one table and the one
// UTF-8 encoder and decoder of the program, usable at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kk {

namespace cp437 {

// The upper half of the code page: accented letters, currency signs, box
// drawing, shading blocks, Greek and mathematical signs. The lower half is
// ASCII, control characters and DEL included.
// clang-format off
inline constexpr std::array<char32_t, 128> kUpperHalf = {
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

inline constexpr char32_t kLastUnicode = 0x10FFFF;
inline constexpr char32_t kFirstSurrogate = 0xD800;
inline constexpr char32_t kLastSurrogate = 0xDFFF;

}  // namespace cp437

// The character a code page 437 byte stands for.
constexpr char32_t Cp437ToUnicode(uint8_t code) {
  return code < 0x80 ? char32_t{code} : cp437::kUpperHalf[code - 0x80];
}

// The code page 437 byte of a character, if it has one.
constexpr std::optional<uint8_t> Cp437FromUnicode(char32_t ch) {
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  for (std::size_t i = 0; i < cp437::kUpperHalf.size(); ++i) {
    if (cp437::kUpperHalf[i] == ch) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// The UTF-8 bytes of a character into `out`; returns how many.
constexpr std::size_t EncodeUtf8(char32_t ch, char (&out)[4]) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (ch < 0x80) {
    out[0] = byte(ch);
    return 1;
  }
  if (ch < 0x800) {
    out[0] = byte(0xC0 | (ch >> 6));
    out[1] = byte(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    out[0] = byte(0xE0 | (ch >> 12));
    out[1] = byte(0x80 | ((ch >> 6) & 0x3F));
    out[2] = byte(0x80 | (ch & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (ch >> 18));
  out[1] = byte(0x80 | ((ch >> 12) & 0x3F));
  out[2] = byte(0x80 | ((ch >> 6) & 0x3F));
  out[3] = byte(0x80 | (ch & 0x3F));
  return 4;
}

// The length of a UTF-8 sequence from its first byte; stray continuation
// bytes stand alone.
constexpr std::size_t Utf8SequenceLength(uint8_t first) {
  if (first >= 0xF0) return 4;
  if (first >= 0xE0) return 3;
  if (first >= 0xC0) return 2;
  return 1;
}

// Decodes UTF-8 one byte at a time. Malformed, overlong and surrogate
// sequences give nothing; a byte that breaks off a sequence starts afresh.
class Utf8Decoder {
 public:
  // The character completed by this byte, if any.
  constexpr std::optional<char32_t> Feed(uint8_t byte) {
    if (byte < 0x80) {
      remaining_ = 0;
      return char32_t{byte};
    }
    if (byte < 0xC0) {  // a continuation byte
      if (remaining_ == 0) return std::nullopt;
      value_ = (value_ << 6) | (byte & 0x3Fu);
      if (--remaining_ > 0) return std::nullopt;
      const bool valid = value_ >= minimum_ && value_ <= cp437::kLastUnicode &&
                         (value_ < cp437::kFirstSurrogate || value_ > cp437::kLastSurrogate);
      return valid ? std::optional<char32_t>(value_) : std::nullopt;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      Begin(byte & 0x1Fu, 0x80, 1);
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      Begin(byte & 0x0Fu, 0x800, 2);
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      Begin(byte & 0x07u, 0x10000, 3);
    } else {
      remaining_ = 0;
    }
    return std::nullopt;
  }
  // True while a character has begun but is not complete.
  constexpr bool Pending() const { return remaining_ > 0; }
  constexpr void Reset() { remaining_ = 0; }

 private:
  constexpr void Begin(char32_t value, char32_t minimum, int remaining) {
    value_ = value;
    minimum_ = minimum;
    remaining_ = remaining;
  }

  char32_t value_ = 0;
  char32_t minimum_ = 0;
  int remaining_ = 0;
};

// Code page 437 bytes as UTF-8; bytes below 32 stay the same control
// characters rather than becoming their glyphs.
std::string Cp437ToUtf8(std::string_view cp437);

// The code point of a text that is exactly one UTF-8 encoded character.
std::optional<char32_t> SingleUtf8Character(std::string_view text);

}  // namespace kk
