// The game as the player starts it, built from the same sources, with one
// difference for the end-to-end tests: the lights are taken from
// KK_E2E_LIGHTS instead of the clock, in the form of the replay tool's
// --lights ("1234,4321"), and with KIPINAKISA_TRACE set to a file name it
// writes its trace there (trace_layer.h). It takes the same --record FILE.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "demo/demo_recorder.h"
#include "demo/fixed_lights.h"
#include "game/program.h"
#include "platform/linux/stuck_rescue.h"
#include "platform/sdl/desktop.h"
#include "platform/system.h"
#include "scores/score_file.h"
#include "tests/e2e/trace_layer.h"

int main(int argc, char** argv) {
  const bool record = argc == 3 && std::string_view(argv[1]) == "--record";
  if (argc != 1 && !record) {
    std::fprintf(stderr, "usage: kipinakisa-fixed-lights [--record FILE]\n");
    return kk::kUsageStatus;
  }
  const char* text = std::getenv("KK_E2E_LIGHTS");
  std::optional<kk::replay::LightLists> lights =
      kk::replay::ParseLights(text != nullptr ? text : "");
  if (!lights) {
    std::fprintf(stderr, "KK_E2E_LIGHTS must be digits 1-4, games separated by commas\n");
    return kk::kUsageStatus;
  }
  kk::replay::DemoLayer demo;
  if (record && !demo.Open(argv[2], kk::kScoreFileName)) return kk::kCannotMakeStatus;
  kk::e2e::TraceSwitch trace;
  if (!trace.Open()) return kk::kCannotMakeStatus;
  kk::replay::FixedLights random(std::move(*lights));
  kk::StuckRescue rescue(kk::RescueScores);
  return kk::RunDesktop(kk::Kipinakisa, random, [&](kk::Backend& desktop) -> kk::Backend& {
    return rescue(trace(demo(desktop)));
  });
}
