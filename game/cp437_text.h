// The program's fixed texts are written here in UTF-8 for readability and
// turned into their code page 437 bytes at compile time. A character outside
// the few the texts use stops the build.
#pragma once

#include <cstddef>
#include <string_view>

namespace kk {

template <std::size_t N>
struct Cp437Literal {
  char bytes[N] = {};
  std::size_t size = 0;

  consteval Cp437Literal(const char8_t (&utf8)[N]) {  // NOLINT: used as a literal
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const auto lead = static_cast<unsigned char>(utf8[i]);
      if (lead < 0x80) {
        bytes[size++] = static_cast<char>(lead);
        continue;
      }
      const unsigned point =
          ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      bytes[size++] = static_cast<char>(FromLatin1(point));
    }
  }

  static consteval unsigned char FromLatin1(unsigned point) {
    switch (point) {
      case 0xC4:
        return 142;  // Ä
      case 0xE4:
        return 132;  // ä
      case 0xD6:
        return 153;  // Ö
      case 0xF6:
        return 148;  // ö
      default:
        throw "no code page 437 byte for this character";
    }
  }

  constexpr std::string_view View() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return View(); }  // NOLINT
};

}  // namespace kk
