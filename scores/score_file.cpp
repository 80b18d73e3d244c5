#include "scores/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/system.h"

namespace kk {

ScoreTableType ScoreTable;

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr std::size_t kTokenLimit = 32;
constexpr int kBadNumber = 106;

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

// The file's bytes as the load reads them: byte 26 is the end for every read,
// so nothing after it is ever seen.
class ScoreReader {
 public:
  explicit ScoreReader(std::string_view bytes) : text_(bytes.substr(0, bytes.find(kEndOfFile))) {}

  // Skips control bytes and spaces across lines, then reads one token. An
  // empty token (end of file) is 0; a malformed one is no value.
  std::optional<int32_t> ReadNumber() {
    while (pos_ < text_.size() && Byte(pos_) <= ' ') ++pos_;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < kTokenLimit && Byte(pos_) > ' ') ++pos_;
    return TokenValue(text_.substr(start, pos_ - start));
  }

  // Up to the carriage return, at most 255 bytes; a line feed alone is part
  // of the name.
  ShortText ReadName() const {
    const std::string_view rest = text_.substr(pos_);
    return ShortText(rest.substr(0, rest.find(kCarriageReturn)));
  }

  // To the start of the next line: past the carriage return and one line
  // feed right after it, or to the end of the file.
  void SkipLine() {
    pos_ = text_.find(kCarriageReturn, pos_);
    if (pos_ == std::string_view::npos) {
      pos_ = text_.size();
      return;
    }
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == kLineFeed) ++pos_;
  }

 private:
  uint8_t Byte(std::size_t at) const { return static_cast<uint8_t>(text_[at]); }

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

  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr const char* kOpenForLoad = "LoadScores: open enkat.enk";
constexpr const char* kReadForLoad = "LoadScores: read enkat.enk";
constexpr const char* kCloseForLoad = "LoadScores: close enkat.enk";
constexpr const char* kNumberForLoad = "LoadScores: read a score from enkat.enk";

std::string ReadWholeFile() {
  const int fd = open(kScoreFileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) RunError(ErrorNumber(errno, kDiskReadError), kOpenForLoad);
  std::string bytes;
  char chunk[4096];
  ssize_t count = 0;
  while ((count = read(fd, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(count));
  if (count < 0) RunError(ErrorNumber(errno, kDiskReadError), kReadForLoad);
  if (close(fd) != 0) RunError(ErrorNumber(errno, kDiskReadError), kCloseForLoad);
  return bytes;
}

// The save goes to a fresh file beside "enkat.enk" that replaces it only once
// complete, so a save failing part way leaves the previous table on disk.
constexpr char kTemporaryTemplate[] = "enkat.enk.XXXXXX";
constexpr std::size_t kBlockSize = 128;

struct PendingSave {
  int fd = -1;
  char temporaryName[sizeof kTemporaryTemplate] = {};
  char block[kBlockSize] = {};
  std::size_t blockUsed = 0;
};
PendingSave Save;

constexpr const char* kCreateForSave = "SaveScores: create a temporary file for enkat.enk";
constexpr const char* kWriteForSave = "SaveScores: write enkat.enk";
constexpr const char* kWriteForClose = "CloseScoreFile: write enkat.enk";
constexpr const char* kSyncForClose = "CloseScoreFile: sync enkat.enk";
constexpr const char* kCloseForClose = "CloseScoreFile: close enkat.enk";
constexpr const char* kRenameForClose = "CloseScoreFile: replace enkat.enk by the temporary file";
constexpr const char* kNotOpenForClose = "CloseScoreFile: enkat.enk not open";

// Also runs at exit, so a program ended between the save and its close (a
// break at the farewell line) leaves no temporary file behind.
void DiscardTemporary() {
  if (Save.fd >= 0) close(Save.fd);
  Save.fd = -1;
  if (Save.temporaryName[0] != '\0') unlink(Save.temporaryName);
  Save.temporaryName[0] = '\0';
}

[[noreturn]] void AbandonSave(int code, const char* location) {
  DiscardTemporary();
  RunError(code, location);
}

[[noreturn]] void AbandonSaveOnError(const char* location) {
  AbandonSave(ErrorNumber(errno, kDiskWriteError), location);
}

// The old file's permission bits, or those of a file newly created here.
mode_t ModeForNewFile() {
  struct stat old {};
  if (stat(kScoreFileName, &old) == 0) return old.st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void DiscardTemporaryAtExit() {
  static bool registered = false;
  if (!registered) registered = std::atexit(DiscardTemporary) == 0;
}

void OpenTemporary() {
  DiscardTemporaryAtExit();
  const mode_t mode = ModeForNewFile();
  std::copy(std::begin(kTemporaryTemplate), std::end(kTemporaryTemplate), Save.temporaryName);
  Save.fd = mkstemp(Save.temporaryName);
  if (Save.fd < 0) {
    Save.temporaryName[0] = '\0';
    AbandonSaveOnError(kCreateForSave);
  }
  // Best effort: a file system without these bits may refuse them, and the
  // table matters more than its permissions.
  static_cast<void>(fchmod(Save.fd, mode));
  Save.blockUsed = 0;
}

// A short write means the disk is full.
void WriteBlock(const char* location) {
  const ssize_t written = write(Save.fd, Save.block, Save.blockUsed);
  if (written < 0) AbandonSaveOnError(location);
  if (static_cast<std::size_t>(written) != Save.blockUsed) AbandonSave(kDiskWriteError, location);
  Save.blockUsed = 0;
}

void WriteBytes(std::string_view text) {
  for (const char ch : text) {
    Save.block[Save.blockUsed++] = ch;
    if (Save.blockUsed == kBlockSize) WriteBlock(kWriteForSave);
  }
}

void WriteFileLine(std::string_view text) {
  WriteBytes(text);
  WriteBytes("\r\n");
}

void WriteScore(int16_t score) {
  char digits[8];  // room for every 16-bit number
  const char* const end = std::to_chars(std::begin(digits), std::end(digits), score).ptr;
  WriteFileLine({digits, static_cast<std::size_t>(end - digits)});
}

}  // namespace

int ParseScoreFile(std::string_view bytes, ScoreTableType& table) {
  ScoreReader reader(bytes);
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

void LoadScores() {
  if (ParseScoreFile(ReadWholeFile(), ScoreTable) != 0) RunError(kBadNumber, kNumberForLoad);
}

void SaveScores() {
  OpenTemporary();
  for (int row = 1; row <= kScoreRows; ++row) {
    WriteScore(ScoreTable[row].Score);
    WriteFileLine(ScoreTable[row].Name);
  }
}

void CloseScoreFile() {
  if (Save.fd < 0) RunError(kFileNotOpen, kNotOpenForClose);
  if (Save.blockUsed > 0) WriteBlock(kWriteForClose);
  if (fsync(Save.fd) != 0) AbandonSaveOnError(kSyncForClose);
  const int fd = Save.fd;
  Save.fd = -1;
  if (close(fd) != 0) AbandonSaveOnError(kCloseForClose);
  if (rename(Save.temporaryName, kScoreFileName) != 0) AbandonSaveOnError(kRenameForClose);
  Save.temporaryName[0] = '\0';
}

}  // namespace kk
