// The two loops every caller of a POSIX call needs: all the bytes written,
// and a call made again when a signal interrupts it.
#pragma once

#include <cerrno>
#include <string_view>

namespace kk {

// Calls call() again for as long as a signal interrupts it; its result.
template <typename Call>
auto RetriedOnSignal(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Writes all the bytes at the descriptor's position, again after a signal.
// False with errno set when a write fails; one that takes nothing means a
// full disk (ENOSPC).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace kk
