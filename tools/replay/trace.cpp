#include "tools/replay/trace.h"

#include <cstdio>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

void AppendUtf8(std::string& out, char32_t ch) {
  const auto byte = [&out](char32_t bits) { out += static_cast<char>(bits); };
  if (ch < 0x80) {
    byte(ch);
  } else if (ch < 0x800) {
    byte(0xC0 | (ch >> 6));
    byte(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    byte(0xE0 | (ch >> 12));
    byte(0x80 | ((ch >> 6) & 0x3F));
    byte(0x80 | (ch & 0x3F));
  } else {
    byte(0xF0 | (ch >> 18));
    byte(0x80 | ((ch >> 12) & 0x3F));
    byte(0x80 | ((ch >> 6) & 0x3F));
    byte(0x80 | (ch & 0x3F));
  }
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char ch : utf8) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<uint8_t>(ch) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
      out += escape;
    } else {
      out += ch;
    }
  }
  out += '"';
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char ch : cp437) {
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(ch)));
  }
  return utf8;
}

TraceEvent::TraceEvent(int64_t time, std::string_view op) {
  json_ = "{\"t\":" + std::to_string(time);
  Text("op", op);
}

void TraceEvent::Name(std::string_view name) {
  json_ += ',';
  AppendJsonString(json_, name);
  json_ += ':';
}

TraceEvent& TraceEvent::Int(std::string_view name, int64_t value) {
  Name(name);
  json_ += std::to_string(value);
  return *this;
}

TraceEvent& TraceEvent::Bool(std::string_view name, bool value) {
  Name(name);
  json_ += value ? "true" : "false";
  return *this;
}

TraceEvent& TraceEvent::Text(std::string_view name, std::string_view utf8) {
  Name(name);
  AppendJsonString(json_, utf8);
  return *this;
}

TraceEvent& TraceEvent::Ints(std::string_view name, std::span<const uint8_t> values) {
  Name(name);
  json_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) json_ += ',';
    json_ += std::to_string(values[i]);
  }
  json_ += ']';
  return *this;
}

}  // namespace kk::replay
