/*
 * Checks the table-driven reader of arguments, and the usage and help texts made from the same
 * table. Read runs ReadCommandLine over a table of two options and folds the result into one
 * string, so each case compares order, values and the problem at once. The last test formats that
 * table with Bracketed and HelpLines.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kk {
namespace {

// The second text names the option's value in the usage and help; --flag takes none. The letter
// after the texts is the action, which Read prints.
constexpr Option<char> kOptions[] = {
    {{"--flag", "", "a flag"}, 'f'},
    {{"--value", "V", "takes V\nover two lines"}, 'v'},
};

// The arguments read back as "fV" for an option with its value, "=text" for
// an operand, and the problem at the end.
std::string Read(std::vector<const char*> args) {
  const ReadOptions<char> read = ReadCommandLine<char>(kOptions, args);
  std::string shown;
  for (const ReadArgument<char>& argument : read.arguments) {
    shown += (argument.option == nullptr ? '=' : argument.option->action) +
             std::string(argument.text) + " ";
  }
  switch (read.problem) {
    case OptionProblem::kNone:
      return shown + "ok";
    case OptionProblem::kUnknownOption:
      return shown + "unknown " + std::string(read.at);
    case OptionProblem::kMissingValue:
      return shown + "missing " + std::string(read.at) + " of " + read.unvalued->action;
  }
  return shown;
}

struct Case {
  const char* name;
  std::vector<const char*> args;
  std::string read;
};

class ReadCommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(ReadCommandLineTest, ReadsInOrderUpToTheFirstProblem) {
  EXPECT_EQ(Read(GetParam().args), GetParam().read);
}

// A value is taken without a look at its form: in ValueWhateverItIs the first --value swallows
// --flag as plain text, and the second accepts an empty one as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLineTest,
    testing::Values(
        Case{"Nothing", {}, "ok"},
        Case{"OptionsAndOperandsInOrder", {"a", "--flag", "--value", "x", "b"}, "=a f vx =b ok"},
        Case{"ValueWhateverItIs", {"--value", "--flag", "--value", ""}, "v--flag v ok"},
        Case{"MissingOnlyAtTheEnd", {"--flag", "--value"}, "f missing --value of v"},
        Case{"StopsAtAnUnknownOption", {"a", "--fl", "--flag"}, "=a unknown --fl"},
        Case{"NoValueInTheSameArgument", {"--flag=1"}, "unknown --flag=1"},
        Case{"DashAloneIsAnOption", {"-"}, "unknown -"}, Case{"EmptyIsAnOperand", {""}, "= ok"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(OptionTextsTest, UsageAndHelpComeFromTheTable) {
  constexpr auto texts = TextsOf(kOptions);
  EXPECT_EQ(Bracketed(texts), "[--flag] [--value V]");
  // The column of 9 is counted after an indent of two: --flag is padded with three spaces, and a
  // continued line starts after 2 + 9 = 11.
  EXPECT_EQ(HelpLines(texts, 9),
            "  --flag   a flag\n"
            "  --value V takes V\n"
            "           over two lines\n");
  // An option as long as the column keeps one space before its help.
  EXPECT_EQ(HelpLines(std::span(texts).last(1), 6),
            "  --value V takes V\n        over two lines\n");
}

}  // namespace
}  // namespace kk
