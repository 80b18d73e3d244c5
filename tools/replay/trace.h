// The replay trace: one JSON object a line, {"t":MS,"op":NAME,...}, with the
// fields in the order they are added. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kk::replay {

// Code page 437 bytes as UTF-8; bytes below 32 stay the same control
// characters rather than becoming their glyphs.
std::string Cp437ToUtf8(std::string_view cp437);

class TraceEvent {
 public:
  TraceEvent(int64_t time, std::string_view op);

  TraceEvent& Int(std::string_view name, int64_t value);
  TraceEvent& Bool(std::string_view name, bool value);
  TraceEvent& Text(std::string_view name, std::string_view utf8);
  TraceEvent& Ints(std::string_view name, std::span<const uint8_t> values);

  // The whole object, without a line end.
  std::string Json() const { return json_ + '}'; }

 private:
  void Name(std::string_view name);

  std::string json_;
};

}  // namespace kk::replay
