#include "demo/demo_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kk::replay {
namespace {

constexpr std::string_view kHeader =
    "# A game of kipinakisa, recorded: kipinakisa-replay --realtime FILE shows it.\n";

// Whole milliseconds, rounded up.
int64_t CeilMs(RealClock::duration duration) {
  return std::chrono::ceil<std::chrono::milliseconds>(duration).count();
}

void SayCannotWrite(const std::string& path, int error) {
  std::fprintf(stderr, "kipinakisa: cannot write the demo %s: %s\n", path.c_str(),
               std::strerror(error));
}

}  // namespace

DemoRecorder::DemoRecorder(Backend& below, std::FILE* file, std::string path,
                           RealClock::time_point (*now)())
    : below_(below), file_(file), path_(std::move(path)), now_(now) {}

bool DemoRecorder::OpenGraphics() {
  Pass();
  return below_.OpenGraphics();
}

void DemoRecorder::CloseGraphics() {
  Pass();
  below_.CloseGraphics();
}

void DemoRecorder::ScreenChanged() {
  Pass();
  below_.ScreenChanged();
}

void DemoRecorder::ClearText() {
  Pass();
  below_.ClearText();
}

void DemoRecorder::WriteTextLine(std::string_view cp437) {
  Pass();
  below_.WriteTextLine(cp437);
}

void DemoRecorder::WriteStdoutLine(std::string_view text) {
  Pass();
  below_.WriteStdoutLine(text);
}

void DemoRecorder::Delay(uint16_t ms) {
  results_.Look();
  HoldNewRequests(false);
  const std::size_t before = Keyboard().Size();
  const RealClock::time_point start = now_();
  below_.Delay(ms);
  NoteKeysFrom(before, [&](RealClock::time_point arrival) {
    return clock_ + std::clamp<int64_t>(CeilMs(arrival - start), 1, ms);
  });
  clock_ += ms;
  lastWaitForKey_ = false;
  TimeRequestsAtWaitEnd();
}

void DemoRecorder::WaitForKey() {
  results_.Look();
  HoldNewRequests(false);
  const std::size_t before = Keyboard().Size();
  const RealClock::time_point start = now_();
  below_.WaitForKey();
  const int64_t end = clock_ + std::max<int64_t>(CeilMs(now_() - start), 1);
  NoteKeysFrom(before, [end](RealClock::time_point) { return end; });
  clock_ = end;
  lastWaitForKey_ = true;
  TimeRequestsAtWaitEnd();
}

void DemoRecorder::Poll() {
  const bool keyTest = !calledSinceWait_ && !lastWaitForKey_;
  results_.Look();
  HoldNewRequests(keyTest);
  const std::size_t before = Keyboard().Size();
  below_.Poll();
  NoteKeysFrom(before, [this](RealClock::time_point) { return clock_; });
  HoldNewRequests(keyTest);
  calledSinceWait_ = true;
}

void DemoRecorder::ToneOn(uint16_t hz) {
  Pass();
  below_.ToneOn(hz);
}

void DemoRecorder::ToneOff() {
  Pass();
  below_.ToneOff();
}

void DemoRecorder::Randomize() {
  Pass();
  demo_.lights.emplace_back();
  results_.GameStarts();
  below_.Randomize();
}

int DemoRecorder::Random(int range) {
  Pass();
  const int value = below_.Random(range);
  // The program draws its lights as 0-3 and adds 1.
  if (demo_.lights.empty()) demo_.lights.emplace_back();
  demo_.lights.back().push_back(static_cast<uint8_t>(value + 1));
  return value;
}

void DemoRecorder::Shutdown(int status) {
  HoldNewRequests(false);
  TimeRequestsAtExit();
  results_.RunEnds();
  Write();
  below_.Shutdown(status);
}

void DemoRecorder::Pass() {
  results_.Look();
  HoldNewRequests(false);
  calledSinceWait_ = true;
}

template <typename TimeOf>
void DemoRecorder::NoteKeysFrom(std::size_t from, TimeOf&& timeOf) {
  const TypeAhead& keys = Keyboard();
  for (std::size_t n = from; n < keys.Size(); ++n) {
    demo_.events.push_back({timeOf(keys.ArrivalAt(n)), ScriptAction::Key, keys.At(n)});
  }
}

void DemoRecorder::HoldNewRequests(bool inKeyTest) {
  // Its time when the program ends before another delay or wait
  // (demo_recorder.h). The program looks for a quit at the end of every
  // delay and wait, for a break only at the end of a wait for a key.
  const auto atExit = [&](ScriptAction action) {
    const bool lookedAtTheEnd = action == ScriptAction::Quit || lastWaitForKey_;
    return inKeyTest || !lookedAtTheEnd ? clock_ : clock_ + 1;
  };
  if (!breakSeen_ && BreakPending()) {
    breakSeen_ = true;
    held_.push_back({ScriptAction::Break, atExit(ScriptAction::Break)});
  }
  if (!quitSeen_ && QuitPending()) {
    quitSeen_ = true;
    held_.push_back({ScriptAction::Quit, atExit(ScriptAction::Quit)});
  }
}

void DemoRecorder::TimeRequestsAtWaitEnd() {
  HoldNewRequests(false);
  for (const HeldRequest& request : held_) demo_.events.push_back({clock_, request.action, {}});
  held_.clear();
  calledSinceWait_ = false;
}

void DemoRecorder::TimeRequestsAtExit() {
  // In time order, as a script goes.
  std::stable_sort(held_.begin(), held_.end(),
                   [](const HeldRequest& a, const HeldRequest& b) { return a.atExit < b.atExit; });
  for (const HeldRequest& request : held_) {
    demo_.events.push_back({request.atExit, request.action, {}});
  }
  held_.clear();
}

void DemoRecorder::Write() {
  Script demo = demo_;
  // A game ended before its first light has none to give.
  if (!demo.lights.empty() && demo.lights.back().empty()) demo.lights.pop_back();
  demo.table = results_.StartTable();
  demo.results = results_.Results();
  const std::string text = std::string(kHeader) + FormatScript(demo);
  bool written =
      std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
  int error = errno;
  if (std::fclose(file_) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    SayCannotWrite(path_, error);
  }
}

bool DemoLayer::Open(const std::string& path, const std::string& table) {
  std::error_code noSuchFile;
  if (std::filesystem::equivalent(path, table, noSuchFile)) {
    std::fprintf(stderr, "kipinakisa: the demo %s would be written over the score table\n",
                 path.c_str());
    return false;
  }
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    SayCannotWrite(path, errno);
    return false;
  }
  path_ = path;
  return true;
}

Backend& DemoLayer::operator()(Backend& desktop) {
  if (file_ == nullptr) return desktop;
  return recorder_.emplace(desktop, file_, path_);
}

}  // namespace kk::replay
