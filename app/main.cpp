#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/command_line.h"
#include "app/table_folder.h"
#include "demo/demo_recorder.h"
#include "game/program.h"
#include "platform/linux/stuck_rescue.h"
#include "platform/sdl/desktop.h"
#include "platform/system.h"
#include "scores/score_file.h"

namespace {

// Long enough to read the line before the title screen clears the terminal.
constexpr unsigned kFreshTableNoticeSeconds = 2;

// The player's own table of an installed game: entered, made on the first
// run; false after the message when that fails.
bool EnterPlayersTable() {
  const auto folder = kk::PlayersTableFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!folder) {
    std::fputs(
        "kipinakisa: no folder for the score table: set HOME or XDG_DATA_HOME,"
        " or play with --here\n",
        stderr);
    return false;
  }
  const kk::EnteredTableFolder entered = kk::EnterTableFolder(*folder);
  if (!entered.error.empty()) {
    std::fprintf(stderr, "%s\n", entered.error.c_str());
    return false;
  }
  if (entered.madeFresh) {
    std::printf("Created a fresh score table: %s\n", (*folder / kk::kScoreFileName).c_str());
    std::fflush(stdout);
    ::sleep(kFreshTableNoticeSeconds);
  }
  return true;
}

// A closed descriptor 0, 1 or 2 would be taken by the next file opened (a
// demo as standard error, messages written into it): each gets /dev/null.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  const kk::ParsedCommandLine parsed =
      kk::ParseCommandLine({argv + 1, static_cast<size_t>(argc > 0 ? argc - 1 : 0)});
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return kk::kUsageStatus;
  }
  if (parsed.options.help) {
    std::fputs(kk::HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs(kk::VersionText().c_str(), stdout);
    return 0;
  }
  // The demo's name is taken from where the game was started, before the
  // player's table folder is entered.
  std::string demoPath;
  if (!parsed.options.record.empty()) {
    std::error_code failure;
    demoPath = std::filesystem::absolute(parsed.options.record, failure).string();
    if (failure) {
      std::fprintf(stderr, "kipinakisa: cannot find the demo %s: %s\n",
                   parsed.options.record.c_str(), failure.message().c_str());
      return kk::kCannotMakeStatus;
    }
  }
  if (!parsed.options.here && !EnterPlayersTable()) return kk::kCannotMakeStatus;
  kk::replay::DemoLayer demo;
  if (!demoPath.empty() && !demo.Open(demoPath, kk::kScoreFileName)) return kk::kCannotMakeStatus;
  kk::StuckRescue rescue(kk::RescueScores);
  return kk::RunDesktop(
      kk::Kipinakisa, [&](kk::Backend& desktop) -> kk::Backend& { return rescue(demo(desktop)); });
}
