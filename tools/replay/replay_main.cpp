#include "tools/replay/replay_main.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "demo/fixed_lights.h"
#include "demo/script.h"
#include "platform/backend.h"
#include "platform/observer.h"
#include "platform/system.h"
#include "tools/replay/realtime_backend.h"
#include "tools/replay/replay_backend.h"

namespace kk::replay {
namespace {

constexpr const char* kUsage =
    "usage: kipinakisa-replay [--lights L] [--trace FILE] [--shots DIR] [--no-graphics] SCRIPT\n"
    "       kipinakisa-replay --realtime [the same options] SCRIPT\n";

struct CommandLine {
  ReplayOptions options;
  bool realtime = false;
  std::string tracePath;
  std::string scriptPath;
};

// The command line, or what is wrong with it.
std::variant<CommandLine, std::string> ParseCommandLine(int argc, char** argv) {
  CommandLine command;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takesValue = arg == "--lights" || arg == "--trace" || arg == "--shots";
    if (takesValue && i + 1 == argc) return std::string(arg) + " needs a value";
    if (arg == "--lights") {
      std::optional<LightLists> lights = ParseLights(argv[++i]);
      if (!lights) return "bad --lights \"" + std::string(argv[i]) + "\"";
      command.options.lights = std::move(*lights);
    } else if (arg == "--trace") {
      command.tracePath = argv[++i];
    } else if (arg == "--shots") {
      command.options.shotsDir = argv[++i];
    } else if (arg == "--realtime") {
      command.realtime = true;
    } else if (arg == "--no-graphics") {
      command.options.graphics = false;
    } else if (arg.starts_with("-") || !command.scriptPath.empty()) {
      return "unexpected argument \"" + std::string(arg) + "\"";
    } else {
      command.scriptPath = arg;
    }
  }
  if (command.scriptPath.empty()) return std::string("no script given");
  return command;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "replay: %s\n%s", message.c_str(), kUsage);
  return kUsageStatus;
}

int SetUpError(const std::string& message) {
  std::fprintf(stderr, "replay: %s\n", message.c_str());
  return kUsageStatus;
}

}  // namespace

int ReplayMain(int argc, char** argv, void (*program)()) {
  return ReplayMain(argc, argv, program, nullptr);
}

int ReplayMain(int argc, char** argv, void (*program)(), AllocationCounter allocations) {
  std::variant<CommandLine, std::string> parsed = ParseCommandLine(argc, argv);
  if (const std::string* message = std::get_if<std::string>(&parsed)) return UsageError(*message);
  CommandLine& command = std::get<CommandLine>(parsed);

  const std::optional<std::string> text = ReadWholeFile(command.scriptPath);
  if (!text) return SetUpError("cannot read " + command.scriptPath);
  ScriptParse script = ParseScript(*text);
  if (const ScriptError* error = std::get_if<ScriptError>(&script)) {
    return SetUpError(command.scriptPath + ":" + std::to_string(error->line) + ": " +
                      error->message);
  }

  if (!command.options.shotsDir.empty()) {
    std::error_code failure;
    std::filesystem::create_directories(command.options.shotsDir, failure);
    if (failure) return SetUpError("cannot create " + command.options.shotsDir.string());
  }
  if (!command.tracePath.empty()) {
    command.options.trace = std::fopen(command.tracePath.c_str(), "w");
    if (command.options.trace == nullptr) return SetUpError("cannot write " + command.tracePath);
  }

  // The program ends through Halt, which exits without leaving this frame.
  Script& given = std::get<Script>(script);
  // --lights tries other lights on the same keys.
  if (command.options.lights.empty()) command.options.lights = std::move(given.lights);
  std::vector<ScriptEvent> events = std::move(given.events);
  if (command.realtime) {
    RealtimeBackend backend(std::move(events), std::move(command.options), allocations);
    backend.Start();
    SetBackend(backend);
    SetObserver(backend.Trace());
    program();
    Halt(0);
  }
  ReplayBackend backend(std::move(events), std::move(command.options));
  SetBackend(backend);
  SetObserver(backend.Trace());
  program();
  Halt(0);
}

}  // namespace kk::replay
