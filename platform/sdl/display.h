// The graphics screen in an SDL window: full screen at start, the 640x480
// picture scaled by the largest whole factor that fits and centred on black;
// Alt+Enter switches to a window and back. Its events are handled by the
// input part (input.h).
//
// The window is made at start-up, not yet shown, so that graphics start
// without waiting for the window system: showing it costs one frame, and on
// X11 the window manager's answer (see x11_window.h). On a Wayland desktop
// the game runs natively, on X11 with or without a window manager (without
// one, or past one that does not take the window, the window itself covers
// the screen).
//
// A change is not shown by itself: the backend calls Present as it starts to
// wait, so the frame goes out while the program's delay runs instead of
// adding to the time between delays. Present draws only the rectangles that
// changed since the frame shown before (a light's palette entry changes a
// light's worth of pixels, a new score a few rows further down), straight
// into the window's surface.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/real_clock.h"

namespace kk {

class SdlDisplay {
 public:
  // The last frame handed to the window system.
  struct PresentTiming {
    RealClock::time_point changed{};  // the first change it shows
    RealClock::time_point shown{};    // the window system took the frame
    int windowPixels = 0;             // how many pixels it redrew
  };

  SdlDisplay() = default;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;
  ~SdlDisplay() { Close(); }

  // Starts the window system and makes the window with its surface, not
  // yet shown. False when no window can be had; Failure() says why.
  bool Prepare();
  // Shows the window in full screen with its first frame, preparing it
  // first if that was not done. False when no window can be had.
  bool Open();
  void Close();
  // SDL's video still runs after Close, on X11 (see StopVideo): SDL_Quit
  // would stop it.
  bool VideoRunning() const { return videoStarted_; }
  // Why no window could be had, as a line for the player.
  const std::string& Failure() const { return failure_; }

  // The screen in memory changed.
  void ScreenChanged();
  // The window was uncovered, resized or shown again: it is redrawn whole.
  void HandleWindowEvent(const SDL_WindowEvent& event);
  // Between full screen and a window.
  void ToggleFullScreen();
  // True once the window system has lost the window (see x11_watch.h): SDL's
  // video must not be called again.
  bool Lost() const;
  // Shows what has changed since the last frame; true when a frame went out.
  bool Present();
  const PresentTiming& LastPresent() const { return lastPresent_; }
  // The window system's connection that brings the window's events; -1
  // without a window, when it is not known, and once the window is lost.
  int ConnectionDescriptor() const;
  // Events of the window that the descriptor does not show (see connection.h).
  bool EventsReadIn() const;
  bool IsOpen() const { return window_ != nullptr; }
  // A window whose input has no descriptor to watch: it is looked at from
  // time to time instead. Not a lost one, which has nothing more to give.
  bool NeedsLooking() const;
  // When to look next at such a window, `interval` from now; none for a
  // window that can be watched.
  std::optional<RealClock::time_point> LookTime(RealClock::duration interval) const;
  // Events that may be waiting where no descriptor shows them: the window
  // needs looking at, or its library has read them in.
  bool EventsMayBeUnseen() const { return NeedsLooking() || (IsOpen() && EventsReadIn()); }
  // The window's size at the last frame, or as made.
  int WindowWidth() const { return surfaceWidth_; }
  int WindowHeight() const { return surfaceHeight_; }

 private:
  // A rectangle of the 640x480 screen, edges included; empty when x1 < x0.
  struct Area {
    int x0 = 0;
    int y0 = 0;
    int x1 = -1;
    int y1 = -1;
  };
  // The changed rows in bands of adjacent rows, each with the columns that
  // changed in any of its rows; bands beyond the last are joined to it.
  static constexpr std::size_t kMostAreas = 8;
  struct Areas {
    std::array<Area, kMostAreas> areas{};
    std::size_t count = 0;
  };
  // The pixel values in a row of the frame shown, each with its first and
  // last column: a value's new colour changes that stretch of the row.
  struct RowValues {
    uint16_t present = 0;
    std::array<int16_t, 16> first{};
    std::array<int16_t, 16> last{};
  };

  // How full screen is had.
  enum class FullScreenWay {
    kSdl,                // SDL's own (Wayland and the rest)
    kWindowManager,      // X11: asked of the window manager
    kWholeScreenWindow,  // X11 without a window manager: the window covers the screen
    kPastWindowManager,  // X11, a window manager that did not take the window: the same
  };

  // "" when the driver gave the window, else why not.
  std::string TryDriver(const std::string& driver);
  bool MakeWindow(bool onX11);
  // The window and the window system gone; Prepare may try again after Close.
  void StopVideo();
  void Place(const SDL_Rect& rect);
  void MarkChanged();
  void RedrawAll();
  Areas ChangedAreas() const;
  void Draw(SDL_Surface& surface, const Area& area, int scale, int left, int top) const;
  void Remember(const Areas& changed);

  bool tried_ = false;
  std::string failure_;
  bool videoStarted_ = false;
  bool keepVideo_ = false;  // a window was shown on X11
  SDL_Window* window_ = nullptr;
  FullScreenWay way_ = FullScreenWay::kSdl;
  SDL_Rect screenBounds_{};  // the display the window is on
  bool shown_ = false;
  bool fullScreen_ = true;

  bool due_ = false;
  bool redrawAll_ = false;
  RealClock::time_point changedAt_{};
  PresentTiming lastPresent_;
  // What the window shows: the pixels and palette of the last frame, and for
  // every row the pixel values in it.
  const SDL_Surface* surface_ = nullptr;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  std::vector<uint8_t> shownPixels_;
  std::array<uint8_t, 16> shownPalette_{};
  std::vector<RowValues> rowValues_;
};

}  // namespace kk
