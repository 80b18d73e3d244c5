#include "scores/score_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Calls call() again for as long as a signal interrupts it; its result.
template <typename Call>
auto RetriedOnSignal(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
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
  FileSource(int fd, const char* location) : fd_(fd), location_(location) {}

  std::string_view Next() override {
    const ssize_t count =
        RetriedOnSignal([this] { return read(fd_, buffer_.data(), buffer_.size()); });
    if (count < 0) Fail(ErrorNumber(errno, kDiskReadError), location_);
    return {buffer_.data(), static_cast<std::size_t>(count)};
  }
  void Rewind() override {
    if (lseek(fd_, 0, SEEK_SET) != 0) Fail(ErrorNumber(errno, kDiskReadError), location_);
  }

 private:
  int fd_;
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

// A FIFO or a device would block the open or the reads, and is no table:
// only a regular file is opened, and without waiting. Returns -1 with errno
// set when the open fails.
int OpenRegularFile(const char* path, const char* location) {
  struct stat info {};
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) Fail(kAccessDenied, location);
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name may have changed hands between the two looks.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) Fail(kAccessDenied, location);
  return fd;
}

// Checks the close of a file only read: its failure is a read error.
void CloseAfterReading(int fd, const char* location) {
  if (close(fd) != 0) Fail(ErrorNumber(errno, kDiskReadError), location);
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
constexpr std::string_view kTemporaryUnique = "XXXXXX";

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
  struct stat here {};
  if (stat(".", &here) == 0 && here.st_nlink > 0) return;
  if (LoadedFolder.empty() || chdir(LoadedFolder.c_str()) != 0)
    Fail(ErrorNumber(errno, kPathNotFound), kEnterFolderForSave);
}

// Whether the kernel's rule for links in shared folders lets the save follow
// the link `place`: in a sticky folder that everyone may write, only a link
// of the player's own or of the folder's owner; another user's link there
// could point the save at any file the player may write.
bool MayFollow(const TablePlace& place) {
  struct stat link {};
  struct stat folder {};
  if (lstat(place.Path().c_str(), &link) != 0 || stat(place.FolderToOpen(), &folder) != 0)
    return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Follows the links from the table's name, so that the save replaces the
// link's target in the target's folder and the link stays. A name that is
// no link (or not there) stands for itself.
TablePlace FindTable() {
  TablePlace place = PlaceOf(kScoreFileName);
  for (int hops = 0; hops < kLinkHopLimit; ++hops) {
    char target[PATH_MAX];
    const ssize_t length = readlink(place.Path().c_str(), target, sizeof target);
    if (length < 0) return place;
    if (static_cast<std::size_t>(length) == sizeof target) Fail(kPathNotFound, kOpenForSave);
    if (!MayFollow(place)) Fail(kAccessDenied, kOpenForSave);
    const std::string_view link(target, static_cast<std::size_t>(length));
    place = PlaceOf(link.front() == '/' ? std::string(link) : place.folder + std::string(link));
  }
  Fail(kPathNotFound, kOpenForSave);
}

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryUnique.size())
    return false;
  const auto isUniqueChar = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  };
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     isUniqueChar);
}

// Removes the temporary files of saves that never finished (a program
// killed while saving). Only under the table's lock, so no save is writing
// them now. Best effort: a leftover that cannot go is harmless to the table.
void RemoveLeftovers(const TablePlace& place) {
  DIR* const folder = opendir(place.FolderToOpen());
  if (folder == nullptr) return;
  const std::string prefix = place.TemporaryPrefix();
  while (const dirent* entry = readdir(folder)) {
    struct stat info {};
    if (IsTemporaryName(entry->d_name, prefix) &&
        fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

bool InGroup(gid_t group) {
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  groups.resize(static_cast<std::size_t>(std::max(getgroups(count, groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the file's mode lets this program write it. Asked of the mode
// itself: the rename would replace a file never opened for writing, and the
// superuser's writes pass every permission.
bool ModeLetsUsWrite(const struct stat& info) {
  if (info.st_uid == geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (InGroup(info.st_gid)) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

// Waits for the lock on an open file. A file system without locks (some
// network ones) lets the save go on without.
void LockFile(int fd) {
  RetriedOnSignal([fd] { return flock(fd, LOCK_EX); });
}

// The table file there now, open and locked, or -1 when there is none. A
// program that saved while this one waited for the lock has replaced the
// file: the lock is then taken on the new one (a hundred times at most,
// should a file system give one file different numbers). The file is opened
// for writing, which a lock over a network file system needs and a save in
// place uses; a link put in its place meanwhile is not followed.
int LockTable(const TablePlace& place) {
  constexpr int kTries = 100;
  const std::string path = place.Path();
  for (int tries = 1;; ++tries) {
    struct stat now {};
    if (stat(path.c_str(), &now) != 0) {
      if (errno == ENOENT) return -1;
      Fail(ErrorNumber(errno, kDiskWriteError), kOpenForSave);
    }
    if (!S_ISREG(now.st_mode) || !ModeLetsUsWrite(now)) Fail(kAccessDenied, kOpenForSave);
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) Fail(ErrorNumber(errno, kDiskWriteError), kOpenForSave);
    LockFile(fd);
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) Fail(kAccessDenied, kOpenForSave);
    const bool stillThere =
        stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    if (stillThere || tries >= kTries) return fd;
    close(fd);
  }
}

// `ours`; or, when another program has saved since this run loaded, the
// table it saved with this run's placements made again in it. A file gone
// or no longer a table is written over as before.
ScoreTableType TableToWrite(int table, const ScoreTableType& ours) {
  if (table < 0) return ours;
  FileSource source(table, kReadForSave);
  ScoreTableType onDisk;
  if (ParseScores(source, onDisk) != 0 || onDisk.items == LoadedTable.items) return ours;
  for (const ScoreEntry& entry : PlacedThisRun) {
    const int row = MakeRoomFor(onDisk, entry.Score);
    if (row != 0) onDisk[row] = entry;
  }
  return onDisk;
}

// What the new file is to have of the old one: its owner, group and
// permission bits, or for a table made here those a new file gets.
struct Keeping {
  bool oldFile = false;
  struct stat old {};
};

Keeping WhatToKeep(int table) {
  Keeping keeping;
  keeping.oldFile = table >= 0 && fstat(table, &keeping.old) == 0;
  return keeping;
}

// Whether a file this program makes can be given the old one's owner and
// group: the superuser's can; a player's only when the old one is the
// player's own and in one of the player's groups.
bool NewFileCanKeep(const Keeping& keeping) {
  if (!keeping.oldFile || geteuid() == 0) return true;
  return keeping.old.st_uid == geteuid() && InGroup(keeping.old.st_gid);
}

mode_t PermissionsFor(const Keeping& keeping) {
  if (keeping.oldFile) return keeping.old.st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new table's file: open from the save to CloseScoreFile. The temporary
// name is set only while the file is not yet the table.
struct PendingSave {
  int fd = -1;
  std::string temporaryName;
};
PendingSave Save;

[[noreturn]] void AbandonSave(int code, const char* location) {
  if (Save.fd >= 0) close(Save.fd);
  Save.fd = -1;
  if (!Save.temporaryName.empty()) unlink(Save.temporaryName.c_str());
  Save.temporaryName.clear();
  Fail(code, location);
}

[[noreturn]] void AbandonSaveOnError(const char* location) {
  AbandonSave(ErrorNumber(errno, kDiskWriteError), location);
}

// False when the folder takes no new file from this program.
bool OpenTemporary(const TablePlace& place, const Keeping& keeping) {
  std::string name = place.folder + place.TemporaryPrefix() + std::string(kTemporaryUnique);
  Save.fd = mkostemp(name.data(), O_CLOEXEC);
  if (Save.fd < 0 && (errno == EACCES || errno == EPERM)) return false;
  if (Save.fd < 0) AbandonSaveOnError(kCreateForSave);
  Save.temporaryName = std::move(name);
  // Best effort: a file system without owners or these bits may refuse
  // them, and the table matters more than its permissions.
  if (keeping.oldFile) static_cast<void>(fchown(Save.fd, keeping.old.st_uid, keeping.old.st_gid));
  static_cast<void>(fchmod(Save.fd, PermissionsFor(keeping)));
  return true;
}

// All of it from the offset on, again after a signal; a write that takes
// nothing means a full disk.
void WriteAll(std::string_view bytes, off_t offset = 0) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(Save.fd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) AbandonSaveOnError(kWriteForSave);
    if (written == 0) AbandonSave(kDiskWriteError, kWriteForSave);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
}

bool SyncFile(int fd) {
  return RetriedOnSignal([fd] { return fsync(fd); }) == 0;
}

// Makes the rename itself last through a power cut.
void SyncFolder(const TablePlace& place) {
  const int fd = open(place.FolderToOpen(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) AbandonSaveOnError(kSyncFolderForSave);
  const bool synced = SyncFile(fd);
  const int error = errno;
  close(fd);
  errno = error;
  if (!synced) AbandonSaveOnError(kSyncFolderForSave);
}

// The text over the old table's own file: no rename, so it stays the file
// it was, its owner, group, permissions and links included. The lock is let
// go here, as after a rename.
void WriteInPlace(int table, const std::string& text) {
  Save.fd = table;
  WriteAll(text);
  if (RetriedOnSignal(
          [table, &text] { return ftruncate(table, static_cast<off_t>(text.size())); }) != 0) {
    AbandonSaveOnError(kWriteForSave);
  }
  if (!SyncFile(table)) AbandonSaveOnError(kSyncForSave);
  flock(table, LOCK_UN);
}

void WriteByRename(const TablePlace& place, const std::string& text) {
  WriteAll(text);
  if (!SyncFile(Save.fd)) AbandonSaveOnError(kSyncForSave);
  if (rename(Save.temporaryName.c_str(), place.Path().c_str()) != 0)
    AbandonSaveOnError(kRenameForSave);
  Save.temporaryName.clear();
  SyncFolder(place);
}

// Saves `ours` (merged with another program's save, see TableToWrite) and
// gives the table written. The new file stays open in Save.fd.
ScoreTableType SaveTable(const ScoreTableType& ours) {
  EnterFolderIfGone();
  const TablePlace place = FindTable();
  const int table = LockTable(place);
  // Without a table there is no lock, and another save may be writing.
  if (table >= 0) RemoveLeftovers(place);
  const Keeping keeping = WhatToKeep(table);
  const ScoreTableType written = TableToWrite(table, ours);
  const std::string text = ScoreFileText(written);
  if (NewFileCanKeep(keeping) && OpenTemporary(place, keeping)) {
    WriteByRename(place, text);
    // Releases the lock.
    if (table >= 0) close(table);
  } else if (table >= 0) {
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
  const int fd = OpenRegularFile(kScoreFileName, kOpenForLoad);
  if (fd < 0) Fail(ErrorNumber(errno, kDiskReadError), kOpenForLoad);
  FileSource source(fd, kReadForLoad);
  if (ParseScores(source, ScoreTable) != 0) Fail(kBadNumber, kNumberForLoad);
  CloseAfterReading(fd, kCloseForLoad);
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
    close(std::exchange(Save.fd, -1));
  } catch (const Failure& failure) {
    report = RuntimeErrorReport(failure.code, failure.location);
  }
  rescuing = false;
  return report;
}

void CloseScoreFile() {
  if (Save.fd < 0) Fail(kFileNotOpen, kNotOpenForClose);
  const int fd = std::exchange(Save.fd, -1);
  if (close(fd) != 0) Fail(ErrorNumber(errno, kDiskWriteError), kCloseForClose);
}

}  // namespace kk
