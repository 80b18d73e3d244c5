// The replay trace: one JSON object a line, {"t":TIME,"op":NAME,...}, with
// the fields in the order they are added. Texts are UTF-8. An event is built
// in a fixed buffer, without allocation, so tracing may run inside a game's
// rounds on the real clock; a field that would not fit is left out, a text
// cut short.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kk::replay {

// A time on the real clock, written as milliseconds with three decimals.
struct RealTime {
  int64_t micros = 0;
};

class TraceEvent {
 public:
  static constexpr std::size_t kCapacity = 2048;

  // Whole milliseconds of the virtual clock.
  TraceEvent(int64_t time, std::string_view op);
  TraceEvent(RealTime time, std::string_view op);

  TraceEvent& Int(std::string_view name, int64_t value);
  TraceEvent& Bool(std::string_view name, bool value);
  TraceEvent& Time(std::string_view name, RealTime value);
  TraceEvent& Text(std::string_view name, std::string_view utf8);
  TraceEvent& Cp437Text(std::string_view name, std::string_view cp437);
  TraceEvent& Ints(std::string_view name, std::span<const uint8_t> values);

  // The whole object, without a line end.
  std::string Json() const { return std::string(text_.data(), length_ + 1); }
  // The whole object and a line end.
  std::string_view Line() const { return std::string_view(text_.data(), length_ + 2); }

 private:
  // Room for n more bytes and the closing "}\n".
  bool Fits(std::size_t n) const { return length_ + n + 2 <= kCapacity; }
  void Put(std::string_view bytes);
  // A field with a value of at most `valueSize` bytes: false, and nothing
  // added, when it would not fit.
  bool StartField(std::string_view name, std::size_t valueSize);
  // A text that does not fit ends before its first character that does not
  // fit; the closing quote always fits.
  void PutString(std::string_view utf8);
  // False, and nothing added, when the character does not fit.
  bool PutStringChar(std::string_view utf8Char);
  void Close();

  std::array<char, kCapacity> text_;
  std::size_t length_ = 0;  // up to the closing brace
};

}  // namespace kk::replay
