#include "hall/verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/program.h"
#include "platform/linux/posix_io.h"
#include "tools/replay/replay_main.h"

extern char** environ;

namespace kk::hall {
namespace {

// The replay tool's statuses.
constexpr int kResultsDiffer = 65;
constexpr int kOutOfKeys = 124;
constexpr int kRefused = 64;
// What a replay may write: the table in its temporary folder.
constexpr rlim_t kMaxFileBytes = 1 << 20;

// A folder of its own for one check, the demo in it: removed with all the
// replay left there when it goes out of scope, also after a check cut short.
struct CheckFolder {
  std::string path;
  ~CheckFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The demo's file in a fresh folder under `folder`, or empty.
std::string WriteDemo(const std::filesystem::path& folder, const std::string& demo,
                      CheckFolder& check) {
  std::string made = (folder / "check-XXXXXX").string();
  if (::mkdtemp(made.data()) == nullptr) return {};
  check.path = made;
  const std::string path = made + "/demo.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const bool written = WriteAll(fd, demo);
  ::close(fd);
  return written ? path : std::string();
}

// The child's first line of standard error, for the reason.
std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  std::string line = text.substr(0, end);
  constexpr std::string_view kPrefix = "kipinakisa-replay: ";
  if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
  // The demo's temporary name says nothing to the sender.
  if (const std::size_t at = line.find("demo.txt"); at != std::string::npos) {
    const std::size_t colon = line.find(':', at);
    line.erase(0, colon == std::string::npos ? line.size() : colon + 1);
    while (line.starts_with(' ')) line.erase(0, 1);
  }
  return line.substr(0, 200);
}

}  // namespace

Verifier::Verifier(std::filesystem::path folder, std::chrono::seconds limit)
    : folder_(std::move(folder)), limit_(limit) {}

Verdict Verifier::Check(const std::string& demo) const {
  CheckFolder check;
  const std::string path = WriteDemo(folder_, demo, check);
  if (path.empty()) return {false, "the hall cannot keep the demo for its check"};

  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return {false, "the hall cannot check demos now"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  const std::string cpu = std::to_string(limit_.count());
  const std::string tmpdir = "TMPDIR=" + check.path;
  std::vector<char*> argv{const_cast<char*>("kipinakisa-hall"), const_cast<char*>("--verify-demo"),
                          const_cast<char*>(path.c_str()), const_cast<char*>(cpu.c_str()), nullptr};
  // Nothing of the hall's environment but where temporary files go, and the
  // sanitizers' settings of a test build.
  std::vector<std::string> settings{tmpdir};
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) settings.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> env;
  for (std::string& setting : settings) env.push_back(setting.data());
  env.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(errors[1]);
  if (spawned != 0) {
    ::close(errors[0]);
    return {false, "the hall cannot check demos now"};
  }

  // The child's messages until it ends or its time is up.
  std::string stderrText;
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd watch{errors[0], POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    char block[512];
    const ssize_t got = RetriedOnSignal([&] { return ::read(errors[0], block, sizeof block); });
    if (got <= 0) break;
    if (stderrText.size() < 4096) stderrText.append(block, static_cast<std::size_t>(got));
  }
  ::close(errors[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  RetriedOnSignal([&] { return ::waitpid(child, &status, 0); });
  if (timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
    return {false, "the demo's check took longer than " + std::to_string(limit_.count()) + " s"};
  }
  if (!WIFEXITED(status)) return {false, "the demo's check failed"};
  switch (WEXITSTATUS(status)) {
    case 0:
      return {true, {}};
    case kResultsDiffer:
      return {false, "the demo's results are not what its keys give: " + FirstLine(stderrText)};
    case kOutOfKeys:
      return {false, "the demo's keys end before its game does"};
    case kRefused:
      return {false, "not a demo: " + FirstLine(stderrText)};
    default:
      return {false, "the demo's check failed"};
  }
}

int VerifyDemoMain(const char* demoFile, int cpuSeconds) {
  // The hall's sockets are not the check's to hold open.
  ::close_range(3, ~0U, 0);
  const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds) + 1};
  const rlimit files{kMaxFileBytes, kMaxFileBytes};
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_FSIZE, &files) != 0) return 70;
  std::string tool = "kipinakisa-replay";
  std::string verify = "--verify";
  std::string demo = demoFile;
  char* argv[] = {tool.data(), verify.data(), demo.data(), nullptr};
  return replay::ReplayMain(3, argv, Kipinakisa);
}

}  // namespace kk::hall
