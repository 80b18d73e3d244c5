// Any bytes either load into a table the program can hold and write back, or
// are refused as a bad number; a loaded table, written in the program's form,
// reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scores/score_file.h"

namespace {

bool NameCanBeWritten(std::string_view name) {
  return name.size() <= kk::ShortText::kCapacity && name.find('\r') == std::string_view::npos &&
         name.find('\x1a') == std::string_view::npos;
}

std::string InTheProgramsForm(const kk::ScoreTableType& table) {
  std::string text;
  for (const kk::ScoreEntry& entry : table.items) {
    text += std::to_string(entry.Score) + "\r\n";
    text += std::string(entry.Name.View()) + "\r\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kk::ScoreTableType table;
  const int result = kk::ParseScoreFile({reinterpret_cast<const char*>(data), size}, table);
  if (result == 106) return 0;
  if (result != 0) std::abort();
  for (const kk::ScoreEntry& entry : table.items) {
    if (!NameCanBeWritten(entry.Name)) std::abort();
  }
  kk::ScoreTableType reread;
  if (kk::ParseScoreFile(InTheProgramsForm(table), reread) != 0 || table != reread) std::abort();
  return 0;
}
