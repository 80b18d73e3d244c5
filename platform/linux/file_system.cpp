// The file system on POSIX calls: Linux, and the browser's file system in the
// page, which offers the same calls.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/posix_io.h"

namespace kk {

namespace {

// mkostemp's template: six letters or digits.
constexpr std::string_view kTemporaryUnique = "XXXXXX";

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryUnique.size())
    return false;
  const auto isUniqueChar = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  };
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     isUniqueChar);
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

// A file system without locks (some network ones) lets the caller go on
// without.
void LockFile(int fd) {
  RetriedOnSignal([fd] { return flock(fd, LOCK_EX); });
}

FileOpening Refused(int fd) {
  if (fd >= 0) close(fd);
  FileOpening refused;
  refused.refused = true;
  return refused;
}

mode_t PermissionsLike(const struct stat* like) {
  if (like != nullptr) return like->st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileOpening OpenRegularForReading(const char* path) {
  struct stat info {};
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return Refused(-1);
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  // The name may have changed hands between the two looks.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Refused(fd);
  return {.file = {fd}};
}

long ReadSome(FileHandle file, char* buffer, std::size_t size) {
  return RetriedOnSignal([&] { return read(file.id, buffer, size); });
}

bool Rewind(FileHandle file) { return lseek(file.id, 0, SEEK_SET) == 0; }

bool CloseFile(FileHandle file) { return close(file.id) == 0; }

bool CurrentFolderIsGone() {
  struct stat here {};
  return stat(".", &here) != 0 || here.st_nlink == 0;
}

bool EnterFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

LinkReading ReadLink(const std::string& path, std::string& target) {
  char bytes[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), bytes, sizeof bytes);
  if (length < 0) return LinkReading::kNoLink;
  if (static_cast<std::size_t>(length) == sizeof bytes) return LinkReading::kTooLong;
  target.assign(bytes, static_cast<std::size_t>(length));
  return LinkReading::kLink;
}

// Another user's link in a shared folder could point the caller at any file
// the player may write.
bool LinkMayBeFollowed(const std::string& path, const char* folder) {
  struct stat link {};
  struct stat folderInfo {};
  if (lstat(path.c_str(), &link) != 0 || stat(folder, &folderInfo) != 0) return false;
  const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == folderInfo.st_uid;
}

// A hundred tries at most, should a file system give one file different
// numbers. The file is opened for writing, which a lock over a network file
// system needs.
FileOpening OpenLocked(const std::string& path) {
  constexpr int kTries = 100;
  for (int tries = 1;; ++tries) {
    struct stat now {};
    if (stat(path.c_str(), &now) != 0) return {};
    if (!S_ISREG(now.st_mode) || !ModeLetsUsWrite(now)) return Refused(-1);
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) return {};
    LockFile(fd);
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return Refused(fd);
    const bool stillThere =
        stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    if (stillThere || tries >= kTries) return {.file = {fd}};
    close(fd);
  }
}

void Unlock(FileHandle file) { flock(file.id, LOCK_UN); }

// The superuser's can; a player's only when `like` is the player's own and
// in one of the player's groups.
bool CanMakeFileLike(FileHandle like) {
  struct stat old {};
  if (!like.IsOpen() || fstat(like.id, &old) != 0 || geteuid() == 0) return true;
  return old.st_uid == geteuid() && InGroup(old.st_gid);
}

FileOpening CreateTemporaryLike(const std::string& pathPrefix, FileHandle like, std::string& name) {
  struct stat old {};
  const bool oldFile = like.IsOpen() && fstat(like.id, &old) == 0;
  std::string unique = pathPrefix + std::string(kTemporaryUnique);
  const int fd = mkostemp(unique.data(), O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return Refused(-1);
  if (fd < 0) return {};
  name = std::move(unique);
  // Best effort: a file system without owners or these bits may refuse
  // them, and the file's bytes matter more than its permissions.
  if (oldFile) static_cast<void>(fchown(fd, old.st_uid, old.st_gid));
  static_cast<void>(fchmod(fd, PermissionsLike(oldFile ? &old : nullptr)));
  return {.file = {fd}};
}

// Only the caller knows when no one is writing them (under the lock).
void RemoveTemporaries(const std::string& pathPrefix) {
  const std::size_t slash = pathPrefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pathPrefix.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? pathPrefix : pathPrefix.substr(slash + 1);
  DIR* const entries = opendir(folder.c_str());
  if (entries == nullptr) return;
  while (const dirent* entry = readdir(entries)) {
    struct stat info {};
    if (IsTemporaryName(entry->d_name, prefix) &&
        fstatat(dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(dirfd(entries), entry->d_name, 0);
    }
  }
  closedir(entries);
}

bool WriteFromStart(FileHandle file, std::string_view bytes) {
  return Rewind(file) && WriteAll(file.id, bytes);
}

bool CutTo(FileHandle file, std::size_t size) {
  return RetriedOnSignal([&] { return ftruncate(file.id, static_cast<off_t>(size)); }) == 0;
}

bool SyncFile(FileHandle file) {
  return RetriedOnSignal([file] { return fsync(file.id); }) == 0;
}

bool SyncFolder(const char* folder) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = SyncFile({fd});
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

}  // namespace kk
