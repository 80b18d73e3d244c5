/*
 * Checks where the player's score table folder lies and what entering it does on a real file
 * system. The first test only maps two folder settings to a path. The others call EnterTableFolder
 * inside a scratch folder and look at the error, the table's bytes and the current folder. That
 * last one belongs to the whole process, so the fixture saves it and puts it back.
 */
#include "app/table_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scores/score_file.h"

namespace kk {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* name;
  const char* xdgDataHome;
  const char* home;
  const char* folder;  // nullptr: none
};

class PlayersTableFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(PlayersTableFolderTest, FollowsTheUsersDataFolder) {
  const FolderCase& c = GetParam();
  const auto folder = PlayersTableFolder(c.xdgDataHome, c.home);
  if (c.folder == nullptr) {
    EXPECT_FALSE(folder.has_value()) << *folder;
  } else {
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), c.folder);
  }
}

// The data folder counts only if it is an absolute path; "data" falls back to .local/share under
// home. If home is null or relative as well, there is no folder.
INSTANTIATE_TEST_SUITE_P(
    Folders, PlayersTableFolderTest,
    testing::Values(
        FolderCase{"DataHomeSet", "/data", "/home/u", "/data/kipinakisa"},
        FolderCase{"DataHomeUnset", nullptr, "/home/u", "/home/u/.local/share/kipinakisa"},
        FolderCase{"DataHomeEmpty", "", "/home/u", "/home/u/.local/share/kipinakisa"},
        FolderCase{"DataHomeRelative", "data", "/home/u", "/home/u/.local/share/kipinakisa"},
        FolderCase{"DataHomeWithoutHome", "/data", nullptr, "/data/kipinakisa"},
        FolderCase{"NoHome", nullptr, nullptr, nullptr},
        FolderCase{"HomeRelative", nullptr, "home/u", nullptr}),
    [](const testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class EnterTableFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array, not a literal.
    char name[] = "/tmp/kk-table-folder-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_ = name;
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Leaves the scratch folder before it is removed; otherwise later tests would run in a folder
    // that no longer exists.
    fs::current_path(cwd_);
    fs::remove_all(scratch_);
  }

  fs::path scratch_;
  fs::path cwd_;
};

TEST_F(EnterTableFolderTest, MakesTheFoldersPrivateAndAFreshTableThenEntersIt) {
  const fs::path folder = scratch_ / "share/kipinakisa";
  const EnteredTableFolder entered = EnterTableFolder(folder);
  EXPECT_EQ(entered.error, "");
  EXPECT_TRUE(entered.madeFresh);
  EXPECT_EQ(ReadFile(folder / "enkat.enk"), FreshTableText());
  EXPECT_EQ(fs::current_path(), folder);
  for (const fs::path& made : {scratch_ / "share", folder}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    // The mask drops the file type bits. 0700 lets only the owner in, and the parent made on the
    // way must have it too.
    EXPECT_EQ(info.st_mode & 0777, 0700U) << made;
  }
}

TEST_F(EnterTableFolderTest, LeavesAnExistingTableAsItIs) {
  const std::string table = "12\r\nLiisa\r\n";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the folder is entered.
  std::ofstream(scratch_ / "enkat.enk", std::ios::binary) << table;
  const EnteredTableFolder entered = EnterTableFolder(scratch_);
  EXPECT_EQ(entered.error, "");
  EXPECT_FALSE(entered.madeFresh);
  EXPECT_EQ(ReadFile(scratch_ / "enkat.enk"), table);
  EXPECT_EQ(fs::current_path(), scratch_);
}

TEST_F(EnterTableFolderTest, AFileInTheWayIsReportedAndNothingIsEntered) {
  std::ofstream(scratch_ / "kipinakisa") << "not a folder";
  const EnteredTableFolder entered = EnterTableFolder(scratch_ / "kipinakisa");
  // The table's path runs through a plain file, which the system answers with ENOTDIR, hence the
  // last words.
  EXPECT_EQ(entered.error, "kipinakisa: cannot make a fresh score table " + scratch_.string() +
                               "/kipinakisa/enkat.enk: Not a directory");
  EXPECT_FALSE(entered.madeFresh);
  EXPECT_EQ(fs::current_path(), cwd_);
  EXPECT_EQ(ReadFile(scratch_ / "kipinakisa"), "not a folder");
}

}  // namespace
}  // namespace kk
