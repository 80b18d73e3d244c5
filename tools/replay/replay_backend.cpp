#include "tools/replay/replay_backend.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/system.h"
#include "tools/replay/png_shot.h"

namespace kk::replay {
namespace {

// A small generator with a fixed sequence for each seed, so that runs repeat.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

bool KeyOrRequestWaiting() { return !Keyboard().Empty() || BreakPending() || QuitPending(); }

// A key read that would wait for ever ends the run.
[[noreturn]] void OutOfKeys(int64_t waitStart) {
  std::fprintf(stderr, "replay: out of keys at %lld ms\n", static_cast<long long>(waitStart));
  Halt(124);
}

}  // namespace

ReplayBackend::ReplayBackend(std::vector<ScriptEvent> script, ReplayOptions options)
    : script_(std::move(script)), options_(std::move(options)) {}

bool ReplayBackend::OpenGraphics() {
  windowOpen_ = options_.graphics;
  return windowOpen_;
}

void ReplayBackend::CloseGraphics() {
  if (windowOpen_) Shoot();
  windowOpen_ = false;
}

// The screen lives in memory only; screenshots read it when they are due.
void ReplayBackend::ScreenChanged(bool /*urgent*/) {}

void ReplayBackend::ClearText() { Record(TraceEvent(now_, "clear_screen")); }

void ReplayBackend::WriteTextLine(std::string_view cp437) { Print(cp437); }

void ReplayBackend::WriteStdoutLine(std::string_view text) { Print(text); }

void ReplayBackend::Delay(uint16_t ms) {
  Record(TraceEvent(now_, "delay").Int("ms", ms));
  AdvanceTo(now_ + ms);
}

void ReplayBackend::WaitForKey() {
  Poll();
  if (KeyOrRequestWaiting()) return;
  const int64_t waitStart = now_;
  if (windowOpen_) Shoot();
  while (!KeyOrRequestWaiting()) {
    if (nextEvent_ == script_.size()) OutOfKeys(waitStart);
    AdvanceTo(script_[nextEvent_].time);
  }
}

void ReplayBackend::Poll() { AdvanceTo(now_); }

void ReplayBackend::ToneOn(uint16_t hz) { Record(TraceEvent(now_, "tone").Int("hz", hz)); }

void ReplayBackend::ToneOff() { Record(TraceEvent(now_, "tone_off")); }

void ReplayBackend::Randomize() {
  ++gamesStarted_;
  lightsGiven_ = 0;
  randomState_ = static_cast<uint64_t>(now_);
}

int ReplayBackend::Random(int range) {
  if (!options_.lights.empty()) {
    const std::vector<uint8_t>& lights = GameLights();
    return lights[lightsGiven_++ % lights.size()] - 1;
  }
  const uint64_t high = SplitMix64(randomState_) >> 32;
  return static_cast<int>((high * static_cast<uint64_t>(range)) >> 32);
}

void ReplayBackend::Shutdown(int status) {
  Record(TraceEvent(now_, "exit").Int("status", status));
  if (options_.trace != nullptr) std::fflush(options_.trace);
  std::fflush(stdout);
}

void ReplayBackend::OnKeyRead(uint8_t code) { Record(TraceEvent(now_, "key").Int("code", code)); }

void ReplayBackend::OnPalette(int index, int color) {
  Record(TraceEvent(now_, "palette").Int("index", index).Int("color", color));
}

void ReplayBackend::OnPaletteAll(const uint8_t (&colors)[16]) {
  Record(TraceEvent(now_, "palette_all").Ints("colors", colors));
}

void ReplayBackend::OnText(int x, int y, int color, int size, std::string_view text) {
  Record(TraceEvent(now_, "text")
             .Int("x", x)
             .Int("y", y)
             .Int("color", color)
             .Int("size", size)
             .Text("text", Cp437ToUtf8(text)));
}

void ReplayBackend::OnClearDevice() { Record(TraceEvent(now_, "clear_device")); }

void ReplayBackend::OnGraph(bool on) { Record(TraceEvent(now_, "graph").Bool("on", on)); }

void ReplayBackend::AdvanceTo(int64_t time) {
  while (nextEvent_ < script_.size() && script_[nextEvent_].time <= time) {
    const ScriptEvent& event = script_[nextEvent_++];
    now_ = event.time;
    Apply(event);
  }
  now_ = time;
}

void ReplayBackend::Apply(const ScriptEvent& event) {
  switch (event.action) {
    case ScriptAction::Key:
      // A full buffer drops the key, as the keyboard does.
      Keyboard().Push(event.key);
      break;
    case ScriptAction::Break:
      RequestBreak();
      break;
    case ScriptAction::Close:
      if (windowOpen_) RequestQuit();
      break;
    case ScriptAction::Shot:
      Shoot();
      break;
  }
}

void ReplayBackend::Shoot() {
  if (options_.shotsDir.empty()) return;
  char name[16];
  std::snprintf(name, sizeof name, "%03d.png", ++shotCount_);
  const std::filesystem::path file = options_.shotsDir / name;
  if (WritePngShot(file, Screen())) {
    Record(TraceEvent(now_, "shot").Text("file", name));
  } else {
    std::fprintf(stderr, "replay: cannot write %s\n", file.c_str());
  }
}

void ReplayBackend::Print(std::string_view cp437) {
  const std::string utf8 = Cp437ToUtf8(cp437);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  Record(TraceEvent(now_, "write").Text("text", utf8));
}

void ReplayBackend::Record(const TraceEvent& event) {
  if (options_.trace == nullptr) return;
  const std::string line = event.Json() + '\n';
  std::fwrite(line.data(), 1, line.size(), options_.trace);
}

const std::vector<uint8_t>& ReplayBackend::GameLights() const {
  const std::size_t game = gamesStarted_ == 0 ? 0 : gamesStarted_ - 1;
  return options_.lights[std::min(game, options_.lights.size() - 1)];
}

}  // namespace kk::replay
