// The file system under the score table: files opened by name, a file
// replaced whole by a temporary one beside it, locks, syncs and the checks of
// links and folders. A call that fails leaves the system's error code in
// errno, for the caller's report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kk {

// An open file; not open by default.
struct FileHandle {
  int id = -1;
  bool IsOpen() const { return id >= 0; }
};

// The result of an open: the file, or why there is none.
struct FileOpening {
  FileHandle file;
  // Not a regular file, or (for a lock) one this program may not write.
  bool refused = false;
};

// A regular file opened for reading without waiting (a FIFO or a device
// would block, and is refused). Not open and not refused: errno says why.
FileOpening OpenRegularForReading(const char* path);
// Up to `size` bytes at the file's position: their count, 0 at the end, or
// -1 with errno set.
long ReadSome(FileHandle file, char* buffer, std::size_t size);
// Back to the file's first byte.
bool Rewind(FileHandle file);
bool CloseFile(FileHandle file);

// Whether the current folder has been removed since it was entered.
bool CurrentFolderIsGone();
bool EnterFolder(const std::string& path);

enum class LinkReading { kNoLink, kLink, kTooLong };
// The target of the symbolic link at `path`; kNoLink also when there is
// nothing there.
LinkReading ReadLink(const std::string& path, std::string& target);
// Whether the kernel's rule for links in shared folders lets the link at
// `path` in `folder` be followed: in a sticky folder that everyone may
// write, only a link of this program's user or of the folder's owner.
bool LinkMayBeFollowed(const std::string& path, const char* folder);

// The regular file at `path` opened for reading and writing without following
// a link, and locked for this program alone (waiting for another's lock). A
// file replaced while the lock was awaited is opened again, so the lock is on
// the file the name stands for. Refused when it is no regular file or its mode
// does not let this program write it; not open with errno ENOENT when there is
// none.
FileOpening OpenLocked(const std::string& path);
// Lets another program take the lock; closing the file does so too.
void Unlock(FileHandle file);

// Whether a file this program makes can be given the owner and group of
// `like` (not open: a new table's file, which can).
bool CanMakeFileLike(FileHandle like);
// A new file at `pathPrefix` (a folder's path with '/' and the start of a
// name, or the start of a name in the current folder) and a unique ending,
// with the owner, group and permission bits of `like` (or those a new file
// gets); its path in `name`. Refused when the folder takes no new file from
// this program.
FileOpening CreateTemporaryLike(const std::string& pathPrefix, FileHandle like, std::string& name);
// Removes the regular files that CreateTemporaryLike made at `pathPrefix`:
// best effort.
void RemoveTemporaries(const std::string& pathPrefix);

// Writes the bytes from the file's first byte on; a write that takes nothing
// fails with ENOSPC.
bool WriteFromStart(FileHandle file, std::string_view bytes);
// Cuts the file to `size` bytes.
bool CutTo(FileHandle file, std::size_t size);
// Waits until the file's bytes are on the disk.
bool SyncFile(FileHandle file);
// Waits until the folder's names (a rename in it) are on the disk.
bool SyncFolder(const char* folder);
// Puts the file `from` in the place of `to`, in one step.
bool ReplaceFile(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

}  // namespace kk
