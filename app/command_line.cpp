#include "app/command_line.h"

#include <cstddef>
#include <string_view>

namespace kk {
namespace {

constexpr std::string_view kProgramName = "kipinakisa";

// A flag, or an option that takes the next argument as its value.
struct Option {
  std::string_view name;
  bool CommandLine::*flag;
  std::string CommandLine::*value;
  std::string_view valueName;
  std::string_view help;

  std::string Shown() const {
    return std::string(name) + (value != nullptr ? " " + std::string(valueName) : "");
  }
};

constexpr Option kOptions[] = {
    {"--here", &CommandLine::here, nullptr, "",
     "play with the table enkat.enk of the current folder"},
    {"--record", nullptr, &CommandLine::record, "FILE",
     "write the run to FILE as a demo for kipinakisa-replay"},
    {"--help", &CommandLine::help, nullptr, "", "show this help and exit"},
    {"--version", &CommandLine::version, nullptr, "", "show the version and exit"},
};

// Where the help's texts begin: past the longest option with its value.
constexpr std::size_t kHelpColumn = 14;

std::string UsageLine() {
  std::string line = "usage: " + std::string(kProgramName);
  for (const Option& option : kOptions) line += " [" + option.Shown() + "]";
  return line;
}

ParsedCommandLine Rejected(std::string_view what, std::string_view arg) {
  return {{}, std::string(kProgramName) + ": " + std::string(what) + " '" + std::string(arg) +
                  "' (" + UsageLine() + ")"};
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const char* const> args) {
  ParsedCommandLine parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const Option* match = nullptr;
    for (const Option& option : kOptions) {
      if (arg == option.name) match = &option;
    }
    if (match == nullptr) {
      return Rejected(arg.starts_with('-') ? "unknown option" : "unexpected argument", arg);
    }
    if (match->flag != nullptr) {
      parsed.options.*match->flag = true;
    } else if (i + 1 == args.size() || *args[i + 1] == '\0') {
      return Rejected("missing " + std::string(match->valueName) + " after", arg);
    } else {
      parsed.options.*match->value = args[++i];
    }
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
    const std::string shown = option.Shown();
    text += "  " + shown + std::string(kHelpColumn - shown.size(), ' ') + std::string(option.help) +
            "\n";
  }
  return text;
}

std::string VersionText() { return std::string(kProgramName) + " " KK_VERSION "\n"; }

}  // namespace kk
