/*
 * Builds one JSON object as a line of text, field by field, in a buffer of limited size. Put adds
 * bytes and has Close write the ending behind them without counting it in length_, so the next Put
 * writes over it. Fields after the time go through StartField, which refuses one that cannot fit;
 * a string value may instead be cut short. The field methods return the event, so calls chain.
 */
#include "tools/replay/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

// Milliseconds with three decimals.
int FormatRealTime(RealTime time, char (&out)[32]) {
  // The sign is taken off first, since -500 / 1000 is 0 and would lose it: -500 gives -0.500, and
  // 1234567 gives 1234.567.
  const int64_t micros = time.micros;
  const char* sign = micros < 0 ? "-" : "";
  const int64_t magnitude = micros < 0 ? -micros : micros;
  return std::snprintf(out, sizeof out, "%s%lld.%03lld", sign,
                       static_cast<long long>(magnitude / 1000),
                       static_cast<long long>(magnitude % 1000));
}

}  // namespace

TraceEvent::TraceEvent(int64_t time, std::string_view op) {
  char number[32];
  // The time is written by hand because StartField begins with a comma, which must not follow the
  // opening brace.
  const int size =
      std::snprintf(number, sizeof number, "{\"t\":%lld", static_cast<long long>(time));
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
  // Nothing here checks for room; StartField and PutStringChar do so before they pass bytes on.
  // After {"t":5 the buffer goes on with } and a newline, and the comma of the next field lands on
  // that }.
  std::memcpy(text_.data() + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
  Close();
}

void TraceEvent::Close() {
  text_[length_] = '}';
  text_[length_ + 1] = '\n';
}

// Asks for the worst case before the first byte, so a refused field leaves the line as it was. For
// the name op and a value of 2 bytes that is 2 * 6 + 4 + 2 = 18.
bool TraceEvent::StartField(std::string_view name, std::size_t valueSize) {
  // At worst every byte of the name is escaped; the comma, quotes and colon.
  if (!Fits(name.size() * 6 + 4 + valueSize)) return false;
  Put(",");
  PutString(name);
  Put(":");
  return true;
}

bool TraceEvent::PutStringChar(std::string_view utf8Char) {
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
  if (!Fits(bytes.size() + 1)) return false;
  Put(bytes);
  return true;
}

void TraceEvent::PutString(std::string_view utf8) {
  Put("\"");
  std::size_t i = 0;
  while (i < utf8.size()) {
    // The min keeps a sequence that is cut off at the end of the text from being read past that
    // end.
    const std::size_t size =
        std::min(Utf8SequenceLength(static_cast<uint8_t>(utf8[i])), utf8.size() - i);
    if (!PutStringChar(utf8.substr(i, size))) break;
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
  // Only the two quotes are asked for; PutString ends the text early when room runs out, still
  // with its closing quote.
  if (StartField(name, 2)) PutString(utf8);
  return *this;
}

TraceEvent& TraceEvent::Cp437Text(std::string_view name, std::string_view cp437) {
  if (!StartField(name, 2)) return *this;
  Put("\"");
  for (const char ch : cp437) {
    char bytes[4];
    const std::size_t size = EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(ch)), bytes);
    if (!PutStringChar(std::string_view(bytes, size))) break;
  }
  Put("\"");
  return *this;
}

TraceEvent& TraceEvent::Ints(std::string_view name, std::span<const uint8_t> values) {
  // A number takes at most 4 bytes, as in ",255", and the brackets take 2, so 16 colors ask for
  // 66. The array is written whole or not at all.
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
