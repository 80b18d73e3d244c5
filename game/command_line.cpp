/*
 * Matches each argument against one table of flags, which also gives the usage line and the help,
 * so a new option needs only a table row and its field. Parsing stops at the first argument that
 * matches no row.
 */
#include "game/command_line.h"

#include <string_view>

namespace kk {
namespace {

constexpr std::string_view kProgramName = "kipinakisa";

struct Option {
  std::string_view name;
  // Points to the field the option sets, so the parser needs no branch for each option.
  bool CommandLine::*flag;
  std::string_view help;
};

constexpr Option kOptions[] = {
    {"--here", &CommandLine::here, "play with the table enkat.enk of the current folder"},
    {"--help", &CommandLine::help, "show this help and exit"},
    {"--version", &CommandLine::version, "show the version and exit"},
};

std::string UsageLine() {
  std::string line = "usage: " + std::string(kProgramName);
  for (const Option& option : kOptions) line += " [" + std::string(option.name) + "]";
  return line;
}

ParsedCommandLine Rejected(std::string_view what, std::string_view arg) {
  // The empty braces give default options: flags read before the bad argument are dropped.
  return {{}, std::string(kProgramName) + ": " + std::string(what) + " '" + std::string(arg) +
                  "' (" + UsageLine() + ")"};
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const char* const> args) {
  ParsedCommandLine parsed;
  for (const std::string_view arg : args) {
    const Option* match = nullptr;
    for (const Option& option : kOptions) {
      if (arg == option.name) match = &option;
    }
    if (match == nullptr) {
      // "--hre" is an unknown option, "hre" an unexpected argument.
      return Rejected(arg.starts_with('-') ? "unknown option" : "unexpected argument", arg);
    }
    parsed.options.*match->flag = true;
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
  for (const Option& option : kOptions) {
    text += "  " + std::string(option.name);
    // Pads names to 12 columns: "--version" has 9 characters and gets 3 blanks. A name longer than
    // 12 would wrap the unsigned difference to a huge count.
    text.append(12 - option.name.size(), ' ');
    text += std::string(option.help) + "\n";
  }
  return text;
}

std::string VersionText() { return std::string(kProgramName) + " " KK_VERSION "\n"; }

}  // namespace kk
