// "enkat.enk": the score table's file in the current directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scores/score_table.h"

namespace kk {

inline constexpr const char* kScoreFileName = "enkat.enk";

// Reads the table from the file; a failed step ends the program with its
// runtime error.
void LoadScores();
// Writes the table and puts it in the file's place, synced to the disk; a
// table another program saved since the load gets this run's new rows. The
// new file stays open until CloseScoreFile. A folder removed (and made again)
// since the load is found again by its path.
void SaveScores();
void CloseScoreFile();

// The save of a program stuck where it cannot save itself, from another
// thread while the program's stands still: the table as loaded or last saved
// with every row placed since (a name being typed is not one yet). Nothing is
// written when no row was placed. A failure does not end the program: its
// report is returned.
std::optional<std::string> RescueScores();

// The table as the save writes it: every row's score and name, each line
// ended by a carriage return and a line feed.
std::string ScoreFileText(const ScoreTableType& table);
// The table a first run starts with, ten rows of score 0 with empty names,
// as the save writes it. Every fresh table is these bytes: the build writes
// them to fresh-table.enk in its folder for its scripts and tests.
std::string FreshTableText();

// The load's reading of the file's bytes into a table: 0, or the runtime
// error number the load stops with (106 for a bad number).
int ParseScoreFile(std::string_view bytes, ScoreTableType& table);
// The report the load ends with for a file of these bytes, or nothing when
// they load.
std::optional<std::string> LoadProblem(std::string_view bytes);

}  // namespace kk
