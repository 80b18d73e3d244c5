// The hall's command line, read from one table that also gives its help.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kk::hall {

struct HallOptions {
  std::string data{};
  std::string database{};
  std::string listen = "127.0.0.1";
  int port = 8643;
  int rate = 6;
  int verifySeconds = 10;
  std::string site{};
  std::string siteFiles{};  // the site's folder, served at the site's path
  bool help = false;
  bool version = false;
};

// The options given, or in error what was wrong, in one line.
struct ParsedHallOptions {
  HallOptions options;
  std::string error;
};

// The arguments after the program's name.
ParsedHallOptions ParseHallOptions(std::span<const char* const> args);

// A number of plain digits from low to high, as the options and the queries
// take them.
std::optional<int> WholeNumber(std::string_view text, int low, int high);

// The usage lines that follow an error, and what --help prints.
std::string HallUsage();
std::string HallHelp();

}  // namespace kk::hall
