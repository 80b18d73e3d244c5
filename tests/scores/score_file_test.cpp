#include "scores/score_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_backend.h"
#include "platform/system.h"

namespace kk {
namespace {

namespace fs = std::filesystem;

// The failure reports go to standard output, as in the program.
class StdoutBackend : public MemoryBackend {
 public:
  bool OpenGraphics() override { return false; }
  void WriteTextLine(std::string_view) override {}
  void WriteStdoutLine(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
};

StdoutBackend testBackend;

#ifdef KK_SANITIZE
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const char* name, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(name, std::ios::binary) << bytes;
  chmod(name, mode);
}

mode_t PermissionBits(const char* name) {
  struct stat info {};
  stat(name, &info);
  return info.st_mode & 0777;
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ChildRun {
  int status;  // the exit status, or -1 when the child did not exit
  std::string output;
};

// The failure paths end the process, so they run in a child; its standard
// output comes back through a pipe.
ChildRun RunInChild(void (*body)()) {
  int channel[2];
  if (pipe(channel) != 0) return {-1, "pipe failed"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    dup2(channel[1], STDOUT_FILENO);
    close(channel[1]);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(channel[1]);
  std::string output;
  char chunk[256];
  ssize_t count = 0;
  while ((count = read(channel[0], chunk, sizeof chunk)) > 0)
    output.append(chunk, static_cast<std::size_t>(count));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// "score name|" for each row, for readable failures.
std::string RowsText(const ScoreTableType& table) {
  std::string text;
  for (const ScoreEntry& entry : table.items)
    text += std::to_string(entry.Score) + " " + std::string(entry.Name.View()) + "|";
  return text;
}

void SetRow(int row, int16_t score, std::string_view name) {
  ScoreTable[row] = {ShortText(name), score};
}

// Each test runs in a fresh directory of its own with an empty table.
class ScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBackend(testBackend);
    ScoreTable = {};
    std::string pattern = (fs::temp_directory_path() / "kk-scores-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    previous_ = fs::current_path();
    directory_ = pattern;
    fs::current_path(directory_);
  }
  void TearDown() override {
    if (directory_.empty()) return;
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  fs::path directory_;
  fs::path previous_;
};

struct FailingRun {
  const char* label;
  void (*body)();
  int status;
  const char* report;
};

// Leaves no file handle free, so the next open fails.
void UseUpFileHandles() {
  const int lowestFree = open("/dev/null", O_RDONLY);
  close(lowestFree);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(lowestFree);
  setrlimit(RLIMIT_NOFILE, &limit);
}

const FailingRun kFailingRuns[] = {
    {"MissingFile", [] { LoadScores(); }, 2, "Runtime error 002 at LoadScores: open enkat.enk.\n"},
    {"FileIsADirectory",
     [] {
       mkdir(kScoreFileName, 0755);
       LoadScores();
     },
     5, "Runtime error 005 at LoadScores: open enkat.enk.\n"},
    {"BadNumber",
     [] {
       WriteFile(kScoreFileName, "1\r\nA\r\n12abc\r\nB\r\n");
       LoadScores();
     },
     106, "Runtime error 106 at LoadScores: read a score from enkat.enk.\n"},
    {"CloseWithoutSave", [] { CloseScoreFile(); }, 103,
     "Runtime error 103 at CloseScoreFile: enkat.enk not open.\n"},
};

void PrintTo(const FailingRun& run, std::ostream* out) { *out << run.label; }

class FailingRunTest : public ScoreFileTest, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(FailingRunTest, ReportsAndExitsWithTheErrorNumber) {
  const ChildRun run = RunInChild(GetParam().body);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.output, GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingRunTest, ::testing::ValuesIn(kFailingRuns),
                         [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(ScoreFileTest, LoadWithoutAFreeFileHandle) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' run-time needs free file handles of its own";
  WriteFile(kScoreFileName, "");
  const ChildRun run = RunInChild([] {
    UseUpFileHandles();
    LoadScores();
  });
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.output, "Runtime error 004 at LoadScores: open enkat.enk.\n");
}

// Every fresh table is these bytes, the build's file for its scripts and
// tests included.
TEST(FreshTableTest, IsTenRowsOfScoreZeroWithEmptyNamesAsIsTheBuildsFile) {
  std::string tenEmptyRows;
  for (int row = 1; row <= kScoreRows; ++row) tenEmptyRows += "0\r\n\r\n";
  EXPECT_EQ(FreshTableText(), tenEmptyRows);
  EXPECT_EQ(ReadFile(KK_FRESH_TABLE), tenEmptyRows) << KK_FRESH_TABLE;
}

TEST_F(ScoreFileTest, SaveHasWrittenTheProgramsFormWhenItReturns) {
  WriteFile(kScoreFileName, "7\r\nold\r\n");
  LoadScores();
  SetRow(1, 32767, "Anna");
  SetRow(3, -32768, "a b");
  SetRow(4, -1, "x\ny");
  SaveScores();
  std::string expected = "32767\r\nAnna\r\n0\r\n\r\n-32768\r\na b\r\n-1\r\nx\ny\r\n";
  for (int row = 5; row <= kScoreRows; ++row) expected += "0\r\n\r\n";
  EXPECT_EQ(ReadFile(kScoreFileName), expected);
  CloseScoreFile();
  EXPECT_EQ(ReadFile(kScoreFileName), expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{kScoreFileName});
}

TEST_F(ScoreFileTest, SavedTableLoadsBackUnchanged) {
  std::string longName(255, 'n');
  longName[0] = '\n';
  longName[100] = static_cast<char>(148);
  for (int row = 1; row <= kScoreRows; ++row) {
    SetRow(row, static_cast<int16_t>(4000 * (5 - row)),
           row == 2 ? std::string_view(longName) : "p");
  }
  SetRow(10, -32768, "");
  const ScoreTableType saved = ScoreTable;
  SaveScores();
  CloseScoreFile();
  ScoreTable = {};
  LoadScores();
  for (int row = 1; row <= kScoreRows; ++row) {
    EXPECT_EQ(ScoreTable[row].Score, saved[row].Score) << "row " << row;
    EXPECT_EQ(ScoreTable[row].Name.View(), saved[row].Name.View()) << "row " << row;
  }
}

TEST_F(ScoreFileTest, LoadThenSaveRewritesAHandMadeFile) {
  std::string handMade =
      " +7 \r\nA\r\n$1F  x\r\nB\r-0\r" + std::string(300, 'c') + "\r\n40000\r\nD\r\n";
  for (int row = 5; row <= kScoreRows; ++row) handMade += "0\r\n\r\n";
  WriteFile(kScoreFileName, handMade + "extra\r\nlines\r\n");
  LoadScores();
  SaveScores();
  CloseScoreFile();
  std::string expected =
      "7\r\nA\r\n31\r\nB\r\n0\r\n" + std::string(255, 'c') + "\r\n-25536\r\nD\r\n";
  for (int row = 5; row <= kScoreRows; ++row) expected += "0\r\n\r\n";
  EXPECT_EQ(ReadFile(kScoreFileName), expected);
}

TEST_F(ScoreFileTest, SaveKeepsTheOldFilesPermissions) {
  WriteFile(kScoreFileName, "", 0640);
  SaveScores();
  CloseScoreFile();
  EXPECT_EQ(PermissionBits(kScoreFileName), 0640u);
}

TEST_F(ScoreFileTest, SaveWithoutOldFileFollowsTheUmask) {
  const mode_t previousMask = umask(002);
  SaveScores();
  CloseScoreFile();
  umask(previousMask);
  EXPECT_EQ(PermissionBits(kScoreFileName), 0664u);
}

// Whatever ends the program after the save (a break at the farewell line, a
// failed write to the terminal) finds the table already replaced.
TEST_F(ScoreFileTest, EndingBeforeCloseKeepsTheSavedTable) {
  WriteFile(kScoreFileName, "7\r\nold\r\n");
  LoadScores();
  SetRow(1, 9, "new");
  const ChildRun run = RunInChild([] {
    SaveScores();
    Halt(255);
  });
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(ReadFile(kScoreFileName).substr(0, 10), "9\r\nnew\r\n0\r");
  EXPECT_EQ(Entries(), std::vector<std::string>{kScoreFileName});
}

// The file is read in chunks of 64 KiB: a token, a line end or a name cut by
// a chunk's end loads as if in one piece. Each of the short records' bytes
// comes to lie at the end of the first chunk.
TEST_F(ScoreFileTest, ChunkEndsAreInvisibleToTheLoad) {
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::size_t kShifts = 40;
  const std::string records[] = {
      "-123\r\nname\r\n45\r\n\r\n$1F\nab\r\n",
      "-123\nname\n45\n\n$1F\nab\n",
      "5\nab\n\032\r\n",
      "1\r\n" + std::string(70000, 'n') + "\r\n2\r\nB\r\n",
      "5\nab\n" + std::string(70000, ' ') + "\r",
  };
  for (const std::string& tail : records) {
    const std::size_t first = kChunk - std::min(tail.size(), kShifts);
    for (std::size_t before = first; before <= kChunk; ++before) {
      const std::string bytes = std::string(before, ' ') + tail;
      WriteFile(kScoreFileName, bytes);
      ScoreTableType expected;
      ASSERT_EQ(ParseScoreFile(bytes, expected), 0);
      ASSERT_NE(expected[1].Score, 0);
      LoadScores();
      ASSERT_EQ(RowsText(ScoreTable), RowsText(expected)) << before << " spaces before";
    }
  }
}

// Whether the kernel lists a lock request of the process as waiting.
bool WaitsForALock(pid_t process) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, mode, access, owner;
    fields >> number >> arrow >> kind >> mode >> access >> owner;
    if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(process)) return true;
  }
  return false;
}

// Another program that holds the table's lock: it takes it, says so, and on
// the word to go does its last step and lets go.
class LockHolder {
 public:
  explicit LockHolder(void (*lastStep)()) {
    if (pipe(locked_) != 0 || pipe(go_) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int table = open(kScoreFileName, O_RDWR);
      char byte = 0;
      if (flock(table, LOCK_EX) != 0 || write(locked_[1], &byte, 1) != 1) _exit(1);
      if (read(go_[0], &byte, 1) != 1) _exit(1);
      lastStep();
      _exit(0);
    }
    char byte = 0;
    holding_ = read(locked_[0], &byte, 1) == 1;
  }
  ~LockHolder() {
    for (const int end : {locked_[0], locked_[1], go_[0], go_[1]}) close(end);
  }

  bool Holding() const { return holding_; }

  // The holder's exit status.
  int LetGo() {
    const char byte = 0;
    if (write(go_[1], &byte, 1) != 1) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    return status;
  }

 private:
  int locked_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

void Ignore(int) {}

// Loads the table, places 9 "new" and saves, in a child. A signal without
// SA_RESTART interrupts its wait for the lock.
pid_t StartSaver() {
  std::fflush(nullptr);
  const pid_t saver = fork();
  if (saver == 0) {
    struct sigaction action {};
    action.sa_handler = Ignore;
    sigaction(SIGUSR1, &action, nullptr);
    LoadScores();
    const ScoreEntry placed{ShortText("new"), 9};
    ScoreTable[MakeRoomFor(ScoreTable, placed.Score)] = placed;
    PlacedThisRun.push_back(placed);
    SaveScores();
    CloseScoreFile();
    _exit(0);
  }
  return saver;
}

void ReplaceTheTable() {
  WriteFile("other", "8\r\nother\r\n");
  rename("other", kScoreFileName);
}

struct LockedSave {
  const char* label;
  void (*holdersLastStep)();
  const char* saved;  // the first rows of the table after both
};

const LockedSave kLockedSaves[] = {
    {"HolderLetsGo", [] {}, "9\r\nnew\r\n7\r\nold\r\n0\r\n"},
    // The saver waits on the file the holder replaces: it takes the lock on
    // the new file and places its row into the table found there.
    {"HolderSavesMeanwhile", ReplaceTheTable, "9\r\nnew\r\n8\r\nother\r\n0\r\n"},
};

void PrintTo(const LockedSave& save, std::ostream* out) { *out << save.label; }

class LockedSaveTest : public ScoreFileTest, public ::testing::WithParamInterface<LockedSave> {};

// Two programs in one folder save one after the other; a signal while a save
// waits for its turn does not end it.
TEST_P(LockedSaveTest, SaveWaitsForTheLockAndKeepsBothSaves) {
  const std::string old = "7\r\nold\r\n";
  WriteFile(kScoreFileName, old);
  LockHolder holder(GetParam().holdersLastStep);
  ASSERT_TRUE(holder.Holding());
  const pid_t saver = StartSaver();
  for (int tries = 0; tries < 6000 && !WaitsForALock(saver); ++tries) {
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  EXPECT_TRUE(WaitsForALock(saver));
  EXPECT_EQ(ReadFile(kScoreFileName), old);
  for (int signal = 0; signal < 3; ++signal) kill(saver, SIGUSR1);
  EXPECT_EQ(holder.LetGo(), 0);
  int status = 0;
  waitpid(saver, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string expected = GetParam().saved;
  EXPECT_EQ(ReadFile(kScoreFileName).substr(0, expected.size()), expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{kScoreFileName});
}

INSTANTIATE_TEST_SUITE_P(Holders, LockedSaveTest, ::testing::ValuesIn(kLockedSaves),
                         [](const auto& tested) { return std::string(tested.param.label); });

// A tmpfs of 64 KiB of its own, mounted on a folder of the test's directory.
class SmallDiskTest : public ScoreFileTest {
 protected:
  void SetUp() override {
    ScoreFileTest::SetUp();
    fs::create_directory("disk");
    if (mount("tmpfs", "disk", "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root or CAP_SYS_ADMIN): "
                   << std::strerror(errno);
    }
    mounted_ = true;
    fs::current_path("disk");
  }
  void TearDown() override {
    if (mounted_) {
      fs::current_path(directory_);
      umount("disk");
    }
    ScoreFileTest::TearDown();
  }

  bool mounted_ = false;
};

void FillDisk() {
  const int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char chunk[512] = {};
  while (write(fd, chunk, sizeof chunk) == static_cast<ssize_t>(sizeof chunk)) {
  }
  while (write(fd, chunk, 1) == 1) {
  }
  const int error = errno;
  close(fd);
  ASSERT_EQ(error, ENOSPC);
}

void MakeReadOnly() {
  ASSERT_EQ(mount("tmpfs", fs::current_path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"),
            0)
      << std::strerror(errno);
}

// Rows long enough to fill blocks while the save is still writing rows.
void LongRows() {
  for (int row = 1; row <= kScoreRows; ++row) SetRow(row, 1, std::string(255, 'L'));
}

void ShortRows() { SetRow(1, 9, "new"); }

struct DiskFailure {
  const char* label;
  void (*spoilDisk)();
  void (*fillTable)();
  int status;
  const char* report;
};

const DiskFailure kDiskFailures[] = {
    {"FullWithLongRows", FillDisk, LongRows, 101,
     "Runtime error 101 at SaveScores: write enkat.enk.\n"},
    {"FullWithShortRows", FillDisk, ShortRows, 101,
     "Runtime error 101 at SaveScores: write enkat.enk.\n"},
    {"ReadOnly", MakeReadOnly, ShortRows, 150,
     "Runtime error 150 at SaveScores: open enkat.enk for writing.\n"},
};

void PrintTo(const DiskFailure& failure, std::ostream* out) { *out << failure.label; }

class DiskFailureTest : public SmallDiskTest, public ::testing::WithParamInterface<DiskFailure> {};

TEST_P(DiskFailureTest, FailedSaveLeavesTheOldFileAlone) {
  const std::string old = "7\r\nold\r\n3\r\nolder\r\n";
  WriteFile(kScoreFileName, old, 0640);
  LoadScores();
  ASSERT_NO_FATAL_FAILURE(GetParam().spoilDisk());
  GetParam().fillTable();
  const ChildRun run = RunInChild([] {
    SaveScores();
    CloseScoreFile();
  });
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.output, GetParam().report);
  EXPECT_EQ(ReadFile(kScoreFileName), old);
  std::vector<std::string> left = Entries();
  std::erase(left, "filler");
  EXPECT_EQ(left, std::vector<std::string>{kScoreFileName});
}

INSTANTIATE_TEST_SUITE_P(Disks, DiskFailureTest, ::testing::ValuesIn(kDiskFailures),
                         [](const auto& tested) { return std::string(tested.param.label); });

// --- Tables shared by players, and folders that change under the game -----

constexpr uid_t kPlayerA = 1001;
constexpr uid_t kPlayerB = 1002;
constexpr uid_t kNobody = 65534;
constexpr gid_t kGamesGroup = 5000;

// The body as another user in a child, with the games group among the
// user's groups; its exit status, or -1.
int RunAs(uid_t user, const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {kGamesGroup};
    if (setgroups(1, groups) != 0 || setresgid(user, user, user) != 0 ||
        setresuid(user, user, user) != 0) {
      _exit(120);
    }
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct stat StatOf(const char* name) {
  struct stat info {};
  stat(name, &info);
  return info;
}

void PlaceRow(int16_t score, std::string_view name) {
  const ScoreEntry placed{ShortText(name), score};
  ScoreTable[MakeRoomFor(ScoreTable, placed.Score)] = placed;
  PlacedThisRun.push_back(placed);
}

void LoadPlaceAndSave() {
  LoadScores();
  PlaceRow(9, "new");
  SaveScores();
  CloseScoreFile();
}

// Players in the test need root to be made.
class PlayersTest : public ScoreFileTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making other players' files needs root";
    ScoreFileTest::SetUp();
    // The players reach the folder through the test's directory.
    chmod(directory_.c_str(), 0755);
    PlacedThisRun.clear();
  }
};

struct SharedSave {
  const char* label;
  mode_t folderMode;  // the folder, root's, in the games group
  uid_t tableOwner;   // the table, 664 in the games group
  uid_t saver;
};

const SharedSave kSharedSaves[] = {
    {"OwnerInAGroupFolder", 0775, kPlayerA, kPlayerA},
    {"OtherPlayerInAGroupFolder", 0775, kPlayerA, kPlayerB},
    {"PlayerOnRootsTableInAGroupFolder", 0775, 0, kPlayerB},
    // The layout of a system-wide table: only root writes the folder.
    {"PlayerOnRootsTableInRootsFolder", 0755, 0, kPlayerB},
    {"OwnerInRootsFolder", 0755, kPlayerA, kPlayerA},
    {"RootOnAPlayersTable", 0775, kPlayerA, 0},
};

void PrintTo(const SharedSave& save, std::ostream* out) { *out << save.label; }

class SharedSaveTest : public PlayersTest, public ::testing::WithParamInterface<SharedSave> {};

// Every player of the group saves, again and again: the table stays the
// file it was, its owner, group and permissions, and holds each save.
TEST_P(SharedSaveTest, SaveKeepsTheTablesOwnerGroupAndMode) {
  const SharedSave& shared = GetParam();
  fs::create_directory("shared");
  ASSERT_EQ(chown("shared", 0, kGamesGroup), 0);
  ASSERT_EQ(chmod("shared", shared.folderMode), 0);
  const std::string table = "shared/" + std::string(kScoreFileName);
  WriteFile(table.c_str(), "7\r\nold\r\n", 0664);
  ASSERT_EQ(chown(table.c_str(), shared.tableOwner, kGamesGroup), 0);
  for (const uid_t saver : {shared.saver, kPlayerA, kPlayerB, shared.saver}) {
    EXPECT_EQ(RunAs(saver,
                    [] {
                      if (chdir("shared") != 0) _exit(121);
                      LoadPlaceAndSave();
                    }),
              0)
        << "saved by " << saver;
  }
  const struct stat after = StatOf(table.c_str());
  EXPECT_EQ(after.st_uid, shared.tableOwner);
  EXPECT_EQ(after.st_gid, kGamesGroup);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadFile(table.c_str()).substr(0, 43),
            "9\r\nnew\r\n9\r\nnew\r\n9\r\nnew\r\n9\r\nnew\r\n7\r\nold\r\n0\r\n");
  fs::current_path("shared");
  EXPECT_EQ(Entries(), std::vector<std::string>{kScoreFileName});
}

INSTANTIATE_TEST_SUITE_P(Players, SharedSaveTest, ::testing::ValuesIn(kSharedSaves),
                         [](const auto& tested) { return std::string(tested.param.label); });

// A save in place over a longer table leaves nothing of the old one.
TEST_F(PlayersTest, SaveInPlaceCutsTheOldTablesRest) {
  WriteFile(kScoreFileName, std::string(2000, ' ') + "7\r\nold\r\n", 0666);
  chmod(directory_.c_str(), 0755);
  EXPECT_EQ(RunAs(kPlayerB, LoadPlaceAndSave), 0);
  std::string expected = "9\r\nnew\r\n7\r\nold\r\n";
  for (int row = 3; row <= kScoreRows; ++row) expected += "0\r\n\r\n";
  EXPECT_EQ(ReadFile(kScoreFileName), expected);
  EXPECT_EQ(StatOf(kScoreFileName).st_uid, 0u);
}

struct SwappedLink {
  const char* label;
  mode_t folderMode;
  uid_t linkOwner;
  bool followed;
};

const SwappedLink kSwappedLinks[] = {
    {"OtherUsersInASharedStickyFolder", 01777, kNobody, false},
    {"FolderOwnersInASharedStickyFolder", 01777, 0, true},
    {"OtherUsersInAStickyFolderOnlyItsOwnerWrites", 01755, kNobody, true},
    {"OtherUsersInASharedFolderWithoutTheStickyBit", 0777, kNobody, true},
};

void PrintTo(const SwappedLink& link, std::ostream* out) { *out << link.label; }

class SwappedLinkTest : public PlayersTest, public ::testing::WithParamInterface<SwappedLink> {};

// While the game runs, another user puts a link to a file of the player's in
// the table's place: the save follows it only where the kernel would open
// through it.
TEST_P(SwappedLinkTest, SaveFollowsALinkOnlyWhereTheKernelWould) {
  const SwappedLink& swapped = GetParam();
  const std::string secret = "secret\n";
  WriteFile("kept", secret, 0600);
  fs::create_directory("shared");
  fs::current_path("shared");
  WriteFile(kScoreFileName, "7\r\nold\r\n");
  LoadScores();
  PlaceRow(9, "new");
  ASSERT_EQ(unlink(kScoreFileName), 0);
  ASSERT_EQ(symlink((directory_ / "kept").c_str(), kScoreFileName), 0);
  ASSERT_EQ(lchown(kScoreFileName, swapped.linkOwner, swapped.linkOwner), 0);
  ASSERT_EQ(chmod(".", swapped.folderMode), 0);
  const ChildRun run = RunInChild([] {
    SaveScores();
    CloseScoreFile();
  });
  if (swapped.followed) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile((directory_ / "kept").c_str()).substr(0, 16), "9\r\nnew\r\n7\r\nold\r\n");
  } else {
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.output, "Runtime error 005 at SaveScores: open enkat.enk for writing.\n");
    EXPECT_EQ(ReadFile((directory_ / "kept").c_str()), secret);
  }
  chmod(".", 0755);
  fs::current_path(directory_);
  fs::remove("kept");
}

INSTANTIATE_TEST_SUITE_P(Links, SwappedLinkTest, ::testing::ValuesIn(kSwappedLinks),
                         [](const auto& tested) { return std::string(tested.param.label); });

// The game's folder is removed and made again (restored from a backup)
// while the game runs: the save goes into the folder at the same path, its
// table with this run's row placed in it.
TEST_F(ScoreFileTest, SaveFindsTheFolderMadeAgainByItsPath) {
  fs::create_directory("game");
  fs::current_path("game");
  WriteFile(kScoreFileName, "7\r\nold\r\n");
  LoadScores();
  PlaceRow(9, "new");
  fs::remove_all(directory_ / "game");
  fs::create_directory(directory_ / "game");
  WriteFile((directory_ / "game" / kScoreFileName).c_str(), "8\r\nbackup\r\n");
  const ChildRun run = RunInChild([] {
    SaveScores();
    CloseScoreFile();
  });
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile((directory_ / "game" / kScoreFileName).c_str()).substr(0, 19),
            "9\r\nnew\r\n8\r\nbackup\r\n");
  fs::current_path(directory_);
}

// The stuck program's save, from another thread: the rows placed, without
// a name being typed; nothing at all when none was placed; a failure
// reported, not ended.
TEST_F(ScoreFileTest, RescueSavesThePlacedRowsAndReportsAFailure) {
  WriteFile(kScoreFileName, "7\r\nold\r\n");
  LoadScores();
  const struct stat before = StatOf(kScoreFileName);
  EXPECT_EQ(RescueScores(), std::nullopt);
  const struct stat untouched = StatOf(kScoreFileName);
  EXPECT_EQ(untouched.st_ino, before.st_ino);
  EXPECT_EQ(untouched.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  PlaceRow(9, "new");
  // A second placement whose name is still being typed: its room is made.
  MakeRoomFor(ScoreTable, 8);
  std::optional<std::string> report;
  std::thread rescuer([&report] { report = RescueScores(); });
  rescuer.join();
  EXPECT_EQ(report, std::nullopt);
  EXPECT_EQ(ReadFile(kScoreFileName).substr(0, 19), "9\r\nnew\r\n7\r\nold\r\n0\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{kScoreFileName});

  PlaceRow(5, "next");
  fs::remove(kScoreFileName);
  fs::create_directory(kScoreFileName);
  EXPECT_EQ(RescueScores(), "Runtime error 005 at SaveScores: open enkat.enk for writing.");
}

}  // namespace
}  // namespace kk
