#include "platform/sdl/desktop.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "platform/backend.h"
#include "platform/linux/real_clock.h"
#include "platform/sdl/core.h"
#include "platform/sdl/display.h"
#include "platform/sdl/input.h"
#include "platform/sdl/speaker.h"
#include "platform/terminal/terminal.h"

namespace kk {
namespace {

constexpr int kNoTerminalStatus = 1;

using real_clock::kLookInterval;

// A wait for a key looks at a window whose input has no descriptor this often.
constexpr auto kKeyWaitLook = std::chrono::milliseconds(5);

class DesktopBackend final : public Backend {
 public:
  explicit DesktopBackend(RandomSource& random) : random_(random) {}

  void Start() {
    UseFineTimerSlack();
    terminal_.Start();
    speaker_.Open([this](std::string_view line) { terminal_.WriteErrorLine(line); });
    if (!speaker_.HasDevice()) terminal_.WriteNotice("no sound device: playing without sound");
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
    WaitOutDelay(
        deadline, Watched(), [this] { return display_.LookTime(kLookInterval); },
        [this] { Pump(); }, [this] { Present(); });
  }

  void WaitForKey() override {
    terminal_.ShowNotices();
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
    EndSdl(speaker_, display_);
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

  void Present() {
    PresentAndPump(display_, input_, [this] { return display_.Present(); });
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
  StartSdl();
  DesktopBackend desktop(random);
  desktop.Start();
  Backend& backend = layer ? layer(desktop) : desktop;
  SetBackend(backend);
  program();
  backend.Shutdown(0);
  return 0;
}

}  // namespace kk
