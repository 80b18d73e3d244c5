/*
 * Turns the hall's arguments into HallOptions through one table that pairs each option's help
 * texts with its effect on a field. ReadCommandLine matches arguments to rows, Apply stores each
 * value in turn, and Unfit then judges the options together, since some depend on others. The
 * first problem found ends the parsing with a message and default options.
 */
#include "hall/command_line.h"

#include "app/options.h"
#include "demo/script.h"

namespace kk::hall {
namespace {

// A number's bounds, or none for a text.
struct Bounds {
  int low;
  int high;
};

// What an option does: sets a flag, keeps its text, or keeps its number.
struct Effect {
  // Each row sets one of the three pointers. Apply tests the flag, then the number, and takes
  // whatever is left as a text, so a row with none set would write through a null member pointer.
  bool HallOptions::*flag = nullptr;
  std::string HallOptions::*text = nullptr;
  int HallOptions::*number = nullptr;
  Bounds bounds{};
};

// The defaults in brackets are plain text: they have to be kept equal to the initial values in
// HallOptions by hand.
constexpr Option<Effect> kOptions[] = {
    {{"--data", "DIR", "the hall's folder: its SQLite table and the checks' files"},
     {.text = &HallOptions::data}},
    {{"--database", "URL", "keep the table in PostgreSQL instead (postgresql://...)"},
     {.text = &HallOptions::database}},
    {{"--listen", "ADDRESS", "the address to listen on (127.0.0.1)"},
     {.text = &HallOptions::listen}},
    {{"--port", "N", "the port (8643; 0 for any free one)"},
     {.number = &HallOptions::port, .bounds = {0, 65535}}},
    {{"--rate", "N", "demos each address may send a minute (6)"},
     {.number = &HallOptions::rate, .bounds = {1, 100000}}},
    {{"--verify-seconds", "N", "the time a demo's check may take (10)"},
     {.number = &HallOptions::verifySeconds, .bounds = {1, 600}}},
    {{"--site", "URL",
      "the browser game that watches a demo given as ?demo=URL,\n"
      "for a watch link beside each demo on the page"},
     {.text = &HallOptions::site}},
    {{"--site-files", "DIR",
      "serve that game (a built site, build/web/site) at --site,\n"
      "then a path as /play/"},
     {.text = &HallOptions::siteFiles}},
    {{"--help", "", "show this help and exit"}, {.flag = &HallOptions::help}},
    {{"--version", "", "show the version and exit"}, {.flag = &HallOptions::version}},
};
constexpr auto kOptionTexts = TextsOf(kOptions);

// Where the help's texts begin: past the longest option with its value.
constexpr std::size_t kHelpColumn = 21;

ParsedHallOptions Rejected(std::string_view what, std::string_view arg) {
  return {{}, std::string(what) + " " + replay::QuoteForMessage(arg)};
}

// Empty when the value is one the option takes.
std::string Apply(const Effect& effect, std::string_view value, HallOptions& options) {
  if (effect.flag != nullptr) {
    options.*effect.flag = true;
  } else if (effect.number != nullptr) {
    // Both bounds are allowed: --port takes 0 and 65535, while 65536 gives the message below and
    // leaves the field as it was.
    const std::optional<int> number = WholeNumber(value, effect.bounds.low, effect.bounds.high);
    if (!number)
      return "not a number from " + std::to_string(effect.bounds.low) + " to " +
             std::to_string(effect.bounds.high);
    options.*effect.number = *number;
  } else {
    options.*effect.text = std::string(value);
  }
  return {};
}

// Checks that need more than one option, or the whole set, and so wait until all are read. Empty
// when the options fit together.
std::string Unfit(const HallOptions& options) {
  if (!options.database.empty() && !options.database.starts_with("postgresql://") &&
      !options.database.starts_with("postgres://")) {
    return "--database takes a postgresql:// URL, not " + replay::QuoteForMessage(options.database);
  }
  // Help and version start no hall, so they need no data folder.
  if (options.help || options.version) return {};
  // Needed with --database too, as the demos' checks work in this folder.
  if (options.data.empty()) return "no --data DIR given";
  const std::string_view site = options.site;
  // The hall can serve the files only below a path of its own: "/play/" passes, while "/play", a
  // full URL and "/" alone, which is the hall's own page, do not.
  if (!options.siteFiles.empty() &&
      !(site.starts_with("/") && site.ends_with("/") && site.size() > 1)) {
    return "--site-files needs --site /PATH/, where the hall serves them";
  }
  return {};
}

}  // namespace

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow.
  // Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char ch : text) {
    // Signs and blanks are refused here as well, so "+5" and "-1" are no numbers.
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

ParsedHallOptions ParseHallOptions(std::span<const char* const> args) {
  const ReadOptions<Effect> read = ReadCommandLine<Effect>(kOptions, args);
  ParsedHallOptions parsed;
  for (const ReadArgument<Effect>& argument : read.arguments) {
    if (argument.option == nullptr) return Rejected("unexpected argument", argument.text);
    // Values are stored in the order given, so a repeated option keeps its last value.
    const std::string problem = Apply(argument.option->action, argument.text, parsed.options);
    if (!problem.empty()) {
      return {{},
              "bad " + std::string(argument.option->text.name) + " " +
                  replay::QuoteForMessage(argument.text) + ": " + problem};
    }
  }
  // Looked at after the arguments that were read, so a bad value among them is reported before the
  // problem that stopped the reading.
  switch (read.problem) {
    case OptionProblem::kNone:
      break;
    case OptionProblem::kUnknownOption:
      return Rejected("unknown option", read.at);
    case OptionProblem::kMissingValue:
      return Rejected("missing " + std::string(read.unvalued->text.valueName) + " after", read.at);
  }
  parsed.error = Unfit(parsed.options);
  // An error comes with default options, never with a half-accepted set.
  if (!parsed.error.empty()) parsed.options = {};
  return parsed;
}

std::string HallUsage() {
  return "usage: kipinakisa-hall --data DIR [--database postgresql://...] [--listen ADDRESS]\n"
         "                       [--port N] [--rate N] [--verify-seconds N] [--site URL]\n"
         "                       [--site-files DIR]\n"
         "       kipinakisa-hall --help | --version\n";
}

std::string HallHelp() {
  // The 256 KB below is written out by hand and has to follow the limit the server sets.
  return HallUsage() +
         "Serves a hall of fame of kipinakisa demos, each one's score checked by replaying\n"
         "its keys with the game's own code before it is kept.\n"
         "\n" +
         HelpLines(kOptionTexts, kHelpColumn) +
         "\n"
         "  POST /api/demos      a demo (at most 256 KB): its placement as JSON, or 4xx\n"
         "  GET /api/top?n=N     the best N entries as JSON\n"
         "  GET /api/demos/ID    an entry's demo\n"
         "  GET /                the hall as a page\n";
}

}  // namespace kk::hall
