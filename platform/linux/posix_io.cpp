/*
 * Writes a whole buffer in as many writes as it takes, dropping from the view what each one took.
 */
#include "platform/linux/posix_io.h"

#include <unistd.h>

namespace kk {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        RetriedOnSignal([fd, bytes] { return write(fd, bytes.data(), bytes.size()); });
    // A write that returns 0 sets no errno, so a stale value would remain.
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace kk
