#include "platform/web/demo_page.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "demo/demo_recorder.h"
#include "demo/script.h"
#include "platform/web/watch_backend.h"
#include "platform/web/web_backend.h"
#include "scores/score_file.h"

// The page's side, in watch.js: the global KKWatch.
// clang-format off
EM_JS(char*, kk_page_take_demo, (int* length), {
  const bytes = KKWatch.takeDemo();
  if (!bytes) return 0;
  // A byte more, so that an empty demo is given too.
  const at = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, at);
  HEAP32[length >> 2] = bytes.length;
  return at;
});
EM_JS(void, kk_page_watch_starts, (), { KKWatch.watchStarts(); });
EM_JS(void, kk_page_refuse_demo, (const char* message), {
  KKWatch.refuse(UTF8ToString(message));
});
// clang-format on

namespace kk {
namespace {

// Outside the folder the browser keeps: neither is the player's.
constexpr const char* kWatchFolder = "/watching";
constexpr const char* kDemoFile = "/kipinakisa-demo.txt";

// The demo the page was given, if any.
std::optional<std::string> TakeDemo() {
  int length = 0;
  char* bytes = kk_page_take_demo(&length);
  if (bytes == nullptr) return std::nullopt;
  std::string text(bytes, static_cast<std::size_t>(length));
  std::free(bytes);
  return text;
}

// The demo plays on its own starting table (a fresh one when it carries
// none) in a folder of its own, so that the player's table stays as it is.
bool EnterWatchFolder(const replay::Script& demo) {
  const ScoreTableType table =
      demo.table.empty() ? ScoreTableType{} : replay::StartingTable(demo.table);
  const std::string text = ScoreFileText(table);
  ::mkdir(kWatchFolder, 0700);
  std::FILE* file = std::fopen((std::string(kWatchFolder) + "/" + kScoreFileName).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written && ::chdir(kWatchFolder) == 0;
}

// The demo watched, or nothing when it cannot be: the page says why, and the
// game is played instead.
std::optional<int> Watch(void (*program)(), RandomSource& random, WebProbe* probe,
                         const std::string& text) {
  replay::ScriptParse parsed = replay::ParseScript(text);
  if (const auto* error = std::get_if<replay::ScriptError>(&parsed)) {
    const std::string message = "line " + std::to_string(error->line) + ": " + error->message;
    kk_page_refuse_demo(message.c_str());
    return std::nullopt;
  }
  replay::Script& demo = std::get<replay::Script>(parsed);
  if (!EnterWatchFolder(demo)) {
    kk_page_refuse_demo("its table could not be written");
    return std::nullopt;
  }
  kk_page_watch_starts();
  std::optional<WatchBackend> watch;
  return RunWeb(program, random, probe,
                [&](Backend& web) -> Backend& { return watch.emplace(web, std::move(demo)); });
}

}  // namespace

int RunWebWithDemos(void (*program)()) {
  ClockRandom random;
  return RunWebWithDemos(program, random, nullptr);
}

int RunWebWithDemos(void (*program)(), RandomSource& random, WebProbe* probe) {
  if (std::optional<std::string> demo = TakeDemo()) {
    if (std::optional<int> status = Watch(program, random, probe, *demo)) return *status;
  }
  // Outside the table's folder, so that it cannot be the table.
  std::optional<replay::DemoRecorder> recorder;
  return RunWeb(program, random, probe,
                [&](Backend& web) -> Backend& { return recorder.emplace(web, kDemoFile); });
}

}  // namespace kk
