// The page's side of the table: the check of an uploaded table, the same
// reading as the load; and this run's new rows, for the page to place into
// a table another tab stored meanwhile, as the save does with a file that
// another program saved.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "scores/score_file.h"
#include "scores/score_table.h"

namespace {

// The reply kept until the page's next call.
std::string reply;

// A row as the page keeps it: the score's two bytes, low first, the name's
// length and its bytes.
void AppendRow(std::string& rows, const kk::ScoreEntry& entry) {
  const auto score = static_cast<uint16_t>(entry.Score);
  rows += static_cast<char>(score & 0xFF);
  rows += static_cast<char>(score >> 8);
  rows += static_cast<char>(entry.Name.View().size());
  rows += entry.Name.View();
}

}  // namespace

// The load's failure report for the bytes, or "" when they load.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kk_web_table_problem(const char* bytes, int size) {
  reply = kk::LoadProblem({bytes, static_cast<std::size_t>(size)}).value_or("");
  return reply.c_str();
}

// The rows this run placed since its last save, while the save is under
// way (the rename of its file): their bytes, *size of them.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kk_web_placed_rows(int* size) {
  reply.clear();
  for (const kk::ScoreEntry& entry : kk::PlacedThisRun) AppendRow(reply, entry);
  *size = static_cast<int>(reply.size());
  return reply.data();
}

// The table's bytes with the rows placed into it by the placement rule, as
// the save writes a table; "" when the bytes are no table, *size 0.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kk_web_place_rows(const char* table, int tableSize,
                                                              const char* rows, int rowsSize,
                                                              int* size) {
  reply.clear();
  kk::ScoreTableType merged;
  if (kk::ParseScoreFile({table, static_cast<std::size_t>(tableSize)}, merged) == 0) {
    for (int at = 0; at + 3 <= rowsSize;) {
      const auto low = static_cast<uint8_t>(rows[at]);
      const auto high = static_cast<uint8_t>(rows[at + 1]);
      const auto length = static_cast<uint8_t>(rows[at + 2]);
      if (at + 3 + length > rowsSize) break;
      kk::ScoreEntry entry;
      entry.Score = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
      entry.Name.Assign({rows + at + 3, length});
      at += 3 + length;
      const int row = kk::MakeRoomFor(merged, entry.Score);
      if (row != 0) merged[row] = entry;
    }
    reply = kk::ScoreFileText(merged);
  }
  *size = static_cast<int>(reply.size());
  return reply.data();
}
