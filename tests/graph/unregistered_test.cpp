/*
 * Checks, without the GraphTest fixture, what InitGraph, ClearDevice and TextWidth do while the
 * driver or the font is still unregistered.
 */
#include <gtest/gtest.h>

#include "platform/graph.h"
#include "tests/graph/graph_test_support.h"

namespace kk::test {
namespace {

TEST(UnregisteredTest, DriverAndFontMustBeRegistered) {
  RecordingBackend backend;
  SetBackend(backend);
  InitGraph(kDetect, "");
  EXPECT_EQ(backend.openCount, 0);
  // This has to run before the driver is registered, while graphics is still closed.
  EXPECT_EXIT(ClearDevice(), testing::ExitedWithCode(1), "^BGI Error: Graphics not initialized");

  RegisterBGIdriver(BgiDriver::EgaVga);
  InitGraph(kDetect, "");
  EXPECT_EQ(backend.openCount, 1);
  // Graphics is open now, but Triplex was not registered, so choosing it leaves the width at 0.
  SetTextStyle(kTriplexFont, kHorizDir, 4);
  EXPECT_EQ(TextWidth("1234"), 0);
  CloseGraph();
}

}  // namespace
}  // namespace kk::test
