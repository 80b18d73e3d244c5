// A command line read from a table of options: each option's name, whether
// it takes the next argument as its value, and its line of help. The usage and
// help texts are made from the same table, so they cannot forget an option.
// The game and the replay tool each keep their own table and messages.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kk {

struct OptionText {
  std::string_view name;       // "--record"
  std::string_view valueName;  // what the value is called ("FILE"); empty for a flag
  std::string_view help;       // its help; a '\n' starts a line under the first
};

// An option of a table, with what the program does with it (a member to set,
// a function to call).
template <typename Action>
struct Option {
  OptionText text;
  Action action;
};

// One argument as the table reads it: an option with its value, or an operand.
template <typename Action>
struct ReadArgument {
  const Option<Action>* option;  // null for an operand
  std::string_view text;         // the option's value (empty for a flag), or the operand
};

enum class OptionProblem { kNone, kUnknownOption, kMissingValue };

template <typename Action>
struct ReadOptions {
  std::vector<ReadArgument<Action>> arguments;  // as given, up to the first problem
  OptionProblem problem = OptionProblem::kNone;
  std::string_view at{};                     // the argument with the problem
  const Option<Action>* unvalued = nullptr;  // with kMissingValue: the option at the end
};

// Reads the arguments after the program's name. An option is named in full
// ("--here", never "--he" or "--here=yes"); an option that takes a value takes
// the next argument, whatever it is, and is missing its value only at the end.
// Any other argument that starts with '-' is an unknown option; the rest are
// operands. Reading stops at the first problem.
template <typename Action>
ReadOptions<Action> ReadCommandLine(std::span<const Option<Action>> table,
                                    std::span<const char* const> args) {
  ReadOptions<Action> read;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const Option<Action>* match = nullptr;
    for (const Option<Action>& option : table) {
      if (arg == option.text.name) match = &option;
    }
    if (match == nullptr && arg.starts_with('-')) {
      read.problem = OptionProblem::kUnknownOption;
      read.at = arg;
      return read;
    }
    if (match == nullptr || match->text.valueName.empty()) {
      read.arguments.push_back({match, match == nullptr ? arg : std::string_view{}});
    } else if (i + 1 == args.size()) {
      read.problem = OptionProblem::kMissingValue;
      read.at = arg;
      read.unvalued = match;
      return read;
    } else {
      read.arguments.push_back({match, args[++i]});
    }
  }
  return read;
}

// "--record FILE", or "--here" for a flag.
std::string Shown(const OptionText& option);

// "[--here] [--record FILE]": the options as a usage line shows them.
std::string Bracketed(std::span<const OptionText> options);

// The help's lines for the options: two spaces, the option as shown, and its
// help from the column on; each further line of the help under the first.
std::string HelpLines(std::span<const OptionText> options, std::size_t column);

// The option texts of a table, for the usage and help.
template <typename Action, std::size_t count>
constexpr std::array<OptionText, count> TextsOf(const Option<Action> (&table)[count]) {
  std::array<OptionText, count> texts{};
  for (std::size_t i = 0; i < count; ++i) texts[i] = table[i].text;
  return texts;
}

}  // namespace kk
