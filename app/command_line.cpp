/*
 * One table of options drives both the parsing and the texts shown to the player. ParseCommandLine
 * has ReadCommandLine match the arguments against the table, then applies each match through the
 * member pointers of its Effect. A rejected argument gives back default options and a message that
 * ends in the usage, so an empty error is the sign of success.
 */
#include "app/command_line.h"

#include <cstddef>
#include <string_view>

#include "app/options.h"

namespace kk {
namespace {

constexpr std::string_view kProgramName = "kipinakisa";

// What an option does: sets a flag, or keeps its value.
struct Effect {
  // One pointer is set in each row and the other is null: ParseCommandLine tests flag first and
  // otherwise uses value without a check.
  bool CommandLine::*flag;
  std::string CommandLine::*value;
};

constexpr Option<Effect> kOptions[] = {
    {{"--here", "", "play with the table enkat.enk of the current folder"},
     {&CommandLine::here, nullptr}},
    {{"--record", "FILE", "write the run to FILE as a demo for kipinakisa-replay"},
     {nullptr, &CommandLine::record}},
    {{"--help", "", "show this help and exit"}, {&CommandLine::help, nullptr}},
    {{"--version", "", "show the version and exit"}, {&CommandLine::version, nullptr}},
};
constexpr auto kOptionTexts = TextsOf(kOptions);

// Where the help's texts begin: past the longest option with its value.
constexpr std::size_t kHelpColumn = 14;

std::string UsageLine() {
  return "usage: " + std::string(kProgramName) + " " + Bracketed(kOptionTexts);
}

ParsedCommandLine Rejected(std::string_view what, std::string_view arg) {
  return {{},
          std::string(kProgramName) + ": " + std::string(what) + " '" + std::string(arg) + "' (" +
              UsageLine() + ")"};
}

ParsedCommandLine MissingValue(const OptionText& option) {
  return Rejected("missing " + std::string(option.valueName) + " after", option.name);
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const char* const> args) {
  const ReadOptions<Effect> read = ReadCommandLine<Effect>(kOptions, args);
  ParsedCommandLine parsed;
  // Arguments read before a problem are judged first: "foo --bad" reports the operand foo, not the
  // unknown --bad.
  for (const ReadArgument<Effect>& argument : read.arguments) {
    if (argument.option == nullptr) return Rejected("unexpected argument", argument.text);
    const Effect& effect = argument.option->action;
    if (effect.flag != nullptr) {
      parsed.options.*effect.flag = true;
    } else if (argument.text.empty()) {
      // An empty file name is no file: as if none were given.
      return MissingValue(argument.option->text);
    } else {
      // Given twice, the later file name replaces the earlier one.
      parsed.options.*effect.value = std::string(argument.text);
    }
  }
  switch (read.problem) {
    case OptionProblem::kNone:
      return parsed;
    case OptionProblem::kUnknownOption:
      return Rejected("unknown option", read.at);
    case OptionProblem::kMissingValue:
      return MissingValue(read.unvalued->text);
  }
  return parsed;
}

std::string HelpText() {
  std::string text = UsageLine() +
                     "\n"
                     "A reaction game: answer four flashing lights with the keys 1 to 4.\n"
                     "Without --here the score table is $XDG_DATA_HOME/kipinakisa/enkat.enk\n"
                     "(~/.local/share/kipinakisa/enkat.enk by default), made on the first run.\n"
                     "\n";
  // "--record FILE" has 13 characters, so column 14 leaves one space before its help.
  return text + HelpLines(kOptionTexts, kHelpColumn);
}

std::string VersionText() { return std::string(kProgramName) + " " KK_VERSION "\n"; }

}  // namespace kk
