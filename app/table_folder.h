// Where an installed game keeps the player's score table: a folder of its
// own in the user's data folder, with a fresh table made on the first run.
// The program itself reads the table of the current folder, so the folder
// is entered before it starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kk {

// $XDG_DATA_HOME/kipinakisa, or $HOME/.local/share/kipinakisa when
// XDG_DATA_HOME is unset, empty or relative; none without an absolute home.
std::optional<std::filesystem::path> PlayersTableFolder(const char* xdgDataHome, const char* home);

struct EnteredTableFolder {
  bool madeFresh = false;
  // Empty when the folder was entered; else a one-line message.
  std::string error;
};

// Makes the folder when it is missing (new levels 0700, as for any user
// data folder), a fresh table in it when there is none, and changes to it.
// An existing table is never touched.
EnteredTableFolder EnterTableFolder(const std::filesystem::path& folder);

}  // namespace kk
