// The benchmark's key latency program: the desktop platform with a window
// open, taking keys from the window and the terminal first during delays,
// then during key waits. For every key it writes one line to the log:
//   PHASE CODE ARRIVAL_NS
// with the moment the key came into the type-ahead buffer on the steady
// clock. "w" typed during the delays moves on to the key waits, "q" ends.
//
//   kipinakisa-key-latency LOG
#include <chrono>
#include <cstdio>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/sdl/desktop.h"
#include "platform/system.h"

namespace {

// About a game's middle rounds.
constexpr uint16_t kDelayMs = 50;
std::FILE* logFile = nullptr;

char ReadAndLog(const char* phase) {
  const auto arrival = kk::Keyboard().ArrivalAt(0).time_since_epoch();
  const char key = kk::ReadKey();
  std::fprintf(logFile, "%s %d %lld\n", phase, key,
               static_cast<long long>(std::chrono::nanoseconds(arrival).count()));
  return key;
}

void KeysInDelays() {
  for (;;) {
    kk::DelayMs(kDelayMs);
    while (!kk::Keyboard().Empty()) {
      if (ReadAndLog("delay") == 'w') return;
    }
  }
}

void KeysInWaits() {
  for (;;) {
    kk::ActiveBackend().WaitForKey();
    if (kk::Keyboard().Empty()) continue;
    if (ReadAndLog("wait") == 'q') return;
  }
}

void Program() {
  kk::RegisterBGIdriver(kk::BgiDriver::EgaVga);
  kk::InitGraph(kk::kDetect, "");
  KeysInDelays();
  KeysInWaits();
  kk::CloseGraph();
  std::fflush(logFile);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (logFile = std::fopen(argv[1], "w")) == nullptr) {
    std::fprintf(stderr, "usage: kipinakisa-key-latency LOG\n");
    return kk::kUsageStatus;
  }
  return kk::RunDesktop(Program);
}
