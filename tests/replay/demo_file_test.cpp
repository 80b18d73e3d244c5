// How --record's file is made and written: whole at the end, whoever else
// records to the same name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/demo_recorder.h"
#include "platform/memory_backend.h"

namespace kk::replay {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kk-demo-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// A game drawing `lights` lights, then ending: its demo's text.
void Play(DemoRecorder& recorder, int lights) {
  recorder.Randomize();
  for (int light = 0; light < lights; ++light) recorder.Random(4);
  recorder.Shutdown(0);
}

// Two games record to one name; the longer ends first. The name holds the
// last one's demo, whole, and nothing else is left in the folder.
TEST_F(DemoFileTest, TwoGamesOnOneNameLeaveTheLastDemoWhole) {
  const fs::path demo = folder_ / "demo.txt";
  MemoryBackend below;
  DemoLayer first;
  DemoLayer second;
  ASSERT_TRUE(first.Open(demo.string(), (folder_ / "enkat.enk").string()));
  ASSERT_TRUE(second.Open(demo.string(), (folder_ / "enkat.enk").string()));
  DemoRecorder longer(below, demo.string());
  DemoRecorder shorter(below, demo.string());
  Play(longer, 40);
  const std::string longerDemo = ReadFile(demo);
  Play(shorter, 1);
  const std::string shorterDemo = ReadFile(demo);
  EXPECT_LT(shorterDemo.size(), longerDemo.size());
  EXPECT_EQ(shorterDemo.back(), '\n');
  EXPECT_EQ(shorterDemo.find(longerDemo.substr(shorterDemo.size())), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// A demo already there stays until the new one takes its place, with its
// permissions.
TEST_F(DemoFileTest, AnOldDemoStaysUntilTheNewOneIsWhole) {
  const fs::path demo = folder_ / "demo.txt";
  std::ofstream(demo) << "old demo\n";
  fs::permissions(demo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  DemoLayer layer;
  ASSERT_TRUE(layer.Open(demo.string(), (folder_ / "enkat.enk").string()));
  EXPECT_EQ(ReadFile(demo), "old demo\n");
  MemoryBackend below;
  DemoRecorder recorder(below, demo.string());
  Play(recorder, 2);
  EXPECT_NE(ReadFile(demo).find("lights"), std::string::npos) << ReadFile(demo);
  EXPECT_EQ(fs::status(demo).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace kk::replay
