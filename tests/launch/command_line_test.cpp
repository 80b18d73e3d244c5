/*
 * Pins down how command line arguments become options, and the exact texts of the help and the
 * version. Each table row's arguments go through ParseCommandLine, and the error and the four
 * options it returns are compared with the row. A row that expects an error expects default
 * options with it, so a flag read before the bad argument must not survive. Two plain tests then
 * compare HelpText and VersionText with fixed wording.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kk {
namespace {

// Ends each expected error, on the same line as the message. The help test repeats this usage
// without parentheses, so a new option changes both.
constexpr const char* kUsage = "(usage: kipinakisa [--here] [--record FILE] [--help] [--version])";

struct Case {
  // Becomes the last part of the test's name, so it may hold letters, digits and underscores only,
  // and no two rows may share one.
  const char* name;
  std::vector<const char*> args;
  CommandLine options;
  std::string error;
};

class ParseCommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(ParseCommandLineTest, GivesTheFlagsOrOneLineWithTheUsage) {
  const Case& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.args);
  EXPECT_EQ(parsed.error, c.error);
  EXPECT_EQ(parsed.options.here, c.options.here);
  EXPECT_EQ(parsed.options.help, c.options.help);
  EXPECT_EQ(parsed.options.version, c.options.version);
  EXPECT_EQ(parsed.options.record, c.options.record);
}

// An empty file name counts as missing: --record with "" fails just as --record at the end does.
INSTANTIATE_TEST_SUITE_P(
    CommandLineCases, ParseCommandLineTest,
    testing::Values(
        Case{"Nothing", {}, {}, ""}, Case{"Here", {"--here"}, {.here = true}, ""},
        Case{"Help", {"--help"}, {.help = true}, ""},
        Case{"Version", {"--version"}, {.version = true}, ""},
        Case{"SeveralAndRepeated",
             {"--here", "--version", "--here"},
             {.here = true, .version = true},
             ""},
        Case{"UnknownOption",
             {"--here", "--bogus"},
             {},
             std::string("kipinakisa: unknown option '--bogus' ") + kUsage},
        Case{"ShortOption", {"-h"}, {}, std::string("kipinakisa: unknown option '-h' ") + kUsage},
        Case{"PrefixOfAnOption",
             {"--he"},
             {},
             std::string("kipinakisa: unknown option '--he' ") + kUsage},
        Case{"ValueGiven",
             {"--here=yes"},
             {},
             std::string("kipinakisa: unknown option '--here=yes' ") + kUsage},
        Case{
            "Record", {"--record", "best.txt", "--here"}, {.here = true, .record = "best.txt"}, ""},
        Case{"RecordTakesTheNextArgumentWhateverItIs",
             {"--record", "--help"},
             {.record = "--help"},
             ""},
        Case{"RecordWithoutFile",
             {"--here", "--record"},
             {},
             std::string("kipinakisa: missing FILE after '--record' ") + kUsage},
        Case{"RecordWithAnEmptyFile",
             {"--record", ""},
             {},
             std::string("kipinakisa: missing FILE after '--record' ") + kUsage},
        Case{"Argument",
             {"enkat.enk"},
             {},
             std::string("kipinakisa: unexpected argument 'enkat.enk' ") + kUsage},
        Case{"EmptyArgument",
             {""},
             {},
             std::string("kipinakisa: unexpected argument '' ") + kUsage}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(HelpTextTest, StartsWithTheUsageAndListsEveryOption) {
  const std::string help = HelpText();
  // Searching backwards from position 0 can only match at the very start; anything else gives
  // npos, not 0.
  EXPECT_EQ(help.rfind("usage: kipinakisa [--here] [--record FILE] [--help] [--version]\n", 0), 0U)
      << help;
  // The newlines at both ends make each text match a whole line, spacing included.
  for (const char* line :
       {"\n  --here        play with the table enkat.enk of the current folder\n",
        "\n  --record FILE write the run to FILE as a demo for kipinakisa-replay\n",
        "\n  --help        show this help and exit\n",
        "\n  --version     show the version and exit\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

TEST(VersionTextTest, NamesTheProgramAndTheProjectVersion) {
  EXPECT_EQ(VersionText(), "kipinakisa " KK_TEST_VERSION "\n");
}

}  // namespace
}  // namespace kk
