// What both backends on the real clock with SDL do alike, the game's desktop
// and the replay tool's --realtime: SDL started and ended the same way, a
// frame handed over with the events that the hand-over read in, and a delay
// waited out on the real clock with the input taken in as it comes. The
// desktop adds the terminal around it, the real-time replay the script.
#pragma once

#include <span>

#include "platform/linux/real_clock.h"
#include "platform/sdl/display.h"
#include "platform/sdl/input.h"
#include "platform/sdl/speaker.h"

namespace kk {

// Starts SDL with no subsystem yet, while the program has one thread: SDL
// installs no signal handlers (the program handles its signals itself: the
// desktop's interrupt is Ctrl+Break, the replay ends on it as on any signal),
// the libraries under SDL keep their messages off the terminal, and no
// session bus is launched for them.
void StartSdl();

// Ends the sound, the window and SDL. SDL's quit would close a lost window
// or stop the video of a window shown on X11: it would wait for the window
// system's answers, so those are left to the end of the process.
void EndSdl(SdlSpeaker& speaker, SdlDisplay& display);

// Hands the frame that is due over with present(), true when a frame went
// out. Handing a frame over reads the window system's replies, and with them
// the events that came meanwhile (an uncovered window among them): those are
// taken, and the frame they make due shown, before the next sleep.
template <typename Present>
void PresentAndPump(SdlDisplay& display, SdlInput& input, Present&& present) {
  while (present() && display.EventsReadIn()) input.Pump();
}

// Waits until the deadline on the descriptors watched, also waking at
// earlier() when that gives a time; after every wake-up before the end it
// takes the input in with takeInput(), and shows a frame that came due with
// present() only while the delay has room for one.
template <typename Earlier, typename TakeInput, typename Present>
void WaitOutDelay(RealClock::time_point deadline, std::span<const int> watched, Earlier&& earlier,
                  TakeInput&& takeInput, Present&& present) {
  WaitUntil(deadline, watched, earlier, [&](RealClock::duration left) {
    takeInput();
    if (left > real_clock::kRoomForAFrame) present();
  });
}

}  // namespace kk
