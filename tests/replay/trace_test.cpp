#include "tools/replay/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

TEST(TraceEventTest, PutsTimeAndOpFirstAndFieldsInOrder) {
  const uint8_t colors[3] = {0, 20, 63};
  EXPECT_EQ(TraceEvent(1234, "text").Int("x", -5).Bool("on", true).Bool("off", false)
                .Ints("colors", colors).Text("text", "ok").Json(),
            R"({"t":1234,"op":"text","x":-5,"on":true,"off":false,"colors":[0,20,63],"text":"ok"})");
  EXPECT_EQ(TraceEvent(0, "tone_off").Json(), R"({"t":0,"op":"tone_off"})");
}

TEST(TraceEventTest, EscapesQuotesBackslashesAndControlCharacters) {
  using namespace std::string_view_literals;
  EXPECT_EQ(TraceEvent(7, "write").Text("text", "say \"hi\" \\ \0\x01\n\t\x1f\x7f ä"sv).Json(),
            "{\"t\":7,\"op\":\"write\",\"text\":\"say \\\"hi\\\" \\\\ "
            "\\u0000\\u0001\\u000a\\u0009\\u001f\x7f ä\"}");
}

TEST(Cp437ToUtf8Test, ConvertsTheUpperHalfAndKeepsControlCharacters) {
  using namespace std::string_view_literals;
  EXPECT_EQ(Cp437ToUtf8("P\x84\x84SIT \x8e\x94\x99"), "PääSIT ÄöÖ");
  EXPECT_EQ(Cp437ToUtf8("\xdb\xb3\xe0\xff"), "█│α\u00a0");
  EXPECT_EQ(Cp437ToUtf8("\0\x01\x1b\r~\x7f"sv), "\0\x01\x1b\r~\x7f"sv);
}

}  // namespace
}  // namespace kk::replay
