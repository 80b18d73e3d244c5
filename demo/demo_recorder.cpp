#include "demo/demo_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/linux/posix_io.h"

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

// The permission bits of the file there, or those a new file gets; the
// player can always read and write their own demo (the browser's file system
// reports a umask of 0777).
mode_t ModeFor(const std::string& path) {
  struct stat there {};
  if (stat(path.c_str(), &there) == 0) return there.st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return (0666 & ~mask) | 0600;
}

// The bytes under the name: written to a new file beside it, which then
// takes the name; where the folder takes no new file, over the file itself.
// False with errno set when that fails.
bool WriteWhole(const std::string& path, std::string_view bytes) {
  const std::filesystem::path name(path);
  std::string beside =
      (name.parent_path() / ("." + name.filename().string() + ".rec-XXXXXX")).string();
  int fd = mkostemp(beside.data(), O_CLOEXEC);
  const bool renaming = fd >= 0;
  if (renaming) {
    static_cast<void>(fchmod(fd, ModeFor(path)));
  } else if (errno == EACCES || errno == EPERM) {
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return false;
  bool written = WriteAll(fd, bytes);
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && renaming && rename(beside.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written && renaming) unlink(beside.c_str());
  errno = error;
  return written;
}

// The path with its links and dots resolved as far as it exists.
std::optional<std::filesystem::path> Resolved(const std::string& path) {
  std::error_code unknown;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, unknown), unknown);
  if (unknown) return std::nullopt;
  return resolved;
}

// Whether the demo's name is the table's, or a link to it: by what is there,
// and by the name itself for a table not made yet.
bool IsTheTable(const std::string& path, const std::string& table) {
  std::error_code noSuchFile;
  if (std::filesystem::equivalent(path, table, noSuchFile)) return true;
  const std::optional<std::filesystem::path> demoName = Resolved(path);
  return demoName && demoName == Resolved(table);
}

}  // namespace

DemoRecorder::DemoRecorder(Backend& below, std::string path, RealClock::time_point (*now)())
    : LayeredBackend(below), path_(std::move(path)), now_(now) {}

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

void DemoRecorder::Randomize() {
  Before();
  demo_.lights.emplace_back();
  results_.GameStarts();
  below_.Randomize();
}

int DemoRecorder::Random(int range) {
  Before();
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

void DemoRecorder::Before() {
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
  if (!WriteWhole(path_, text)) SayCannotWrite(path_, errno);
}

bool DemoLayer::Open(const std::string& path, const std::string& table) {
  if (IsTheTable(path, table)) {
    std::fprintf(stderr, "kipinakisa: the demo %s would be written over the score table\n",
                 path.c_str());
    return false;
  }
  struct stat there {};
  if (lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    std::fprintf(stderr, "kipinakisa: the demo %s is not a regular file\n", path.c_str());
    return false;
  }
  // Made now, so that a name that cannot be written is refused before the
  // game; a FIFO put there meanwhile is not waited on.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    SayCannotWrite(path, errno);
    return false;
  }
  const bool regular = fstat(fd, &there) == 0 && S_ISREG(there.st_mode);
  close(fd);
  if (!regular) {
    std::fprintf(stderr, "kipinakisa: the demo %s is not a regular file\n", path.c_str());
    return false;
  }
  path_ = path;
  return true;
}

Backend& DemoLayer::operator()(Backend& desktop) {
  if (path_.empty()) return desktop;
  return recorder_.emplace(desktop, path_);
}

}  // namespace kk::replay
