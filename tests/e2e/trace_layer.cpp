/*
 * Writes a timed trace line for what the program does, while the calls still reach the backend
 * below. Backend calls are recorded and passed on; observer calls such as OnText have nothing to
 * pass on and are only recorded. Event stamps the time, the caller adds its fields, and Record
 * writes the finished line to the file. TraceSwitch decides whether any of this happens: Open must
 * come first, because its operator() looks at the file that Open has set.
 */
#include "tests/e2e/trace_layer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace kk::e2e {

using replay::TraceEvent;

TraceLayer::TraceLayer(Backend& below, std::FILE* file) : LayeredBackend(below), file_(file) {}

bool TraceLayer::OpenGraphics() {
  const bool open = below_.OpenGraphics();
  // Recorded after the call, since the event carries its result.
  Record(Event("window").Bool("open", open));
  return open;
}

void TraceLayer::ClearText() {
  Record(Event("clear_screen"));
  below_.ClearText();
}

void TraceLayer::WriteTextLine(std::string_view cp437) {
  below_.WriteTextLine(cp437);
  Record(Event("write").Text("text", Cp437ToUtf8(cp437)));
}

void TraceLayer::WriteStdoutLine(std::string_view text) {
  below_.WriteStdoutLine(text);
  Record(Event("write").Text("text", Cp437ToUtf8(text)));
}

void TraceLayer::Delay(uint16_t ms) {
  // Two events bracket the wait, so a reader of the trace sees the delay begin while it is still
  // running.
  Record(Event("delay").Int("ms", ms));
  below_.Delay(ms);
  Record(Event("delay_end").Int("ms", ms));
}

void TraceLayer::WaitForKey() {
  // Recorded first because the call below blocks: a reader must learn of the wait before the key
  // can be sent.
  Record(Event("wait_key"));
  below_.WaitForKey();
}

void TraceLayer::ToneOn(uint16_t hz) {
  Record(Event("tone").Int("hz", hz));
  below_.ToneOn(hz);
}

void TraceLayer::ToneOff() {
  Record(Event("tone_off"));
  below_.ToneOff();
}

void TraceLayer::Shutdown(int status) {
  // Recorded first, so that the line is written even if the call below ends the process.
  Record(Event("exit").Int("status", status));
  below_.Shutdown(status);
}

void TraceLayer::OnKeyRead(uint8_t code) { Record(Event("key").Int("code", code)); }

void TraceLayer::OnPalette(int index, int color) {
  Record(Event("palette").Int("index", index).Int("color", color));
}

void TraceLayer::OnPaletteAll(const uint8_t (&colors)[16]) {
  Record(Event("palette_all").Ints("colors", colors));
}

void TraceLayer::OnText(int x, int y, int color, int size, std::string_view text) {
  Record(Event("text")
             .Int("x", x)
             .Int("y", y)
             .Int("color", color)
             .Int("size", size)
             .Cp437Text("text", text));
}

void TraceLayer::OnClearDevice() { Record(Event("clear_device")); }

void TraceLayer::OnGraph(bool on) { Record(Event("graph").Bool("on", on)); }

TraceEvent TraceLayer::Event(std::string_view op) const {
  // Times count from the making of the layer, in whole microseconds. The steady clock keeps them
  // from running backwards when the system time is set.
  const auto since = std::chrono::steady_clock::now() - start_;
  return TraceEvent(
      replay::RealTime{std::chrono::duration_cast<std::chrono::microseconds>(since).count()}, op);
}

void TraceLayer::Record(const TraceEvent& event) {
  const std::string_view line = event.Line();
  // Written by length, as a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), file_);
}

bool TraceSwitch::Open() {
  const char* path = std::getenv("KIPINAKISA_TRACE");
  // Without the variable there is no trace, which counts as success: file_ stays null and
  // operator() hands back the backend unchanged.
  if (path == nullptr) return true;
  file_ = std::fopen(path, "w");
  if (file_ == nullptr) {
    std::fprintf(stderr, "kipinakisa: cannot write the trace %s: %s\n", path, std::strerror(errno));
    return false;
  }
  // Every event is out as soon as it is made: the test reads while the game runs.
  std::setvbuf(file_, nullptr, _IOLBF, 0);
  return true;
}

Backend& TraceSwitch::operator()(Backend& below) {
  if (file_ == nullptr) return below;
  // The layer lives inside this switch, so the switch must outlive the use of the returned
  // reference. A second call would destroy the first layer.
  TraceLayer& layer = layer_.emplace(below, file_);
  SetObserver(layer);
  return layer;
}

}  // namespace kk::e2e
