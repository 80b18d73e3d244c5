// The web backend: the page's canvas and text console, its keyboard and
// audio, and a folder kept in the browser's storage as the current
// directory. The program runs on the page's main thread and gives the page
// its turn in every delay and key wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/backend.h"
#include "platform/random_source.h"

namespace kk {

// What a test page measures of the delays, in the page's milliseconds.
class WebProbe {
 public:
  virtual ~WebProbe() = default;
  virtual void OnDelayStart(uint16_t ms, double deadline, std::size_t keysWaiting) = 0;
  virtual void OnDelayEnd(uint16_t ms, double deadline, double end) = 0;
};

// The game's own: lights seeded from the clock, nothing measured.
int RunWeb(void (*program)());
// Another source of lights and a probe (the test page).
int RunWeb(void (*program)(), RandomSource& random, WebProbe* probe);
// The program on a backend laid over the web backend (a demo's recorder or player).
int RunWeb(void (*program)(), RandomSource& random, WebProbe* probe,
           const std::function<Backend&(Backend&)>& layer);

}  // namespace kk
