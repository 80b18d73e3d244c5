/*
 * Picks the player's table folder and enters it in three steps: make the folders, make a table if
 * none is there, change to the folder. The first step that fails ends the work, and its errno
 * becomes the message.
 */
#include "app/table_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/posix_io.h"
#include "scores/score_file.h"

namespace kk {
namespace {

namespace fs = std::filesystem;

// Reads errno, so call it before anything else can change it.
std::string Failure(std::string_view what, const fs::path& path) {
  return "kipinakisa: cannot " + std::string(what) + " " + path.string() + ": " +
         std::strerror(errno);
}

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

bool MakeFolders(const fs::path& folder) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    // Levels already there, the root included, give EEXIST and are passed over.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// False with errno set when a table was missing and could not be made;
// a table made only in part is removed again.
bool MakeTableIfMissing(const fs::path& table, bool& made) {
  made = false;
  // O_EXCL makes the test and the creation one step, so an existing table is never opened for
  // writing.
  const int fd = ::open(table.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST;
  bool written = WriteAll(fd, FreshTableText());
  // Kept because close and unlink may change errno before the caller reports it.
  int error = errno;
  // A write error may show only at close; an earlier one keeps its own errno.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(table.c_str());
    errno = error;
    return false;
  }
  made = true;
  return true;
}

}  // namespace

std::optional<fs::path> PlayersTableFolder(const char* xdgDataHome, const char* home) {
  if (Absolute(xdgDataHome)) return fs::path(xdgDataHome) / "kipinakisa";
  if (Absolute(home)) return fs::path(home) / ".local/share/kipinakisa";
  return std::nullopt;
}

EnteredTableFolder EnterTableFolder(const fs::path& folder) {
  EnteredTableFolder entered;
  const fs::path table = folder / kScoreFileName;
  if (!MakeFolders(folder)) {
    entered.error = Failure("make the folder", folder);
  } else if (!MakeTableIfMissing(table, entered.madeFresh)) {
    entered.error = Failure("make a fresh score table", table);
  } else if (::chdir(folder.c_str()) != 0) {
    entered.error = Failure("enter the folder", folder);
  }
  return entered;
}

}  // namespace kk
