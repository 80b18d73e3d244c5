#include "platform/sdl/desktop.h"

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>

#include "platform/backend.h"
#include "platform/real_clock.h"
#include "platform/sdl/display.h"
#include "platform/sdl/input.h"
#include "platform/sdl/quiet.h"
#include "platform/sdl/speaker.h"
#include "platform/terminal/terminal.h"

namespace kk {
namespace {

constexpr int kNoTerminalStatus = 1;

using real_clock::kLookInterval;
using real_clock::kRoomForAFrame;

// A wait for a key looks at a window whose input has no descriptor this often.
constexpr auto kKeyWaitLook = std::chrono::milliseconds(5);

class DesktopBackend final : public Backend {
 public:
  explicit DesktopBackend(RandomSource& random) : random_(random) {}

  void Start() {
    UseFineTimerSlack();
    terminal_.Start();
    speaker_.Open([this](std::string_view line) { terminal_.WriteErrorLine(line); });
    if (!speaker_.HasDevice()) terminal_.WriteErrorLine("no sound device: playing without sound");
    display_.Prepare();
  }

  bool OpenGraphics() override {
    if (display_.Open()) return true;
    terminal_.WriteErrorLine(display_.Failure());
    return false;
  }
  void CloseGraphics() override { display_.Close(); }
  // Every change is shown as the program next waits, at the start of the wait.
  void ScreenChanged() override { display_.ScreenChanged(); }

  void ClearText() override { terminal_.ClearText(); }
  void WriteTextLine(std::string_view cp437) override { terminal_.WriteTextLine(cp437); }
  void WriteStdoutLine(std::string_view text) override { terminal_.WriteStdoutLine(text); }

  // Input is taken in as it arrives, on the terminal and the window's
  // connection together.
  void Delay(uint16_t ms) override {
    const RealClock::time_point deadline = RealClock::now() + std::chrono::milliseconds(ms);
    PumpAndPresent();
    // After the frame: a device that rested opens while the delay runs.
    speaker_.Wake();
    WaitUntil(
        deadline, Watched(), [this] { return display_.LookTime(kLookInterval); },
        [this](RealClock::duration left) {
          Pump();
          if (left > kRoomForAFrame) Present();
        });
  }

  void WaitForKey() override {
    for (;;) {
      PumpAndPresent();
      if (KeyOrRequestPending()) return;
      std::optional<RealClock::time_point> wake =
          Earliest(terminal_.SequenceDeadline(), display_.LookTime(kKeyWaitLook));
      if (const std::optional<RealClock::time_point> rest = speaker_.RestTime()) {
        if (*rest <= RealClock::now()) {
          speaker_.Rest();
        } else {
          wake = Earliest(wake, rest);
        }
      }
      SleepUntilInput(Watched(), wake);
    }
  }

  void Poll() override {
    if (InputMayHaveCome()) Pump();
  }

  void ToneOn(uint16_t hz) override { speaker_.ToneOn(hz); }
  void ToneOff() override { speaker_.ToneOff(); }

  void Randomize() override { random_.Randomize(); }
  int Random(int range) override { return random_.Random(range); }

  void Shutdown(int /*status*/) override {
    speaker_.ToneOff();
    speaker_.Close();
    display_.Close();
    // SDL's quit would close the lost window: it would wait for the window
    // system's answers.
    if (!display_.Lost()) SDL_Quit();
    terminal_.Restore();
  }

 private:
  void Pump() {
    terminal_.ReadKeys();
    input_.Pump();
  }

  void PumpAndPresent() {
    if (InputMayHaveCome()) Pump();
    Present();
  }

  // Handing a frame over reads the window system's replies, and with them
  // the events that came meanwhile (an uncovered window among them): those
  // are taken, and the frame they make due shown, before the next sleep.
  void Present() {
    while (display_.Present() && display_.EventsReadIn()) input_.Pump();
  }

  // Input shows on the descriptors, except for the end of an escape sequence
  // that is due, a window that cannot be watched, and what the window
  // system's library has read in.
  bool InputMayHaveCome() {
    return terminal_.SequenceDeadline() || display_.EventsMayBeUnseen() || InputWaiting(Watched());
  }

  std::span<const int> Watched() {
    watched_ = {terminal_.InputDescriptor(), display_.ConnectionDescriptor()};
    return watched_;
  }

  Terminal terminal_;
  SdlDisplay display_;
  SdlInput input_{display_};
  SdlSpeaker speaker_;
  RandomSource& random_;
  std::array<int, 2> watched_{};
};

}  // namespace

int RunDesktop(void (*program)(), const BackendLayer& layer) {
  ClockRandom random;
  return RunDesktop(program, random, layer);
}

int RunDesktop(void (*program)(), RandomSource& random, const BackendLayer& layer) {
  if (!Terminal::InputIsTheTerminal()) {
    // The keys come from the terminal: the title screen would wait for ever.
    std::fputs("kipinakisa: standard input is not a terminal\n", stderr);
    return kNoTerminalStatus;
  }
  // The terminal handles the signals: an interrupt is Ctrl+Break, not a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SilenceLibraries();
  SDL_Init(0);
  DesktopBackend desktop(random);
  desktop.Start();
  Backend& backend = layer ? layer(desktop) : desktop;
  SetBackend(backend);
  program();
  backend.Shutdown(0);
  return 0;
}

}  // namespace kk
