#include "scores/score_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace kk {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr std::size_t kTokenLimit = 32;
constexpr int kBadNumber = 106;

constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kDiskReadError = 100;
constexpr int kDiskWriteError = 101;
constexpr int kFileNotOpen = 103;

// The failure report's error numbers for the system's error codes.
struct ErrorNumberOf {
  int error;
  int number;
};
constexpr ErrorNumberOf kErrorNumbers[] = {
    {ENOENT, 2},                                      // file not found
    {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},     // path not found
    {EMFILE, 4},   {ENFILE, 4},                       // too many open files
    {EACCES, 5},   {EPERM, 5},        {EISDIR, 5},    // access denied
    {ENOSPC, 101}, {EDQUOT, 101},     {EFBIG, 101},   // disk full: disk write error
    {EROFS, 150},                                     // disk write-protected
    {EIO, 152},    {ENXIO, 152},      {ENODEV, 152},  // drive not ready
};

int ErrorNumber(int error, int otherwise) {
  for (const ErrorNumberOf& entry : kErrorNumbers) {
    if (entry.error == error) return entry.number;
  }
  return otherwise;
}

// A failed step of the load or the save: the runtime error it ends with.
struct Failure {
  int code;
  const char* location;
};

// The rescue's save runs on a thread of its own, which a failure must not
// end: there the failure goes back to RescueScores.
thread_local bool rescuing = false;

[[noreturn]] void Fail(int code, const char* location) {
  if (rescuing) throw Failure{code, location};
  RunError(code, location);
}

// Where the reader's bytes come from, a chunk at a time.
class ChunkSource {
 public:
  // The next bytes; empty at the end.
  virtual std::string_view Next() = 0;
  // Back to the first byte.
  virtual void Rewind() = 0;

 protected:
  ~ChunkSource() = default;
};

class TextSource final : public ChunkSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::string_view Next() override { return std::exchange(rest_, {}); }
  void Rewind() override { rest_ = text_; }

 private:
  std::string_view text_;
  std::string_view rest_ = text_;
};

// An open file, read in chunks so that a table of any size loads in the
// same small memory. A failed read ends the program with its report.
class FileSource final : public ChunkSource {
 public:
  FileSource(FileHandle file, const char* location) : file_(file), location_(location) {}

  std::string_view Next() override {
    const long count = ReadSome(file_, buffer_.data(), buffer_.size());
    if (count < 0) Fail(ErrorNumber(errno, kDiskReadError), location_);
    return {buffer_.data(), static_cast<std::size_t>(count)};
  }
  void Rewind() override {
    if (!kk::Rewind(file_)) Fail(ErrorNumber(errno, kDiskReadError), location_);
  }

 private:
  FileHandle file_;
  const char* location_;
  std::array<char, 64 * 1024> buffer_;
};

// Whether the text the load sees (up to the first byte 26) holds a carriage
// return. One that holds none was written with line feeds alone, and its
// line feeds are taken as its line ends.
bool HoldsCarriageReturn(ChunkSource& source) {
  for (std::string_view chunk = source.Next(); !chunk.empty(); chunk = source.Next()) {
    const std::size_t carriageReturn = chunk.find(kCarriageReturn);
    const std::size_t endOfFile = chunk.substr(0, carriageReturn).find(kEndOfFile);
    if (endOfFile != std::string_view::npos) return false;
    if (carriageReturn != std::string_view::npos) return true;
  }
  return false;
}

// The file's bytes as the load reads them: byte 26 is the end for every read,
// so nothing after it is ever seen.
class ScoreReader {
 public:
  ScoreReader(ChunkSource& source, char lineEnd) : source_(source), lineEnd_(lineEnd) {}

  // Skips control bytes and spaces across lines, then reads one token. An
  // empty token (end of file) is 0; a malformed one is no value.
  std::optional<int32_t> ReadNumber() {
    SkipBlanks();
    char token[kTokenLimit];
    std::size_t length = 0;
    while (length < kTokenLimit && HasByte() && !IsBlank(chunk_[pos_]))
      token[length++] = chunk_[pos_++];
    return TokenValue({token, length});
  }

  // Up to the line end, at most 255 bytes; with carriage returns as line
  // ends, a line feed alone is part of the name.
  ShortText ReadName() {
    ShortText name;
    while (name.View().size() < ShortText::kCapacity && HasByte() && chunk_[pos_] != lineEnd_)
      name.Append(chunk_[pos_++]);
    return name;
  }

  // To the start of the next line: past the line end (a carriage return
  // takes one line feed right after it along), or to the end of the file.
  void SkipLine() {
    while (HasByte()) {
      const std::size_t end = chunk_.find(lineEnd_, pos_);
      if (end == std::string_view::npos) {
        pos_ = chunk_.size();
        continue;
      }
      pos_ = end + 1;
      if (lineEnd_ == kCarriageReturn && HasByte() && chunk_[pos_] == kLineFeed) ++pos_;
      return;
    }
  }

 private:
  // Whether a byte is there to read, taking the next chunk when this one is
  // used up.
  bool HasByte() {
    while (pos_ == chunk_.size() && !ended_) {
      chunk_ = source_.Next();
      pos_ = 0;
      const std::size_t stop = chunk_.find(kEndOfFile);
      ended_ = chunk_.empty() || stop != std::string_view::npos;
      chunk_ = chunk_.substr(0, stop);
    }
    return pos_ < chunk_.size();
  }

  static bool IsBlank(char ch) { return static_cast<uint8_t>(ch) <= ' '; }

  // Past the bytes 0 to 32, across lines and chunks.
  void SkipBlanks() {
    while (HasByte()) {
      const std::string_view rest = chunk_.substr(pos_);
      pos_ += static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), IsBlank) -
                                       rest.begin());
      if (pos_ < chunk_.size()) return;
    }
  }

  // An optional sign, then decimal digits or "$" and hexadecimal digits,
  // within 32 signed bits.
  static std::optional<int32_t> TokenValue(std::string_view token) {
    if (token.empty()) return 0;
    const bool negative = token.front() == '-';
    if (negative || token.front() == '+') token.remove_prefix(1);
    int base = 10;
    if (!token.empty() && token.front() == '$') {
      base = 16;
      token.remove_prefix(1);
    }
    const char* const end = token.data() + token.size();
    uint64_t magnitude = 0;
    const auto [stop, failure] = std::from_chars(token.data(), end, magnitude, base);
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (failure != std::errc{} || stop != end || magnitude > limit) return std::nullopt;
    const int64_t value = static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(negative ? -value : value);
  }

  ChunkSource& source_;
  const char lineEnd_;
  std::string_view chunk_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

int ParseScores(ChunkSource& source, ScoreTableType& table) {
  source.Rewind();
  const char lineEnd = HoldsCarriageReturn(source) ? kCarriageReturn : kLineFeed;
  source.Rewind();
  ScoreReader reader(source, lineEnd);
  for (int row = 1; row <= kScoreRows; ++row) {
    const std::optional<int32_t> number = reader.ReadNumber();
    if (!number) return kBadNumber;
    reader.SkipLine();
    table[row].Name = reader.ReadName();
    reader.SkipLine();
    table[row].Score = static_cast<int16_t>(*number);
  }
  return 0;
}

// The table as this run loaded it, to tell at the save whether another
// program has saved meanwhile.
ScoreTableType LoadedTable;
// The folder the table was loaded from, by its path.
std::string LoadedFolder;

constexpr const char* kOpenForLoad = "LoadScores: open enkat.enk";
constexpr const char* kReadForLoad = "LoadScores: read enkat.enk";
constexpr const char* kCloseForLoad = "LoadScores: close enkat.enk";
constexpr const char* kNumberForLoad = "LoadScores: read a score from enkat.enk";

// A FIFO or a device would block the open or the reads, and is no table.
FileHandle OpenTableForReading(const char* location) {
  const FileOpening opening = OpenRegularForReading(kScoreFileName);
  if (opening.refused) Fail(kAccessDenied, location);
  if (!opening.file.IsOpen()) Fail(ErrorNumber(errno, kDiskReadError), location);
  return opening.file;
}

// Checks the close of a file only read: its failure is a read error.
void CloseAfterReading(FileHandle file, const char* location) {
  if (!CloseFile(file)) Fail(ErrorNumber(errno, kDiskReadError), location);
}

// --- The save ---------------------------------------------------------------
//
// The table goes to a fresh file in the table's folder that replaces it by a
// rename once written and synced, so a save failing part way leaves the
// previous table on disk. Where the fresh file could not be what the old one
// was (another's file, a group the player cannot give it) or the folder takes
// no new file (a shared table in a folder only its owner writes), the table
// is written over in place, as the classic game did. A save holds a lock on
// the table file, so that two programs playing in one folder save one after
// the other.

constexpr const char* kOpenForSave = "SaveScores: open enkat.enk for writing";
constexpr const char* kReadForSave = "SaveScores: read enkat.enk";
constexpr const char* kCreateForSave = "SaveScores: create a temporary file for enkat.enk";
constexpr const char* kWriteForSave = "SaveScores: write enkat.enk";
constexpr const char* kSyncForSave = "SaveScores: sync enkat.enk";
constexpr const char* kRenameForSave = "SaveScores: replace enkat.enk by the temporary file";
constexpr const char* kSyncFolderForSave = "SaveScores: sync the folder of enkat.enk";
constexpr const char* kEnterFolderForSave = "SaveScores: enter the folder of enkat.enk";
constexpr const char* kCloseForClose = "CloseScoreFile: close enkat.enk";
constexpr const char* kNotOpenForClose = "CloseScoreFile: enkat.enk not open";

constexpr int kLinkHopLimit = 40;
constexpr std::string_view kTemporaryInfix = ".save-";

// The file the table's name stands for, reached through any symbolic links:
// the folder it is in ("" for the current one) and its own name.
struct TablePlace {
  std::string folder;
  std::string name;

  std::string Path() const { return folder + name; }
  // A name beside the table that no player would pick.
  std::string TemporaryPrefix() const { return "." + name + std::string(kTemporaryInfix); }
  const char* FolderToOpen() const { return folder.empty() ? "." : folder.c_str(); }
};

TablePlace PlaceOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// A folder that was removed while the game ran (and perhaps made again, from
// a backup) takes no file: the save goes to the folder by the path the table
// was loaded from.
void EnterFolderIfGone() {
  if (!CurrentFolderIsGone()) return;
  if (LoadedFolder.empty() || !EnterFolder(LoadedFolder))
    Fail(ErrorNumber(errno, kPathNotFound), kEnterFolderForSave);
}

// Follows the links from the table's name, so that the save replaces the
// link's target in the target's folder and the link stays. A name that is
// no link (or not there) stands for itself. Another user's link in a shared
// folder is not followed: it could point the save at any file the player
// may write.
TablePlace FindTable() {
  TablePlace place = PlaceOf(kScoreFileName);
  for (int hops = 0; hops < kLinkHopLimit; ++hops) {
    std::string link;
    const LinkReading reading = ReadLink(place.Path(), link);
    if (reading == LinkReading::kNoLink) return place;
    if (reading == LinkReading::kTooLong) Fail(kPathNotFound, kOpenForSave);
    if (!LinkMayBeFollowed(place.Path(), place.FolderToOpen())) Fail(kAccessDenied, kOpenForSave);
    place = PlaceOf(link.front() == '/' ? link : place.folder + link);
  }
  Fail(kPathNotFound, kOpenForSave);
}

// The table file there now, open and locked, or not open when there is none.
// The lock is taken on the file that is the table once it is held, should
// another program have saved meanwhile. It is open for writing, which a save
// in place uses; a link put in its place meanwhile is not followed.
FileHandle LockTable(const TablePlace& place) {
  const FileOpening opening = OpenLocked(place.Path());
  if (opening.refused) Fail(kAccessDenied, kOpenForSave);
  if (!opening.file.IsOpen() && errno != ENOENT)
    Fail(ErrorNumber(errno, kDiskWriteError), kOpenForSave);
  return opening.file;
}

// `ours`; or, when another program has saved since this run loaded, the
// table it saved with this run's placements made again in it. A file gone
// or no longer a table is written over as before.
ScoreTableType TableToWrite(FileHandle table, const ScoreTableType& ours) {
  if (!table.IsOpen()) return ours;
  FileSource source(table, kReadForSave);
  ScoreTableType onDisk;
  if (ParseScores(source, onDisk) != 0 || onDisk.items == LoadedTable.items) return ours;
  for (const ScoreEntry& entry : PlacedThisRun) {
    const int row = MakeRoomFor(onDisk, entry.Score);
    if (row != 0) onDisk[row] = entry;
  }
  return onDisk;
}

// The new table's file: open from the save to CloseScoreFile. The temporary
// name is set only while the file is not yet the table.
struct PendingSave {
  FileHandle file;
  std::string temporaryName;
};
PendingSave Save;

[[noreturn]] void AbandonSave(int code, const char* location) {
  if (Save.file.IsOpen()) CloseFile(Save.file);
  Save.file = {};
  if (!Save.temporaryName.empty()) RemoveFile(Save.temporaryName);
  Save.temporaryName.clear();
  Fail(code, location);
}

[[noreturn]] void AbandonSaveOnError(const char* location) {
  AbandonSave(ErrorNumber(errno, kDiskWriteError), location);
}

// A new file beside the table, with the old one's owner, group and
// permission bits (or those a new file gets). False when the folder takes no
// new file from this program.
bool OpenTemporary(const TablePlace& place, FileHandle table) {
  const FileOpening opening =
      CreateTemporaryLike(place.folder + place.TemporaryPrefix(), table, Save.temporaryName);
  if (opening.refused) return false;
  if (!opening.file.IsOpen()) AbandonSaveOnError(kCreateForSave);
  Save.file = opening.file;
  return true;
}

// All of it; a write that takes nothing means a full disk.
void WriteText(const std::string& text) {
  if (!WriteFromStart(Save.file, text)) AbandonSaveOnError(kWriteForSave);
}

// The text over the old table's own file: no rename, so it stays the file
// it was, its owner, group, permissions and links included. The lock is let
// go here, as after a rename.
void WriteInPlace(FileHandle table, const std::string& text) {
  Save.file = table;
  WriteText(text);
  if (!CutTo(table, text.size())) AbandonSaveOnError(kWriteForSave);
  if (!SyncFile(table)) AbandonSaveOnError(kSyncForSave);
  Unlock(table);
}

void WriteByRename(const TablePlace& place, const std::string& text) {
  WriteText(text);
  if (!SyncFile(Save.file)) AbandonSaveOnError(kSyncForSave);
  if (!ReplaceFile(Save.temporaryName, place.Path())) AbandonSaveOnError(kRenameForSave);
  Save.temporaryName.clear();
  // Makes the rename itself last through a power cut.
  if (!SyncFolder(place.FolderToOpen())) AbandonSaveOnError(kSyncFolderForSave);
}

// Saves `ours` (merged with another program's save, see TableToWrite) and
// gives the table written. The new file stays open in Save.file.
ScoreTableType SaveTable(const ScoreTableType& ours) {
  EnterFolderIfGone();
  const TablePlace place = FindTable();
  const FileHandle table = LockTable(place);
  // Removes the temporary files of saves that never finished (a program
  // killed while saving); only under the table's lock, so that no save is
  // writing them now. Without a table there is no lock.
  if (table.IsOpen()) RemoveTemporaries(place.folder + place.TemporaryPrefix());
  const ScoreTableType written = TableToWrite(table, ours);
  const std::string text = ScoreFileText(written);
  if (CanMakeFileLike(table) && OpenTemporary(place, table)) {
    WriteByRename(place, text);
    // Releases the lock.
    if (table.IsOpen()) CloseFile(table);
  } else if (table.IsOpen()) {
    WriteInPlace(table, text);
  } else {
    AbandonSaveOnError(kCreateForSave);
  }
  LoadedTable = written;
  PlacedThisRun.clear();
  return written;
}

}  // namespace

std::string ScoreFileText(const ScoreTableType& table) {
  std::string text;
  for (const ScoreEntry& entry : table.items) {
    char digits[8];  // room for every 16-bit number
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), entry.Score).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits)).append("\r\n");
    text.append(entry.Name.View()).append("\r\n");
  }
  return text;
}

std::string FreshTableText() { return ScoreFileText(ScoreTableType{}); }

int ParseScoreFile(std::string_view bytes, ScoreTableType& table) {
  TextSource source(bytes);
  return ParseScores(source, table);
}

std::optional<std::string> LoadProblem(std::string_view bytes) {
  ScoreTableType table;
  if (ParseScoreFile(bytes, table) == 0) return std::nullopt;
  return RuntimeErrorReport(kBadNumber, kNumberForLoad);
}

void LoadScores() {
  const FileHandle file = OpenTableForReading(kOpenForLoad);
  FileSource source(file, kReadForLoad);
  if (ParseScores(source, ScoreTable) != 0) Fail(kBadNumber, kNumberForLoad);
  CloseAfterReading(file, kCloseForLoad);
  LoadedTable = ScoreTable;
  std::error_code unknown;
  LoadedFolder = std::filesystem::current_path(unknown).string();
}

// The table is on disk, synced, when this returns: nothing after the save
// (graphics, the farewell line) can lose it.
void SaveScores() { ScoreTable = SaveTable(ScoreTable); }

std::optional<std::string> RescueScores() {
  if (PlacedThisRun.empty()) return std::nullopt;
  ScoreTableType table = LoadedTable;
  for (const ScoreEntry& entry : PlacedThisRun) {
    const int row = MakeRoomFor(table, entry.Score);
    if (row != 0) table[row] = entry;
  }
  rescuing = true;
  std::optional<std::string> report;
  try {
    SaveTable(table);
    CloseFile(std::exchange(Save.file, {}));
  } catch (const Failure& failure) {
    report = RuntimeErrorReport(failure.code, failure.location);
  }
  rescuing = false;
  return report;
}

void CloseScoreFile() {
  if (!Save.file.IsOpen()) Fail(kFileNotOpen, kNotOpenForClose);
  if (!CloseFile(std::exchange(Save.file, {})))
    Fail(ErrorNumber(errno, kDiskWriteError), kCloseForClose);
}

}  // namespace kk
