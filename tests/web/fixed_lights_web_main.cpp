// The game's page as the player gets it, built from the same sources, with
// two differences for the browser tests: the lights come from the page's
// address (?lights=1234,4321, in the form of the replay tool's --lights), and
// every delay is reported to the page's kkProbe.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "demo/fixed_lights.h"
#include "game/program.h"
#include "platform/system.h"
#include "platform/web/demo_page.h"

// clang-format off
EM_JS(char*, kk_test_lights, (), {
  const text = new URLSearchParams(location.search).get("lights") || "";
  const size = lengthBytesUTF8(text) + 1;
  const at = _malloc(size);
  stringToUTF8(text, at, size);
  return at;
});
// delays: {ms, start, deadline, waiting (keys in the type-ahead buffer at the
// start), end}, on the program's clock.
EM_JS(void, kk_test_probe_install, (), {
  window.kkProbe = {delays: [], onDelayStart: null};
});
EM_JS(void, kk_test_delay_start, (int ms, double deadline, int waiting), {
  kkProbe.delays.push({ms, start: KK.now(), deadline, waiting});
  if (kkProbe.onDelayStart) kkProbe.onDelayStart(ms, deadline, waiting);
});
EM_JS(void, kk_test_delay_end, (double end), {
  kkProbe.delays[kkProbe.delays.length - 1].end = end;
});
// clang-format on

namespace {

class PageProbe final : public kk::WebProbe {
 public:
  void OnDelayStart(uint16_t ms, double deadline, std::size_t keysWaiting) override {
    kk_test_delay_start(ms, deadline, static_cast<int>(keysWaiting));
  }
  void OnDelayEnd(uint16_t /*ms*/, double /*deadline*/, double end) override {
    kk_test_delay_end(end);
  }
};

}  // namespace

int main() {
  char* text = kk_test_lights();
  std::optional<kk::replay::LightLists> lights = kk::replay::ParseLights(text);
  std::free(text);
  if (!lights) {
    EM_ASM({ console.error('?lights= must be digits 1-4, games separated by commas'); });
    return kk::kUsageStatus;
  }
  kk_test_probe_install();
  kk::replay::FixedLights random(std::move(*lights));
  PageProbe probe;
  return kk::RunWebWithDemos(kk::KipinakisaSavingEachPlacement, random, &probe);
}
