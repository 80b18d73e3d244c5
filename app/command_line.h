// The command line of the player's program: a few flags and one option with a
// value, read from one table that also gives the help text.
#pragma once

#include <span>
#include <string>

namespace kk {

struct CommandLine {
  bool here = false;
  bool help = false;
  bool version = false;
  std::string record{};  // --record FILE: the demo's file, empty without
};

// The options given, or in error a one-line message that ends in the usage.
struct ParsedCommandLine {
  CommandLine options;
  std::string error;
};

// The arguments after the program's name.
ParsedCommandLine ParseCommandLine(std::span<const char* const> args);

// What --help prints, and what --version prints.
std::string HelpText();
std::string VersionText();

}  // namespace kk
