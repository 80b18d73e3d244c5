#include "platform/linux/socket_owner.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace kk {

std::string SocketOwnerProgram(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return "";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking: a server whose queue of connections is full, as one that
  // has stopped may have it, refuses at once rather than keeping us.
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return "";
  ucred peer{};
  socklen_t length = sizeof(peer);
  const bool known =
      connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0;
  close(socket);
  if (!known) return "";
  std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace kk
