/*
 * Turns a command line into one run: the arguments become a CommandLine, the script file is read
 * and parsed, and then the demo is either sent to a hall or played. For playing, the screenshot
 * folder, the trace file and the folder with the starting table are set up before a backend gets
 * the events. That order matters, since entering a temporary folder changes what relative paths
 * mean. The set-up helpers hand back a message, empty when all went well, and ReplayMain turns it
 * into output and a status. Once the program has started, the run ends in Halt and not by a
 * return.
 */
#include "tools/replay/replay_main.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/options.h"
#include "demo/fixed_lights.h"
#include "demo/script.h"
#include "platform/backend.h"
#include "platform/observer.h"
#include "platform/system.h"
#include "scores/score_file.h"
#include "tools/replay/demo_check.h"
#include "tools/replay/realtime_backend.h"
#include "tools/replay/replay_backend.h"
#include "tools/replay/send.h"

namespace kk::replay {
namespace {

// What the arguments asked for; an empty string counts as an option or a script not given.
struct CommandLine {
  ReplayOptions options;
  bool realtime = false;
  bool verify = false;
  bool help = false;
  bool version = false;
  std::string tracePath;
  std::string scriptPath;
  std::string sendTo;  // a hall's URL
};

// What an option does: sets a flag, keeps its value, or takes its value
// (empty for a flag that does more) and gives the message when the value is
// bad, else empty.
struct Effect {
  // Tried in the order flag, value, take, and the first one set is used; a row with all three null
  // would end in a call through a null take.
  bool CommandLine::*flag;
  std::string CommandLine::*value;
  std::string (*take)(CommandLine& command, std::string_view value);
};

// In the help's order.
constexpr Option<Effect> kOptions[] = {
    {{"--realtime", "", "play on the real clock, in a window, with sound"},
     {&CommandLine::realtime, nullptr, nullptr}},
    {{"--verify", "",
      "replay a demo in no time and print each game's score; status 0\n"
      "when every game gives what the demo recorded, 65 when not"},
     {&CommandLine::verify, nullptr, nullptr}},
    {{"--send", "URL", "send the demo to the hall of fame at URL (kipinakisa-hall)"},
     {nullptr, &CommandLine::sendTo, nullptr}},
    {{"--lights", "L", "the lights of each game, as 1234,4321"},
     {nullptr, nullptr,
      [](CommandLine& command, std::string_view value) -> std::string {
        std::optional<LightLists> lights = ParseLights(value);
        if (!lights) return "bad --lights " + QuoteForMessage(value);
        command.options.lights = std::move(*lights);
        return {};
      }}},
    {{"--trace", "FILE", "the program's operations as JSON Lines"},
     {nullptr, &CommandLine::tracePath, nullptr}},
    {{"--shots", "DIR", "PNG screenshots at every wait for a key and Shot line"},
     {nullptr, nullptr,
      [](CommandLine& command, std::string_view value) -> std::string {
        command.options.shotsDir = value;
        return {};
      }}},
    {{"--no-graphics", "", "as on a machine without a graphics adapter"},
     {nullptr, nullptr,
      [](CommandLine& command, std::string_view) -> std::string {
        command.options.graphics = false;
        return {};
      }}},
    {{"--help", "", "show this help and exit"}, {&CommandLine::help, nullptr, nullptr}},
    {{"--version", "", "show the version and exit"}, {&CommandLine::version, nullptr, nullptr}},
};
// The indexes below count the rows of this table, so adding or moving an option in kOptions means
// changing them too.
constexpr auto kOptionTexts = TextsOf(kOptions);
// The rows the usage names: the modes, and the options of a replay (four, from kLights).
constexpr std::size_t kRealtime = 0, kVerify = 1, kSend = 2, kLights = 3, kHelp = 7, kVersion = 8;

// Where the help's texts begin: past the longest option with its value.
constexpr std::size_t kHelpColumn = 15;

std::string Usage() {
  const std::string program = "kipinakisa-replay ";
  const std::string more = "       " + program;
  // Rows 3 to 6, --lights to --no-graphics, are the bracketed ones; an option added among them
  // changes the count of 4.
  return "usage: " + program + Bracketed(std::span(kOptionTexts).subspan(kLights, 4)) +
         " SCRIPT\n" + more + Shown(kOptionTexts[kRealtime]) + " [the same options] SCRIPT\n" +
         more + Shown(kOptionTexts[kVerify]) + " DEMO\n" + more + Shown(kOptionTexts[kSend]) +
         " DEMO\n" + more + Shown(kOptionTexts[kHelp]) + " | " + Shown(kOptionTexts[kVersion]) +
         "\n";
}

std::string Help() {
  return Usage() +
         "Replays a script or a demo recorded by kipinakisa --record: the whole game on a\n"
         "virtual clock and a memory screen, or with --realtime in a window with sound.\n"
         "\n" +
         HelpLines(kOptionTexts, kHelpColumn) +
         "\n"
         "A demo that carries its starting table replays from it: in the current folder\n"
         "when its enkat.enk holds that table, else in a temporary folder of its own.\n";
}

// The command line, or what is wrong with it.
std::variant<CommandLine, std::string> ParseCommandLine(int argc, char** argv) {
  // argv[0] is the program's own name and is skipped, so argc must be at least 1.
  const ReadOptions<Effect> read = ReadCommandLine<Effect>(
      kOptions, std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  CommandLine command;
  for (const ReadArgument<Effect>& argument : read.arguments) {
    // Null means a bare argument: the first is the script's path and a second one is refused.
    if (argument.option != nullptr) {
      const Effect& effect = argument.option->action;
      if (effect.flag != nullptr) {
        command.*effect.flag = true;
      } else if (effect.value != nullptr) {
        command.*effect.value = argument.text;
      } else if (std::string problem = effect.take(command, argument.text); !problem.empty()) {
        return problem;
      }
    } else if (!command.scriptPath.empty()) {
      return "unexpected argument " + QuoteForMessage(argument.text);
    } else {
      command.scriptPath = argument.text;
    }
  }
  // Looked at after the arguments, so a bad value among those already read is reported first. An
  // unknown option also wins over --help, which is only considered below.
  switch (read.problem) {
    case OptionProblem::kNone:
      break;
    case OptionProblem::kUnknownOption:
      return "unexpected argument " + QuoteForMessage(read.at);
    case OptionProblem::kMissingValue:
      return std::string(read.at) + " needs a value";
  }
  // Help and version need no script, and they skip the checks of combinations that follow.
  if (command.help || command.version) return command;
  if (command.scriptPath.empty()) return std::string("no script given");
  // Sending starts no run of the program, so an option that would shape or record one is refused.
  if (!command.sendTo.empty() &&
      (command.verify || command.realtime || !command.tracePath.empty() ||
       !command.options.graphics || !command.options.lights.empty() ||
       !command.options.shotsDir.empty())) {
    return std::string("--send takes the demo alone");
  }
  // Unlike --send, a check does run the program, so --trace has something to record and may stay.
  if (command.verify && (command.realtime || !command.options.graphics ||
                         !command.options.lights.empty() || !command.options.shotsDir.empty())) {
    return std::string("--verify takes the demo alone (and --trace)");
  }
  return command;
}

// A path in a message: as given, its control bytes escaped.
std::string Shown(const std::string& path) {
  // QuoteForMessage puts a quote at each end; the substr takes those two off again.
  const std::string quoted = QuoteForMessage(path, 4096);
  return quoted.substr(1, quoted.size() - 2);
}

struct ReadFile {
  std::string text;
  std::string error;  // empty when read
};

// The whole file, or why not; one past the size a script may have is
// enough to refuse it.
ReadFile ReadScriptFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {{}, "cannot read " + Shown(path)};
  std::string text;
  char block[4096];
  std::size_t got = 0;
  // Reading goes on while the text is at most the limit, so a file of exactly kMaxScriptBytes
  // passes. A longer one is found out after at most one block of 4096 bytes too many, whatever its
  // full size.
  while (text.size() <= kMaxScriptBytes && (got = std::fread(block, 1, sizeof block, file)) > 0) {
    text.append(block, got);
  }
  // Asked before fclose, which ends the stream. An fread that returns 0 does not by itself tell an
  // error from the end of the file.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return {{}, "cannot read " + Shown(path)};
  if (text.size() > kMaxScriptBytes) {
    return {{}, Shown(path) + ": longer than " + std::to_string(kMaxScriptBytes) + " bytes"};
  }
  return {std::move(text), {}};
}

// For a wrong command line, where the usage helps. Trouble met later goes through SetUpError,
// which leaves the usage out but returns the same status.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "kipinakisa-replay: %s\n%s", message.c_str(), Usage().c_str());
  return kUsageStatus;
}

int SetUpError(const std::string& message) {
  std::fprintf(stderr, "kipinakisa-replay: %s\n", message.c_str());
  return kUsageStatus;
}

// Whether the current folder's table file holds the table.
bool HereHolds(const ScoreTableType& table) {
  // A file that is missing, too long or not a score file counts as not holding the table, so the
  // caller falls back to a temporary folder.
  const ReadFile here = ReadScriptFile(kScoreFileName);
  ScoreTableType found;
  if (!here.error.empty() || ParseScoreFile(here.text, found) != 0) return false;
  // Rows count from 1 to kScoreRows, and a single differing row is enough for false.
  for (int row = 1; row <= kScoreRows; ++row) {
    if (!(found[row] == table[row])) return false;
  }
  return true;
}

// The temporary folder a demo replays in, removed at the exit.
std::string privateFolder;

// Takes its path from privateFolder because an atexit handler gets no arguments. The error_code
// form of remove_all is used since an exception that leaves an exit handler ends in
// std::terminate.
void RemovePrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(privateFolder, ignored);
}

// Enters a fresh temporary folder holding the table; the message when that fails.
std::string EnterPrivateFolder(const ScoreTableType& table) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kipinakisa-replay-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return "cannot make a temporary folder: " + std::string(std::strerror(errno));
  }
  // Set and registered before the steps that can still fail, so a folder left without its table is
  // removed too. The handler is registered after privateFolder was built, so at the exit it runs
  // before that string is destroyed.
  privateFolder = pattern;
  std::atexit(RemovePrivateFolder);
  const std::string text = ScoreFileText(table);
  std::FILE* file = std::fopen((privateFolder + "/" + kScoreFileName).c_str(), "wb");
  // fclose belongs to the test: buffered bytes may fail to reach the disk only when it writes them
  // out.
  const bool written = file != nullptr &&
                       std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       std::fclose(file) == 0;
  if (!written || ::chdir(privateFolder.c_str()) != 0) {
    return "cannot write the table into " + Shown(privateFolder);
  }
  return {};
}

// Where a demo with its starting table replays; the message when it cannot.
std::string EnterTableFolder(const std::vector<TableRow>& rows, bool verify,
                             ReplayOptions& options) {
  // A script without table rows simply plays in the current folder; only --verify insists on a
  // starting table.
  if (rows.empty()) return verify ? "no starting table: not a demo to verify" : "";
  const ScoreTableType table = StartingTable(rows);
  // With --verify the demo gets a temporary folder even when the table here matches.
  if (!verify && HereHolds(table)) return {};
  // The shots go where they were asked for, not into the temporary folder.
  std::error_code failure;
  if (!options.shotsDir.empty()) {
    options.shotsDir = std::filesystem::absolute(options.shotsDir, failure);
    if (failure) return "cannot find " + Shown(options.shotsDir.string());
  }
  return EnterPrivateFolder(table);
}

}  // namespace

int ReplayMain(int argc, char** argv, void (*program)()) {
  return ReplayMain(argc, argv, program, nullptr);
}

int ReplayMain(int argc, char** argv, void (*program)(), AllocationCounter allocations) {
  std::variant<CommandLine, std::string> parsed = ParseCommandLine(argc, argv);
  if (const std::string* message = std::get_if<std::string>(&parsed)) return UsageError(*message);
  CommandLine& command = std::get<CommandLine>(parsed);

  if (command.help) {
    std::fputs(Help().c_str(), stdout);
    // The text may still sit in the buffer, so only the flush tells whether it got out.
    return std::fflush(stdout) == 0 ? 0 : SetUpError("cannot write standard output");
  }
  if (command.version) {
    std::fputs("kipinakisa-replay " KK_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : SetUpError("cannot write standard output");
  }

  // A script that cannot be read or parsed ends the run before a folder or a trace file is made or
  // a demo is sent.
  const ReadFile file = ReadScriptFile(command.scriptPath);
  if (!file.error.empty()) return SetUpError(file.error);
  ScriptParse script = ParseScript(file.text);
  if (const ScriptError* error = std::get_if<ScriptError>(&script)) {
    return SetUpError(Shown(command.scriptPath) + ":" + std::to_string(error->line) + ": " +
                      error->message);
  }
  Script& given = std::get<Script>(script);
  // Only a demo that parses here is posted, and it goes out as the file's own text, not rebuilt
  // from the parsed form.
  if (!command.sendTo.empty()) return SendDemo(command.sendTo, file.text);

  if (!command.options.shotsDir.empty()) {
    std::error_code failure;
    std::filesystem::create_directories(command.options.shotsDir, failure);
    if (failure) return SetUpError("cannot create " + Shown(command.options.shotsDir.string()));
  }
  if (!command.tracePath.empty()) {
    // Opened before EnterTableFolder may change the current folder, so a relative path counts from
    // where the tool was started.
    command.options.trace = std::fopen(command.tracePath.c_str(), "w");
    if (command.options.trace == nullptr) {
      return SetUpError("cannot write " + Shown(command.tracePath));
    }
  }
  if (std::string problem = EnterTableFolder(given.table, command.verify, command.options);
      !problem.empty()) {
    return SetUpError(Shown(command.scriptPath) + ": " + problem);
  }

  // The program ends through Halt, which exits without leaving this frame.
  // --lights tries other lights on the same keys.
  if (command.options.lights.empty()) command.options.lights = std::move(given.lights);
  std::vector<ScriptEvent> events = std::move(given.events);
  if (command.realtime) {
    // The backend lives in this frame, which stays in place while program() runs. Halt(0) is for a
    // program() that returns instead of halting by itself.
    RealtimeBackend backend(std::move(events), std::move(command.options), allocations);
    backend.Start();
    SetBackend(backend);
    SetObserver(backend.Trace());
    program();
    Halt(0);
  }
  ReplayBackend backend(std::move(events), std::move(command.options));
  if (command.verify) {
    // The program talks to the check, which is built over the replay backend, while the trace
    // observer still comes from that backend itself.
    DemoCheck check(backend, std::move(given.results), Shown(command.scriptPath));
    SetBackend(check);
    SetObserver(backend.Trace());
    program();
    Halt(0);
  }
  SetBackend(backend);
  SetObserver(backend.Trace());
  program();
  Halt(0);
}

}  // namespace kk::replay
