/*
 * Runs the program on a terminal for text and keys, an SDL window for graphics and an SDL speaker
 * for tones. RunDesktop starts these parts, installs them as the active backend, calls the program
 * and shuts them down when it returns. Input is taken in on the calling thread: Delay, WaitForKey
 * and Poll each go through Pump, so keys and window events wait until one of them is called.
 */
#include "platform/desktop.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/backend.h"
#include "platform/sdl_display.h"
#include "platform/sdl_speaker.h"
#include "platform/terminal.h"

namespace kk {
namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

// Input is taken in at least this often while a delay runs.
constexpr auto kPumpInterval = 1ms;
// The last stretch of a delay is spun through: sleeping would overshoot it.
constexpr auto kSpinTime = 1ms;
constexpr auto kKeyWaitSlice = 5ms;

// The duration must stay below one second, since all of it goes into the nanoseconds field. A
// signal may end the sleep early; Delay then measures the time left again.
void SleepFor(steady_clock::duration duration) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
  const timespec pause{0, static_cast<long>(nanoseconds.count())};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

class ClockRandom final : public RandomSource {
 public:
  // Without this call the generator keeps its default seed and gives the same numbers in every
  // run.
  void Randomize() override {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    generator_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  }

  int Random(int range) override {
    // The distribution needs a range of at least 1; a range of 6 gives 0 to 5.
    if (range <= 0) return 0;
    return std::uniform_int_distribution<int>(0, range - 1)(generator_);
  }

 private:
  std::mt19937 generator_;
};

class DesktopBackend final : public Backend {
 public:
  explicit DesktopBackend(RandomSource& random) : random_(random) {}

  void Start() {
    terminal_.Start();
    speaker_.Open();
  }

  bool OpenGraphics() override { return display_.Open(); }
  void CloseGraphics() override { display_.Close(); }
  void ScreenChanged(bool urgent) override { display_.ScreenChanged(urgent); }

  void ClearText() override { terminal_.ClearText(); }
  void WriteTextLine(std::string_view cp437) override { terminal_.WriteTextLine(cp437); }
  void WriteStdoutLine(std::string_view text) override { terminal_.WriteStdoutLine(text); }

  void Delay(uint16_t ms) override {
    // Fixed before the first Pump, so time spent on input counts towards the delay. With 5 ms
    // asked, sleeps of at most 1 ms follow until 1 ms is left. A break or quit request does not
    // shorten the wait.
    const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      Pump();
      const steady_clock::duration left = deadline - steady_clock::now();
      if (left <= kSpinTime) break;
      SleepFor(std::min<steady_clock::duration>(left - kSpinTime, kPumpInterval));
    }
    while (steady_clock::now() < deadline) std::this_thread::yield();
  }

  void WaitForKey() override {
    for (;;) {
      Pump();
      if (!Keyboard().Empty() || BreakPending() || QuitPending()) return;
      // Kept short so that the loop soon comes back to pump the display too.
      terminal_.WaitForInput(kKeyWaitSlice);
    }
  }

  void Poll() override { Pump(); }

  void ToneOn(uint16_t hz) override { speaker_.ToneOn(hz); }
  void ToneOff() override { speaker_.ToneOff(); }

  void Randomize() override { random_.Randomize(); }
  int Random(int range) override { return random_.Random(range); }

  void Shutdown(int /*status*/) override {
    speaker_.ToneOff();
    speaker_.Close();
    display_.Close();
    // Comes after the speaker and display are closed, as it shuts down SDL as a whole.
    SDL_Quit();
    terminal_.Restore();
  }

 private:
  void Pump() {
    terminal_.ReadKeys();
    display_.Pump();
  }

  Terminal terminal_;
  SdlDisplay display_;
  SdlSpeaker speaker_;
  RandomSource& random_;
};

}  // namespace

int RunDesktop(void (*program)()) {
  ClockRandom random;
  return RunDesktop(program, random);
}

int RunDesktop(void (*program)(), RandomSource& random) {
  // The terminal handles the signals: an interrupt is Ctrl+Break, not a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_Init(0);
  DesktopBackend backend(random);
  backend.Start();
  // Must precede program(), whose operations abort without an installed backend.
  SetBackend(backend);
  program();
  backend.Shutdown(0);
  return 0;
}

}  // namespace kk
