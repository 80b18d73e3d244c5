/*
 * Carries what a replay needs besides a clock: the script, random numbers, printed lines,
 * screenshots and the trace. Time comes from the derived class through Event and NowMs. That class
 * looks at the coming line with NextLine, moves its clock and calls ApplyNextLine, which uses the
 * line up by advancing nextLine_. Trace events go through Record, which does nothing without a
 * trace file. FinishOutput belongs at the end of a run, because it is what notices writes that
 * failed earlier.
 */
#include "tools/replay/scripted_backend.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/cp437.h"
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

}  // namespace

// fixedLights_ reads the member options_, declared before it, because the parameter has been moved
// from by then.
ScriptedBackend::ScriptedBackend(std::vector<ScriptEvent> script, ReplayOptions options)
    : script_(std::move(script)), options_(std::move(options)), fixedLights_(options_.lights) {}

void ScriptedBackend::ClearText() { Record(Event("clear_screen")); }

void ScriptedBackend::WriteTextLine(std::string_view cp437) { Print(cp437); }

void ScriptedBackend::WriteStdoutLine(std::string_view text) { Print(text); }

void ScriptedBackend::Randomize() {
  fixedLights_.Randomize();
  // On the virtual clock this time comes from the script and the delays, not from the machine, so
  // the seed can repeat from run to run.
  randomState_ = static_cast<uint64_t>(NowMs());
}

int ScriptedBackend::Random(int range) {
  if (!options_.lights.empty()) return fixedLights_.Random(range);
  // Scales 32 random bits to 0..range-1 without a division: with range 4 and high 0xC0000000 the
  // product is 0x300000000, and its upper half is 3.
  const uint64_t high = SplitMix64(randomState_) >> 32;
  return static_cast<int>((high * static_cast<uint64_t>(range)) >> 32);
}

void ScriptedBackend::TraceObserver::OnKeyRead(uint8_t code) {
  backend_.Record(backend_.Event("key").Int("code", code));
}

void ScriptedBackend::TraceObserver::OnPalette(int index, int color) {
  backend_.Record(backend_.Event("palette").Int("index", index).Int("color", color));
}

void ScriptedBackend::TraceObserver::OnPaletteAll(const uint8_t (&colors)[16]) {
  backend_.Record(backend_.Event("palette_all").Ints("colors", colors));
}

void ScriptedBackend::TraceObserver::OnText(int x, int y, int color, int size,
                                            std::string_view text) {
  backend_.Record(backend_.Event("text")
                      .Int("x", x)
                      .Int("y", y)
                      .Int("color", color)
                      .Int("size", size)
                      .Cp437Text("text", text));
}

void ScriptedBackend::TraceObserver::OnClearDevice() {
  backend_.Record(backend_.Event("clear_device"));
}

void ScriptedBackend::TraceObserver::OnGraph(bool on) {
  backend_.Record(backend_.Event("graph").Bool("on", on));
}

void ScriptedBackend::Record(const TraceEvent& event) {
  if (options_.trace == nullptr) return;
  const std::string_view line = event.Line();
  std::fwrite(line.data(), 1, line.size(), options_.trace);
}

const ScriptEvent* ScriptedBackend::NextLine() const {
  return nextLine_ < script_.size() ? &script_[nextLine_] : nullptr;
}

void ScriptedBackend::ApplyNextLine() {
  // Needs a line left, as NextLine tells. A line that GiveToProgram does not take is handled as a
  // Shot or else as a stop.
  const ScriptEvent& event = script_[nextLine_++];
  if (GiveToProgram(event, windowOpen_)) return;
  if (event.action == ScriptAction::Shot) {
    Shoot();
    return;
  }
  // A stop: what the run has written so far is out before anyone looks.
  Record(Event("stop"));
  std::fflush(nullptr);
  // Returns once the process is continued, and the script goes on with its next line.
  raise(SIGSTOP);
}

// The time shown is when the wait began: a wait from 500 that passes a Shot at 800 and then finds
// no more lines reports 500.
void ScriptedBackend::OutOfKeys(int64_t waitStart) {
  std::fprintf(stderr, "kipinakisa-replay: out of keys at %lld ms\n",
               static_cast<long long>(waitStart));
  Halt(124);
}

void ScriptedBackend::FinishOutput() const {
  constexpr int kOutputErrorStatus = 74;
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "kipinakisa-replay: cannot write %s: %s\n", what, std::strerror(errno));
    // The exit's own flush has nothing left to lose.
    std::exit(kOutputErrorStatus);
  };
  std::FILE* trace = options_.trace;
  // ferror finds writes lost earlier, which a flush that succeeds now would hide.
  if (trace != nullptr && (std::fflush(trace) != 0 || std::ferror(trace) != 0)) fail("the trace");
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) fail("standard output");
}

void ScriptedBackend::Shoot() {
  if (options_.shotsDir.empty()) return;
  char name[16];
  // The first shot is 001.png. A number is used up even when its file cannot be written, and the
  // run goes on.
  std::snprintf(name, sizeof name, "%03d.png", ++shotCount_);
  const std::filesystem::path file = options_.shotsDir / name;
  if (WritePngShot(file, Screen())) {
    Record(Event("shot").Text("file", name));
  } else {
    std::fprintf(stderr, "kipinakisa-replay: cannot write %s\n", file.c_str());
  }
}

void ScriptedBackend::Print(std::string_view cp437) {
  const std::string utf8 = Cp437ToUtf8(cp437);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  Record(Event("write").Text("text", utf8));
}

}  // namespace kk::replay
