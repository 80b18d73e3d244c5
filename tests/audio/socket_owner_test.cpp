// The program behind a sound server's socket, as the speaker asks before it
// chooses a client: a socket this test listens on is this test's, and no
// socket, a file that is not one, or a path too long for a socket is no one's;
// a socket handed to another process, as a service manager hands one to the
// server it starts, is held by that process.
#include "platform/linux/socket_owner.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kk {
namespace {

std::string OwnName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class SocketOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kk-socket-owner-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (listening_ >= 0) close(listening_);
    std::filesystem::remove_all(folder_);
  }

  std::string Listen(const char* name) {
    const std::string path = folder_ / name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(listening_, 4), 0);
    return path;
  }

  std::filesystem::path folder_;
  int listening_ = -1;
};

TEST_F(SocketOwner, TheListeningProgramOrNoOne) {
  const std::string served = Listen("native");
  const std::string file = folder_ / "file";
  std::ofstream(file).put('x');
  const struct {
    const char* name;
    std::string path;
    std::string owner;
  } cases[] = {
      {"a socket this test listens on", served, OwnName()},
      {"no socket there", folder_ / "missing", ""},
      {"a file, not a socket", file, ""},
      {"a path longer than a socket's", "/" + std::string(200, 'x'), ""},
      {"no path", "", ""},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(SocketOwnerProgram(each.path), each.owner) << each.name;
  }
}

TEST_F(SocketOwner, TheProcessTheSocketWasHandedTo) {
  const std::string served = Listen("native");
  EXPECT_EQ(ProgramHoldingSocket(served, getpid()), "") << "only this test holds it";
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    prctl(PR_SET_NAME, "kk-holder");
    close(release[1]);
    char byte = 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(ProgramHoldingSocket(served, getpid()), "kk-holder");
  EXPECT_EQ(ProgramHoldingSocket(folder_ / "missing", getpid()), "");
  close(release[1]);
  waitpid(holder, nullptr, 0);
  for (const int end : {ready[0], ready[1], release[0]}) close(end);
}

}  // namespace
}  // namespace kk
