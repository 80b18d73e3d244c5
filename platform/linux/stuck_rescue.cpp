#include "platform/linux/stuck_rescue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/linux/posix_io.h"
#include "platform/terminal/terminal.h"

namespace kk {
namespace {

using namespace std::chrono_literals;

// How long the rescuer waits for the program to come into the backend: one
// that is not there has acted on the request and is saving or ending.
constexpr auto kWaitForTheProgram = 1s;
// How long the ending waits for the rescuer's save.
constexpr int kWaitForTheSaveMs = 5000;

// Held by the program's thread except while it is inside the backend.
// Never destroyed: the program ends with it held.
std::timed_mutex& ProgramLock() {
  static auto* lock = new std::timed_mutex;
  return *lock;
}

StuckRescue::Save rescueSave = nullptr;
// The signal handler's word to the rescuer, and the rescuer's answer.
int toRescuer[2] = {-1, -1};
int fromRescuer[2] = {-1, -1};

void WriteOut(const std::string& line) { static_cast<void>(WriteAll(STDOUT_FILENO, line + "\n")); }

void Rescuer() {
  char word = 0;
  for (;;) {
    const ssize_t got = read(toRescuer[0], &word, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // A break ends without saving, as Ctrl+Break does.
    if (QuitPending() && !BreakPending() && ProgramLock().try_lock_for(kWaitForTheProgram)) {
      if (const std::optional<std::string> report = rescueSave()) WriteOut(*report);
      ProgramLock().unlock();
    }
    RetriedOnSignal([&word] { return write(fromRescuer[1], &word, 1); });
  }
}

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// In the signal handler: async-signal-safe calls only, and a bounded wait.
void RescueFromHandler() {
  const int savedErrno = errno;
  char word = 1;
  if (write(toRescuer[1], &word, 1) == 1) {
    const int64_t deadline = NowMs() + kWaitForTheSaveMs;
    for (int64_t left = kWaitForTheSaveMs; left > 0; left = deadline - NowMs()) {
      pollfd answer{fromRescuer[0], POLLIN, 0};
      const int ready = poll(&answer, 1, static_cast<int>(left));
      if (ready > 0 && read(fromRescuer[0], &word, 1) == 1) break;
      if (ready < 0 && errno != EINTR) break;
    }
  }
  errno = savedErrno;
}

// The rescuer takes no signal: the handlers run on the program's threads.
void StartRescuer() {
  if (pipe2(toRescuer, O_CLOEXEC) != 0 || pipe2(fromRescuer, O_CLOEXEC) != 0) return;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread(Rescuer).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  SetStuckRescue(RescueFromHandler);
}

// The program waits here for a rescuer that is saving.
struct Relock {
  ~Relock() { ProgramLock().lock(); }
};

// The call, with the program's lock let go for its length.
template <typename Call>
auto Inside(Call&& call) {
  ProgramLock().unlock();
  const Relock relock;
  return call();
}

}  // namespace

// Every call is made with the program's lock let go for its length.
class StuckRescue::Layer final : public Backend {
 public:
  explicit Layer(Backend& below) : below_(below) {}

  bool OpenGraphics() override {
    return Inside([this] { return below_.OpenGraphics(); });
  }
  void CloseGraphics() override {
    Inside([this] { below_.CloseGraphics(); });
  }
  void ScreenChanged() override {
    Inside([this] { below_.ScreenChanged(); });
  }
  void ClearText() override {
    Inside([this] { below_.ClearText(); });
  }
  void WriteTextLine(std::string_view cp437) override {
    Inside([&] { below_.WriteTextLine(cp437); });
  }
  void WriteStdoutLine(std::string_view text) override {
    Inside([&] { below_.WriteStdoutLine(text); });
  }
  void Delay(uint16_t ms) override {
    Inside([&] { below_.Delay(ms); });
  }
  void WaitForKey() override {
    Inside([this] { below_.WaitForKey(); });
  }
  void Poll() override {
    Inside([this] { below_.Poll(); });
  }
  void ToneOn(uint16_t hz) override {
    Inside([&] { below_.ToneOn(hz); });
  }
  void ToneOff() override {
    Inside([this] { below_.ToneOff(); });
  }
  void Randomize() override {
    Inside([this] { below_.Randomize(); });
  }
  int Random(int range) override {
    return Inside([&] { return below_.Random(range); });
  }
  void Shutdown(int status) override {
    Inside([&] { below_.Shutdown(status); });
  }

 private:
  Backend& below_;
};

StuckRescue::StuckRescue(Save save) : save_(save) {}

StuckRescue::~StuckRescue() = default;

Backend& StuckRescue::operator()(Backend& below) {
  ProgramLock().lock();
  rescueSave = save_;
  StartRescuer();
  layer_ = std::make_unique<Layer>(below);
  return *layer_;
}

}  // namespace kk
