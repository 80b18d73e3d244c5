// The game as the player starts it, built from the same sources, with one
// difference for the end-to-end tests: the lights are taken from
// KK_E2E_LIGHTS instead of the clock, in the form of the replay tool's
// --lights ("1234,4321").
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "game/program.h"
#include "platform/sdl/desktop.h"
#include "tools/replay/fixed_lights.h"

int main() {
  constexpr int kUsageStatus = 64;
  const char* text = std::getenv("KK_E2E_LIGHTS");
  std::optional<kk::replay::LightLists> lights =
      kk::replay::ParseLights(text != nullptr ? text : "");
  if (!lights) {
    std::fprintf(stderr, "KK_E2E_LIGHTS must be digits 1-4, games separated by commas\n");
    return kUsageStatus;
  }
  kk::replay::FixedLights random(std::move(*lights));
  return kk::RunDesktop(kk::Kipinakisa, random);
}
