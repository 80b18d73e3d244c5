#include "platform/linux/stuck_rescue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/memory_backend.h"
#include "platform/terminal/terminal.h"

namespace kk {
namespace {

using namespace std::chrono_literals;

// Longer than the 2 seconds after which a second request finds the first
// unanswered.
constexpr auto kPastStuck = 2500ms;

// Where the child's save says it ran.
int savedChannel = -1;
std::atomic<bool> programInItsOwnCode{false};

std::optional<std::string> Save() {
  // The table is the program's own while its code runs.
  const char word = programInItsOwnCode ? 'X' : 'S';
  static_cast<void>(write(savedChannel, &word, 1));
  return std::nullopt;
}

// A window system that never answers: the frame is never handed over.
class StuckBackend final : public MemoryBackend {
 public:
  void Delay(uint16_t) override {
    for (;;) pause();
  }
};

enum class Where { InTheBackend, InItsOwnCode };

struct StuckEnd {
  int status;
  std::string saves;  // a letter for every save: S in the backend, X elsewhere
};

// A program stuck `where`, sent a termination and another one later.
StuckEnd EndStuckProgram(Where where) {
  int channel[2];
  if (pipe(channel) != 0) return {-1, "pipe failed"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    savedChannel = channel[1];
    Terminal terminal;
    terminal.Start();
    StuckBackend stuck;
    StuckRescue rescue(Save);
    Backend& layer = rescue(stuck);
    std::thread([] {
      kill(getpid(), SIGTERM);
      std::this_thread::sleep_for(kPastStuck);
      kill(getpid(), SIGTERM);
    }).detach();
    if (where == Where::InTheBackend) layer.Delay(10);
    programInItsOwnCode = true;
    for (;;) pause();
  }
  close(channel[1]);
  std::string saves;
  char word = 0;
  while (read(channel[0], &word, 1) == 1) saves += word;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {status, saves};
}

// Stuck in the window system, the program's table is saved once, and the
// second termination ends it.
TEST(StuckRescueTest, SavesForAProgramStuckInTheBackend) {
  const StuckEnd end = EndStuckProgram(Where::InTheBackend);
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << end.status;
  EXPECT_EQ(end.saves, "S");
}

// A program running its own code (acting on the request, or stuck in it)
// may be changing its table: the save waits for it a bounded time, then the
// program ends without.
TEST(StuckRescueTest, NeverSavesWhileTheProgramsOwnCodeRuns) {
  const StuckEnd end = EndStuckProgram(Where::InItsOwnCode);
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << end.status;
  EXPECT_EQ(end.saves, "");
}

}  // namespace
}  // namespace kk
