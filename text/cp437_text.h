// The program's fixed texts are written here in UTF-8 for readability and
// turned into their code page 437 bytes at compile time. A character without
// a byte in the code page, or malformed UTF-8, stops the build.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/cp437.h"

namespace kk {

template <std::size_t N>
struct Cp437Literal {
  char bytes[N] = {};
  std::size_t size = 0;

  consteval Cp437Literal(const char8_t (&utf8)[N]) {  // NOLINT: used as a literal
    Utf8Decoder decoder;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const std::optional<char32_t> ch = decoder.Feed(static_cast<uint8_t>(utf8[i]));
      if (!ch) {
        if (!decoder.Pending()) throw "malformed UTF-8";
        continue;
      }
      const std::optional<uint8_t> code = Cp437FromUnicode(*ch);
      if (!code) throw "no code page 437 byte for this character";
      bytes[size++] = static_cast<char>(*code);
    }
    if (decoder.Pending()) throw "malformed UTF-8";
  }

  constexpr std::string_view View() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return View(); }  // NOLINT
};

}  // namespace kk
