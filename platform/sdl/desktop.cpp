#include "platform/sdl/desktop.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>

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

using real_clock::kKeyWaitSlice;
using real_clock::kRoomForAFrame;

class DesktopBackend final : public Backend {
 public:
  explicit DesktopBackend(RandomSource& random) : random_(random) {}

  void Start() {
    UseFineTimerSlack();
    terminal_.Start();
    speaker_.Open();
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

  void Delay(uint16_t ms) override {
    const RealClock::time_point deadline = RealClock::now() + std::chrono::milliseconds(ms);
    display_.Present();
    WaitUntil(deadline, [this](RealClock::duration left) {
      Pump();
      if (left > kRoomForAFrame) display_.Present();
    });
  }

  void WaitForKey() override {
    for (;;) {
      display_.Present();
      Pump();
      if (KeyOrRequestPending()) return;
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

  Terminal terminal_;
  SdlDisplay display_;
  SdlInput input_{display_};
  SdlSpeaker speaker_;
  RandomSource& random_;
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
