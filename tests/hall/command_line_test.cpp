/*
 * Checks the parsing of the hall's command line and the layout of its help text. One parameterized
 * test runs over a table whose rows hold the arguments and the options and error message expected
 * from them. A row that expects an error lists no options, so it also requires the options to come
 * back with their default values. The help is checked separately, by searching it for pieces of
 * its lines.
 */
#include "hall/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kk::hall {
namespace {

// Fields that a row leaves out of options take the defaults of HallOptions, so a row like
// DataAlone also checks that the other options stay untouched. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct Case {
  const char* name;
  std::vector<const char*> args;
  HallOptions options;
  std::string error;
};

class ParseHallOptionsTest : public testing::TestWithParam<Case> {};

TEST_P(ParseHallOptionsTest, GivesTheOptionsOrWhatIsWrong) {
  const Case& c = GetParam();
  // The arguments start with the first option; no program name comes before them.
  const ParsedHallOptions parsed = ParseHallOptions(c.args);
  EXPECT_EQ(parsed.error, c.error);
  // The options are compared field by field, so a new field in HallOptions needs its own line
  // here, or no row will check it.
  EXPECT_EQ(parsed.options.data, c.options.data);
  EXPECT_EQ(parsed.options.database, c.options.database);
  EXPECT_EQ(parsed.options.listen, c.options.listen);
  EXPECT_EQ(parsed.options.port, c.options.port);
  EXPECT_EQ(parsed.options.rate, c.options.rate);
  EXPECT_EQ(parsed.options.verifySeconds, c.options.verifySeconds);
  EXPECT_EQ(parsed.options.site, c.options.site);
  EXPECT_EQ(parsed.options.siteFiles, c.options.siteFiles);
  EXPECT_EQ(parsed.options.help, c.options.help);
  EXPECT_EQ(parsed.options.version, c.options.version);
}

// Everything uses limits that are still accepted: port 0, rate 100000 and 600 seconds. Port 65536
// and rate 0 lie one step outside. "+5" is refused although 5 is in range, because a sign is not
// taken. The twenty nines do not fit in 64 bits and must give the range message, not a wrapped
// number. The escape byte has to appear in the message as the four characters \x1b. With
// --site-files, neither a full URL nor the bare "/" will do as --site.
INSTANTIATE_TEST_SUITE_P(
    HallCommandLineCases, ParseHallOptionsTest,
    testing::Values(
        Case{"DataAlone", {"--data", "d"}, {.data = "d"}, ""},
        Case{"Everything",
             {"--data", "d", "--database", "postgresql://h/db", "--listen", "::1", "--port", "0",
              "--rate", "100000", "--verify-seconds", "600", "--site", "/play/", "--site-files",
              "site"},
             {.data = "d",
              .database = "postgresql://h/db",
              .listen = "::1",
              .port = 0,
              .rate = 100000,
              .verifySeconds = 600,
              .site = "/play/",
              .siteFiles = "site"},
             ""},
        Case{"ShortSchemeOfPostgres",
             {"--data", "d", "--database", "postgres://h/db"},
             {.data = "d", .database = "postgres://h/db"},
             ""},
        Case{"HelpNeedsNoData", {"--help"}, {.help = true}, ""},
        Case{"VersionNeedsNoData", {"--version"}, {.version = true}, ""},
        Case{"NoData", {"--port", "1"}, {}, "no --data DIR given"},
        Case{"NoArguments", {}, {}, "no --data DIR given"},
        Case{"UnknownOption", {"--data", "d", "--bogus"}, {}, "unknown option \"--bogus\""},
        Case{"Operand", {"--data", "d", "extra"}, {}, "unexpected argument \"extra\""},
        Case{"MissingValue", {"--data", "d", "--port"}, {}, "missing N after \"--port\""},
        Case{"PortTooLarge",
             {"--data", "d", "--port", "65536"},
             {},
             "bad --port \"65536\": not a number from 0 to 65535"},
        Case{"RateZero",
             {"--data", "d", "--rate", "0"},
             {},
             "bad --rate \"0\": not a number from 1 to 100000"},
        Case{"SignedNumber",
             {"--data", "d", "--verify-seconds", "+5"},
             {},
             "bad --verify-seconds \"+5\": not a number from 1 to 600"},
        Case{"HugeNumber",
             {"--data", "d", "--port", "99999999999999999999"},
             {},
             "bad --port \"99999999999999999999\": not a number from 0 to 65535"},
        Case{"ControlBytesEscaped",
             {"--data", "d", "--port", "\x1b[2J"},
             {},
             "bad --port \"\\x1b[2J\": not a number from 0 to 65535"},
        Case{"DatabaseNotPostgres",
             {"--data", "d", "--database", "sqlite:///x"},
             {},
             "--database takes a postgresql:// URL, not \"sqlite:///x\""},
        Case{"SiteFilesWithoutPath",
             {"--data", "d", "--site-files", "site", "--site", "https://x/"},
             {},
             "--site-files needs --site /PATH/, where the hall serves them"},
        Case{"SiteFilesAtTheRoot",
             {"--data", "d", "--site-files", "site", "--site", "/"},
             {},
             "--site-files needs --site /PATH/, where the hall serves them"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(HallHelpTest, ListsEveryOptionInItsColumnAfterTheUsage) {
  const std::string help = HallHelp();
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // help begins with the usage text.
  EXPECT_EQ(help.rfind(HallUsage(), 0), 0u);
  // The spaces belong to the expected text, so a shift of the description column fails the test. A
  // piece ending in a line break also fixes where its line ends; the others check only a
  // beginning.
  for (const char* line :
       {"  --data DIR           the hall's folder",
        "  --verify-seconds N   the time a demo's check may take (10)\n",
        "  --site-files DIR     serve that game",
        "\n                       then a path as /play/\n",
        "  --version            show the version and exit\n", "  POST /api/demos      a demo"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kk::hall
