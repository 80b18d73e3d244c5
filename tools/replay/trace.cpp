#include "tools/replay/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

// The UTF-8 bytes of a character into `out`; returns how many.
std::size_t EncodeUtf8(char32_t ch, char (&out)[4]) {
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
std::size_t SequenceLength(uint8_t first) {
  if (first >= 0xF0) return 4;
  if (first >= 0xE0) return 3;
  if (first >= 0xC0) return 2;
  return 1;
}

// Milliseconds with three decimals.
int FormatRealTime(RealTime time, char (&out)[32]) {
  const int64_t micros = time.micros;
  const char* sign = micros < 0 ? "-" : "";
  const int64_t magnitude = micros < 0 ? -micros : micros;
  return std::snprintf(out, sizeof out, "%s%lld.%03lld", sign,
                       static_cast<long long>(magnitude / 1000),
                       static_cast<long long>(magnitude % 1000));
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char ch : cp437) {
    char bytes[4];
    utf8.append(bytes, EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(ch)), bytes));
  }
  return utf8;
}

TraceEvent::TraceEvent(int64_t time, std::string_view op) {
  char number[32];
  const int size = std::snprintf(number, sizeof number, "{\"t\":%lld", static_cast<long long>(time));
  Put(std::string_view(number, static_cast<std::size_t>(size)));
  Text("op", op);
}

TraceEvent::TraceEvent(RealTime time, std::string_view op) {
  char number[32];
  const int size = FormatRealTime(time, number);
  Put("{\"t\":");
  Put(std::string_view(number, static_cast<std::size_t>(size)));
  Text("op", op);
}

void TraceEvent::Put(std::string_view bytes) {
  std::memcpy(text_.data() + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
  Close();
}

void TraceEvent::Close() {
  text_[length_] = '}';
  text_[length_ + 1] = '\n';
}

bool TraceEvent::StartField(std::string_view name, std::size_t valueSize) {
  // At worst every byte of the name is escaped; the comma, quotes and colon.
  if (!Fits(name.size() * 6 + 4 + valueSize)) return false;
  Put(",");
  PutString(name);
  Put(":");
  return true;
}

void TraceEvent::PutStringChar(std::string_view utf8Char) {
  char escaped[8];
  std::string_view bytes = utf8Char;
  const char first = utf8Char.front();
  if (first == '"' || first == '\\') {
    escaped[0] = '\\';
    escaped[1] = first;
    bytes = std::string_view(escaped, 2);
  } else if (static_cast<uint8_t>(first) < 0x20) {
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(first));
    bytes = std::string_view(escaped, 6);
  }
  // One byte stays free for the closing quote.
  if (Fits(bytes.size() + 1)) Put(bytes);
}

void TraceEvent::PutString(std::string_view utf8) {
  Put("\"");
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t size =
        std::min(SequenceLength(static_cast<uint8_t>(utf8[i])), utf8.size() - i);
    PutStringChar(utf8.substr(i, size));
    i += size;
  }
  Put("\"");
}

TraceEvent& TraceEvent::Int(std::string_view name, int64_t value) {
  char number[24];
  const int size = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value));
  if (StartField(name, static_cast<std::size_t>(size))) {
    Put(std::string_view(number, static_cast<std::size_t>(size)));
  }
  return *this;
}

TraceEvent& TraceEvent::Bool(std::string_view name, bool value) {
  const std::string_view text = value ? "true" : "false";
  if (StartField(name, text.size())) Put(text);
  return *this;
}

TraceEvent& TraceEvent::Time(std::string_view name, RealTime value) {
  char number[32];
  const int size = FormatRealTime(value, number);
  if (StartField(name, static_cast<std::size_t>(size))) {
    Put(std::string_view(number, static_cast<std::size_t>(size)));
  }
  return *this;
}

TraceEvent& TraceEvent::Text(std::string_view name, std::string_view utf8) {
  if (StartField(name, 2)) PutString(utf8);
  return *this;
}

TraceEvent& TraceEvent::Cp437Text(std::string_view name, std::string_view cp437) {
  if (!StartField(name, 2)) return *this;
  Put("\"");
  for (const char ch : cp437) {
    char bytes[4];
    PutStringChar(std::string_view(bytes, EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(ch)), bytes)));
  }
  Put("\"");
  return *this;
}

TraceEvent& TraceEvent::Ints(std::string_view name, std::span<const uint8_t> values) {
  if (!StartField(name, values.size() * 4 + 2)) return *this;
  Put("[");
  for (std::size_t i = 0; i < values.size(); ++i) {
    char number[8];
    const int size = std::snprintf(number, sizeof number, i > 0 ? ",%u" : "%u",
                                   static_cast<unsigned>(values[i]));
    Put(std::string_view(number, static_cast<std::size_t>(size)));
  }
  Put("]");
  return *this;
}

}  // namespace kk::replay
