#include "platform/linux/socket_owner.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kk {
namespace {

std::string ProgramName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The kernel's number of the socket listening at `path`, as the processes'
// descriptors name it; empty where none listens there.
std::string ListeningSocketInode(const std::string& path) {
  constexpr unsigned kAcceptsConnections = 0x10000;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the headings
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, inode, name;
    unsigned flags = 0;
    int type = 0, state = 0;
    fields >> slot >> references >> protocol >> std::hex >> flags >> type >> state >> std::dec >>
        inode >> name;
    if (name == path && (flags & kAcceptsConnections) != 0) return inode;
  }
  return "";
}

}  // namespace

std::string ProgramHoldingSocket(const std::string& path, int exceptPid) {
  const std::string inode = ListeningSocketInode(path);
  if (inode.empty()) return "";
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos ||
        pid == std::to_string(exceptPid))
      continue;
    std::error_code unreadable;
    for (const auto& descriptor :
         std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
      std::error_code gone;
      if (std::filesystem::read_symlink(descriptor.path(), gone) == wanted) {
        return ProgramName(std::stoi(pid));
      }
    }
  }
  return "";
}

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
  const std::string listener = ProgramName(peer.pid);
  // A socket the service manager made and hands to the server it starts,
  // as a desktop's sound server has it: the server is the one that holds it.
  if (listener == "systemd") return ProgramHoldingSocket(path, peer.pid);
  return listener;
}

}  // namespace kk
