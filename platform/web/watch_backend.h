// The page watching a demo: a backend laid over the web backend that gives
// the program the demo's lights and puts the demo's keys into the type-ahead
// buffer at their times on the program's own clock, as the replay tool does.
// That clock moves by the length of every delay and, in a wait for a key, to
// the next key's time, real time passing meanwhile: the demo plays at its own
// pace on the page's screen and speaker, and the program's own code gives the
// same game as the replay tool's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "demo/fixed_lights.h"
#include "demo/script.h"
#include "platform/layered_backend.h"

namespace kk {

class WatchBackend final : public LayeredBackend {
 public:
  WatchBackend(Backend& below, replay::Script demo);

  bool OpenGraphics() override;
  void CloseGraphics() override;

  void Delay(uint16_t ms) override;
  void WaitForKey() override;
  void Poll() override;

  void Randomize() override;
  int Random(int range) override;

 private:
  // Applies every line of the demo due by the program's time `time`.
  void TakeInput(int64_t time);
  // Lets real time pass up to the program's time `time`.
  void SleepTo(int64_t time);

  std::vector<replay::ScriptEvent> events_;
  std::size_t next_ = 0;
  bool fixedLights_;
  replay::FixedLights lights_;
  int64_t clock_ = 0;
  bool windowOpen_ = false;
};

}  // namespace kk
