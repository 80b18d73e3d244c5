// The seam between the operations the program calls and the machine under
// them. The operations (graph.h, console.h, system.h) are implemented once on
// top of the screen in memory and the type-ahead buffer; a backend shows the
// screen, keeps time, brings in keys, sounds tones and handles text and exit.
// What the program did is reported to the observer (observer.h) instead.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/graph.h"
#include "platform/keyboard.h"

namespace kk {

// The graphics screen in memory: pixel values and the palette in force.
struct ScreenBuffer {
  uint8_t pixels[kScreenWidth * kScreenHeight] = {};
  uint8_t palette[kMaxColors] = {};
};
const ScreenBuffer& Screen();

// 0x00RRGGBB of an EGA colour value 0-63.
uint32_t ColorValueToRgb(uint8_t color);

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};
// The colour each pixel value 0-15 shows under the screen's palette.
std::array<Rgb, kMaxColors> PaletteRgb(const ScreenBuffer& screen);

class Backend {
 public:
  virtual ~Backend() = default;

  // False when no display can be opened.
  virtual bool OpenGraphics() = 0;
  virtual void CloseGraphics() = 0;
  // Pixels or palette changed. The change is shown when the program next
  // waits (a delay or a key read), which it does right after every palette
  // switch, so that a whole drawing step goes out as one frame.
  virtual void ScreenChanged() = 0;

  virtual void ClearText() = 0;
  virtual void WriteTextLine(std::string_view cp437) = 0;
  virtual void WriteStdoutLine(std::string_view text) = 0;

  // Waits; keys arriving meanwhile go into Keyboard().
  virtual void Delay(uint16_t ms) = 0;
  // Returns once a key is waiting, or a break or quit request is pending.
  virtual void WaitForKey() = 0;
  // Takes in keys that have already arrived, without waiting.
  virtual void Poll() = 0;

  virtual void ToneOn(uint16_t hz) = 0;
  virtual void ToneOff() = 0;

  virtual void Randomize() = 0;
  virtual int Random(int range) = 0;

  // The last call before the process exits with the status.
  virtual void Shutdown(int status) = 0;
};

void SetBackend(Backend& backend);
Backend& ActiveBackend();

// The one type-ahead buffer all input sources feed.
TypeAhead& Keyboard();

// Ctrl+Break and requests to end (window closed, SIGTERM, SIGHUP). Safe to
// call from a signal handler.
void RequestBreak();
void RequestQuit();
bool BreakPending();
bool QuitPending();
// What ends a backend's WaitForKey: a key waiting, or a break or quit request.
bool KeyOrRequestPending();

}  // namespace kk
