// Which program serves a local socket, found without waiting for it: a
// connection to a listening socket is made by the kernel alone, whether the
// server answers or not, and says which process made the socket listen;
// the kernel's table of sockets and the processes' descriptors say who
// holds it.
#pragma once

#include <string>

namespace kk {

// The name of the program (as /proc gives it) that listens on the Unix
// socket at `path`, or that the service manager handed the socket to; empty
// where there is none, or it cannot be told (a process of another
// namespace, a service not started yet).
std::string SocketOwnerProgram(const std::string& path);

// The name of a program other than exceptPid that holds the socket
// listening at `path`; empty where there is none.
std::string ProgramHoldingSocket(const std::string& path, int exceptPid);

}  // namespace kk
