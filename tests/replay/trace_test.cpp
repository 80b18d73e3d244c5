#include "tools/replay/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

TEST(TraceEventTest, PutsTimeAndOpFirstAndFieldsInOrder) {
  const uint8_t colors[3] = {0, 20, 63};
  EXPECT_EQ(
      TraceEvent(1234, "text")
          .Int("x", -5)
          .Bool("on", true)
          .Bool("off", false)
          .Ints("colors", colors)
          .Text("text", "ok")
          .Json(),
      R"({"t":1234,"op":"text","x":-5,"on":true,"off":false,"colors":[0,20,63],"text":"ok"})");
  EXPECT_EQ(TraceEvent(0, "tone_off").Json(), R"({"t":0,"op":"tone_off"})");
}

TEST(TraceEventTest, EscapesQuotesBackslashesAndControlCharacters) {
  using namespace std::string_view_literals;
  EXPECT_EQ(TraceEvent(7, "write").Text("text", "say \"hi\" \\ \0\x01\n\t\x1f\x7f ä"sv).Json(),
            "{\"t\":7,\"op\":\"write\",\"text\":\"say \\\"hi\\\" \\\\ "
            "\\u0000\\u0001\\u000a\\u0009\\u001f\x7f ä\"}");
}

// A text that fills the event to one byte short of its last character: the
// text ends there, and later characters that would fit are not traced.
struct TooLongTextCase {
  const char* name;
  bool cp437;
  std::string_view tail;    // after the filler, in the text's own encoding
  std::string_view traced;  // what of the tail reaches the trace
};

constexpr TooLongTextCase kTooLongTextCases[] = {
    {"TwoByteCharacter", false, "\xc3\xa4zzz", ""},
    {"EscapedQuote", false, "\"zzz", ""},
    {"ControlCharacter", false, "\x01zzz", ""},
    {"FittingCharacterFirst", false, "z\xc3\xa4zzz", "z"},
    {"Cp437UpperHalf", true, "\x84zzz", ""},
};

class TooLongTextTest : public testing::TestWithParam<TooLongTextCase> {};

TEST_P(TooLongTextTest, EndsAtTheFirstCharacterThatDoesNotFit) {
  const TooLongTextCase& c = GetParam();
  const std::string head = R"({"t":0,"op":"w","text":")";
  // Room for the filler and one byte, before the closing quote, brace and line end.
  const std::size_t fillerSize = TraceEvent::kCapacity - head.size() - 3 - 1;
  const std::string filler(fillerSize, 'a');
  const std::string text = filler + std::string(c.tail);
  TraceEvent event(0, "w");
  if (c.cp437) {
    event.Cp437Text("text", text);
  } else {
    event.Text("text", text);
  }
  EXPECT_EQ(event.Json(), head + filler + std::string(c.traced) + "\"}");
  EXPECT_LE(event.Line().size(), TraceEvent::kCapacity);
}

INSTANTIATE_TEST_SUITE_P(Cases, TooLongTextTest, testing::ValuesIn(kTooLongTextCases),
                         [](const testing::TestParamInfo<TooLongTextCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(Cp437ToUtf8Test, ConvertsTheUpperHalfAndKeepsControlCharacters) {
  using namespace std::string_view_literals;
  EXPECT_EQ(Cp437ToUtf8("P\x84\x84SIT \x8e\x94\x99"), "PääSIT ÄöÖ");
  EXPECT_EQ(Cp437ToUtf8("\xdb\xb3\xe0\xff"), "█│α\u00a0");
  EXPECT_EQ(Cp437ToUtf8("\0\x01\x1b\r~\x7f"sv), "\0\x01\x1b\r~\x7f"sv);
}

}  // namespace
}  // namespace kk::replay
