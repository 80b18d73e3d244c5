// Which program serves a local socket, found without waiting for it: a
// connection to a listening socket is made by the kernel alone, whether the
// server answers or not, and says which process made the socket listen.
#pragma once

#include <string>

namespace kk {

// The name of the program (as /proc gives it) that listens on the Unix
// socket at `path`; empty where there is none, or it cannot be told (a
// process of another namespace).
std::string SocketOwnerProgram(const std::string& path);

}  // namespace kk
